// vexholm-admin with a server database: init, check, sql and useradd take a connection string, and copy
// moves a whole database between files and servers, all or nothing, with every row and ID kept.
#include "admin/AdminRun.h"
#include "core/DatabaseCopy.h"
#include "core/Engine.h"
#include "core/Schema.h"
#include "support/TestDb.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using namespace vx;
using vx::test::indexesOf;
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

// One awkward value in one column of tblEquip.
struct Awkward
{
    // Built in place: GCC warns falsely of a variant member used uninitialised when an aggregate of a
    // value is copied into the vector.
    Awkward(const char* c, Value v) : column(c), value(std::move(v)) {}
    const char* column;
    Value value;
};

// Values a text copy format could bend: its own escapes and markers, line ends, empty text against no
// value, long texts, the ends of the date range and of doubles.
std::vector<Awkward> awkwardValues()
{
    QString longText;
    for (int i = 0; i < 60000; ++i)
        longText += QStringLiteral("第%1行\t\t\\N\r\n").arg(i);
    longText += QString(u'\\');
    const char* const remark = "备注";
    std::vector<Awkward> v;
    for (const char* t :
         {"a\tb", "line1\nline2", "cr\rlf\r\n", "back\\slash", "\\N", "\\.", "\\.\n", "\n\\.\n", "\\",
          "end\\", "\\\\x00", "\t", "\n", "", " ", "中文\t混合 𠀀", "'quote\"", "NULL"})
        v.emplace_back(remark, QString::fromUtf8(t));
    v.emplace_back(remark, Value());
    v.emplace_back(remark, longText);
    for (const char* d : {"0100-01-01 00:00:00", "9999-12-31 23:59:59", "2024-02-29 12:34:56",
                          "1899-12-30 00:00:00", "1970-01-01 00:00:01"})
        v.emplace_back("报废日期",
                       QDateTime::fromString(QString::fromLatin1(d), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    v.emplace_back("报废日期", Value());
    for (double d : {1.7976931348623157e308, -1.7976931348623157e308, 4.9406564584124654e-324,
                     2.2250738585072014e-308, 0.1 + 0.2, -0.0, 1e-300, 123456789.125})
        v.emplace_back("维修经费", d);
    v.emplace_back("维修经费", Value());
    return v;
}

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
        QCOMPARE(indexesOf(*openSqliteDatabase(b)), indexesOf(*openSqliteDatabase(a)));
        QVERIFY(indexesOf(*openSqliteDatabase(a)).join(u' ').contains(QStringLiteral("ix_tblHistory")));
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
        ServerSchema fresh;
        QCOMPARE(runAdminCommand({"init", fresh.address()}).code, 0);
        QVERIFY(indexesOf(*fresh.connect()).size() > 10);
        QCOMPARE(indexesOf(*target.connect()), indexesOf(*fresh.connect()));

        r = runAdminCommand({"copy", target.address(), b});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(dump(*openSqliteDatabase(b)), dump(*openSqliteDatabase(a)));
        QCOMPARE(indexesOf(*openSqliteDatabase(b)), indexesOf(*openSqliteDatabase(a)));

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

    // Every awkward value arrives as it was (text, kind, and blob bytes), whatever the copy format escapes.
    void awkwardValuesSurviveTheServer()
    {
        if (server().isEmpty())
            QSKIP("VX_TEST_PG is not set: no PostgreSQL server to test against (./test starts one)");
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.mdb"));
        QCOMPARE(runAdminCommand({"init", a, "--demo", "--rows", "20"}).code, 0);
        const std::vector<Awkward> values = awkwardValues();
        // Every byte value, in each position, and a large random blob.
        QByteArray everyByte;
        for (int i = 0; i < 256 * 3; ++i)
            everyByte += char(i % 256);
        QByteArray large(3 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator rng(15);
        for (char& b : large)
            b = char(rng.bounded(256));
        const QList<QByteArray> blobs{everyByte, large, QByteArray(1, '\0'), QByteArray("\\.\n\\N\t")};
        {
            auto c = openSqliteDatabase(a);
            for (size_t i = 0; i < values.size(); ++i)
                c->execute(QStringLiteral("insert into tblEquip (装备ID, [%1]) values (?, ?)")
                               .arg(QString::fromUtf8(values[i].column)),
                           {Value(QStringLiteral("awk-%1").arg(i)), values[i].value});
            schema::addAttachmentFiles(*c);
            for (qsizetype i = 0; i < blobs.size(); ++i)
                c->execute(QStringLiteral(
                               "insert into tblAttachmentFile (tblBaseID, frmName, SaveFileName, Content, "
                               "FileSize, Sha256) values ('1', 'frm', ?, ?, ?, ?)"),
                           {Value(QStringLiteral("f%1.bin").arg(i)), Value::blob(blobs[i]),
                            Value(qint64(blobs[i].size())),
                            Value(QString::fromLatin1(
                                QCryptographicHash::hash(blobs[i], QCryptographicHash::Sha256).toHex()))});
        }
        ServerSchema target;
        const auto r = runAdminCommand({"copy", a, target.address()});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        auto c = target.connect();
        QCOMPARE(dump(*c), dump(*openSqliteDatabase(a)));
        auto file = openSqliteDatabase(a);
        const auto read = [](Connection& db, const Awkward& v, size_t i) {
            auto st = db.prepare(QStringLiteral("select [%1] from tblEquip where 装备ID = ?")
                                     .arg(QString::fromUtf8(v.column)));
            st->bind(0, QStringLiteral("awk-%1").arg(i));
            return st->step() ? st->valueAt(0) : Value(QStringLiteral("<no row>"));
        };
        for (size_t i = 0; i < values.size(); ++i) {
            const Value got = read(*c, values[i], i);
            const Value want = read(*file, values[i], i);
            const QByteArray what =
                QStringLiteral("value %1 of %2").arg(i).arg(QString::fromUtf8(values[i].column)).toUtf8();
            QVERIFY2(got.isNull() == want.isNull(), what.constData());
            if (want.kind() == ValueKind::Real) {
                // Bit for bit as the file holds it (the file itself keeps -0.0 as 0).
                const double g = got.toReal(), w = want.toReal();
                QVERIFY2(std::memcmp(&g, &w, sizeof g) == 0, what.constData());
                QCOMPARE(w, values[i].value.toReal());
            } else {
                QVERIFY2(got.toText() == want.toText(), what.constData());
                QVERIFY2(want.toText() == values[i].value.toText(), what.constData());
            }
        }
        for (qsizetype i = 0; i < blobs.size(); ++i) {
            auto st =
                c->prepare(QStringLiteral("select Content from tblAttachmentFile where SaveFileName = ?"));
            st->bind(0, QStringLiteral("f%1.bin").arg(i));
            QVERIFY(st->step());
            QVERIFY2(st->valueAt(0).toBlob() == blobs[i], qPrintable(QStringLiteral("blob %1").arg(i)));
        }
    }

    // A value the server cannot hold stops the copy, and the server is left as it was: no tables, no rows.
    // A NUL in a text is refused before it is sent; a count beyond the column's check (in a file made
    // without its checks) by the server at the end of the table's COPY.
    void aRefusedValueLeavesTheServerEmpty_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("a NUL in a text")
            << "update tblEquip set 备注 = ? where ID = 30"
            << Value(QStringLiteral("before") + QChar(u'\0') + QStringLiteral("after"))
            << "无法复制数据库: 表 tblEquip 第 30 行: 列 备注 的文字含有 NUL 字符, 数据库服务器不能保存";
        QTest::newRow("a count beyond the column's check")
            << "update tblEquip set 装备数量 = ? where ID = 30" << Value(qint64(1) << 50)
            << "无法复制数据库: 表 tblEquip 无法写入数据库服务器: 列 装备数量 的值类型不符: 须为整数";
    }
    void aRefusedValueLeavesTheServerEmpty()
    {
        QFETCH(QString, change);
        QFETCH(Value, value);
        QFETCH(QString, message);
        if (server().isEmpty())
            QSKIP("VX_TEST_PG is not set: no PostgreSQL server to test against (./test starts one)");
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.mdb"));
        QCOMPARE(runAdminCommand({"init", a, "--demo", "--rows", "50"}).code, 0);
        {
            auto file = openSqliteDatabase(a);
            file->execute(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
            QCOMPARE(file->execute(change, {value}), 1);
        }
        ServerSchema target;
        const auto r = runAdminCommand({"copy", a, target.address()});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        auto c = target.connect();
        QVERIFY(holdsNoRows(*c));
        QCOMPARE(c->tables(), QStringList());
    }

    // A server database made by an older version keeps DateDiff as a procedural function; check --repair
    // puts the one the server plans into each statement in its place, once, and the answers stay the same.
    void repairUpdatesAnOlderDateDiff()
    {
        if (server().isEmpty())
            QSKIP("VX_TEST_PG is not set: no PostgreSQL server to test against (./test starts one)");
        ServerSchema target;
        QCOMPARE(runAdminCommand({"init", target.address(), "--demo", "--rows", "40"}).code, 0);
        const auto language = [&] {
            auto st = target.connect()->prepare(QStringLiteral(
                "SELECT l.lanname FROM pg_proc p JOIN pg_language l ON l.oid = p.prolang WHERE p.proname = "
                "'datediff' AND p.proargtypes = '25 1114 1114'::oidvector AND "
                "pg_function_is_visible(p.oid)"));
            return st->step() ? st->valueAt(0).toText() : QString();
        };
        const QString scrap =
            QStringLiteral("select count(*) from tblEquip where DateDiff('m',Now(),[报废日期])<=1");
        const auto count = [&] { return runAdminCommand({"sql", target.address(), scrap}).out; };
        const QString expected = count();
        QCOMPARE(language(), QStringLiteral("sql"));
        target.connect()->execute(QStringLiteral(
            "CREATE OR REPLACE FUNCTION datediff(iv text, a timestamp, b timestamp) RETURNS bigint LANGUAGE "
            "plpgsql "
            "IMMUTABLE AS $body$ BEGIN RETURN (extract(year FROM b) * 12 + extract(month FROM b))::bigint - "
            "(extract(year FROM a) * 12 + extract(month FROM a))::bigint; END $body$"));
        QCOMPARE(language(), QStringLiteral("plpgsql"));
        QCOMPARE(count(), expected);
        auto r = runAdminCommand({"check", target.address(), "--repair"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("已更新服务器上的 DateDiff 函数\nok\n"));
        QCOMPARE(language(), QStringLiteral("sql"));
        QCOMPARE(count(), expected);
        r = runAdminCommand({"check", target.address(), "--repair"});
        QCOMPARE(r.out, QStringLiteral("ok\n"));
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
