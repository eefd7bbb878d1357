// The import of a sheet into the equipment and personnel tables: mapping, dry run, all-or-nothing apply.
#include "core/History.h"
#include "core/Schema.h"
#include "sheet/SheetFixtures.h"
#include "sheet/SheetImport.h"
#include "support/TestDb.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vx;
using namespace vx::sheet;

namespace {

// A sheet straight from texts: empty texts are empty cells; rows start on line 2.
SheetTable sheetOf(const QStringList& headers, const QList<QStringList>& rows)
{
    SheetTable t;
    t.headers = headers;
    // Stands for the header's line. It is raised before use, so the first data row gets 2 and the
    // third gets 4, the numbers the tests expect in reports.
    int line = 1;
    for (const QStringList& r : rows) {
        std::vector<Value> cells;
        // An empty text becomes a null Value, the same form in which the fixtures give an empty
        // cell.
        for (const QString& s : r)
            cells.push_back(s.isEmpty() ? Value() : Value(s));
        t.rows.push_back(cells);
        t.lines.push_back(++line);
    }
    return t;
}

// Returns the first column of the first row, or -1 when the query gives no row, which cannot be
// confused with a count of 0. It is also used to look up a record's ID.
qint64 count(Connection& c, const QString& sql, const Values& values = {})
{
    auto st = c.prepare(sql);
    st->bindAll(values);
    return st->step() ? st->intAt(0) : -1;
}

// Returns the first value of the first row. A query without rows gives a null Value, so a missing
// record looks the same as an empty field here.
Value scalar(Connection& c, const QString& sql, const Values& values = {})
{
    auto st = c.prepare(sql);
    st->bindAll(values);
    return st->step() ? st->valueAt(0) : Value();
}

// Turns a whole result into one text, each value followed by a bar and each row by a line feed, so
// that two states of a table can be compared at once. Row order is part of the text; queries whose
// order matters need an order by.
QString dump(Connection& c, const QString& sql)
{
    QString s;
    auto st = c.prepare(sql);
    while (st->step()) {
        for (int i = 0; i < st->columnCount(); ++i)
            s += st->valueAt(i).toText() + u'|';
        s += u'\n';
    }
    return s;
}

// The columns that tblEquip and tblLog share. Using one list for both selects keeps the values in
// the same order, so the two dumps can be compared directly; the ID of the row is left out.
const QString EquipColumns =
    QStringLiteral("装备ID, 装备名称, 装备数量, 装备类别, 装备形式, 装备状态, 报废日期, "
                   "维修日期, 维修经费, 借出日期, 预还日期, 借出人, 相关单位, 操作人员, "
                   "供应商名称, 电话, 传真, 办公地, 通信地址, 邮编, 备注, 图片对应ID");

// A database with short reference lists and one person.
struct Db : test::TestDb
{
    // Fills the lists that imported values are checked against. Tests rely on the exact content:
    // 装备类别 starts with two entries, and the one person has a unit but no remark.
    Db()
    {
        // The column name contains a blank, hence the brackets in the statement.
        for (const char* s : {"在用", "维修", "借出"})
            conn().execute(QStringLiteral("insert into 装备状态 ([名 称]) values (?)"), {s});
        for (const char* s : {"Spare", "通信设备"})
            conn().execute(QStringLiteral("insert into 装备类别 ([名 称]) values (?)"), {s});
        conn().execute(QStringLiteral("insert into 部门单位信息 ([名 称]) values (?)"), {"质量检验科"});
        conn().execute(QStringLiteral("insert into tblTureOver (人员编号, 人员名称, 单位) values (?,?,?)"),
                       {"P1", "何艳", "质量检验科"});
    }
    qint64 equipCount() { return count(conn(), QStringLiteral("select count(*) from tblEquip")); }
    qint64 logCount() { return count(conn(), QStringLiteral("select count(*) from tblLog")); }
};

// The smallest set of columns for a new record: the number is the default key, and a row without a
// name or quantity is refused. Tests append further headers to it.
QStringList baseHeaders()
{
    return {"装备编号", "名称", "数量"};
}

// An empty key leaves the choice to the import, which then matches by 装备ID. The last value is the
// user name that the history rows carry.
ImportOptions equipOptions(const QString& key = {}, bool addLookups = false)
{
    return {schema::Equip, key, addLookups, QStringLiteral("imp")};
}

// Plans the import with the mapping proposed from the sheet's own headers, so a header in a test
// has to be one that proposeMapping recognises. The table comes from the options, which lets the
// personnel test use the same helper.
ImportReport dryRunOf(Db& db, const SheetTable& t, const ImportOptions& o = equipOptions())
{
    return dryRun(db.conn(), t, proposeMapping(o.table, t.headers), o);
}

// Same as dryRunOf, but writes the result if no row is refused and there is no problem with the
// mapping.
ImportReport applyOf(Db& db, const SheetTable& t, const ImportOptions& o = equipOptions())
{
    return apply(db.conn(), t, proposeMapping(o.table, t.headers), o);
}

} // namespace

// A run is judged by its report and by what is then in the data table, tblLog and tblHistory. A
// dry run must leave these alone, and an apply writes either the whole file or nothing.
class TestImport : public QObject
{
    Q_OBJECT

private slots:
    // The rows go from exact names to looser matches, and then to headers that must stay unmapped,
    // which are marked by an empty column.
    void proposesAMappingFromTheHeaders_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("column");
        const QString e = schema::Equip, p = schema::Person;
        QTest::newRow("column name") << e << "装备ID"
                                     << "装备ID";
        QTest::newRow("label") << e << "装备编号"
                               << "装备ID";
        QTest::newRow("label with blanks") << e << "名称"
                                           << "装备名称";
        // The label on the form and the column in the database differ here: the header 装备来源
        // belongs to 装备形式.
        QTest::newRow("label differs from column") << e << "装备来源"
                                                   << "装备形式";
        QTest::newRow("spelling of the label") << e << "通讯地址"
                                               << "通信地址";
        QTest::newRow("blanks and case") << e << " 电 话 "
                                         << "电话";
        QTest::newRow("contains a name") << e << "装备名称(必填)"
                                         << "装备名称";
        // One of four characters differs from 报废日期, which is close enough to be proposed.
        QTest::newRow("one character off") << e << "报废日朝"
                                           << "报废日期";
        QTest::newRow("no match") << e << "颜色"
                                  << "";
        // This also differs from 备注 in a single character, but that is half of the word, so
        // nothing may be proposed.
        QTest::newRow("too short to guess") << e << "备考"
                                            << "";
        QTest::newRow("person label") << p << "单位部门"
                                      << "单位";
        QTest::newRow("person column") << p << "人员名称"
                                       << "人员名称";
    }
    void proposesAMappingFromTheHeaders()
    {
        QFETCH(QString, table);
        QFETCH(QString, header);
        QFETCH(QString, column);
        // value gives an empty text for a header without an entry, so unmapped headers compare
        // equal to the empty column of their data row.
        QCOMPARE(proposeMapping(table, {header}).columns.value(header), column);
    }

    void anExactHeaderWinsOverACloseOne()
    {
        // "装备名称(旧)" would fit 装备名称, but the exact header takes it first; the other stays unmapped.
        const Mapping m = proposeMapping(schema::Equip, {"装备名称(旧)", "装备名称", "数量", "装备数量"});
        QCOMPARE(m.columns.value("装备名称"), QStringLiteral("装备名称"));
        QCOMPARE(m.columns.value("装备名称(旧)"), QString());
        // The label 数量 also means this column, but the header that spells out the column name wins
        // although it comes later in the sheet.
        QCOMPARE(m.columns.value("装备数量"), QStringLiteral("装备数量"));
        QCOMPARE(m.columns.value("数量"), QString());
        // The mapping must survive being stored as JSON, unmapped headers included.
        const Mapping back = Mapping::fromJson(m.toJson());
        QCOMPARE(back.columns, m.columns);
        // The test set no key, so this is the default that the proposal brings along.
        QCOMPARE(back.key, QStringLiteral("装备ID"));
        QVERIFY_THROWS_EXCEPTION(SheetError, Mapping::fromJson("not json"));
    }

    void aDryRunSortsTheRowsAndWritesNothing()
    {
        // Record 1 gets quantity 5 instead of 3 and a status it did not have; record 3 is repeated
        // as stored. Its empty status cell is no change, so the row counts as unchanged.
        Db db;
        db.addEquip("1", "旧名", 3);
        db.addEquip("3", "未变", 4);
        const SheetTable t =
            sheetOf(baseHeaders() << "装备状态",
                    {{"2", "新装备", "1", "在用"}, {"1", "旧名", "5", "维修"}, {"3", "未变", "4", ""}});
        const ImportReport r = dryRunOf(db, t);
        QVERIFY(r.canApply());
        QCOMPARE(r.count(RowOutcome::Add), 1);
        QCOMPARE(r.count(RowOutcome::Change), 1);
        QCOMPARE(r.count(RowOutcome::Unchanged), 1);
        const RowOutcome& change = r.rows[1];
        QCOMPARE(change.line, 3);
        // The name is the same as the stored one and is not listed, which leaves quantity and
        // status.
        QCOMPARE(change.changes.size(), size_t(2));
        QCOMPARE(change.changes[0].column, QStringLiteral("装备数量"));
        QCOMPARE(change.changes[0].before.toInt(), 3);
        QCOMPARE(change.changes[0].after.toInt(), 5);
        QCOMPARE(change.changes[1].column, QStringLiteral("装备状态"));
        QVERIFY(r.text().contains(QStringLiteral("第 3 行 修改 1: 装备数量 3 → 5; 装备状态 (空) → 维修")));
        // Two records as before: the row reported as an addition was not inserted.
        QCOMPARE(db.equipCount(), 2);
        QCOMPARE(db.logCount(), 0);
        QCOMPARE(scalar(db.conn(), "select 装备数量 from tblEquip where 装备ID = '1'").toInt(), 3);
    }

    void refusesARowAndSaysWhy_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("reason");
        // Each case puts one bad value into an otherwise valid row. An empty key means the
        // default, and the reason only has to be contained in the refusal text. In the last case
        // the row is matched by name and counts as new, but its number 1 already belongs to the
        // stored record.
        const struct
        {
            const char *tag, *header, *value, *key, *reason;
        } cases[] = {
            {"missing name", "名称", "", "", "缺少必填值: 装备名称"},
            {"missing quantity", "数量", "", "", "缺少必填值: 装备数量"},
            {"quantity not a number", "数量", "abc", "", "装备数量 不是有效的数字: \"abc\""},
            {"quantity with decimals", "数量", "1.5", "", "装备数量 不是有效的数字"},
            {"negative quantity", "数量", "-2", "", "装备数量 不是有效的数字"},
            {"cost not a number", "维修经费", "十元", "", "维修经费 不是有效的数字"},
            {"cost below a fen", "维修经费", "1.005", "", "维修经费 不是有效的数字"},
            {"postcode with a letter", "邮编", "10a", "", "邮编 只能是数字: \"10a\""},
            {"impossible date", "报废日期", "2027-13-40", "", "报废日期 不是可以识别的日期"},
            {"no date at all", "借出日期", "下周", "", "借出日期 不是可以识别的日期"},
            {"status not in its list", "装备状态", "丢失", "",
             "装备状态 的值 \"丢失\" 不在参考列表 装备状态 中"},
            {"unit not in its list", "相关单位", "后勤", "", "不在参考列表 部门单位信息 中"},
            {"operator unknown", "操作人员", "路人", "", "操作人员 的值 \"路人\" 不在人员信息中"},
            {"number of another record", "装备编号", "1", "装备名称", "库中已经存在 1 装备的信息"},
        };
        // The texts are UTF-8 literals and are converted explicitly, so that the QString columns
        // get the right characters.
        for (const auto& c : cases)
            QTest::newRow(c.tag) << QString::fromUtf8(c.header) << QString::fromUtf8(c.value)
                                 << QString::fromUtf8(c.key) << QString::fromUtf8(c.reason);
    }
    void refusesARowAndSaysWhy()
    {
        QFETCH(QString, header);
        QFETCH(QString, value);
        QFETCH(QString, key);
        QFETCH(QString, reason);
        Db db;
        // Needed by the case with a number already in use. The row under test has number 9 and
        // therefore does not meet this record in the other cases.
        db.addEquip("1", "已有", 1);
        QStringList headers = baseHeaders();
        QStringList row{"9", "新的", "1"};
        // A base header has its cell replaced, any other header is appended with its value: 数量
        // changes the third cell, while 邮编 becomes a fourth column.
        if (const qsizetype i = headers.indexOf(header); i >= 0) {
            row[i] = value;
        } else {
            headers << header;
            row << value;
        }
        const ImportReport r = dryRunOf(db, sheetOf(headers, {row}), equipOptions(key));
        QCOMPARE(r.rows.size(), size_t(1));
        QCOMPARE(r.rows[0].action, RowOutcome::Refused);
        QVERIFY2(r.rows[0].reasons.join(u';').contains(reason), qPrintable(r.rows[0].reasons.join(u';')));
        // Exactly one reason: a single bad value must not be reported twice or cause a second
        // complaint.
        QCOMPARE(r.rows[0].reasons.size(), 1);
        QVERIFY(!r.canApply());
    }

    void convertsValuesAsTheFormStoresThem_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("stored");
        // The stored text is what the database must hold afterwards. Full-width digits show the
        // difference between the types: as a quantity "０７" becomes 7, as a postcode "０１００" keeps
        // its leading zero and becomes 0100. Dates gain a time of midnight unless the cell has
        // one, and an empty cost becomes 0 while an empty date stays empty.
        const struct
        {
            const char *tag, *header, *value, *column, *stored;
        } cases[] = {
            {"text trimmed", "供应商名称", "  某公司 ", "供应商名称", "某公司"},
            {"full-width quantity", "数量", "０７", "装备数量", "7"},
            {"cost with decimals", "维修经费", "12.50", "维修经费", "12.5"},
            {"cost in whole yuan", "维修经费", "12.00", "维修经费", "12"},
            {"empty cost is 0", "维修经费", "", "维修经费", "0"},
            {"postcode keeps its zero", "邮编", "０１００", "邮编", "0100"},
            {"Chinese date", "报废日期", "2027年3月1日", "报废日期", "2027-03-01 00:00:00"},
            {"date and time", "报废日期", "2027/3/1 8:05", "报废日期", "2027-03-01 08:05:00"},
            {"dotted date", "借出日期", "2027.12.31", "借出日期", "2027-12-31 00:00:00"},
            {"digits date", "维修日期", "20270102", "维修日期", "2027-01-02 00:00:00"},
            {"empty date stays empty", "报废日期", "", "报废日期", ""},
            {"list value in any case", "类别", "SPARE", "装备类别", "Spare"},
            {"person in any case", "操作人员", " 何艳 ", "操作人员", "何艳"},
        };
        for (const auto& c : cases)
            QTest::newRow(c.tag) << QString::fromUtf8(c.header) << QString::fromUtf8(c.value)
                                 << QString::fromUtf8(c.column) << QString::fromUtf8(c.stored);
    }
    void convertsValuesAsTheFormStoresThem()
    {
        QFETCH(QString, header);
        QFETCH(QString, value);
        QFETCH(QString, column);
        QFETCH(QString, stored);
        Db db;
        QStringList headers = baseHeaders();
        QStringList row{"9", "新的", "1"};
        // Works as in the refusal test: the value replaces a base cell or adds a column.
        if (const qsizetype i = headers.indexOf(header); i >= 0) {
            row[i] = value;
        } else {
            headers << header;
            row << value;
        }
        const ImportReport r = applyOf(db, sheetOf(headers, {row}));
        QVERIFY2(r.applied, qPrintable(r.text()));
        // The table was empty before, so the only record is the imported one and no condition is
        // needed. The column name is put into the statement because names cannot be bound as
        // parameters.
        QCOMPARE(scalar(db.conn(), QStringLiteral("select \"%1\" from tblEquip").arg(column)).toText(),
                 stored);
        // The log row must hold the converted value too, not the text of the cell.
        QCOMPARE(scalar(db.conn(), QStringLiteral("select \"%1\" from tblLog").arg(column)).toText(), stored);
    }

    void aComputedCostIsTakenToTheFen()
    {
        Db db;
        SheetTable t = sheetOf(baseHeaders() << "维修经费", {{"1", "甲", "1", ""}, {"2", "乙", "1", ""}});
        // The cells are replaced by real numbers, as a workbook would supply them. 0.1 + 0.2 is
        // slightly more than 0.3 in binary, and this error must be rounded away, whereas 1.234 has
        // a true third decimal and is refused.
        t.rows[0][3] = 0.1 + 0.2;
        t.rows[1][3] = 1.234;
        const ImportReport r = dryRunOf(db, t);
        QCOMPARE(r.rows[0].action, RowOutcome::Add);
        // The record is indexed by field position, so this number has to follow if the order of
        // the target fields changes.
        QCOMPARE(r.rows[0].record[19].toReal(), 0.3);
        QCOMPARE(r.rows[1].reasons, QStringList{"维修经费 不是有效的数字: \"1.234\""});
    }

    void aFileWithOneBadRowAppliesNothing()
    {
        Db db;
        db.addEquip("1", "旧名", 3);
        // A copy of the whole table, so that a change in any column would show up afterwards.
        const QString before = dump(db.conn(), "select * from tblEquip");
        const SheetTable t = sheetOf(
            baseHeaders() << "类别",
            {{"1", "改名", "4", ""}, {"2", "甲", "1", "新类别"}, {"3", "乙", "x", ""}, {"4", "丙", "2", ""}});
        // New list values are allowed here, which makes the second row valid. Only the third, with
        // "x" as its quantity, is refused, and that alone must hold back the other three.
        const ImportReport r = applyOf(db, t, equipOptions({}, true));
        QVERIFY(!r.applied);
        QCOMPARE(r.count(RowOutcome::Refused), 1);
        QVERIFY(r.text().contains(QStringLiteral("不会写入任何数据")));
        QCOMPARE(dump(db.conn(), "select * from tblEquip"), before);
        QCOMPARE(db.logCount(), 0);
        QCOMPARE(count(db.conn(), "select count(*) from tblHistory"), 0);
        // The list entry asked for by the second row must not remain either, although adding it
        // was allowed.
        QCOMPARE(count(db.conn(), "select count(*) from 装备类别 where [名 称] = ?", {"新类别"}), 0);
    }

    void aSecondRunOfTheSameFileChangesNothing()
    {
        Db db;
        // Record 5 exists already, so the fifty rows below split into 49 additions and one change.
        db.addEquip("5", "旧名", 3);
        QList<QStringList> rows;
        // The values vary by row: the quantity runs from 0 to 6, so zero has to be accepted, and
        // the month from 1 to 12 without a leading zero, as in 2027-1-15 for row 12.
        for (int i = 1; i <= 50; ++i)
            rows << QStringList{QString::number(i),
                                QStringLiteral("装备%1").arg(i),
                                QString::number(i % 7),
                                i % 2 ? "在用" : "维修",
                                QStringLiteral("2027-%1-15").arg(i % 12 + 1),
                                "12.5"};
        const SheetTable t = sheetOf(baseHeaders() << "装备状态"
                                                   << "报废日期"
                                                   << "维修经费",
                                     rows);
        const ImportReport first = applyOf(db, t);
        QVERIFY(first.applied);
        QCOMPARE(first.count(RowOutcome::Add), 49);
        QCOMPARE(first.count(RowOutcome::Change), 1);
        const QString data = dump(db.conn(), "select * from tblEquip order by ID");
        const qint64 logs = db.logCount();
        // One log row for each written record, the changed one included.
        QCOMPARE(logs, 50);

        // Each written record has one 导入 row in the history, with the import's changes as its own.
        QCOMPARE(
            count(db.conn(), "select count(*) from tblHistory where Action = '导入' and UserName = 'imp'"),
            50);
        // Finds where the equipment number sits in a record, since records follow the order of
        // targetFields. The loop has no end test and relies on the column being there.
        size_t numberAt = 0;
        while (targetFields(schema::Equip)[numberAt].column != QStringLiteral("装备ID"))
            ++numberAt;
        for (const RowOutcome& r : first.rows) {
            // A changed row carries the ID of its record; for an added one the ID is looked up by
            // equipment number.
            const qint64 id =
                r.action == RowOutcome::Change
                    ? r.id
                    : count(db.conn(), "select ID from tblEquip where 装备ID = ?", {r.record[numberAt]});
            auto h = db.conn().prepare("select Changes, RecordNumber from tblHistory where RecordID = ?");
            h->bind(0, Value(id));
            QVERIFY(h->step());
            // The stored changes are decoded and compared with the report entry by entry, so their
            // order has to agree as well.
            const history::Changes changes = history::decodeChanges(h->valueAt(0).toText());
            QCOMPARE(changes.size(), r.changes.size());
            for (size_t i = 0; i < changes.size(); ++i) {
                QCOMPARE(changes[i].column, r.changes[i].column);
                QCOMPARE(changes[i].before.toText(), r.changes[i].before.toText());
                QCOMPARE(changes[i].after.toText(), r.changes[i].after.toText());
            }
            // A second history row for the same record would be an error.
            QVERIFY(!h->step());
        }
        QVERIFY(history::verify(db.conn()).ok());

        // The same sheet again: after conversion each cell equals what is stored, so all fifty
        // rows are unchanged and data, log and history stay as they were.
        const ImportReport second = applyOf(db, t);
        QVERIFY(second.applied);
        QCOMPARE(second.count(RowOutcome::Unchanged), 50);
        QCOMPARE(dump(db.conn(), "select * from tblEquip order by ID"), data);
        QCOMPARE(db.logCount(), logs);
        QCOMPARE(count(db.conn(), "select count(*) from tblHistory"), 50); // nothing changed: no row
    }

    void everyWrittenRecordGetsOneLogRowWithItsValues()
    {
        Db db;
        const qint64 photoId = db.addEquip("1", "有照片", 1);
        // The sheet has no columns for these two values. They are set here to show that the log
        // row is filled from the whole record and not just from the imported cells.
        db.conn().execute("update tblEquip set 图片对应ID = 'p1.jpg', 电话 = '123' where ID = ?", {photoId});
        QList<QStringList> rows{{"1", "有照片", "2", "", "", ""}};
        // Leaves gaps in different places: no category for multiples of 3, a date only for
        // multiples of 5, no borrower for multiples of 4. Row 60, for example, has a date but
        // neither of the others.
        for (int i = 2; i <= 120; ++i)
            rows << QStringList{QString::number(i),   QStringLiteral("件%1").arg(i), QString::number(i),
                                i % 3 ? "Spare" : "", i % 5 ? "" : "2026-01-02",     i % 4 ? "何艳" : ""};
        const SheetTable t = sheetOf(baseHeaders() << "类别"
                                                   << "借出日期"
                                                   << "借出人",
                                     rows);
        QVERIFY(applyOf(db, t).applied);
        // One changed record and 119 added ones.
        QCOMPARE(db.logCount(), 120);
        // The log holds what the record holds, the stored photo reference included.
        QCOMPARE(dump(db.conn(), "select " + EquipColumns + " from tblLog order by 装备ID"),
                 dump(db.conn(), "select " + EquipColumns + " from tblEquip order by 装备ID"));
        QCOMPARE(scalar(db.conn(), "select 图片对应ID from tblLog where 装备ID = '1'").toText(),
                 QStringLiteral("p1.jpg"));
        QCOMPARE(scalar(db.conn(), "select 电话 from tblLog where 装备ID = '1'").toText(),
                 QStringLiteral("123"));
        // Only record 1 had a photo, so the added records must have null there.
        QCOMPARE(count(db.conn(), "select count(*) from tblLog where 图片对应ID is null"), 119);
    }

    void gbkAndUtf8FilesGiveTheSameResult()
    {
        QTemporaryDir dir;
        const QString text = test::equipmentCsv();
        // The UTF-8 file starts with a byte order mark and the GBK file has none, so the reader
        // has to tell the encodings apart by itself.
        test::writeFile(dir.filePath("utf8.csv"), QByteArray("\xEF\xBB\xBF") + text.toUtf8());
        test::writeFile(dir.filePath("gbk.csv"), test::encoded(text, "GBK"));
        // In the workbook, numbers and dates are typed cells, whereas the CSV files hold them as
        // text. The import must lead to the same records.
        test::writeXlsx(dir.filePath("lxw.xlsx"), test::equipmentHeaders(), test::equipmentRows());
        QStringList reports, dumps;
        for (const QString& f : {dir.filePath("utf8.csv"), dir.filePath("gbk.csv"), dir.filePath("lxw.xlsx"),
                                 test::libreOfficeFixture()}) {
            // A new database for each file, so that the row IDs in the dumps agree as well.
            Db db;
            const ImportReport r = applyOf(db, readSheet(f));
            QVERIFY2(r.applied, qPrintable(r.text()));
            QCOMPARE(r.count(RowOutcome::Add), 3);
            reports << r.text();
            dumps << dump(db.conn(), "select * from tblEquip") +
                         dump(db.conn(), "select " + EquipColumns + " from tblLog");
        }
        // Each result is compared with that of the first file, reports included, which also
        // requires equal line numbers.
        for (int i = 1; i < reports.size(); ++i) {
            QCOMPARE(reports[i], reports[0]);
            QCOMPARE(dumps[i], dumps[0]);
        }
        // The comma inside this remark shows that the quoted CSV field was read as one cell.
        QVERIFY(dumps[0].contains(QStringLiteral("含逗号, 的备注")));
        QVERIFY(dumps[0].contains(QStringLiteral("2027-01-05 00:00:00")));
    }

    void missingListValuesAreOfferedAndAddedOnRequest()
    {
        Db db;
        // Two values are missing, each on two rows. The last two rows differ only in case and must
        // be treated as the same value.
        const SheetTable t = sheetOf(baseHeaders() << "类别", {{"1", "甲", "1", "新类"},
                                                               {"2", "乙", "1", "新类"},
                                                               {"3", "丙", "1", "abc"},
                                                               {"4", "丁", "1", "ABC"}});
        const ImportReport offered = dryRunOf(db, t);
        // Without permission to extend the list, all four rows are refused, but each missing value
        // is offered once with the lines that use it.
        QCOMPARE(offered.count(RowOutcome::Refused), 4);
        QCOMPARE(offered.missing.size(), size_t(2));
        QCOMPARE(offered.missing[0].value, QStringLiteral("新类"));
        QCOMPARE(offered.missing[0].lines, (QList<int>{2, 3}));
        QCOMPARE(offered.missing[1].lines, (QList<int>{4, 5}));
        QVERIFY(offered.text().contains(
            QStringLiteral("参考列表 装备类别 中没有 \"新类\" (第 2, 3 行), 可以加入列表")));

        const ImportReport added = applyOf(db, t, equipOptions({}, true));
        QVERIFY(added.applied);
        QCOMPARE(count(db.conn(), "select count(*) from 装备类别 where [名 称] in ('新类', 'abc')"), 2);
        // Two entries from the start plus two new ones, so abc and ABC did not become separate
        // entries.
        QCOMPARE(count(db.conn(), "select count(*) from 装备类别"), 4);
        // Both rows end up with the spelling that came first in the sheet.
        QCOMPARE(count(db.conn(), "select count(*) from tblEquip where 装备类别 = 'abc'"), 2);
    }

    void matchingByNameNumbersNewRecordsAfterTheLargest()
    {
        Db db;
        // The numbers are texts in which "9" sorts after "17". The largest has to be found by
        // numeric value: 17 leads to 18 and 19, whereas text order would lead to 10.
        db.addEquip("9", "Oscilloscope", 1);
        db.addEquip("17", "万用表", 1);
        // There is no number column, as the name is the key. The first row differs from the stored
        // name only in its capital letter and must still find record 9.
        const SheetTable t = sheetOf({"名称", "数量"}, {{"oscilloscope", "2"}, {"新一", "1"}, {"新二", "1"}});
        const ImportReport r = applyOf(db, t, equipOptions(QStringLiteral("装备名称")));
        QVERIFY2(r.applied, qPrintable(r.text()));
        QCOMPARE(r.count(RowOutcome::Change), 1);
        QCOMPARE(scalar(db.conn(), "select 装备数量 from tblEquip where 装备ID = '9'").toInt(), 2);
        QCOMPARE(scalar(db.conn(), "select 装备ID from tblEquip where 装备名称 = '新一'").toText(),
                 QStringLiteral("18"));
        QCOMPARE(scalar(db.conn(), "select 装备ID from tblEquip where 装备名称 = '新二'").toText(),
                 QStringLiteral("19"));
    }

    void aKeyThatIsNotUniqueIsRefused()
    {
        Db db;
        db.addEquip("1", "同名", 1);
        db.addEquip("2", "同名", 1);
        const SheetTable t = sheetOf({"名称", "数量"}, {{"同名", "3"}, {"另一个", "1"}, {"另一个", "2"}});
        const ImportReport r = dryRunOf(db, t, equipOptions(QStringLiteral("装备名称")));
        // The key fits two stored records, and the import must not pick one of them.
        QCOMPARE(r.rows[0].action, RowOutcome::Refused);
        QVERIFY(r.rows[0].reasons.first().contains(QStringLiteral("库中有 2 条记录的 装备名称 为 \"同名\"")));
        QCOMPARE(r.rows[1].action, RowOutcome::Add);
        QCOMPARE(r.rows[2].action, RowOutcome::Refused);
        QCOMPARE(r.rows[2].reasons.first(), QStringLiteral("装备名称 \"另一个\" 在文件中重复 (第 3 行已有)"));
    }

    void anEmptyCellKeepsTheStoredValue()
    {
        Db db;
        const qint64 id = db.addEquip("1", "甲", 3);
        db.conn().execute("update tblEquip set 电话 = '555' where ID = ?", {id});
        // The name is a required value, yet its empty cell is accepted here because the record
        // already has one. Only the quantity is changed.
        const ImportReport r = applyOf(db, sheetOf(baseHeaders() << "电话", {{"1", "", "4", ""}}));
        QVERIFY(r.applied);
        // Joins the three fields so that one comparison shows what was kept and what was replaced.
        QCOMPARE(
            scalar(db.conn(), "select 电话 || '/' || 装备名称 || '/' || 装备数量 from tblEquip").toText(),
            QStringLiteral("555/甲/4"));
    }

    void twoHeadersForOneColumnAreAProblem()
    {
        Db db;
        const SheetTable t = sheetOf({"装备编号", "名称", "装备名称", "数量"}, {{"1", "甲", "乙", "1"}});
        Mapping m = proposeMapping(schema::Equip, t.headers);
        // The proposal gives a column to one header only, so the conflict is created by hand.
        m.columns.insert("名称", "装备名称");
        const ImportReport r = dryRun(db.conn(), t, m, equipOptions());
        QCOMPARE(r.problems, QStringList{"表格列 名称 和 装备名称 都对应到 装备名称, 只能选一个"});
        // A problem with the mapping concerns the whole sheet, so no row is planned at all.
        QVERIFY(r.rows.empty());
    }

    void aKeyColumnThatIsNotMappedIsAProblem()
    {
        Db db;
        // No key is given, so 装备ID is expected, and the sheet has no header for it.
        const ImportReport r = dryRunOf(db, sheetOf({"名称", "数量"}, {{"甲", "1"}}));
        QCOMPARE(r.problems, QStringList{"键列 装备ID 没有对应的表格列"});
        QVERIFY(!r.canApply());
        // The apply must stop at the same problem and leave the table empty.
        QVERIFY(!applyOf(db, sheetOf({"名称", "数量"}, {{"甲", "1"}})).applied);
        QCOMPARE(db.equipCount(), 0);
    }

    void theApplyPlansAgainWithWhatIsStoredThen()
    {
        Db db;
        db.addEquip("1", "甲", 3);
        const SheetTable t = sheetOf(baseHeaders(), {{"1", "甲", "4"}});
        QCOMPARE(dryRunOf(db, t).count(RowOutcome::Change), 1);
        // Another connection stores the quantity from the sheet between the dry run and the apply.
        // The apply must compare with this new value, find nothing to change and write no log row,
        // even though the dry run had announced a change.
        db.second()->execute("update tblEquip set 装备数量 = 4");
        const ImportReport r = applyOf(db, t);
        QVERIFY(r.applied);
        QCOMPARE(r.count(RowOutcome::Unchanged), 1);
        QCOMPARE(db.logCount(), 0);
    }

    void personnelImportWritesNoLog()
    {
        Db db;
        const SheetTable t =
            sheetOf({"人员编号", "人员名称", "单位部门", "备注"}, {{"P1", "何艳", "质量检验科", "组长"},
                                                                   {"P2", "新人", "质量检验科", ""},
                                                                   {"P3", "无单位", "不存在", ""}});
        // Default key, no additions to the lists and no user name.
        const ImportOptions o{schema::Person, {}, false, {}};
        const ImportReport refused = applyOf(db, t, o);
        QVERIFY(!refused.applied);
        // The unit of the third row is not in its list, and this refuses the whole file. The
        // second attempt leaves that row out.
        QVERIFY(refused.rows[2].reasons.first().contains(QStringLiteral("不在参考列表 部门单位信息 中")));
        const ImportReport r = applyOf(
            db, sheetOf(t.headers, {{"P1", "何艳", "质量检验科", "组长"}, {"P2", "新人", "质量检验科", ""}}),
            o);
        QVERIFY(r.applied);
        // P1 comes from the Db constructor and gains a remark, which makes it a change; P2 is new.
        QCOMPARE(r.count(RowOutcome::Change), 1);
        QCOMPARE(r.count(RowOutcome::Add), 1);
        QCOMPARE(dump(db.conn(), "select 人员编号, 人员名称, 单位, 备注 from tblTureOver order by 人员编号"),
                 QStringLiteral("P1|何艳|质量检验科|组长|\nP2|新人|质量检验科||\n"));
        // Only equipment records are logged in tblLog, so it must still be empty after a
        // successful import.
        QCOMPARE(db.logCount(), 0);
    }
};

// Nothing here needs a window, so the tests run on a QCoreApplication without a display.
QTEST_GUILESS_MAIN(TestImport)
#include "test_import.moc"
