// The login window: accounts found by name without regard to case, passwords checked against their hash
// (and plain ones carried over replaced by a hash), the failure countdown, the remembered name, focus,
// placement, and what happens when no database can be opened.

#include "SessionTestEnv.h"

#include "controls/UsrText.h"
#include "core/History.h"
#include "core/Password.h"
#include "core/Schema.h"
#include "session/frmLogin.h"
#include "support/EachBackend.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace vx;
using vx::test::SessionTestEnv;

namespace {

// Types the name and password into the window and clicks 登陆.
void attempt(frmLogin& w, const QString& name, const QString& password)
{
    w.userBox()->setText(name);
    w.passwordBox()->setText(password);
    w.findChild<QPushButton*>(QStringLiteral("IsBOK"))->click();
}

QString storedPassword(SessionTestEnv& env, const QString& name)
{
    auto st = env.db.conn().prepare(QStringLiteral("select Password from tblUser where UserName=?"));
    st->bind(0, name);
    return st->step() ? st->valueAt(0).toText() : QStringLiteral("<no row>");
}

} // namespace

class TestLogin : public QObject
{
    Q_OBJECT

private slots:
    void window();
    void succeeds();
    void nameStoredBeforeTheMainWindowShows();
    void superAdministratorsHearOfABrokenHistory_data();
    void superAdministratorsHearOfABrokenHistory();
    void accounts_data();
    void accounts();
    void twoRowsOneName();
    void plainPasswordIsReplacedByHash();
    void failureCountdown();
    void enterInPasswordBoxLogsIn();
    void emptyLevelNeverPasses();
    void rememberedNameAndFocus();
    void passwordBoxSelectsAllOnFocus();
    void cancelEndsProgram();
    void unreadableDatabaseIsReported();
    void lockedDatabaseIsWaitedForWithTheWindowAnswering();
    void databaseStillLockedLetsTheUserTryAgain();
    void cancelWhileWaitingForALockedDatabase();
    void noDatabaseNamedEndsProgram();
    void unreachableServerLetsTheUserTryAgain();
    void passwordInTheStoredServerAddressEndsProgram();
    void logsInOnTheServer();
    void placement_data();
    void placement();
};

void TestLogin::window()
{
    SessionTestEnv env;
    frmLogin w(env.ctx);
    QCOMPARE(w.windowTitle(), QStringLiteral("Vexholm用户登陆"));
    QVERIFY(!(w.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(w.windowFlags() & Qt::WindowMinMaxButtonsHint));
    QCOMPARE(w.findChild<QPushButton*>(QStringLiteral("IsBOK"))->text(), QStringLiteral("登陆"));
    QCOMPARE(w.findChild<QPushButton*>(QStringLiteral("IsBCancel"))->text(), QStringLiteral("取消"));
    QVERIFY(w.findChild<QWidget*>(QStringLiteral("imgKey")));
    auto* user = w.findChild<UsrText*>(QStringLiteral("TxtUser"));
    auto* pws = w.findChild<QLineEdit*>(QStringLiteral("txtPws"));
    QVERIFY(user && pws);
    QCOMPARE(user->accessibleName(), QStringLiteral("用户名:"));
    QCOMPARE(pws->accessibleName(), QStringLiteral("密码:"));
    QCOMPARE(pws->echoMode(), QLineEdit::Password);
    QVERIFY(pws->text().isEmpty());
    QVERIFY(user->text().isEmpty()); // no settings file yet: not the control's own "Text1"
    QVERIFY(w.Form_Load());
    QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
}

void TestLogin::succeeds()
{
    SessionTestEnv env;
    env.addUser(QStringLiteral("admin"), hashPassword(QStringLiteral("s3cret")), 1);
    frmLogin w(env.ctx);
    QVERIFY(w.Form_Load());
    w.show();
    attempt(w, QStringLiteral("admin"), QStringLiteral("s3cret"));
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QVERIFY(!w.isVisible());
    QVERIFY(env.ctx.session.loggedIn);
    QCOMPARE(env.ctx.session.userName, QStringLiteral("admin"));
    QCOMPARE(env.ctx.session.userLevel, QStringLiteral("1"));
    QVERIFY(env.ctx.isSuperAdmin());
    QCOMPARE(env.ctx.settings().read(QStringLiteral("UserName")), QStringLiteral("admin"));
    QVERIFY(DialogSeam::messages().isEmpty());
    QVERIFY(env.endCodes.isEmpty());
    QCOMPARE(w.LoginFailures(), 0);
}

// A super administrator's login warns of a broken history chain; an ordinary user's does not.
void TestLogin::superAdministratorsHearOfABrokenHistory_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("broken");
    QTest::newRow("super, intact") << 1 << false;
    QTest::newRow("super, broken") << 1 << true;
    QTest::newRow("ordinary, broken") << 3 << true;
}

void TestLogin::superAdministratorsHearOfABrokenHistory()
{
    QFETCH(int, level);
    QFETCH(bool, broken);
    SessionTestEnv env;
    env.addUser(QStringLiteral("admin"), hashPassword(QStringLiteral("s3cret")), level);
    Connection& c = env.db.conn();
    for (int i = 1; i <= 3; ++i)
        history::write(c, "u",
                       {history::Deleted, QStringLiteral("tblEquip"), i, QStringLiteral("E%1").arg(i), {}});
    if (broken)
        c.execute(QStringLiteral("delete from tblHistory where ID = 2"));
    frmLogin w(env.ctx);
    QVERIFY(w.Form_Load());
    w.show();
    attempt(w, QStringLiteral("admin"), QStringLiteral("s3cret"));
    QCOMPARE(w.result(), int(QDialog::Accepted));
    const QStringList messages = DialogSeam::messages();
    if (broken && level == 1) {
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(QStringLiteral("变更历史")) &&
                     messages[0].contains(QStringLiteral("ID 3")),
                 qPrintable(messages[0]));
    } else {
        QCOMPARE(messages, QStringList());
    }
}

void TestLogin::nameStoredBeforeTheMainWindowShows()
{
    SessionTestEnv env;
    env.addUser(QStringLiteral("admin"), hashPassword(QStringLiteral("s3cret")), 1);
    frmLogin w(env.ctx);
    QVERIFY(w.Form_Load());
    // The main window opens on accepted() and may hold a question (the scrap warning) or end the program
    // there; the name is stored by then.
    QString storedWhenAccepted = QStringLiteral("<not accepted>");
    connect(&w, &QDialog::accepted,
            [&] { storedWhenAccepted = env.ctx.settings().read(QStringLiteral("UserName")); });
    w.show();
    attempt(w, QStringLiteral("Admin"), QStringLiteral("s3cret"));
    QCOMPARE(storedWhenAccepted, QStringLiteral("Admin"));
}

void TestLogin::accounts_data()
{
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QVariant>("storedPassword"); // a QString is stored as is; "#" + text is stored hashed
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<QString>("typedPassword");
    QTest::addColumn<bool>("passes");
    const QVariant null;
    QTest::newRow("hash") << "admin" << QVariant("#Pw1") << "admin"
                          << "Pw1" << true;
    QTest::newRow("name in capitals") << "admin" << QVariant("#Pw1") << "ADMIN"
                                      << "Pw1" << true;
    QTest::newRow("mixed case name") << "王Li" << QVariant("#Pw1") << "王lI"
                                     << "Pw1" << true;
    QTest::newRow("password case") << "admin" << QVariant("#Pw1") << "admin"
                                   << "pw1" << false;
    QTest::newRow("password with space") << "admin" << QVariant("#Pw1") << "admin"
                                         << "Pw1 " << false;
    QTest::newRow("unknown name") << "admin" << QVariant("#Pw1") << "admins"
                                  << "Pw1" << false;
    QTest::newRow("empty name") << "admin" << QVariant("#Pw1") << ""
                                << "Pw1" << false;
    QTest::newRow("hash of empty") << "guest" << QVariant("#") << "guest"
                                   << "" << true;
    QTest::newRow("empty stored, empty typed") << "guest" << QVariant("") << "guest"
                                               << "" << true;
    QTest::newRow("empty stored, text typed") << "guest" << QVariant("") << "guest"
                                              << "x" << false;
    QTest::newRow("null stored, empty typed") << "guest" << null << "guest"
                                              << "" << false;
    QTest::newRow("plain") << "old" << QVariant("Old1") << "old"
                           << "Old1" << true;
    QTest::newRow("plain, other case") << "old" << QVariant("Old1") << "old"
                                       << "old1" << false;
    QTest::newRow("typed the stored hash") << "admin" << QVariant("#Pw1") << "admin"
                                           << "<hash>" << false;
}

void TestLogin::accounts()
{
    QFETCH(QString, storedName);
    QFETCH(QVariant, storedPassword);
    QFETCH(QString, typedName);
    QFETCH(QString, typedPassword);
    QFETCH(bool, passes);

    SessionTestEnv env;
    Value stored;
    if (storedPassword.isValid()) {
        const QString s = storedPassword.toString();
        stored = s.startsWith(u'#') ? Value(hashPassword(s.mid(1))) : Value(s);
    }
    env.addUser(storedName, stored, 2);
    if (typedPassword == u"<hash>")
        typedPassword = stored.toText();

    frmLogin w(env.ctx);
    QVERIFY(w.Form_Load());
    attempt(w, typedName, typedPassword);
    QCOMPARE(env.ctx.session.loggedIn, passes);
    QCOMPARE(w.LoginFailures(), passes ? 0 : 1);
    if (passes) {
        QCOMPARE(env.ctx.session.userName, typedName); // as typed, not as stored
        QCOMPARE(env.ctx.session.userLevel, QStringLiteral("2"));
        QCOMPARE(env.ctx.settings().read(QStringLiteral("UserName")), typedName);
        QVERIFY(DialogSeam::messages().isEmpty());
    } else {
        QCOMPARE(DialogSeam::messages(),
                 QStringList{QStringLiteral("您输入的用户或密码不正确,请重新输入!\r\n还有9机会!")});
        QCOMPARE(DialogSeam::shown().constFirst().buttons, 64);
        QVERIFY(env.ctx.session.userName.isEmpty());
        QVERIFY(env.ctx.settings().read(QStringLiteral("UserName")).isEmpty());
    }
    QVERIFY(env.endCodes.isEmpty());
}

void TestLogin::twoRowsOneName()
{
    SessionTestEnv env;
    env.addUser(QStringLiteral("bob"), hashPassword(QStringLiteral("same")), 1);
    env.addUser(QStringLiteral("Bob"), hashPassword(QStringLiteral("same")), 1);
    env.addUser(QStringLiteral("carol"), hashPassword(QStringLiteral("same")), 1);
    frmLogin w(env.ctx);
    QVERIFY(w.Form_Load());
    attempt(w, QStringLiteral("bob"), QStringLiteral("same"));
    QVERIFY(!env.ctx.session.loggedIn);
    QCOMPARE(w.LoginFailures(), 1);
    attempt(w, QStringLiteral("carol"), QStringLiteral("same"));
    QVERIFY(env.ctx.session.loggedIn);
}

void TestLogin::plainPasswordIsReplacedByHash()
{
    SessionTestEnv env;
    env.addUser(QStringLiteral("old"), QStringLiteral("Old1"), 3);
    env.addUser(QStringLiteral("other"), QStringLiteral("Old1"), 3);

    frmLogin refused(env.ctx);
    QVERIFY(refused.Form_Load());
    attempt(refused, QStringLiteral("old"), QStringLiteral("wrong"));
    QCOMPARE(storedPassword(env, QStringLiteral("old")), QStringLiteral("Old1")); // a failure changes nothing

    frmLogin w(env.ctx);
    QVERIFY(w.Form_Load());
    attempt(w, QStringLiteral("OLD"), QStringLiteral("Old1"));
    QVERIFY(env.ctx.session.loggedIn);
    const QString now = storedPassword(env, QStringLiteral("old"));
    QVERIFY(isPasswordHash(now));
    QVERIFY(verifyPassword(QStringLiteral("Old1"), now));
    QVERIFY(!verifyPassword(QStringLiteral("old1"), now));
    QCOMPARE(storedPassword(env, QStringLiteral("other")), QStringLiteral("Old1")); // only that account

    // The next login goes through the hash.
    env.ctx.endSession();
    frmLogin again(env.ctx);
    QVERIFY(again.Form_Load());
    attempt(again, QStringLiteral("old"), QStringLiteral("Old1"));
    QVERIFY(env.ctx.session.loggedIn);
    QCOMPARE(storedPassword(env, QStringLiteral("old")), now);
}

void TestLogin::failureCountdown()
{
    SessionTestEnv env;
    env.addUser(QStringLiteral("admin"), hashPassword(QStringLiteral("right")), 1);
    frmLogin w(env.ctx);
    QVERIFY(w.Form_Load());
    w.show();
    for (int i = 1; i <= 9; ++i) {
        DialogSeam::clear();
        attempt(w, QStringLiteral("admin"), QStringLiteral("wrong%1").arg(i));
        QCOMPARE(w.LoginFailures(), i);
        QCOMPARE(DialogSeam::messages(), QStringList{frmLogin::FailureMessage(10 - i)});
        QVERIFY(DialogSeam::messages().constFirst().endsWith(QStringLiteral("还有%1机会!").arg(10 - i)));
        QVERIFY(w.isVisible());
        QVERIFY(env.endCodes.isEmpty());
        QCOMPARE(w.passwordBox()->selectedText(), QStringLiteral("wrong%1").arg(i));
    }
    DialogSeam::clear();
    attempt(w, QStringLiteral("admin"), QStringLiteral("wrong10"));
    QCOMPARE(w.LoginFailures(), 10);
    QCOMPARE(DialogSeam::messages(),
             QStringList{QStringLiteral(
                 "连续10没输入正确的用户名或密码,请重新开启程序运行,若在次无法成功登入,请与管理员联系!")});
    QCOMPARE(DialogSeam::shown().constFirst().buttons, 64);
    QCOMPARE(env.endCodes.size(), 1);
    QVERIFY(!w.isVisible());
    QVERIFY(!env.ctx.session.loggedIn);
    QVERIFY(env.ctx.settings().read(QStringLiteral("UserName")).isEmpty());

    // The right password after the end changes nothing.
    DialogSeam::clear();
    attempt(w, QStringLiteral("admin"), QStringLiteral("right"));
    QVERIFY(!env.ctx.session.loggedIn);
}

void TestLogin::enterInPasswordBoxLogsIn()
{
    SessionTestEnv env;
    env.addUser(QStringLiteral("admin"), hashPassword(QStringLiteral("pw")), 1);
    frmLogin w(env.ctx);
    QVERIFY(w.Form_Load());
    w.show();
    w.userBox()->setText(QStringLiteral("admin"));
    w.passwordBox()->setText(QStringLiteral("pw"));
    QTest::keyClick(w.passwordBox(), Qt::Key_Return);
    QVERIFY(env.ctx.session.loggedIn);
    QCOMPARE(w.LoginFailures(), 0);
}

void TestLogin::emptyLevelNeverPasses()
{
    SessionTestEnv env;
    env.addUser(QStringLiteral("nolevel"), hashPassword(QStringLiteral("pw")), Value());
    frmLogin w(env.ctx);
    QVERIFY(w.Form_Load());
    attempt(w, QStringLiteral("nolevel"), QStringLiteral("pw"));
    QVERIFY(env.ctx.session.loggedIn);
    QVERIFY(env.ctx.session.userLevel.isEmpty());
    QVERIFY(!env.ctx.isSuperAdmin());
}

void TestLogin::rememberedNameAndFocus()
{
    SessionTestEnv env;
    {
        frmLogin w(env.ctx);
        QVERIFY(w.Form_Load());
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.userBox()));
    }
    QVERIFY(env.ctx.settings().write(QStringLiteral("UserName"), QStringLiteral("Carol")));
    frmLogin w(env.ctx);
    QCOMPARE(w.userBox()->text(), QStringLiteral("Carol"));
    QVERIFY(w.Form_Load());
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.passwordBox()));

    // Emptying the name box moves the focus there the next time the window is activated.
    w.userBox()->clear();
    w.findChild<QPushButton*>(QStringLiteral("IsBOK"))->setFocus();
    w.Form_Activate();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.userBox()));
}

void TestLogin::passwordBoxSelectsAllOnFocus()
{
    SessionTestEnv env;
    frmLogin w(env.ctx);
    QVERIFY(w.Form_Load());
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.passwordBox()->setText(QStringLiteral("abc"));
    w.userBox()->setFocus(Qt::OtherFocusReason);
    w.passwordBox()->deselect();
    w.passwordBox()->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(w.passwordBox()->selectedText(), QStringLiteral("abc"));
}

void TestLogin::cancelEndsProgram()
{
    SessionTestEnv env;
    env.addUser(QStringLiteral("admin"), hashPassword(QStringLiteral("pw")), 1);
    frmLogin w(env.ctx);
    QVERIFY(w.Form_Load());
    w.show();
    w.userBox()->setText(QStringLiteral("admin"));
    w.findChild<QPushButton*>(QStringLiteral("IsBCancel"))->click();
    QCOMPARE(env.endCodes, QList<int>{0});
    QVERIFY(!w.isVisible());
    QVERIFY(!env.ctx.session.loggedIn);
    QVERIFY(env.ctx.settings().read(QStringLiteral("UserName")).isEmpty());
}

void TestLogin::unreadableDatabaseIsReported()
{
    SessionTestEnv env;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Data.mdb"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    env.ctx.placeSettings(Settings(dir.path(), Settings::Place::BesideProgram));
    frmLogin w(env.ctx);
    QVERIFY(w.Form_Load());
    w.show();
    attempt(w, QStringLiteral("admin"), QStringLiteral("pw"));
    QVERIFY(!env.ctx.session.loggedIn);
    QCOMPARE(DialogSeam::messages().size(), 1);
    const QString shown = DialogSeam::messages().constFirst();
    QVERIFY2(shown.contains(QDir::toNativeSeparators(file)) || shown.contains(file), qPrintable(shown));
    QVERIFY2(shown.contains(env.ctx.db().lastError()) && !env.ctx.db().lastError().isEmpty(),
             qPrintable(shown));
    QCOMPARE(env.endCodes, QList<int>{1});
    QCOMPARE(w.LoginFailures(), 0);
    QVERIFY(!w.isVisible());
}

void TestLogin::unreachableServerLetsTheUserTryAgain()
{
    SessionTestEnv env;
    QTemporaryDir program, nowhere; // no server listens in `nowhere`
    env.ctx.placeSettings(Settings(program.path(), Settings::Place::BesideProgram));
    const QString address = QStringLiteral("host=%1 dbname=vexholm").arg(nowhere.path());
    env.ctx.settings().write(QStringLiteral("DataBaseFilePath"), address);
    frmLogin w(env.ctx);
    QVERIFY(w.Form_Load());
    w.show();
    for (int attempts = 1; attempts <= 2; ++attempts) {
        attempt(w, QStringLiteral("admin"), QStringLiteral("pw"));
        QVERIFY(!env.ctx.session.loggedIn);
        QCOMPARE(DialogSeam::messages().size(), attempts);
        const QString shown = DialogSeam::messages().constLast();
        QVERIFY2(shown.startsWith(QStringLiteral("无法连接数据库服务器 %1/vexholm:\n").arg(nowhere.path())),
                 qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("服务器没有运行")), qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("重试")));
        QVERIFY(env.endCodes.isEmpty());
        QCOMPARE(w.LoginFailures(), 0);
        QVERIFY(w.isVisible());
    }
}

void TestLogin::passwordInTheStoredServerAddressEndsProgram()
{
    SessionTestEnv env;
    QTemporaryDir program;
    env.ctx.placeSettings(Settings(program.path(), Settings::Place::BesideProgram));
    env.ctx.settings().write(QStringLiteral("DataBaseFilePath"),
                             QStringLiteral("postgresql://ann:s3cret@db1/vexholm"));
    frmLogin w(env.ctx);
    QVERIFY(!w.Form_Load());
    QCOMPARE(DialogSeam::messages().size(), 1);
    const QString shown = DialogSeam::messages().constFirst();
    QVERIFY2(shown.contains(QStringLiteral("~/.pgpass")) && !shown.contains(QStringLiteral("s3cret")),
             qPrintable(shown));
    QCOMPARE(env.endCodes, QList<int>{1});
}

void TestLogin::logsInOnTheServer()
{
    VX_SKIP_UNAVAILABLE(Backend::Postgres);
    SessionTestEnv env;
    vx::test::TestDb server(Backend::Postgres);
    server.conn().execute(
        QStringLiteral("insert into tblUser (UserName, Password, UserID, UserLevel) values (?,?,?,?)"),
        {QStringLiteral("Admin"), hashPassword(QStringLiteral("pw")), 1, 1});
    QTemporaryDir program;
    env.ctx.placeSettings(Settings(program.path(), Settings::Place::BesideProgram));
    env.ctx.settings().write(QStringLiteral("DataBaseFilePath"), server.path());
    frmLogin w(env.ctx);
    QVERIFY(w.Form_Load());
    w.show();
    attempt(w, QStringLiteral("admin"), QStringLiteral("pw"));
    QVERIFY2(env.ctx.session.loggedIn, qPrintable(DialogSeam::messages().join(u'|')));
    QVERIFY(env.ctx.db().isServer());
    QCOMPARE(env.ctx.db().connection().backend(), Backend::Postgres);
    QVERIFY(!env.ctx.db().displayName().contains(QLatin1String("options")));
}

namespace {

// Another program with a write lock on the database (an exclusive transaction), until release().
struct OtherProgramsLock
{
    std::unique_ptr<Connection> conn;
    explicit OtherProgramsLock(SessionTestEnv& env) : conn(env.db.second())
    {
        conn->execute(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    void release()
    {
        if (conn) {
            conn->execute(QStringLiteral("ROLLBACK"));
            conn.reset();
        }
    }
    ~OtherProgramsLock() { release(); }
};

} // namespace

void TestLogin::lockedDatabaseIsWaitedForWithTheWindowAnswering()
{
    SessionTestEnv env;
    env.addUser(QStringLiteral("admin"), hashPassword(QStringLiteral("s3cret")), 1);
    OtherProgramsLock lock(env);
    frmLogin w(env.ctx);
    QVERIFY(w.Form_Load());
    w.show();
    // Events reach the program while the click waits; the other program then lets go of the file.
    bool answeredWhileWaiting = false;
    QTimer::singleShot(200, &w, [&] {
        answeredWhileWaiting = w.isVisible() && !env.ctx.session.loggedIn;
        lock.release();
    });
    attempt(w, QStringLiteral("admin"), QStringLiteral("s3cret"));
    QVERIFY(answeredWhileWaiting);
    QVERIFY(env.ctx.session.loggedIn);
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QVERIFY(DialogSeam::messages().isEmpty());
    QVERIFY(env.endCodes.isEmpty());
}

void TestLogin::databaseStillLockedLetsTheUserTryAgain()
{
    SessionTestEnv env;
    env.addUser(QStringLiteral("admin"), hashPassword(QStringLiteral("s3cret")), 1);
    OtherProgramsLock lock(env);
    frmLogin w(env.ctx);
    w.setDatabaseWaitMs(0); // as short as the engine allows
    QVERIFY(w.Form_Load());
    w.show();
    bool okWhileWaiting = true;
    QTimer::singleShot(
        100, &w, [&] { okWhileWaiting = w.findChild<QPushButton*>(QStringLiteral("IsBOK"))->isEnabled(); });
    attempt(w, QStringLiteral("admin"), QStringLiteral("s3cret"));
    QVERIFY(!okWhileWaiting); // a second click cannot start a second wait
    QVERIFY(!env.ctx.session.loggedIn);
    QCOMPARE(DialogSeam::messages().size(), 1);
    QVERIFY2(DialogSeam::messages().constFirst().contains(QStringLiteral("请稍后再试")),
             qPrintable(DialogSeam::messages().constFirst()));
    QVERIFY(env.endCodes.isEmpty());
    QVERIFY(w.isVisible());
    QCOMPARE(w.LoginFailures(), 0);
    QVERIFY(w.findChild<QPushButton*>(QStringLiteral("IsBOK"))->isEnabled());

    lock.release();
    attempt(w, QStringLiteral("admin"), QStringLiteral("s3cret"));
    QVERIFY(env.ctx.session.loggedIn);
    QVERIFY(env.endCodes.isEmpty());
}

void TestLogin::cancelWhileWaitingForALockedDatabase()
{
    SessionTestEnv env;
    env.addUser(QStringLiteral("admin"), hashPassword(QStringLiteral("s3cret")), 1);
    OtherProgramsLock lock(env);
    frmLogin w(env.ctx);
    QVERIFY(w.Form_Load());
    w.show();
    QTimer::singleShot(100, &w, [&] { w.findChild<QPushButton*>(QStringLiteral("IsBCancel"))->click(); });
    attempt(w, QStringLiteral("admin"), QStringLiteral("s3cret"));
    QCOMPARE(env.endCodes, QList<int>{0});
    QVERIFY(!env.ctx.session.loggedIn);
    QVERIFY(DialogSeam::messages().isEmpty());
    QVERIFY(!env.ctx.hasDb());
}

void TestLogin::noDatabaseNamedEndsProgram()
{
    SessionTestEnv env;
    QTemporaryDir empty;
    env.ctx.placeSettings(Settings(empty.path(), Settings::Place::BesideProgram));
    DialogSeam::answerInput(QStringLiteral("   "));
    frmLogin w(env.ctx);
    QVERIFY(!w.Form_Load());
    QCOMPARE(DialogSeam::shown().size(), 1);
    QCOMPARE(DialogSeam::shown().constFirst().kind, DialogSeam::Shown::Input);
    QCOMPARE(DialogSeam::shown().constFirst().title, QStringLiteral("Vexholm"));
    QCOMPARE(env.endCodes, QList<int>{0});
}

void TestLogin::placement_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("even") << QRect(0, 0, 1280, 1024) << QSize(300, 200) << QPoint(490, 206);
    QTest::newRow("half down to even") << QRect(0, 0, 1281, 1026) << QSize(300, 200) << QPoint(490, 206);
    QTest::newRow("half up to even") << QRect(0, 0, 1283, 1024) << QSize(300, 200) << QPoint(492, 206);
    QTest::newRow("quarter rounds") << QRect(0, 0, 1280, 1027) << QSize(300, 200) << QPoint(490, 207);
    QTest::newRow("second screen") << QRect(1920, 0, 1280, 1024) << QSize(300, 200) << QPoint(2410, 206);
}

void TestLogin::placement()
{
    QFETCH(QRect, screen);
    QFETCH(QSize, window);
    QFETCH(QPoint, expected);
    QCOMPARE(frmLogin::Placement(screen, window), expected);
}

QTEST_MAIN(TestLogin)
#include "test_login.moc"
