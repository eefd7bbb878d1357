// vexholm-admin useradd against another desktop on each backend: an account of the same name being added
// while the command checks the name is waited for, and the command refuses the name.

#include "admin/AdminCommands.h"
#include "core/Password.h"
#include "support/EachBackend.h"
#include "support/WriteUnderWay.h"

#include <QTest>

using namespace vx;
using vx::test::WriteUnderWay;

class TestAdminGuards : public QObject
{
    Q_OBJECT

public:
    explicit TestAdminGuards(Backend backend) : m_backend(backend) {}

private:
    Backend m_backend;

private slots:
    void init() { VX_SKIP_UNAVAILABLE(m_backend); }

    void useraddRefusesANameBeingAddedElsewhere()
    {
        test::TestDb db(m_backend);
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        int code = -1;
        {
            WriteUnderWay other(db,
                                QStringLiteral("insert into tblUser (UserName, Password, UserID, UserLevel) "
                                               "values ('Zhang', ?, 3, 3)"),
                                {hashPassword(QStringLiteral("theirs"))});
            code = admin::runAdmin(
                {QStringLiteral("useradd"), db.path(), QStringLiteral("zhang"), QStringLiteral("1")},
                outStream, errStream);
        }
        errStream.flush();
        QCOMPARE(code, 1);
        QVERIFY2(err.contains(QStringLiteral("账户已存在")), qPrintable(err));
        auto st = db.conn().prepare(QStringLiteral("select count(*), max(UserLevel) from tblUser"));
        QVERIFY(st->step());
        QCOMPARE(st->intAt(0), 1);
        QCOMPARE(st->intAt(1), 3);
    }
};

VX_TEST_EACH_BACKEND(TestAdminGuards)
#include "test_admin_guards.moc"
