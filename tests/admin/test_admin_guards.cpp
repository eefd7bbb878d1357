// vexholm-admin's writes against others on each backend: an account of the same name being added while
// useradd checks the name is waited for and the name refused, and no command writes a file while a
// restore replaces it.

#include "admin/AdminCommands.h"
#include "admin/AdminRun.h"
#include "core/DatabaseLock.h"
#include "core/Password.h"
#include "support/EachBackend.h"
#include "support/WriteUnderWay.h"

#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <thread>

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

    // Another desktop keeps a write to the accounts open for longer than a busy database is waited for:
    // useradd gives up as a locked database and adds nothing, on a file and on a server alike, instead
    // of waiting without end.
    void useraddGivesUpOnALockHeldTooLong()
    {
        test::TestDb db(m_backend);
        auto other = db.second();
        other->begin();
        other->execute(QStringLiteral("insert into tblUser (UserName, UserLevel) values ('li', 3)"));
        std::thread commitLater([&other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(OpenOptions{}.busyTimeoutMs + 3000));
            other->commit();
        });
        const test::AdminRun r = test::runAdminCommand(
            {QStringLiteral("useradd"), db.path(), QStringLiteral("wang"), QStringLiteral("3")});
        commitLater.join();
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("锁定")), qPrintable(r.err));
        auto st = db.conn().prepare(QStringLiteral("select count(*) from tblUser where UserName = 'wang'"));
        QVERIFY(st->step());
        QCOMPARE(st->intAt(0), 0);
    }

    // vexholm-admin copy onto a server whose database another desktop is saving to while the copy
    // checks that it is empty: the save is waited for and seen, and the copy refused.
    void copyRefusesATargetBeingWritten()
    {
        if (m_backend != Backend::Postgres)
            QSKIP("a copy's target on a file is a new file");
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source.mdb"));
        QCOMPARE(test::runAdminCommand({QStringLiteral("init"), source, QStringLiteral("--demo"),
                                        QStringLiteral("--rows"), QStringLiteral("20")})
                     .code,
                 0);
        test::TestDb target(m_backend);
        test::AdminRun r;
        {
            WriteUnderWay other(
                target, QStringLiteral("insert into tblAttaachment (tblBaseID, frmName, FileName, "
                                       "SaveFileName) values ('1', 'frmOverTrue', '计划.doc', 'a.doc')"));
            r = test::runAdminCommand({QStringLiteral("copy"), source, target.path()});
        }
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("已有数据")), qPrintable(r.err));
        auto st = target.conn().prepare(QStringLiteral("select count(*) from tblEquip"));
        QVERIFY(st->step());
        QCOMPARE(st->intAt(0), 0);
    }

    // A restore holds the file's lock exclusively while it replaces the file: a command that would write
    // the file then is refused, since its change would go into the file being replaced.
    void writesWaitForARestore_data()
    {
        QTest::addColumn<QStringList>("command"); // the database file follows the command's name
        QTest::newRow("useradd") << QStringList{"useradd", "wang", "3"};
        QTest::newRow("check --repair") << QStringList{"check", "--repair"};
        QTest::newRow("sql") << QStringList{"sql",
                                            "insert into tblUser (UserName, UserLevel) values ('li', 3)"};
    }
    void writesWaitForARestore()
    {
        VX_SQLITE_ONLY(m_backend);
        QFETCH(QStringList, command);
        test::TestDb db(m_backend);
        std::unique_ptr<DatabaseLock> restore;
        QCOMPARE(DatabaseLock::tryAcquire(db.path(), DatabaseLock::Mode::Exclusive, restore),
                 DatabaseLock::Result::Held);
        command.insert(1, db.path());
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        QCOMPARE(admin::runAdmin(command, outStream, errStream), 1);
        errStream.flush();
        QVERIFY2(err.contains(QStringLiteral("正在被恢复")), qPrintable(err));
        auto st = db.conn().prepare(QStringLiteral("select count(*) from tblUser"));
        QVERIFY(st->step());
        QCOMPARE(st->intAt(0), 0);
        st.reset();
        // Once the restore is done the same command goes through.
        restore.reset();
        QCOMPARE(admin::runAdmin(command, outStream, errStream), 0);
    }
};

VX_TEST_EACH_BACKEND(TestAdminGuards)
#include "test_admin_guards.moc"
