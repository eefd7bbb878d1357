// Account checks against another desktop on each backend: a name added elsewhere after the list was read
// or while this add checks it, the other super administrator deleted while this delete checks, and a
// password changed while the login replaces a plain one by its hash.

#include "core/Password.h"
#include "core/ui/Dialogs.h"
#include "session/frmLogin.h"
#include "session/frmUser.h"
#include "support/EachBackend.h"
#include "support/World.h"
#include "support/WriteUnderWay.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace vx;
using vx::test::World;
using vx::test::WriteUnderWay;

namespace {

qint64 accountsNamed(World& world, const QString& name)
{
    auto st = world.db.conn().prepare(QStringLiteral("select count(*) from tblUser where UserName = ?"));
    st->bind(0, name);
    return st->step() ? st->intAt(0) : -1;
}

QString storedPassword(World& world, const QString& name)
{
    auto st = world.db.conn().prepare(QStringLiteral("select Password from tblUser where UserName = ?"));
    st->bind(0, name);
    return st->step() ? st->valueAt(0).toText() : QString();
}

} // namespace

class TestAccountGuards : public QObject
{
    Q_OBJECT

public:
    explicit TestAccountGuards(Backend backend) : m_backend(backend) {}

private:
    Backend m_backend;

private slots:
    void init() { VX_SKIP_UNAVAILABLE(m_backend); }

    void aNameAddedElsewhereIsRefused_data()
    {
        QTest::addColumn<bool>("underWay"); // still being saved when this add checks, or saved before
        QTest::newRow("saved after the list was read") << false;
        QTest::newRow("being saved while this add checks") << true;
    }
    void aNameAddedElsewhereIsRefused()
    {
        QFETCH(bool, underWay);
        World world(World::Start::SignedIn, m_backend);
        world.addUser(QStringLiteral("admin"), hashPassword(QStringLiteral("pw")), 1);
        frmUser form(world.ctx);
        form.show();
        form.findChild<QLineEdit*>(QStringLiteral("UsrUserName"))->setText(QStringLiteral("wang"));
        form.findChild<QLineEdit*>(QStringLiteral("txtPws1(0)"))->setText(QStringLiteral("Mine-1"));
        form.findChild<QLineEdit*>(QStringLiteral("txtPws1(1)"))->setText(QStringLiteral("Mine-1"));
        const QString theirs = QStringLiteral("insert into tblUser (UserName, Password, UserID, UserLevel) "
                                              "values ('Wang', 'theirs', 3, 3)");
        {
            std::optional<WriteUnderWay> other;
            if (underWay)
                other.emplace(world.db, theirs);
            else
                world.db.second()->execute(theirs);
            form.findChild<QPushButton*>(QStringLiteral("IsBAddUser"))->click();
        }
        QCOMPARE(DialogSeam::messages(), QStringList{frmUser::NameTakenMessage});
        QCOMPARE(accountsNamed(world, QStringLiteral("wang")), 1);
        QCOMPARE(storedPassword(world, QStringLiteral("wang")), QStringLiteral("theirs"));
        QVERIFY(!form.nameAccepted());
        // Nothing of the refused add is left pending in the list.
        QCOMPARE(form.recordset()->editMode(), Recordset::EditMode::None);
    }

    // Two administrators each delete one of the two super administrators at the same moment: one of
    // them is refused, so one super administrator always remains.
    void oneSuperAdministratorRemains()
    {
        World world(World::Start::SignedIn, m_backend);
        world.addUser(QStringLiteral("root1"), hashPassword(QStringLiteral("pw")), 1);
        world.addUser(QStringLiteral("root2"), hashPassword(QStringLiteral("pw")), 1);
        frmUser form(world.ctx);
        form.show();
        RecordsetPtr rs = form.recordset();
        rs->moveFirst();
        QCOMPARE(rs->value(QStringLiteral("UserName")).toText(), QStringLiteral("root1"));
        DialogSeam::answerMessage(IdOk);
        {
            WriteUnderWay other(world.db, QStringLiteral("delete from tblUser where UserName = 'root2'"));
            form.findChild<QPushButton*>(QStringLiteral("IsBDel"))->click();
        }
        QCOMPARE(DialogSeam::messages(), (QStringList{QStringLiteral("您确认要删除 用户:root1的相关信息?"),
                                                      frmUser::LastSuperAdminMessage}));
        QCOMPARE(accountsNamed(world, QStringLiteral("root1")), 1);
        QCOMPARE(accountsNamed(world, QStringLiteral("root2")), 0);
    }

    // A plain password carried over from the older program is replaced by its hash at the first login;
    // when an administrator sets a new password just then, the old one must not open the account, and
    // the new one stays.
    void aPasswordChangedDuringTheUpgradeIsHonoured()
    {
        World world(World::Start::Open, m_backend);
        world.addUser(QStringLiteral("clerk"), QStringLiteral("Old-1"), 3);
        const QString newHash = hashPassword(QStringLiteral("New-2"));
        frmLogin login(world.ctx);
        std::optional<QString> level;
        {
            WriteUnderWay other(world.db,
                                QStringLiteral("update tblUser set Password = ? where UserName = 'clerk'"),
                                {newHash});
            level = login.CheckAccount(QStringLiteral("clerk"), QStringLiteral("Old-1"));
        }
        QVERIFY(!level);
        QCOMPARE(storedPassword(world, QStringLiteral("clerk")), newHash);
        QCOMPARE(login.CheckAccount(QStringLiteral("clerk"), QStringLiteral("New-2")),
                 std::optional<QString>("3"));
    }
};

VX_TEST_EACH_BACKEND_WIDGETS(TestAccountGuards)
#include "test_account_guards.moc"
