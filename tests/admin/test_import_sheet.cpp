// vexholm-admin import-sheet: the dry run writes nothing, --apply writes all or nothing, a mapping file
// is proposed once and then followed.
#include "admin/AdminRun.h"
#include "core/Engine.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vx;

namespace {

// Runs the import-sheet admin command in process against a scratch database and checks its exit
// code, its printed report and the rows left behind. Each test writes its input with write(), runs
// the command through test::runAdminCommand, and where stored data matters reads it back with
// count() on a connection of its own. QtTest calls init() before each test and each data row, so
// the counts start from a newly created database, while the temporary folder and its files last
// for the whole run.
qint64 count(const QString& db, const QString& sql)
{
    auto c = openSqliteDatabase(db);
    auto st = c->prepare(sql);
    // -1 marks a query that gave no row, so it can't pass for a real count of 0.
    return st->step() ? st->intAt(0) : -1;
}

void write(const QString& path, const QByteArray& bytes)
{
    // WriteOnly empties an existing file first, so writing the edited mapping replaces the old
    // text entirely.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TestImportSheet : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_db;

    QString file(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

private slots:
    void init()
    {
        m_db = file("Data.mdb");
        QFile::remove(m_db);
        QCOMPARE(test::runAdminCommand({"init", m_db}).code, 0);
    }

    void aDryRunReportsAndWritesNothing()
    {
        write(file("good.csv"), "装备编号,名称,数量,装备状态\n501,示波器,2,在用\n502,万用表,1,维修\n");
        const auto r = test::runAdminCommand({"import-sheet", m_db, file("good.csv"), "--table", "tblEquip"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QStringLiteral("编码: UTF-8")));
        QVERIFY(r.out.contains(QStringLiteral("装备编号 → 装备ID")));
        QVERIFY(r.out.contains(QStringLiteral("新增 2 行, 修改 0 行, 未变 0 行, 拒绝 0 行")));
        QVERIFY(r.out.contains(QStringLiteral("试运行, 尚未写入任何数据")));
        QCOMPARE(count(m_db, "select count(*) from tblEquip"), 0);

        const auto applied =
            test::runAdminCommand({"import-sheet", m_db, file("good.csv"), "--table", "tblEquip", "--apply"});
        QCOMPARE(applied.code, 0);
        QVERIFY(applied.out.contains(QStringLiteral("已写入: 新增 2 行, 修改 0 行")));
        QCOMPARE(count(m_db, "select count(*) from tblEquip"), 2);
        // One log row per inserted record: the total of 2 also shows that the dry run before it
        // logged nothing.
        QCOMPARE(count(m_db, "select count(*) from tblLog"), 2);
    }

    void aBadRowFailsTheApply()
    {
        write(file("bad.csv"), "装备编号\t名称\t数量\n601\t甲\t1\n602\t乙\t两个\n");
        const auto r =
            test::runAdminCommand({"import-sheet", m_db, file("bad.csv"), "--table", "tblEquip", "--apply"});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.contains(QStringLiteral("第 3 行 拒绝: 装备数量 不是有效的数字: \"两个\"")));
        // Record 601 is valid, yet it must not be stored either.
        QCOMPARE(count(m_db, "select count(*) from tblEquip"), 0);
    }

    void aMappingFileIsProposedThenFollowed()
    {
        write(file("map.csv"), "装备编号,名称,数量,备注\n701,甲,1,不要导入\n");
        const QString map = file("map.json");
        // The folder is shared by all tests, and a mapping already there would be followed instead
        // of proposed.
        QFile::remove(map);
        auto r = test::runAdminCommand({"import-sheet", m_db, file("map.csv"), "--table", "tblEquip", "--map",
                                        map, "--key", "装备名称"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QStringLiteral("建议的对应关系已写入")));
        QFile f(map);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray json = f.readAll();
        f.close();
        QVERIFY(json.contains("\"key\": \"装备名称\""));
        // The user drops the remark from the mapping; the next run follows the file.
        json.replace("\"备注\": \"备注\"", "\"备注\": \"\"");
        write(map, json);
        // No --key this time: the match on 装备名称 reported below has to come from the mapping file.
        r = test::runAdminCommand(
            {"import-sheet", m_db, file("map.csv"), "--table", "tblEquip", "--map", map, "--apply"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QStringLiteral("备注 → (不导入)")));
        QVERIFY(r.out.contains(QStringLiteral("按 装备名称 对应")));
        // The sheet's remark is 不要导入, so an empty 备注 proves that the edited mapping was obeyed.
        QCOMPARE(count(m_db, "select count(*) from tblEquip where 备注 = ''"), 1);
        r = test::runAdminCommand(
            {"import-sheet", m_db, file("map.csv"), "--table", "tblTureOver", "--map", map});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QStringLiteral("是为 tblEquip 写的")));
    }

    void refusesWrongArguments_data()
    {
        // QtTest builds this table before init() runs, so "DB" stands in for the path until the
        // test body swaps in m_db. Code 2 is for a malformed command line, 1 for a well-formed one
        // that is refused.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("no table") << QStringList{"import-sheet", "DB", "F"} << 2;
        QTest::newRow("other table") << QStringList{"import-sheet", "DB", "F", "--table", "tblUser"} << 1;
        QTest::newRow("one path") << QStringList{"import-sheet", "DB", "--table", "tblEquip"} << 2;
        QTest::newRow("unknown option")
            << QStringList{"import-sheet", "DB", "F", "--table", "tblEquip", "--force"} << 2;
    }
    void refusesWrongArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        for (QString& a : args)
            if (a == QLatin1String("DB"))
                a = m_db;
        QCOMPARE(test::runAdminCommand(args).code, code);
    }

    void aFileThatCannotBeReadIsReported()
    {
        const auto r =
            test::runAdminCommand({"import-sheet", m_db, file("missing.xlsx"), "--table", "tblEquip"});
        QCOMPARE(r.code, 1);
        // This failure goes to the error stream, whereas a rejected row is part of the normal
        // report.
        QVERIFY(r.err.contains(QStringLiteral("无法读取文件")));
    }
};

QTEST_GUILESS_MAIN(TestImportSheet)
#include "test_import_sheet.moc"
