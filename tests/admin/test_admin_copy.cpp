// vexholm-admin with a server database: init, check, sql and useradd take a connection string, and copy
// moves a whole database between files and servers, all or nothing, with every row and ID kept.
#include "admin/AdminRun.h"
#include "core/Engine.h"
#include "core/Schema.h"
#include "support/TestDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace vx;
using vx::test::runAdminCommand;

namespace {

// Every row of every program table, in ID order, as text: what two copies of a database must share.
QStringList dump(Connection& c)
{
    QStringList lines;
    QStringList held;
    for (const QString& t : c.tables())
        held << t.toLower();
    for (const QString& table : schema::tableNames()) {
        if (!held.contains(table.toLower()))
            continue; // the attachment files' table of a server, which a file has only as its copy
        auto st = c.prepare(QStringLiteral("select * from [%1] order by ID").arg(table));
        while (st->step()) {
            QStringList cells{table};
            for (int i = 0; i < st->columnCount(); ++i) {
                const Value v = st->valueAt(i);
                cells << (v.isNull() ? QStringLiteral("<null>") : v.toText());
            }
            lines << cells.join(u'|');
        }
    }
    return lines;
}

QString server()
{
    return qEnvironmentVariable("VX_TEST_PG");
}

// An empty schema on the test server, dropped afterwards; address() reaches it.
class ServerSchema
{
public:
    ServerSchema()
        : m_name(QStringLiteral("vx_copy_%1_%2").arg(QCoreApplication::applicationPid()).arg(++s_count))
    {
        auto c = openPostgresDatabase(server());
        c->execute(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_name));
        c->execute(QStringLiteral("CREATE SCHEMA %1").arg(m_name));
    }
    ~ServerSchema()
    {
        try {
            openPostgresDatabase(server())->execute(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(m_name));
        } catch (const DbError&) {
        }
    }
    ServerSchema(const ServerSchema&) = delete;
    ServerSchema& operator=(const ServerSchema&) = delete;
    QString address() const
    {
        return server() + QStringLiteral(" options='-csearch_path=%1,public'").arg(m_name);
    }
    std::unique_ptr<Connection> connect() const { return openPostgresDatabase(address()); }

private:
    QString m_name;
    static inline int s_count = 0;
};

} // namespace

class TestAdminCopy : public QObject
{
    Q_OBJECT

private slots:
    // A file copied to another file holds the same rows; an existing target is never touched.
    void fileToFile()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.mdb")), b = dir.filePath(QStringLiteral("b.mdb"));
        QCOMPARE(runAdminCommand({"init", a, "--demo", "--rows", "80"}).code, 0);
        const auto r = runAdminCommand({"copy", a, b});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(r.out.contains(QStringLiteral("表 tblEquip: 80 行")));
        QCOMPARE(dump(*openSqliteDatabase(b)), dump(*openSqliteDatabase(a)));
        QVERIFY(dump(*openSqliteDatabase(a)).size() > 100);
        QCOMPARE(runAdminCommand({"copy", b, a}).code, 1);           // the target exists
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // nothing left beside them
    }

    // SQLite -> server -> SQLite: the same rows and IDs all the way; the server's next ID follows the
    // copied ones; the commands that take a file take the server's address as well.
    void roundTripThroughTheServer()
    {
        if (server().isEmpty())
            QSKIP("VX_TEST_PG is not set: no PostgreSQL server to test against (./test starts one)");
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.mdb")), b = dir.filePath(QStringLiteral("b.mdb"));
        QCOMPARE(runAdminCommand({"init", a, "--demo", "--rows", "120"}).code, 0);
        // A gap in the IDs stays a gap.
        openSqliteDatabase(a)->execute(QStringLiteral("delete from tblEquip where ID = 7"));
        ServerSchema target;
        auto r = runAdminCommand({"copy", a, target.address()});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(dump(*target.connect()), dump(*openSqliteDatabase(a)));
        QCOMPARE(runAdminCommand({"check", target.address()}).out, QStringLiteral("ok\n"));

        r = runAdminCommand({"copy", target.address(), b});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(dump(*openSqliteDatabase(b)), dump(*openSqliteDatabase(a)));

        // A second copy onto the server is refused and changes nothing.
        const QStringList before = dump(*target.connect());
        QCOMPARE(runAdminCommand({"copy", b, target.address()}).code, 1);
        QCOMPARE(dump(*target.connect()), before);

        auto c = target.connect();
        auto max = c->prepare(QStringLiteral("select max(ID) from tblEquip"));
        QVERIFY(max->step());
        const qint64 top = max->intAt(0);
        max.reset();
        c->execute(QStringLiteral("insert into tblEquip (装备ID) values ('new')"));
        QCOMPARE(c->lastInsertId(), top + 1);

        QCOMPARE(runAdminCommand({"useradd", target.address(), "second", "3"}).code, 0);
        r = runAdminCommand(
            {"sql", target.address(), "select UserName from tblUser where UserName = ?", "SECOND"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("UserName\nsecond\n"));
    }

    // init on a server database made by createdb: the program's tables and an account; never twice.
    void initOnTheServer()
    {
        if (server().isEmpty())
            QSKIP("VX_TEST_PG is not set: no PostgreSQL server to test against (./test starts one)");
        ServerSchema target;
        auto r = runAdminCommand({"init", target.address(), "--admin", "chief"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(r.out.contains(QStringLiteral("账户: chief")));
        QVERIFY(!r.out.contains(QStringLiteral("search_path")));
        QCOMPARE(runAdminCommand({"check", target.address()}).code, 0);
        QCOMPARE(runAdminCommand({"init", target.address()}).code, 1);
        r = runAdminCommand({"sql", target.address(), "select count(*) from 装备类别"});
        QCOMPARE(r.code, 0);
        QVERIFY(!r.out.endsWith(QStringLiteral("\n0\n")));
    }
};

QTEST_GUILESS_MAIN(TestAdminCopy)
#include "test_admin_copy.moc"
