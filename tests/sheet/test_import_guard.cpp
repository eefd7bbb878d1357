// The import's apply against another desktop on each backend: a save, a delete or a list value that is
// under way while the apply plans its rows is waited for and planned with, so the report tells what was
// written and nothing is written twice.

#include "core/Schema.h"
#include "sheet/SheetImport.h"
#include "support/EachBackend.h"
#include "support/WriteUnderWay.h"

#include <QTest>

using namespace vx;
using namespace vx::sheet;
using vx::test::WriteUnderWay;

namespace {

qint64 count(Connection& c, const QString& sql)
{
    auto st = c.prepare(sql);
    return st->step() ? st->intAt(0) : -1;
}

} // namespace

class TestImportGuard : public QObject
{
    Q_OBJECT

public:
    explicit TestImportGuard(Backend backend) : m_backend(backend) {}

private:
    Backend m_backend;

private slots:
    void init() { VX_SKIP_UNAVAILABLE(m_backend); }

    void theApplyPlansWithWhatAnotherDesktopSaves_data()
    {
        QTest::addColumn<QString>("number"); // of the sheet's one row; the table holds record 1
        QTest::addColumn<QString>("save");   // under way while the apply plans
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("changed");
        QTest::addColumn<int>("unchanged");
        QTest::addColumn<int>("records");
        QTest::newRow("the same quantity saved") << "1"
                                                 << "update tblEquip set 装备数量 = 4" << 0 << 0 << 1 << 1;
        QTest::newRow("the record deleted") << "1"
                                            << "delete from tblEquip" << 1 << 0 << 0 << 1;
        QTest::newRow("another column saved") << "1"
                                              << "update tblEquip set 备注 = '别人写的'" << 0 << 1 << 0 << 1;
        QTest::newRow("the new number saved")
            << "2"
            << "insert into tblEquip (装备ID, 装备名称, 装备数量) values ('2', '乙', 1)" << 0 << 1 << 0 << 2;
    }
    void theApplyPlansWithWhatAnotherDesktopSaves()
    {
        QFETCH(QString, number);
        QFETCH(QString, save);
        QFETCH(int, added);
        QFETCH(int, changed);
        QFETCH(int, unchanged);
        QFETCH(int, records);
        test::TestDb db(m_backend);
        db.addEquip(QStringLiteral("1"), QStringLiteral("甲"), 3);
        SheetTable sheet;
        sheet.headers = QStringList{"装备编号", "名称", "数量"};
        sheet.rows.push_back({Value(number), Value("甲"), Value("4")});
        sheet.lines.push_back(2);
        const ImportOptions options{schema::Equip, {}, false, QStringLiteral("imp")};
        const Mapping mapping = proposeMapping(options.table, sheet.headers);
        // Planned alone, the row changes record 1 or adds the new number.
        QCOMPARE(dryRun(db.conn(), sheet, mapping, options)
                     .count(number == u"1" ? RowOutcome::Change : RowOutcome::Add),
                 1);
        ImportReport r;
        {
            WriteUnderWay other(db, save);
            r = apply(db.conn(), sheet, mapping, options);
        }
        QVERIFY(r.applied);
        QCOMPARE(r.count(RowOutcome::Add), added);
        QCOMPARE(r.count(RowOutcome::Change), changed);
        QCOMPARE(r.count(RowOutcome::Unchanged), unchanged);
        // One log row per record written.
        QCOMPARE(count(db.conn(), "select count(*) from tblLog"), qint64(added + changed));
        // What the report says is what the table holds: the sheet's record once, with the sheet's name and
        // quantity and whatever else the other desktop saved.
        QCOMPARE(count(db.conn(),
                       QStringLiteral("select count(*) from tblEquip where 装备ID = '%1' and 装备名称 = '甲' "
                                      "and 装备数量 = 4")
                           .arg(number)),
                 1);
        QCOMPARE(count(db.conn(), "select count(*) from tblEquip"), qint64(records));
        if (save.contains(QStringLiteral("备注")))
            QCOMPARE(count(db.conn(), "select count(*) from tblEquip where 备注 = '别人写的'"), 1);
    }

    // A value missing from a reference list is added by the import only when it is still missing then:
    // another desktop adding it meanwhile leaves the list with it once.
    void aListValueAddedMeanwhileIsNotAddedTwice()
    {
        test::TestDb db(m_backend);
        SheetTable sheet;
        sheet.headers = QStringList{"装备编号", "名称", "数量", "装备类别"};
        sheet.rows.push_back({Value("1"), Value("甲"), Value("4"), Value("车辆")});
        sheet.lines.push_back(2);
        const ImportOptions options{schema::Equip, {}, true, QStringLiteral("imp")};
        const Mapping mapping = proposeMapping(options.table, sheet.headers);
        QCOMPARE(dryRun(db.conn(), sheet, mapping, options).missing.size(), size_t(1));
        ImportReport r;
        {
            WriteUnderWay other(db, QStringLiteral("insert into 装备类别 ([名 称]) values ('车辆')"));
            r = apply(db.conn(), sheet, mapping, options);
        }
        QVERIFY(r.applied);
        QVERIFY(r.missing.empty());
        QCOMPARE(count(db.conn(), "select count(*) from 装备类别 where [名 称] = '车辆'"), 1);
        QCOMPARE(count(db.conn(), "select count(*) from tblEquip where 装备类别 = '车辆'"), 1);
    }
};

VX_TEST_EACH_BACKEND(TestImportGuard)
#include "test_import_guard.moc"
