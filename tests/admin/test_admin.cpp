// vexholm-admin run in-process: creating, checking and querying database files, and adding accounts.
#include "admin/AdminCommands.h"
#include "admin/AdminRun.h"
#include "admin/DemoData.h"
#include "core/Engine.h"
#include "core/Password.h"
#include "core/Recordset.h"
#include "core/Schema.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace vx;
using namespace vx::admin;

namespace {

using Run = vx::test::AdminRun;

// Runs the command inside the test process, so relative paths resolve against the test's own
// working directory and connections the test still holds coexist with the command's. The arguments
// start at the command name, with no program name in front.
Run run(const QStringList& args)
{
    return vx::test::runAdminCommand(args);
}

// Steps once and returns the first column, so later rows are never read. A query without rows
// gives a default Value. The values bind to the ? marks in order.
Value scalar(Connection& c, const QString& sql, const Values& values = {})
{
    auto st = c.prepare(sql);
    st->bindAll(values);
    if (!st->step())
        return {};
    return st->valueAt(0);
}

// Reads the number the statement itself returns, it does not count result rows: the statement has
// to be a select count(...) or yield its number in the first column of the first row.
qint64 count(Connection& c, const QString& sql, const Values& values = {})
{
    return scalar(c, sql, values).toInt();
}

// Every row of a query as one text, for comparing two databases.
QString dump(Connection& c, const QString& sql)
{
    // The row order comes from the SQL alone, so a caller comparing two databases has to give an
    // order by. A row holding 1 and a becomes "1|a|" and a line end.
    QString s;
    auto st = c.prepare(sql);
    while (st->step()) {
        for (int i = 0; i < st->columnCount(); ++i)
            s += st->valueAt(i).toText() + QLatin1Char('|');
        s += QLatin1Char('\n');
    }
    return s;
}

} // namespace

// One temporary folder serves every test, and init refuses a path that exists, so each database
// needs a file name no other test uses. QtTest calls initTestCase first; it writes the password
// file that initFile and several tests pass on. The folder goes away with the object, so no test
// cleans up its files.
class TestAdmin : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_pwFile;
    // Chinese characters, a space and an apostrophe have to survive reading the file, hashing and
    // storing unchanged, or verifyPassword would reject this text later.
    const QString m_password = QStringLiteral("初始密码 Pa55'word");

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A fresh database made by init with the known password.
    QString initFile(const QString& name, const QStringList& extra = {})
    {
        // The name must be new within the test folder, since init fails on an existing file. Extra
        // arguments go after the fixed ones.
        const QString p = path(name);
        const Run r =
            run(QStringList{QStringLiteral("init"), p, QStringLiteral("--password-file"), m_pwFile} + extra);
        // A warning and not QVERIFY, because QVERIFY returns without a value and this function
        // returns a QString. After a failed init the caller still gets the path and fails at its
        // own checks.
        if (r.code != 0)
            qWarning("init failed: %s", qPrintable(r.err));
        return p;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_pwFile = path(QStringLiteral("pw.txt"));
        QFile f(m_pwFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The CR LF and the second line are deliberate input: the password must end before the CR.
        // If the CR or the next line were kept, verifyPassword(m_password, ...) would fail in the
        // account tests.
        f.write(m_password.toUtf8() + "\r\nsecond line is ignored\n");
    }

    void version()
    {
        // VX_VERSION is joined to the text at compile time, so it has to be a string literal. The
        // whole output is compared, so an additional line would fail too.
        const Run r = run({QStringLiteral("--version")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("vexholm-admin " VX_VERSION "\n"));
    }

    void usageErrors_data()
    {
        // Each row is a complete argument list. The rows cover a missing command, missing
        // operands, an option without its value, a misspelt option, which must not be quietly
        // ignored, and values out of range such as level 4.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"frobnicate"};
        QTest::newRow("init without path") << QStringList{"init"};
        QTest::newRow("unknown option") << QStringList{"init", "x.db", "--demoo"};
        QTest::newRow("rows without demo") << QStringList{"init", "x.db", "--rows", "10"};
        QTest::newRow("rows not a number") << QStringList{"init", "x.db", "--demo", "--rows", "many"};
        QTest::newRow("option without value") << QStringList{"init", "x.db", "--admin"};
        QTest::newRow("bad level") << QStringList{"useradd", "x.db", "bob", "4"};
        QTest::newRow("sql without statement") << QStringList{"sql", "x.db"};
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        const Run r = run(args);
        // Exit code 2 is kept for a command line that makes no sense; commands that were
        // understood but failed return 1 in the other tests.
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains(QStringLiteral("用法")));
        // The rows name x.db relative to the working directory. Its absence shows that the
        // arguments are judged before init creates anything. A leftover x.db in that directory
        // would fail this check as well.
        QVERIFY(!QFile::exists(QStringLiteral("x.db")));
    }

    void initMakesExactlyTheTables()
    {
        const QString p = initFile(QStringLiteral("tables.db"));
        auto c = openSqliteDatabase(p);
        QStringList tables;
        // SQLite reserves names beginning with sqlite_ for its internal tables, such as
        // sqlite_sequence, so these are not part of the schema being compared.
        for (const QString& t : c->tables())
            if (!t.startsWith(QLatin1String("sqlite_")))
                tables << t;
        // Both lists are sorted because only the set of tables matters, not the order in which the
        // connection reports them. A table added to the schema has to be added to the expected
        // list too.
        tables.sort();
        QStringList expected{schema::Equip,      schema::Person,   schema::User,   schema::Attachment,
                             schema::Log,        schema::Category, schema::Source, schema::Status,
                             schema::Department, schema::History};
        expected.sort();
        QCOMPARE(tables, expected);
        QVERIFY(schema::check(*c).isEmpty());

        // Reference lists are filled, the status list with the two values the equipment form acts on.
        for (const QString& t : {schema::Category, schema::Source, schema::Status, schema::Department})
            QVERIFY2(count(*c, QStringLiteral("select count(1) from ") + t) >= 4, qPrintable(t));
        // Exactly one row per name: 0 would mean a missing value and 2 a list filled twice.
        for (const char* s : {"借出", "维修", "在用", "报废"})
            QCOMPARE(count(*c, QStringLiteral("select count(1) from 装备状态 where [名 称] = ?"), {s}), 1);
        QCOMPARE(count(*c, QStringLiteral("select count(1) from 装备类别 where [名 称] = ?"), {"计算机"}), 1);
        QCOMPARE(
            count(*c, QStringLiteral("select count(1) from 部门单位信息 where [名 称] = ?"), {"信息中心"}),
            1);
        // Without --demo there is no sample data.
        QCOMPARE(count(*c, QStringLiteral("select count(1) from tblEquip")), 0);
        QCOMPARE(count(*c, QStringLiteral("select count(1) from tblTureOver")), 0);
    }

    void adminAccountHasHashedPassword()
    {
        const QString p =
            initFile(QStringLiteral("admin.db"), {QStringLiteral("--admin"), QStringLiteral("管理员甲")});
        auto c = openSqliteDatabase(p);
        QCOMPARE(count(*c, QStringLiteral("select count(1) from tblUser")), 1);
        // One row is read for four facts: the name from --admin, a password stored as a hash, and
        // 1 for both UserID and UserLevel. The hash has to accept the first line of the password
        // file and reject the second.
        auto st = c->prepare(QStringLiteral("select UserName, Password, UserID, UserLevel from tblUser"));
        QVERIFY(st->step());
        QCOMPARE(st->valueAt(0).toText(), QStringLiteral("管理员甲"));
        const QString stored = st->valueAt(1).toText();
        QVERIFY(isPasswordHash(stored));
        QVERIFY(verifyPassword(m_password, stored));
        QVERIFY(!verifyPassword(QStringLiteral("second line is ignored"), stored));
        QCOMPARE(st->valueAt(2).toInt(), 1);
        QCOMPARE(st->valueAt(3).toInt(), 1);
    }

    void generatedPasswordIsPrintedOnce()
    {
        // No --password-file here, so init has to make up a password itself, and no --admin, so
        // the account is called admin.
        const QString p = path(QStringLiteral("generated.db"));
        const Run r = run({QStringLiteral("init"), p});
        QCOMPARE(r.code, 0);
        // \S+ captures up to the line end, so a generated password containing white space would
        // not match.
        const QRegularExpression re(QStringLiteral("账户: admin  密码: (\\S+)\\n"));
        const auto m = re.match(r.out);
        QVERIFY2(m.hasMatch(), qPrintable(r.out));
        // Counts the password in the whole output, so printing it again in any other message gives
        // 2 and fails. The hash check below then proves that the printed text is the one that
        // works.
        QCOMPARE(r.out.count(m.captured(1)), 1);
        auto c = openSqliteDatabase(p);
        const QString stored =
            scalar(*c, QStringLiteral("select Password from tblUser where UserName = ?"), {"admin"}).toText();
        QVERIFY(verifyPassword(m.captured(1), stored));
    }

    void initRefusesExistingFile()
    {
        const QString p = path(QStringLiteral("existing.db"));
        {
            // The inner scope closes the file and so flushes the text before init looks at the
            // path.
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        const Run r = run({QStringLiteral("init"), p, QStringLiteral("--password-file"), m_pwFile});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(p));
        QFile f(p);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me"));
    }

    // The README's first example on a fresh account: the folder of the new database does not exist yet.
    void initCreatesMissingFolders()
    {
        // Two levels are missing, 新账户 and Vexholm below it, so creating only the last folder would
        // not be enough. The message is expected to name the deepest folder, with the platform's
        // separators.
        const QString folder = path(QStringLiteral("新账户/Vexholm"));
        const QString p = folder + QStringLiteral("/Data.mdb");
        const Run r = run({QStringLiteral("init"), p, QStringLiteral("--password-file"), m_pwFile});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral("已创建文件夹: ") + QDir::toNativeSeparators(folder)),
                 qPrintable(r.out));
        QCOMPARE(run({QStringLiteral("check"), p}).out, QStringLiteral("ok\n"));
    }

    void initSaysWhyTheFolderCannotBeMade_data()
    {
        // In each reason %1 stands for the database path and %2 for the temporary folder. The
        // first two rows differ in depth: plain is the parent itself in one and an ancestor in the
        // other, and the message names the parent folder both times.
        QTest::addColumn<QString>("target"); // below the test folder; "plain" is a file
        QTest::addColumn<QString>("reason");
        QTest::newRow("file in the way") << "plain/Data.mdb"
                                         << "无法创建数据库 %1 所在的文件夹 %2/plain: 路径中有一段不是文件夹";
        QTest::newRow("file further up")
            << "plain/sub/Data.mdb"
            << "无法创建数据库 %1 所在的文件夹 %2/plain/sub: 路径中有一段不是文件夹";
        QTest::newRow("target is a folder") << "folder"
                                            << "%1 是一个文件夹, 不能作为数据库文件";
    }
    void initSaysWhyTheFolderCannotBeMade()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        // A separate folder for each data row, so plain and folder are always made afresh.
        QTemporaryDir dir;
        {
            QFile f(dir.filePath(QStringLiteral("plain")));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        const QString p = dir.filePath(target);
        const Run r = run({QStringLiteral("init"), p, QStringLiteral("--password-file"), m_pwFile});
        QCOMPARE(r.code, 1);
        // The two-argument arg fills both places in one pass, so a % inside a path is not expanded
        // again. The third reason has no %2, and Qt prints a warning when an argument finds no
        // place, hence the choice.
        const QString expected =
            reason.contains(QLatin1String("%2")) ? reason.arg(p, dir.path()) : reason.arg(p);
        QCOMPARE(r.err, QStringLiteral("vexholm-admin: ") + expected + QLatin1Char('\n'));
        // The refused init must not have replaced or removed the file that stood in its way.
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("plain"))).isFile());
    }

    // Without the right to write the parent folder (not testable as root, who may write anywhere).
    void initSaysPermissionDenied()
    {
        if (::geteuid() == 0)
            QSKIP("root may write every folder");
        QTemporaryDir dir;
        const QString locked = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkdir(locked));
        // Read and execute let the path be looked up, while the missing write right makes creating
        // new inside it fail. The error therefore comes from making the folder, not from finding
        // it.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const QString p = locked + QStringLiteral("/new/Data.mdb");
        const Run r = run({QStringLiteral("init"), p, QStringLiteral("--password-file"), m_pwFile});
        // Write permission returns before the checks, because a failing check leaves the function
        // at once and entries inside a locked folder could not be deleted during cleanup.
        QFile::setPermissions(locked,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("没有权限")), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(locked + QStringLiteral("/new")));
    }

    void initWithUnreadablePasswordFileLeavesNoFile()
    {
        const QString p = path(QStringLiteral("nopw.db"));
        const Run r = run({QStringLiteral("init"), p, QStringLiteral("--password-file"),
                           path(QStringLiteral("missing.txt"))});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, QStringLiteral("vexholm-admin: 无法读取密码文件 %1: 文件或文件夹不存在\n")
                            .arg(path(QStringLiteral("missing.txt"))));
        // A half-made database would also block the next attempt, since init refuses an existing
        // file.
        QVERIFY(!QFile::exists(p));
    }

    void demoData()
    {
        const QString p =
            initFile(QStringLiteral("demo.db"),
                     {QStringLiteral("--demo"), QStringLiteral("--rows"), QStringLiteral("500")});
        auto c = openSqliteDatabase(p);
        QCOMPARE(count(*c, QStringLiteral("select count(1) from tblEquip")), 500);
        QCOMPARE(count(*c, QStringLiteral("select count(1) from tblTureOver")), 40);
        QVERIFY(count(*c, QStringLiteral("select count(1) from tblLog")) > 0);
        // More departments than the default list holds shows that the demo fill adds its own and
        // does not only reuse the reference list.
        QVERIFY(count(*c, QStringLiteral("select count(1) from 部门单位信息")) > defaultDepartments().size());

        // Equipment numbers run 1..N in insertion order.
        QCOMPARE(count(*c, QStringLiteral("select count(distinct 装备ID) from tblEquip")), 500);
        // The ID is cast to text so the comparison is exact: row 12 must carry "12", and "012"
        // would be counted as a mismatch.
        QCOMPARE(count(*c, QStringLiteral("select count(1) from tblEquip where 装备ID <> cast(ID as text)")),
                 0);

        // Every reference and person named in a row exists.
        QCOMPARE(
            count(*c, QStringLiteral(
                          "select count(1) from tblEquip where 装备状态 not in (select [名 称] from 装备状态)"
                          " or 装备类别 not in (select [名 称] from 装备类别)"
                          " or 装备形式 not in (select [名 称] from 装备形势)"
                          " or 相关单位 not in (select [名 称] from 部门单位信息)"
                          " or 操作人员 not in (select 人员名称 from tblTureOver)")),
            0);
        // In SQL a null tested with not in gives null, so a person without a 单位 is not counted;
        // only a name absent from the list is.
        QCOMPARE(
            count(
                *c,
                QStringLiteral(
                    "select count(1) from tblTureOver where 单位 not in (select [名 称] from 部门单位信息)")),
            0);

        // Lent rows carry borrower and both dates; repair rows date and cost; other rows neither.
        QVERIFY(count(*c, QStringLiteral("select count(1) from tblEquip where 装备状态 = ?"), {"借出"}) > 10);
        QVERIFY(count(*c, QStringLiteral("select count(1) from tblEquip where 装备状态 = ?"), {"维修"}) > 10);
        // Counts offending lent rows, so 0 is the good result. The dates are stored year first
        // with fixed width, which makes < on the text a comparison in time: a return date before
        // the lending date is an offence.
        QCOMPARE(
            count(*c,
                  QStringLiteral(
                      "select count(1) from tblEquip where 装备状态 = ? and (借出人 is null or 借出人 = ''"
                      " or 借出日期 is null or 预还日期 is null or 预还日期 < 借出日期"
                      " or 借出人 not in (select 人员名称 from tblTureOver))"),
                  {"借出"}),
            0);
        // In SQL not binds looser than >, so the condition reads not (维修经费 > 0) and a repair with
        // cost 0 is an offending row.
        QCOMPARE(count(*c,
                       QStringLiteral("select count(1) from tblEquip where 装备状态 = ? and (维修日期 is "
                                      "null or not 维修经费 > 0)"),
                       {"维修"}),
                 0);
        QCOMPARE(
            count(*c,
                  QStringLiteral("select count(1) from tblEquip where 装备状态 <> ? and 借出人 is not null"),
                  {"借出"}),
            0);
        QCOMPARE(count(*c,
                       QStringLiteral(
                           "select count(1) from tblEquip where 装备状态 <> ? and 维修日期 is not null"),
                       {"维修"}),
                 0);

        // Scrap dates: empty, passed, due within a month and further ahead all occur.
        int empty = 0, passed = 0, soon = 0, later = 0;
        const QDate today = QDate::currentDate();
        auto st = c->prepare(QStringLiteral("select 报废日期 from tblEquip"));
        while (st->step()) {
            const Value v = st->valueAt(0);
            // A null has no date to convert, so it is counted and skipped before the conversion,
            // whose failure would end the test.
            if (v.isNull()) {
                ++empty;
                continue;
            }
            bool ok = false;
            const QDate d = v.toDateTime(&ok).date();
            QVERIFY(ok);
            // The limits include today and the day one month on. With today at 2024-03-15, 03-14
            // is passed, 03-15 and 04-15 are soon, and 04-16 is later.
            if (d < today)
                ++passed;
            else if (d <= today.addMonths(1))
                ++soon;
            else
                ++later;
        }
        QVERIFY(empty > 10);
        QVERIFY(passed > 10);
        QVERIFY(soon > 10);
        QVERIFY(later > 10);

        QVERIFY(run({QStringLiteral("check"), p}).code == 0);
    }

    void demoDataIsRepeatable()
    {
        // A fixed day is handed to the fill so that both runs get the same input even if midnight
        // falls between them.
        const QDate day(2024, 3, 1);
        QString dumps[2];
        for (int i = 0; i < 2; ++i) {
            const QString p = path(QStringLiteral("repeat%1.db").arg(i));
            // Builds the file without init, in the order the data depends on: the tables, then the
            // reference lists, then the demo rows that name values from those lists.
            auto c = openSqliteDatabase(p, {.create = true});
            schema::create(*c);
            fillReferenceTables(*c);
            const DemoCounts n = fillDemoData(*c, 120, day);
            QCOMPARE(n.equipment, 120);
            dumps[i] = dump(*c, QStringLiteral("select * from tblEquip order by ID")) +
                       dump(*c, QStringLiteral("select * from tblTureOver order by ID")) +
                       dump(*c, QStringLiteral("select * from tblLog order by istime"));
        }
        // Two empty dumps would be equal too, so this makes sure there is something to compare.
        QVERIFY(dumps[0].size() > 1000);
        QCOMPARE(dumps[0], dumps[1]);
    }

    void largeDemoKeepsTheIndexes()
    {
        // A large fill loads the equipment rows with the indexes set aside; they must all be back.
        const QString fresh = initFile(QStringLiteral("indexes-fresh.db"));
        const QString large =
            initFile(QStringLiteral("indexes-large.db"),
                     {QStringLiteral("--demo"), QStringLiteral("--rows"), QStringLiteral("12000")});
        // Indexes that SQLite makes itself for a constraint have no SQL text and are left out. The
        // definition is compared along with the name, so an index that came back without unique,
        // for example, would be noticed.
        const QString sql = QStringLiteral("select name || ':' || sql from sqlite_master where type = 'index'"
                                           " and sql is not null order by name");
        // The temporary connection lives until the end of the statement and is then closed.
        const QString expected = dump(*openSqliteDatabase(fresh), sql);
        QVERIFY(expected.contains(QStringLiteral("tblEquip")));
        auto c = openSqliteDatabase(large);
        QCOMPARE(dump(*c, sql), expected);
        QCOMPARE(count(*c, QStringLiteral("select count(1) from tblEquip")), 12000);
        // Looks up one number near the end of the range through the condition that the number's
        // index serves; it has to be found once.
        QCOMPARE(count(*c, QStringLiteral("select count(1) from tblEquip where 装备ID = ?"), {"11999"}), 1);
        QCOMPARE(run({QStringLiteral("check"), large}).out, QStringLiteral("ok\n"));
    }

    void checkFreshFile()
    {
        const QString p = initFile(QStringLiteral("check.db"));
        const Run r = run({QStringLiteral("check"), p});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("ok\n"));
    }

    void checkReportsDroppedTable()
    {
        const QString p = initFile(QStringLiteral("dropped.db"));
        // The unnamed connection closes at the end of the statement, so the drop is on disk and no
        // lock remains when the check opens the file.
        openSqliteDatabase(p)->execute(QStringLiteral("drop table 装备形势"));
        const Run r = run({QStringLiteral("check"), p});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.out.contains(QStringLiteral("装备形势")), qPrintable(r.out));
        QVERIFY(!r.out.startsWith(QStringLiteral("ok")));
    }

    // A save killed before its commit leaves a journal that only a writing connection rolls back; the
    // check does so instead of calling the file read-only.
    void checkRecoversACrashedSave()
    {
        const QString p = initFile(QStringLiteral("crashed.db"));
        const qint64 users = count(*openSqliteDatabase(p), QStringLiteral("select count(*) from tblUser"));
        // The save has to die in a process of its own, since SIGKILL cannot be caught and would
        // end the test run. The child opens its own connection after the fork because an SQLite
        // connection must not be carried into a child process.
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            auto c = openSqliteDatabase(p);
            // With room for only two pages, the 500 rows of 300 characters, about 150,000 in all,
            // overflow the cache. SQLite then has to write the journal and spill changed pages
            // before any commit, which is the state the recovery needs.
            c->execute(QStringLiteral("PRAGMA cache_size = 2")); // changed pages reach the file early
            c->begin();
            for (int i = 0; i < 500; ++i)
                c->execute(QStringLiteral("insert into tblUser (UserName, Password) values (?, ?)"),
                           {QStringLiteral("u%1").arg(i), QString(300, QLatin1Char('x'))});
            ::kill(::getpid(), SIGKILL);
        }
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        // Confirms that the child died by the signal and did not leave in some other way, such as
        // through an exception, which could have rolled the transaction back.
        QVERIFY(WIFSIGNALED(status));
        // Without a journal on disk there would be nothing to recover and the rest of the test
        // would prove nothing.
        QVERIFY(QFile::exists(p + QStringLiteral("-journal")));

        const Run r = run({QStringLiteral("check"), p});
        QVERIFY2(r.code == 0, qPrintable(r.err + r.out));
        // Only the end is compared, because the notice about the recovery comes before the ok.
        QVERIFY2(r.out.endsWith(QStringLiteral("ok\n")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("已恢复")), qPrintable(r.out));
        QVERIFY(!QFile::exists(p + QStringLiteral("-journal")));
        // Counting through a read-only connection leaves the rollback to the check that ran
        // before. The number must equal the one taken before the crash, with none of the 500
        // inserts left.
        QCOMPARE(
            count(*openSqliteDatabase(p, {.readOnly = true}), QStringLiteral("select count(*) from tblUser")),
            users);
    }

    // Rows sharing a number are listed; --repair makes the numbers unique wherever the rows allow.
    void checkListsSharedNumbersAndRepairAddsTheIndexes()
    {
        const QString p = initFile(QStringLiteral("shared.db"));
        {
            auto c = openSqliteDatabase(p);
            // Both unique indexes go, and only tblEquip then gets a shared number, which the index
            // would have refused. One table is thus repairable and the other is not.
            c->execute(QStringLiteral("drop index ux_tblEquip_装备ID"));
            c->execute(QStringLiteral("drop index ux_tblTureOver_人员编号"));
            c->execute(QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量) values "
                                      "('E1','a',1), ('E1','b',1), ('E2','c',1)"));
        }
        // E1 occurs twice and is listed with its count; E2 occurs once and must not appear.
        const QString shared = QStringLiteral("表 tblEquip 的 装备ID 重复: \"E1\" (2 条)\n");
        Run r = run({QStringLiteral("check"), p});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, shared);

        r = run({QStringLiteral("check"), p, QStringLiteral("--repair")});
        // Still 1 after --repair: the personnel index could be built, but the two E1 rows prevent
        // the other one. Repair leaves them for the user to settle.
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, QStringLiteral("已为 tblTureOver.人员编号 建立唯一索引\n") + shared);
        QCOMPARE(schema::missingUniqueNumbers(*openSqliteDatabase(p)), QStringList{"tblEquip.装备ID"});

        // With row b gone E1 is unique, so the next repair can build the remaining index and the
        // check ends with ok.
        openSqliteDatabase(p)->execute(QStringLiteral("delete from tblEquip where 装备名称 = 'b'"));
        r = run({QStringLiteral("check"), p, QStringLiteral("--repair")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("已为 tblEquip.装备ID 建立唯一索引\nok\n"));
        QCOMPARE(schema::missingUniqueNumbers(*openSqliteDatabase(p)), QStringList());
    }

    // The check walks the history's hash chain and names the first row that breaks it; a file made before
    // the history existed is still ok, and --repair gives it the table without touching anything else.
    void checkVerifiesTheHistoryAndRepairAddsIt()
    {
        const QString p = initFile(QStringLiteral("history.db"));
        QCOMPARE(run({QStringLiteral("useradd"), p, QStringLiteral("wang"), QStringLiteral("3")}).code, 0);
        {
            auto c = openSqliteDatabase(p);
            QCOMPARE(
                count(*c, QStringLiteral("select count(*) from tblHistory where TableName = 'tblUser' and "
                                         "Action = '新增' and UserName like 'vexholm-admin (%'")),
                qint64(2)); // the first administrator and wang
        }
        QCOMPARE(run({QStringLiteral("check"), p}).out, QStringLiteral("ok\n"));
        // Changes a field of wang's history row and leaves its stored hash alone, so the chain no
        // longer holds at ID 2.
        openSqliteDatabase(p)->execute(
            QStringLiteral("update tblHistory set RecordNumber = 'li' where ID = 2"));
        Run r = run({QStringLiteral("check"), p});
        QCOMPARE(r.code, 1);
        // The blank after the 2 keeps a report about ID 20 or 21 from passing.
        QVERIFY2(r.out.contains(QStringLiteral("变更历史被改动")) && r.out.contains(QStringLiteral("ID 2 ")),
                 qPrintable(r.out));

        openSqliteDatabase(p)->execute(QStringLiteral("drop table tblHistory"));
        QCOMPARE(run({QStringLiteral("check"), p}).out, QStringLiteral("ok\n"));
        r = run({QStringLiteral("check"), p, QStringLiteral("--repair")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("已建立变更历史表 tblHistory\nok\n"));
        auto c = openSqliteDatabase(p);
        // The new history starts empty: the two existing accounts get no entries made up for them.
        QCOMPARE(count(*c, QStringLiteral("select count(*) from tblHistory")), qint64(0));
        QCOMPARE(count(*c, QStringLiteral("select count(*) from tblUser")), qint64(2));
    }

    void checkMissingFile()
    {
        const Run r = run({QStringLiteral("check"), path(QStringLiteral("nothing-here.db"))});
        QCOMPARE(r.code, 1);
        QVERIFY(!r.err.isEmpty());
        // SQLite creates a missing file on an ordinary open, so the check has to open it in a way
        // that does not.
        QVERIFY(!QFile::exists(path(QStringLiteral("nothing-here.db"))));
    }

    void sqlPrintsHeaderAndRows()
    {
        const QString p = initFile(QStringLiteral("sql.db"));
        // The apostrophe and quotation marks would break the statement if the value were pasted
        // into it; as a bound argument it must come back unchanged.
        const QString name = QStringLiteral("O'Brien \"老王\"");
        Run r = run({QStringLiteral("sql"), p,
                     QStringLiteral("insert into tblTureOver (人员编号, 人员名称, 单位) values (?, ?, ?)"),
                     QStringLiteral("007"), name, QStringLiteral("办公室")});
        QCOMPARE(r.code, 0);
        r = run({QStringLiteral("sql"), p,
                 QStringLiteral("insert into tblTureOver (人员编号, 人员名称) values (?, ?)"),
                 QStringLiteral("008"), QStringLiteral("别人")});
        QCOMPARE(r.code, 0);

        r = run({QStringLiteral("sql"), p,
                 QStringLiteral("select 人员编号, 人员名称, 单位 from tblTureOver where 人员名称 = ?"),
                 name});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out,
                 QStringLiteral("人员编号\t人员名称\t单位\n007\t") + name + QStringLiteral("\t办公室\n"));

        // The second row must have kept its own name, and 008 has to match as text with its zeros.
        r = run({QStringLiteral("sql"), p,
                 QStringLiteral("select 人员名称 from tblTureOver where 人员编号 = ? order by ID"),
                 QStringLiteral("008")});
        QCOMPARE(r.out, QStringLiteral("人员名称\n别人\n"));
    }

    void sqlBindsIntegersAndText_data()
    {
        // An argument is bound as an integer only when it is a plain whole number. 007 stays text
        // because a number would lose its zeros, which matter in the 人员编号 used above; 1.5 and a
        // number with a leading blank stay text as well.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("type");
        QTest::newRow("integer") << "42"
                                 << "integer";
        QTest::newRow("negative") << "-7"
                                  << "integer";
        QTest::newRow("leading zero") << "007"
                                      << "text";
        QTest::newRow("word") << "abc"
                              << "text";
        QTest::newRow("decimal") << "1.5"
                                 << "text";
        QTest::newRow("spaced") << " 5"
                                << "text";
    }
    void sqlBindsIntegersAndText()
    {
        QFETCH(QString, value);
        QFETCH(QString, type);
        // Static, so the first data row makes the file and the others reuse it; calling initFile
        // again would meet the existing file.
        static const QString p = initFile(QStringLiteral("types.db"));
        const Run r = run({QStringLiteral("sql"), p, QStringLiteral("select typeof(?) as t"), value});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("t\n") + type + QLatin1Char('\n'));
    }

    void sqlEscapesTabsAndLineEnds()
    {
        const QString p = initFile(QStringLiteral("escape.db"));
        const Run r = run({QStringLiteral("sql"), p, QStringLiteral("select ? as a, ? as b"),
                           QStringLiteral("x\ty"), QStringLiteral("1\n2")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("a\tb\nx\\ty\t1\\n2\n"));
    }

    void sqlReportsError()
    {
        const QString p = initFile(QStringLiteral("error.db"));
        const Run r = run({QStringLiteral("sql"), p, QStringLiteral("select * from 没有这个表")});
        QCOMPARE(r.code, 1);
        QVERIFY(!r.err.isEmpty());
    }

    void sqlPrintsCellsAsTheRecordsetShowsThem_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("every equipment column") << "select * from tblEquip";
        QTest::newRow("every personnel column") << "select * from tblTureOver";
        // Expression columns have no declared kind: each cell prints as it is stored.
        QTest::newRow("mixed expressions")
            << "select 1.5 as r, 2 as i, null as n, x'41e4b8ad' as b, '2020-01-02 00:00:00' as d, "
               "1e20 as big, -0.25 as neg union all select 'x', 3.0, 4, 'y', 5, null, 'z'";
        // Declared columns holding what their kind does not expect: other date forms, text that is no
        // date, numbers in text and date columns, text and reals in a whole-number column.
        QTest::newRow("odd cells") << "select * from oddCells order by rowid";
    }
    void sqlPrintsCellsAsTheRecordsetShowsThem()
    {
        QFETCH(QString, sql);
        // Made once for all data rows of this test. The lambda captures this only to reach
        // initFile, and its connection closes on return, before the file is used.
        static const QString p = [this] {
            const QString file = initFile(QStringLiteral("cells.db"), {"--demo", "--rows", "400"});
            auto c = openSqliteDatabase(file);
            c->execute(
                QStringLiteral("create table oddCells (d datetime, t text, n integer, r real, b blob)"));
            // SQLite stores nearly any type in any declared column: 12 in the text column becomes
            // the text 12, while 2.5 in the integer column stays a real. 2024-02-30 has the form
            // of a date but is none, and 1969 lies before the Unix epoch.
            const QList<Values> rows{
                {QStringLiteral("2021-3-4"), 12, QStringLiteral("x"), 3, QStringLiteral("t")},
                {QStringLiteral("不是日期"), 1.25, 2.5, 1e20, 7},
                {QStringLiteral("2022-05-06 07:08:09"), QStringLiteral("a\tb\\c\r\nd"), 4, -0.5,
                 Value::blob(QByteArray("\xe4\xb8\xad"))},
                {QStringLiteral("2023-01-01 00:00:00"), Value(), Value(), Value(), Value()},
                {QStringLiteral("2024-02-30 00:00:00"), QString(), 0, 0.0, Value::blob(QByteArray())},
                {20240101, QStringLiteral("中文"), -9, 123456789012.0, 1.5},
                {QStringLiteral("1969-12-31 23:59:59"), 7, 8, 9, 10},
            };
            for (const Values& row : rows)
                c->execute(QStringLiteral("insert into oddCells values (?, ?, ?, ?, ?)"), row);
            return file;
        }();
        const std::shared_ptr<Connection> c = openSqliteDatabase(p);
        Recordset rs;
        rs.open(c, sql);
        // With no rows only the headers would be compared.
        QVERIFY(rs.recordCount() > 0);
        QString expected;
        for (int f = 0; f < rs.fieldCount(); ++f)
            expected += (f ? QStringLiteral("\t") : QString()) + rs.fieldName(f);
        expected += u'\n';
        for (int pos = 0; pos < rs.recordCount(); ++pos) {
            for (int f = 0; f < rs.fieldCount(); ++f) {
                QString t = rs.textAt(pos, f);
                // The backslash has to be replaced first. Done after the tab, it would double the
                // backslash just written, turning a tab into \\t in place of \t.
                t.replace(u'\\', QStringLiteral("\\\\"))
                    .replace(u'\t', QStringLiteral("\\t"))
                    .replace(u'\n', QStringLiteral("\\n"))
                    .replace(u'\r', QStringLiteral("\\r"));
                expected += (f ? QStringLiteral("\t") : QString()) + t;
            }
            expected += u'\n';
        }
        const Run r = run({QStringLiteral("sql"), p, sql});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, expected);
    }

    void sqlPrintsRowsBeforeAFailingOne()
    {
        // Rows are printed as they are stepped: those before the row that fails are already out.
        const QString p = initFile(QStringLiteral("streaming.db"));
        // The third value is the smallest 64-bit integer. Its absolute value, 9223372036854775808,
        // does not fit, so abs raises an overflow error in SQLite. The rows 1 and 2 are printed by
        // then, and 4 is never reached.
        const Run r =
            run({QStringLiteral("sql"), p,
                 QStringLiteral("select abs(v) as a from (select 1 as v union all select 2 union all "
                                "select -9223372036854775807 - 1 union all select 4)")});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, QStringLiteral("a\n1\n2\n"));
        QVERIFY(!r.err.isEmpty());
    }

    void useradd()
    {
        const QString p = initFile(QStringLiteral("users.db"));
        Run r = run({QStringLiteral("useradd"), p, QStringLiteral("Zhang"), QStringLiteral("3"),
                     QStringLiteral("--password-file"), m_pwFile});
        QCOMPARE(r.code, 0);
        // A password the user supplied must not be echoed, unlike a generated one, which init has
        // to show.
        QVERIFY(!r.out.contains(m_password));
        auto c = openSqliteDatabase(p);
        auto st =
            c->prepare(QStringLiteral("select Password, UserID, UserLevel from tblUser where UserName = ?"));
        st->bind(0, QStringLiteral("Zhang"));
        QVERIFY(st->step());
        QVERIFY(verifyPassword(m_password, st->valueAt(0).toText()));
        QCOMPARE(st->valueAt(1).toInt(), 3);
        QCOMPARE(st->valueAt(2).toInt(), 3);
        // The statement still stands on its row and so holds a read lock on the file. Releasing it
        // lets the next useradd, which writes through its own connection, commit.
        st.reset();

        // The login ignores letter case in every script, so the same name in other letters is taken.
        r = run({QStringLiteral("useradd"), p, QStringLiteral("Äsa"), QStringLiteral("2")});
        QCOMPARE(r.code, 0);
        // zhang collides with Zhang by ASCII letters alone; äSA also needs Ä and ä to be equal,
        // which SQLite's own NOCASE does not provide.
        for (const char* taken : {"zhang", "äSA", "ÄSA"}) {
            r = run({QStringLiteral("useradd"), p, QString::fromUtf8(taken), QStringLiteral("2")});
            QCOMPARE(r.code, 1);
            QVERIFY(!r.err.isEmpty());
        }
        // The administrator, Zhang and Äsa: the three refused names added nothing.
        QCOMPARE(count(*c, QStringLiteral("select count(1) from tblUser")), 3);
    }
};

// Starts a QCoreApplication without a GUI, so the tests run on a machine without a display.
QTEST_GUILESS_MAIN(TestAdmin)
#include "test_admin.moc"
