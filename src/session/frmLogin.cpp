#include "session/frmLogin.h"

#include "controls/UsrText.h"
#include "core/Database.h"
#include "core/DatabaseProbe.h"
#include "core/History.h"
#include "core/Log.h"
#include "core/Password.h"
#include "core/Schema.h"
#include "core/ServerAddress.h"
#include "core/Settings.h"
#include "core/ui/Dialogs.h"
#include "session/AppIcon.h"

#include <QEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace vx {

namespace {
const QString kUserNameKey = QStringLiteral("UserName");
const QString kFindUser = QStringLiteral("select * from tblUser where UserName=?");
const QString kStoreHash = QStringLiteral("update tblUser set Password=? where UserName=? and Password=?");

// A super administrator's login gives an older file its change history, and tells when the history's
// chain is broken: someone changed or removed rows of it outside the program.
void CheckHistoryForSuperAdmin(AppContext& context)
{
    if (!context.isSuperAdmin())
        return;
    history::ChainCheck chain;
    try {
        Connection& c = context.db().connection();
        schema::addHistory(c);
        chain = history::verify(c);
    } catch (const DbError& e) {
        // A read-only or busy file: the history waits for another login or vexholm-admin check --repair.
        LogError(QStringLiteral("变更历史未能检查: %1").arg(e.message()));
        return;
    }
    if (!chain.ok())
        ShowMessage(QStringLiteral("警告: 变更历史被程序以外的方式改动过, 历史记录不再可信。\n%1\n"
                                   "请用 vexholm-admin check 检查数据库, 并与备份比对。")
                        .arg(chain.problem),
                    MbIconWarning);
}
} // namespace

QString frmLogin::FailureMessage(int remaining)
{
    return QStringLiteral("您输入的用户或密码不正确,请重新输入!\r\n还有%1机会!").arg(remaining);
}

QString frmLogin::ServerUnreachableMessage(const QString& address, const QString& reason)
{
    QString why = reason;
    why.remove(QStringLiteral("无法连接数据库服务器: "));
    return QStringLiteral("无法连接数据库服务器 %1:\n%2\n请检查网络和服务器, 然后再按 登陆 重试。")
        .arg(ServerDisplayName(address), why.isEmpty() ? QStringLiteral("原因不明") : why);
}

QPoint frmLogin::Placement(const QRect& screen, const QSize& window)
{
    // Halves go to the even neighbour, as the window positions of the older program were rounded.
    const auto round = [](double v) { return int(std::nearbyint(v)); };
    return {screen.left() + round((screen.width() - window.width()) / 2.0),
            screen.top() + round((screen.height() - window.height()) / 4.0)};
}

std::optional<QString> frmLogin::CheckAccount(const QString& name, const QString& password)
{
    clsCurrentDb& db = CurrentDb();
    // A password carried over from the older program as plain text still opens the account, and is replaced
    // by its hash at once, so that the file keeps no readable password after the first login. The hash is
    // written only over the plain text just compared; when another desktop changed the password meanwhile,
    // the account is read and checked again, so a password that no longer holds never opens it.
    for (int round = 0; round < 3; ++round) {
        RecordsetPtr rs = db.OpenRecordset(kFindUser, {name});
        if (rs->recordCount() != 1)
            return std::nullopt;
        rs->moveFirst();
        const Value stored = rs->value(QStringLiteral("Password"));
        if (stored.isNull())
            return std::nullopt;
        const QString storedText = stored.toText();
        const QString level = rs->value(QStringLiteral("UserLevel")).toText().trimmed();
        if (isPasswordHash(storedText))
            return verifyPassword(password, storedText) ? std::optional<QString>(level) : std::nullopt;
        if (storedText != password)
            return std::nullopt;
        bool changedMeanwhile = false;
        try {
            const QString hash = hashPassword(password);
            Connection& c = db.connection();
            Transaction tx(c);
            changedMeanwhile = c.execute(kStoreHash, {hash, name, storedText}) != 1;
            if (!changedMeanwhile) {
                history::write(c, name,
                               {history::Modified,
                                schema::User,
                                rs->value(QStringLiteral("ID")).toInt(),
                                rs->value(QStringLiteral("UserName")).toText(),
                                {{QStringLiteral("Password"), Value(), Value(history::HiddenValue)}}});
                tx.commit();
            }
        } catch (const DbError&) {
            // A locked or read-only file must not keep the user out; the next login tries again.
        }
        if (!changedMeanwhile)
            return level;
    }
    // The password keeps changing under this login: it is refused rather than let through unchecked.
    return std::nullopt;
}

frmLogin::frmLogin(AppContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), UsesAppContext(context)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(Caption);
    setWindowIcon(ApplicationIcon());

    m_key = new QLabel(this);
    m_key->setObjectName(QStringLiteral("imgKey"));
    m_key->setPixmap(KeyPicture(48));
    m_key->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* userLabel = new QLabel(QStringLiteral("用户名:"), this);
    userLabel->setObjectName(QStringLiteral("lblUser"));
    auto* passwordLabel = new QLabel(QStringLiteral("密码:"), this);
    passwordLabel->setObjectName(QStringLiteral("lblPws"));

    m_user = new UsrText(this);
    m_user->setObjectName(QStringLiteral("TxtUser"));
    m_user->setFontSetting(QFont(QStringLiteral("宋体"), 9));
    m_user->setText(ReadSetting(kUserNameKey));
    m_user->setAccessibleName(userLabel->text());
    userLabel->setBuddy(m_user);

    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("txtPws"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }")); // "*"
    m_password->setAccessibleName(passwordLabel->text());
    m_password->installEventFilter(this);
    passwordLabel->setBuddy(m_password);

    m_ok = new QPushButton(QStringLiteral("登陆"), this);
    m_ok->setObjectName(QStringLiteral("IsBOK"));
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("IsBCancel"));
    // Enter belongs to the boxes (the name box moves on, the password box logs in), never to a button.
    for (QPushButton* b : {m_ok, m_cancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setMinimumWidth(80);
    }

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(10);
    fields->addWidget(userLabel, 0, 0);
    fields->addWidget(m_user, 0, 1);
    fields->addWidget(passwordLabel, 1, 0);
    fields->addWidget(m_password, 1, 1);
    fields->setColumnMinimumWidth(1, 180);

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(m_key);
    top->addLayout(fields, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 12);
    root->setSpacing(14);
    root->addLayout(top);
    root->addLayout(buttons);
    root->setSizeConstraint(QLayout::SetFixedSize); // a fixed single border

    setTabOrder(m_user, m_password);
    setTabOrder(m_password, m_ok);
    setTabOrder(m_ok, m_cancel);

    connect(m_ok, &QPushButton::clicked, this, &frmLogin::IsBOK_Click);
    connect(m_cancel, &QPushButton::clicked, this, &frmLogin::IsBCancel_Click);
    connect(m_password, &QLineEdit::returnPressed, this, &frmLogin::IsBOK_Click);
}

bool frmLogin::Form_Load()
{
    if (m_loaded)
        return !ProgramEnding();
    m_loaded = true;
    SetTopmost(this, -1);
    adjustSize();
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(Placement(screen->geometry(), frameGeometry().size()));
    const LocateResult found = m_ctx.locateDatabase(AskDatabasePathByInputBox);
    if (!found.found) {
        if (!found.refusal.isEmpty())
            ShowMessage(found.refusal, MbIconInformation);
        EndProgram(found.refusal.isEmpty() ? 0 : 1);
        return false;
    }
    m_databasePath = found.path;
    return true;
}

bool frmLogin::waitForDatabase()
{
    DatabaseProbe probe(m_databasePath, m_databaseWaitMs);
    if (!probe.waitFor(std::chrono::milliseconds(100))) {
        // Another program holds the file: wait with the window answering (取消 still ends the program),
        // but do not let a second 登陆 start another wait.
        m_waiting = true;
        m_ok->setEnabled(false);
        setCursor(Qt::BusyCursor);
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (probe.finished())
                loop.quit();
        });
        connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
        poll.start();
        loop.exec();
        m_waiting = false;
        m_ok->setEnabled(true);
        unsetCursor();
        if (ProgramEnding() || !probe.finished())
            return false;
    }
    const std::optional<DbError> error = probe.error();
    if (error && IsServerAddress(m_databasePath)) {
        // A server that does not answer is often back shortly: say which and why, and let the user try
        // again rather than end the program.
        ShowMessage(ServerUnreachableMessage(m_databasePath, error->message()), MbIconInformation);
        m_password->setFocus(Qt::OtherFocusReason);
        m_password->selectAll();
        return false;
    }
    if (error && error->code() == DbError::Code::Busy) {
        // Nothing is counted and nothing ends: the user tries again when the other program is done.
        ShowMessage(error->message(), MbIconInformation);
        m_password->setFocus(Qt::OtherFocusReason);
        m_password->selectAll();
        return false;
    }
    return true; // any other failure is the opening's to report
}

void frmLogin::Form_Activate()
{
    if (m_user->text().isEmpty())
        m_user->setFocus(Qt::ActiveWindowFocusReason);
    else
        m_password->setFocus(Qt::ActiveWindowFocusReason);
}

void frmLogin::IsBOK_Click()
{
    if (ProgramEnding() || m_ctx.session.loggedIn || m_waiting)
        return;
    if (!m_ctx.hasDb() && !m_databasePath.isEmpty() && !waitForDatabase())
        return;
    clsCurrentDb& db = CurrentDb(); // the first use opens the shared connection
    if (ProgramEnding())
        return; // the user declined to name a database
    if (!db.isOpen() && db.isServer()) {
        ShowMessage(ServerUnreachableMessage(db.path(), db.lastError()), MbIconInformation);
        m_ctx.releaseDb(); // the next 登陆 connects anew
        return;
    }
    if (!db.isOpen()) {
        const QString file = db.path().isEmpty() ? QStringLiteral("Data.mdb") : db.path();
        refuse(QStringLiteral("无法打开数据库文件 %1:\n%2\n程序将退出。")
                   .arg(file, db.lastError().isEmpty() ? QStringLiteral("原因不明") : db.lastError()),
               1);
        return;
    }

    std::optional<QString> level;
    try {
        level = CheckAccount(m_user->text(), m_password->text());
    } catch (const DbError& e) {
        // Not the user's mistake (a missing table, a locked file): say why, and count nothing.
        ShowMessage(QStringLiteral("无法检查用户: %1").arg(e.message()), MbIconInformation);
        return;
    }
    if (level) {
        m_ctx.signIn(m_user->text(), *level);
        // Stored now: the main window that follows may hold the start-up (the scrap question) or end
        // it, and the name belongs to this login whatever comes next.
        WriteSetting(kUserNameKey, m_user->text());
        CheckHistoryForSuperAdmin(m_ctx);
        accept();
        return;
    }

    ++m_failures;
    if (m_failures >= MaxFailures) {
        refuse(FinalFailureMessage, 0);
        return;
    }
    ShowMessage(FailureMessage(MaxFailures - m_failures), MbIconInformation);
    m_password->setFocus(Qt::OtherFocusReason);
    m_password->selectAll();
}

void frmLogin::IsBCancel_Click()
{
    m_exitCode = 0;
    reject();
}

void frmLogin::refuse(const QString& message, int exitCode)
{
    ShowMessage(message, MbIconInformation);
    m_exitCode = exitCode;
    reject();
}

void frmLogin::done(int result)
{
    QDialog::done(result);
    if (!m_ctx.session.loggedIn)
        EndProgram(m_exitCode);
}

void frmLogin::showEvent(QShowEvent* event)
{
    if (!m_loaded)
        Form_Load();
    QDialog::showEvent(event);
}

void frmLogin::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
    QDialog::changeEvent(event);
}

void frmLogin::keyPressEvent(QKeyEvent* event)
{
    // The window has no close box; Esc does not close it either (取消 does).
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool frmLogin::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_password && event->type() == QEvent::FocusIn) {
        // After the event: a mouse click that gave the focus would place the cursor over the selection.
        QTimer::singleShot(0, m_password, &QLineEdit::selectAll);
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vx
