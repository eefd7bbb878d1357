/*
 * Checks the in-memory list of rows that a query gives, on the database engine passed to the test
 * class. Tests fill a new TestDb, open a recordset on its connection, then move, sort, search or
 * edit. The outcome is read from the recordset itself and, where the stored data matters, through
 * a second query or connection. The grid model, the progress callback of a fetch and the life of
 * the shared connection are tested in the same way. Test functions share nothing but the choice of
 * engine, so each can run alone.
 */
#include "core/Collation.h"
#include "core/CoreContext.h"
#include "core/Database.h"
#include "core/RecordsetModel.h"
#include "core/Schema.h"
#include "support/EachBackend.h"
#include "support/TestDb.h"

#include <QApplication>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace vx;
using vx::test::TestDb;

// What owns an engine handle or the shared connection is never copied (two owners would free it twice).
// (The engine's classes are abstract, so only their assignment tells.)
static_assert(!std::is_copy_assignable_v<Connection> && !std::is_copy_assignable_v<Statement>);
// These classes are concrete, so copy construction can be asked about as well. For an abstract
// class that trait is false whatever the class declares.
static_assert(!std::is_copy_constructible_v<Transaction> && !std::is_copy_assignable_v<Transaction>);
static_assert(!std::is_copy_constructible_v<Recordset> && !std::is_copy_assignable_v<Recordset>);
static_assert(!std::is_copy_constructible_v<clsCurrentDb> && !std::is_copy_assignable_v<clsCurrentDb>);

namespace {

// Reads one column as shown text, in the order the recordset has now. Rows are addressed by
// position, so no move call is needed.
QStringList column(Recordset& rs, const QString& name)
{
    QStringList out;
    const int f = rs.fieldIndex(name);
    for (int p = 0; p < rs.recordCount(); ++p)
        out << rs.textAt(p, f);
    return out;
}

// The default statement has no order by. The larger sort tests pass one ordered by ID, so that the
// order among equal rows is defined before any sort is made.
RecordsetPtr openAll(const std::shared_ptr<Connection>& c,
                     const QString& sql = QStringLiteral("Select * from tblEquip "), const Values& v = {})
{
    auto rs = std::make_shared<Recordset>();
    rs->open(c, sql, v);
    return rs;
}

} // namespace

// The constructor needs a backend, so the stock Qt Test main macros, which default-construct the
// test object, cannot run this class. The macro at the end of the code does it instead.
class TestRecordset : public QObject
{
    Q_OBJECT
public:
    explicit TestRecordset(Backend backend) : m_backend(backend) {}

private:
    const Backend m_backend;

private slots:
    // Qt Test calls init() before each test function and again for each data row, so the check for
    // an unavailable backend comes before the body makes its TestDb.
    void init() { VX_SKIP_UNAVAILABLE(m_backend); }

    // Two ways of counting meet here: absolutePosition() starts at 1 and has special values for
    // before the first and after the last row, while value(int) takes a field number from 0.
    void navigation()
    {
        TestDb db(m_backend);
        // With no rows both end flags are true, the position reads as PosBOF, and reading a value
        // throws instead of giving null.
        auto empty = openAll(db.shared());
        QVERIFY(empty->isOpen());
        QCOMPARE(empty->recordCount(), 0);
        QVERIFY(empty->isBOF() && empty->isEOF());
        QCOMPARE(empty->absolutePosition(), Recordset::PosBOF);
        QVERIFY_THROWS_EXCEPTION(DbError, empty->value(0));

        for (int i = 1; i <= 3; ++i)
            db.addEquip(QString::number(i), QStringLiteral("装备%1").arg(i), i * 10);
        // A filled recordset opens on its first row, so no moveFirst() is needed before reading.
        auto rs = openAll(db.shared());
        QCOMPARE(rs->recordCount(), 3);
        QCOMPARE(rs->absolutePosition(), 1);
        QCOMPARE(rs->value(QStringLiteral("装备名称")).toText(), QStringLiteral("装备1"));
        QCOMPARE(rs->value(QStringLiteral("装备数量")).kind(), ValueKind::Integer);
        rs->moveLast();
        QCOMPARE(rs->value(2).toText(), QStringLiteral("装备3"));
        // One step past the last row is allowed and ends at EOF. A second step from there throws.
        rs->moveNext();
        QVERIFY(rs->isEOF() && !rs->isBOF());
        QCOMPARE(rs->absolutePosition(), Recordset::PosEOF);
        QVERIFY_THROWS_EXCEPTION(DbError, rs->moveNext());
        rs->moveFirst();
        rs->movePrevious();
        QVERIFY(rs->isBOF());
        // Position 2 is the row with quantity 20, which is in the middle in either order. Moving
        // to the first row in between (quantity 30 after the sort) makes sure that the bookmark is
        // what leads back to it.
        rs->setAbsolutePosition(2);
        const Recordset::Bookmark mark = rs->bookmark();
        rs->setSort(QStringLiteral("[装备数量] DESC"));
        QCOMPARE(rs->value(QStringLiteral("装备名称")).toText(), QStringLiteral("装备2")); // current row kept
        rs->moveFirst();
        rs->setBookmark(mark);
        QCOMPARE(rs->value(QStringLiteral("装备ID")).toText(), QStringLiteral("2"));
        QCOMPARE(rs->fieldIndex(QStringLiteral("id")), 0); // names ignore case
        QCOMPARE(rs->fieldName(1), QStringLiteral("装备ID"));
    }

    void sortOrders_data()
    {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QStringList>("names");
        // Rows: 张三 5 2024-03-01 / 阿明 12 null / 李四 5 2023-01-01 / 王五 -1 2025-06-30 / 李四 7 2022-01-01
        QTest::newRow("text pinyin asc, stable")
            << QStringLiteral("[装备名称] ASC") << QStringList{"阿明", "李四", "李四", "王五", "张三"};
        QTest::newRow("text desc, stable")
            << QStringLiteral("[装备名称] DESC") << QStringList{"张三", "王五", "李四", "李四", "阿明"};
        // The quantities run -1, 5, 5, 7, 12. Compared as text, 12 would come before 5. The two
        // fives stay in query order, 张三 before 李四.
        QTest::newRow("number asc") << QStringLiteral("[装备数量] ASC")
                                    << QStringList{"王五", "张三", "李四", "李四", "阿明"};
        // Descending is not the ascending list read backwards: after 12 and 7 the two fives still
        // come as 张三, 李四.
        QTest::newRow("number desc") << QStringLiteral("[装备数量] DESC")
                                     << QStringList{"阿明", "李四", "张三", "李四", "王五"};
        // 阿明 has no date and comes first; the rest follow as 2022, 2023, 2024, 2025.
        QTest::newRow("date asc, null first")
            << QStringLiteral("[报废日期] ASC") << QStringList{"阿明", "李四", "李四", "张三", "王五"};
        // The second key only decides between equal quantities: of the two fives, 2024-03-01 comes
        // before 2023-01-01 because that key is descending.
        QTest::newRow("two keys") << QStringLiteral("[装备数量] ASC, [报废日期] DESC")
                                  << QStringList{"王五", "张三", "李四", "李四", "阿明"};
        // The order of the query comes back, 1 to 5. Since the test sorts by 装备ID descending
        // first, a call that did nothing would leave 5 to 1 and fail.
        QTest::newRow("cleared") << QString() << QStringList{"张三", "阿明", "李四", "王五", "李四"};
    }

    void sortOrders()
    {
        QFETCH(QString, spec);
        QFETCH(QStringList, names);
        TestDb db(m_backend);
        db.addEquip("1", QStringLiteral("张三"), 5, QDate(2024, 3, 1));
        db.addEquip("2", QStringLiteral("阿明"), 12);
        db.addEquip("3", QStringLiteral("李四"), 5, QDate(2023, 1, 1));
        db.addEquip("4", QStringLiteral("王五"), -1, QDate(2025, 6, 30));
        db.addEquip("5", QStringLiteral("李四"), 7, QDate(2022, 1, 1));
        auto rs = openAll(db.shared());
        rs->setSort(QStringLiteral("[装备ID] DESC")); // an earlier order is replaced
        rs->setSort(spec);
        QCOMPARE(column(*rs, QStringLiteral("装备名称")), names);
        // Position 0 is 阿明, so mid(1, 2) picks the two 李四 rows. Their names are the same, and only
        // 装备ID shows which of them came first.
        if (spec == QStringLiteral("[装备名称] ASC")) // equal names keep the query's order
            QCOMPARE(column(*rs, QStringLiteral("装备ID")).mid(1, 2), (QStringList{"3", "5"}));
        // A column that the query does not have is refused with an exception, not ignored.
        QVERIFY_THROWS_EXCEPTION(DbError, rs->setSort(QStringLiteral("[没有这列] ASC")));
    }

    // Eight rows: a text and a number column, each with no change, an edit, an added row and a
    // deleted one between the first sort and the turns.
    void turningTheSortRoundMatchesAFreshSort_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("change");
        for (const char* field : {"装备名称", "装备数量"})
            for (const char* change : {"none", "edit", "add", "delete"})
                QTest::addRow("%s, %s", field, change)
                    << QString::fromUtf8(field) << QString::fromUtf8(change);
    }

    void turningTheSortRoundMatchesAFreshSort()
    {
        // A sort turned the other way round reuses the order it had, unless the rows changed since it was
        // made: an edited or added row sits where it was put, not where the sort would place it.
        QFETCH(QString, field);
        QFETCH(QString, change);
        TestDb db(m_backend);
        {
            // One transaction spares a commit for each of the 300 rows. i % 7 gives only seven
            // quantities, so each is shared by more than forty rows. Such ties matter here,
            // because simply reading a sorted list backwards would also reverse the equal rows,
            // which a fresh sort does not do.
            Transaction t(db.conn());
            for (int i = 0; i < 300; ++i)
                db.addEquip(QStringLiteral("N%1").arg(i),
                            i % 11 ? QStringLiteral("%1号装备").arg(QChar(u"张王李赵阿明"[i % 6]))
                                   : QString(),
                            i % 7);
            t.commit();
        }
        const QString sql = QStringLiteral("Select * from tblEquip order by ID");
        const QString asc = u'[' + field + QStringLiteral("] ASC"),
                      desc = u'[' + field + QStringLiteral("] DESC");
        auto rs = openAll(db.shared(), sql);
        rs->setSort(asc);
        // The value that sorts first, put where the sort would not place it.
        const Value first =
            field == QStringLiteral("装备名称") ? Value(QStringLiteral("阿")) : Value(qint64(-5));
        // For the number column -5 is below the stored 0 to 6, yet the edited row stays at
        // position 200. Turning that order round unchanged would leave it in the middle, where a
        // fresh descending sort puts it last.
        if (change == QStringLiteral("edit")) {
            rs->setPosition(200);
            rs->setValue(field, first);
            rs->update();
        } else if (change == QStringLiteral("add")) {
            rs->addNew();
            rs->setValue(QStringLiteral("装备ID"), QStringLiteral("新"));
            rs->setValue(field, first);
            rs->update();
        } else if (change == QStringLiteral("delete")) {
            // Positions after 100 move up by one, so a remembered order that still counted 300
            // rows would no longer fit.
            rs->setPosition(100);
            rs->deleteCurrent();
        }
        // The first turn comes right after the change, the next two with no change in between, so
        // both the rebuilt and the reused order are met. The fresh recordset reads the same change
        // from the database. IDs are compared, not names or quantities, so a wrong order among
        // equal rows shows too.
        for (const QString& spec : {desc, asc, desc}) {
            rs->setSort(spec);
            auto fresh = openAll(db.shared(), sql);
            fresh->setSort(spec);
            QCOMPARE(column(*rs, QStringLiteral("ID")), column(*fresh, QStringLiteral("ID")));
        }
    }

    void textSortOverManyRowsIsCollationOrder()
    {
        // Hundreds of rows, so that cells lie in many stored groups: nulls, repeated and edited names.
        TestDb db(m_backend);
        // Chinese and Latin names are mixed, so an order by plain character codes would not pass
        // for the collation's order.
        const QStringList pool{"张三",  "阿明", "李四", "王五", "Zeta",
                               "alpha", "中国", "重庆", "长城", "银行"};
        Transaction t(db.conn());
        for (int i = 0; i < 600; ++i) {
            // Every seventh name is null. The others repeat after 130 rows, the least common
            // multiple of 10 and 13: rows 1 and 131 are both 阿明1.
            const QString name = i % 7 == 0 ? QString() : pool[i % pool.size()] + QString::number(i % 13);
            db.conn().execute(QStringLiteral("insert into tblEquip (装备ID, 装备名称) values (?, ?)"),
                              {QString::number(i), i % 7 == 0 ? Value() : Value(name)});
        }
        t.commit();
        auto rs = openAll(db.shared(), QStringLiteral("Select * from tblEquip order by ID"));
        const int name = rs->fieldIndex(QStringLiteral("装备名称"));
        const int number = rs->fieldIndex(QStringLiteral("装备ID"));
        // Edited cells sort by their new text; a cell emptied sorts with the nulls.
        rs->setPosition(5);
        // Still in query order, position 5 is the row with 装备ID 5. It had a name, as 5 is not a
        // multiple of 7, so this edit leaves the number of nulls as it was.
        rs->setValue(name, QStringLiteral("aaa改过"));
        rs->update();
        rs->setPosition(8);
        // Row 8 was 长城8, so emptying it adds one null to those inserted.
        rs->setValue(name, Value());
        rs->update();
        rs->setSort(QStringLiteral("[装备名称] ASC"));
        QCOMPARE(rs->recordCount(), 600);
        int nulls = 0;
        for (int p = 0; p < rs->recordCount(); ++p)
            nulls += rs->valueAt(p, name).isNull();
        // Multiples of 7 from 0 to 599: 600 / 7 is 85, plus one for 0 itself, plus the emptied row
        // 8, which makes 87.
        QCOMPARE(nulls, 600 / 7 + 1 + 1);
        // Ascending order puts the nulls in front, so the first 87 positions must hold nothing
        // else.
        for (int p = 0; p < nulls; ++p)
            QVERIFY(rs->valueAt(p, name).isNull());
        // Row 8 is looked for by its 装备ID anywhere among the nulls, so the check does not depend
        // on its exact place there.
        bool emptiedAmongNulls = false;
        for (int p = 0; p < nulls; ++p)
            emptiedAmongNulls = emptiedAmongNulls || rs->textAt(p, number) == QStringLiteral("8");
        QVERIFY(emptiedAmongNulls);
        QVERIFY(column(*rs, QStringLiteral("装备名称")).contains(QStringLiteral("aaa改过")));
        // Starts one after the first named row, so both neighbours have text. Comparing each pair
        // of neighbours is enough to prove the order of the whole list.
        for (int p = nulls + 1; p < rs->recordCount(); ++p) {
            const std::string before = rs->textAt(p - 1, name).toStdString();
            const std::string here = rs->textAt(p, name).toStdString();
            const int c = collateCompare(before, here);
            QVERIFY2(c <= 0,
                     qPrintable(rs->textAt(p - 1, name) + QStringLiteral(" > ") + rs->textAt(p, name)));
            // 装备ID is text but was given in insertion order, so it is compared as a number; as
            // text, 131 would come before 14.
            if (c == 0) // equal names keep the query's order
                QVERIFY(rs->textAt(p - 1, number).toInt() < rs->textAt(p, number).toInt());
        }
    }

    void datesComeBackAsDates()
    {
        TestDb db(m_backend);
        // A leap day with a time down to the second, so a value cut to its date or shifted by a
        // time zone would be noticed.
        db.addEquip("1", QStringLiteral("甲"), 1, QDateTime(QDate(2024, 2, 29), QTime(13, 5, 7)));
        auto rs = openAll(db.shared());
        const Value v = rs->value(QStringLiteral("报废日期"));
        QCOMPARE(v.kind(), ValueKind::DateTime);
        QCOMPARE(v.toDateTime(), QDateTime(QDate(2024, 2, 29), QTime(13, 5, 7)));
        QCOMPARE(rs->fieldKind(rs->fieldIndex(QStringLiteral("报废日期"))), ValueKind::DateTime);
        // The column holds dates, but a cell without one has the kind Null, not an invalid date.
        QCOMPARE(rs->value(QStringLiteral("借出日期")).kind(), ValueKind::Null);
        // As a grid shows them: the date alone at midnight, date and time otherwise, nothing for none.
        db.addEquip("2", QStringLiteral("乙"), 1, QDate(1969, 12, 31));
        // The second row was inserted after the recordset was opened and appears only once the
        // query is run again. Its date lies before 1970, where a count of seconds from the Unix
        // epoch is negative.
        rs->requery();
        const int scrap = rs->fieldIndex(QStringLiteral("报废日期"));
        QCOMPARE(rs->textAt(0, scrap), QStringLiteral("2024-02-29 13:05:07"));
        QCOMPARE(rs->textAt(1, scrap), QStringLiteral("1969-12-31"));
        QCOMPARE(rs->textAt(0, rs->fieldIndex(QStringLiteral("借出日期"))), QString());
    }

    void findBothWays()
    {
        TestDb db(m_backend);
        int number = 0;
        for (const char* n : {"Laptop A", "打印机", "laptop b", "扫描仪", "LAPTOP c"})
            db.addEquip(QString::number(++number), QString::fromUtf8(n), 1);
        auto rs = openAll(db.shared());
        const int name = rs->fieldIndex(QStringLiteral("装备名称"));
        // The text may stand anywhere in the name and letter case is ignored. Row 0 matches too
        // but is passed over, because the search begins after the current row.
        QVERIFY(rs->find(name, QStringLiteral("top"), Recordset::Direction::Forward)); // starts after row 0
        QCOMPARE(rs->position(), 2);
        QVERIFY(rs->find(name, QStringLiteral("TOP"), Recordset::Direction::Forward));
        QCOMPARE(rs->position(), 4);
        // Row 4 is the last match, and the search does not wrap round to row 0.
        QVERIFY(!rs->find(name, QStringLiteral("top"), Recordset::Direction::Forward));
        QCOMPARE(rs->position(), 4); // no match leaves the row
        QVERIFY(rs->find(name, QStringLiteral("打印"), Recordset::Direction::Backward));
        QCOMPARE(rs->position(), 1);
        // 扫描仪 is row 3. Going back from row 1 only row 0 is left, so nothing is found.
        QVERIFY(!rs->find(name, QStringLiteral("扫描"), Recordset::Direction::Backward));
        // Starting from -1 takes in row 0 as well. A % read as a wildcard would match at once.
        QVERIFY(rs->find(name, QStringLiteral("%"), Recordset::Direction::Forward, -1) == false); // literal
    }

    // After a list is read again: back on the same record by its ID, else the row now where the user
    // stood, else the last row; nowhere with no rows or no place to stand.
    void positionAfterReread_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("record"); // the row of the user's record (from 1); 0 none, -1 one deleted
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("expected");
        // record counts from 1, position and expected from 0: record 3 is found at 2, and the
        // given position 0 is ignored because the record still exists.
        QTest::newRow("record still there") << 4 << 3 << 0 << 2;
        QTest::newRow("record gone, same place") << 4 << -1 << 1 << 1;
        // Position 9 is past the end of four rows, so the last one, 3, is taken.
        QTest::newRow("record gone, fewer rows left") << 4 << -1 << 9 << 3;
        QTest::newRow("no record, a place") << 4 << 0 << 2 << 2;
        QTest::newRow("record gone, no place") << 4 << -1 << -1 << -1;
        QTest::newRow("no rows") << 0 << -1 << 0 << -1;
    }
    void positionAfterReread()
    {
        QFETCH(int, rows);
        QFETCH(int, record);
        QFETCH(int, position);
        QFETCH(int, expected);
        TestDb db(m_backend);
        for (int i = 1; i <= rows; ++i)
            db.addEquip(QString::number(i), QStringLiteral("装备%1").arg(i), i);
        auto rs = openAll(db.shared());
        const int idField = rs->fieldIndex(QStringLiteral("ID"));
        // 1 << 40 is an ID far above those of the few rows inserted, so it stands for a deleted
        // record. A null key means that the user had no record.
        const Value key = record > 0   ? rs->valueAt(record - 1, idField)
                          : record < 0 ? Value(qint64(1) << 40)
                                       : Value();
        QCOMPARE(rs->positionAfterReread(idField, key, position), expected);
        // positionOf() is the plain lookup without any fallback: a deleted or null key gives -1
        // even where positionAfterReread() finds a place to stand.
        QCOMPARE(rs->positionOf(idField, key), record > 0 ? record - 1 : -1);
    }

    void filterAndClone()
    {
        TestDb db(m_backend);
        db.addEquip("1", QStringLiteral("Printer"), 1);
        db.addEquip("2", QStringLiteral("扫描仪"), 2);
        db.addEquip("3", QStringLiteral("printer"), 3);
        auto rs = openAll(db.shared());
        // Letter case does not count: Printer and printer stay, 扫描仪 is hidden.
        rs->setFilter(rs->fieldIndex(QStringLiteral("装备名称")), QStringLiteral("PRINTER"));
        QCOMPARE(rs->recordCount(), 2);
        QVERIFY(rs->filtered());
        // The clone is taken while the filter is on and starts with it. From then on each has its
        // own filter and current row, but the rows themselves are shared.
        auto twin = rs->clone();
        rs->clearFilter();
        QCOMPARE(rs->recordCount(), 3);
        QCOMPARE(twin->recordCount(), 2); // the clone keeps its own view
        twin->moveLast();
        QCOMPARE(rs->position(), 0);
        // An edit through one is seen through the other.
        twin->setValue(QStringLiteral("装备数量"), 30);
        twin->update();
        // The last row is 装备ID 3 in the filtered and in the full view, so both recordsets stand on
        // the same record.
        rs->moveLast();
        QCOMPARE(rs->value(QStringLiteral("装备数量")).toInt(), 30);
    }

    void writeBack()
    {
        TestDb db(m_backend);
        const qint64 id = db.addEquip("1", QStringLiteral("旧名"), 1);
        auto rs = openAll(db.shared());
        QVERIFY(rs->updatable());
        QCOMPARE(rs->baseTable(), QStringLiteral("tblEquip"));
        // The apostrophe, semicolon and percent sign would damage a statement that had the value
        // pasted into its text. The second query shows that they are stored unchanged.
        rs->setValue(QStringLiteral("装备名称"), QStringLiteral("O'Brien; 100%"));
        QCOMPARE(rs->editMode(), Recordset::EditMode::Editing);
        rs->update();
        auto check = openAll(db.shared(), QStringLiteral("select 装备名称 from tblEquip where ID=?"), {id});
        QCOMPARE(check->value(0).toText(), QStringLiteral("O'Brien; 100%"));

        rs->addNew();
        rs->setValue(QStringLiteral("装备ID"), QStringLiteral("2"));
        rs->setValue(QStringLiteral("装备名称"), QStringLiteral("新装备"));
        rs->setValue(QStringLiteral("装备数量"), QStringLiteral("12")); // converted to the column's type
        rs->update();
        QCOMPARE(rs->recordCount(), 2);
        QCOMPARE(rs->position(), 1);
        // After update() the recordset stands on the new row, and the ID that the database gave it
        // has been read back.
        QVERIFY(rs->value(QStringLiteral("ID")).toInt() > id);
        QCOMPARE(rs->value(QStringLiteral("装备数量")).kind(), ValueKind::Integer);

        // A value that does not fit its column is refused and nothing is written.
        rs->setValue(QStringLiteral("装备数量"), QStringLiteral("很多"));
        // setValue() takes the text; it is update() that throws. The edit stays open, so a caller
        // can correct the value or must call cancelUpdate(), which brings back the 12.
        QVERIFY_THROWS_EXCEPTION(DbError, rs->update());
        QCOMPARE(rs->editMode(), Recordset::EditMode::Editing);
        rs->cancelUpdate();
        QCOMPARE(rs->value(QStringLiteral("装备数量")).toInt(), 12);

        // Date text from a box is stored as a date; an empty box clears a number or date.
        rs->setValue(QStringLiteral("报废日期"), QStringLiteral("2031/5/6"));
        rs->setValue(QStringLiteral("维修经费"), QString());
        rs->update();
        QCOMPARE(rs->value(QStringLiteral("报废日期")).toDateTime(),
                 QDateTime(QDate(2031, 5, 6), QTime(0, 0)));
        QVERIFY(rs->value(QStringLiteral("维修经费")).isNull());
        // A word that cannot be read as a date is refused by update() in the same way as bad
        // number text, and not stored as null.
        rs->setValue(QStringLiteral("报废日期"), QStringLiteral("明天"));
        QVERIFY_THROWS_EXCEPTION(DbError, rs->update());
        rs->cancelUpdate();

        // The current row is the added one, so the first record remains. The count is asked of the
        // database, to show that the row is gone there and not only from the list.
        rs->deleteCurrent();
        QCOMPARE(rs->recordCount(), 1);
        auto count = openAll(db.shared(), QStringLiteral("select count(1) from tblEquip"));
        QCOMPARE(count->value(0).toInt(), 1);

        // Rows joined from two tables have no single table to write to, so the recordset reports
        // itself as not updatable.
        auto join =
            openAll(db.shared(), QStringLiteral("select e.ID, p.人员名称 from tblEquip e, tblTureOver p"));
        QVERIFY(!join->updatable());
    }

    void addNewFillsDefaults()
    {
        TestDb db(m_backend);
        auto log = openAll(db.shared(), QStringLiteral("select * from tblLog"));
        log->addNew();
        log->setValue(QStringLiteral("装备名称"), QStringLiteral("甲"));
        log->update();
        // The test sets no istime, yet the row has one after update(). Two minutes either way
        // allow for a server clock that differs from the local one.
        const QDateTime at = log->value(QStringLiteral("istime")).toDateTime();
        QVERIFY(at.isValid());
        QVERIFY(qAbs(at.secsTo(QDateTime::currentDateTime())) < 120);
    }

    void optimisticConflict_data()
    {
        QTest::addColumn<bool>("otherDeletes");
        QTest::addColumn<bool>("weDelete");
        QTest::newRow("changed, we update") << false << false;
        QTest::newRow("changed, we delete") << false << true;
        QTest::newRow("deleted, we update") << true << false;
        QTest::newRow("deleted, we delete") << true << true;
    }

    // Both sides start from the same stored row. The other connection changes or deletes it after
    // our recordset has read it, so our write rests on old values and must fail with Conflict.
    void optimisticConflict()
    {
        QFETCH(bool, otherDeletes);
        QFETCH(bool, weDelete);
        TestDb db(m_backend);
        const qint64 id = db.addEquip("1", QStringLiteral("原值"), 1);
        // Has to be opened before the other connection writes; opened later it would hold the new
        // values and there would be no conflict.
        auto ours = openAll(db.shared());
        auto other = db.second();
        if (otherDeletes)
            other->execute(QStringLiteral("delete from tblEquip where ID=?"), {id});
        else
            other->execute(QStringLiteral("update tblEquip set 装备名称=? where ID=?"),
                           {QStringLiteral("他人改的"), id});
        try {
            if (weDelete) {
                ours->deleteCurrent();
            } else {
                ours->setValue(QStringLiteral("装备名称"), QStringLiteral("我们改的"));
                ours->update();
            }
            QFAIL("the conflict was not detected");
        } catch (const DbError& e) {
            QCOMPARE(e.code(), DbError::Code::Conflict);
            QCOMPARE(e.message(), QStringLiteral("该记录已被其他用户修改或删除,请刷新后再试"));
        }
        auto now = openAll(db.shared(), QStringLiteral("select 装备名称 from tblEquip"));
        // Read by a new query: the other user's change or deletion is what remains in the
        // database.
        QCOMPARE(now->recordCount(), otherDeletes ? 0 : 1);
        if (!otherDeletes)
            QCOMPARE(now->value(0).toText(), QStringLiteral("他人改的")); // nothing overwritten
        QCOMPARE(ours->recordCount(), 1);                                 // our row stays until a requery
        // A refused update leaves the edit open, so it is dropped before the rows are read again.
        ours->cancelUpdate();
        ours->requery();
        QCOMPARE(ours->recordCount(), otherDeletes ? 0 : 1);
    }

    void modelFollowsRecordset()
    {
        TestDb db(m_backend);
        // The names run 名3 down to 名0, so sorting them upwards turns the list round and brings the
        // last row to the top.
        for (int i = 0; i < 4; ++i)
            db.addEquip(QString::number(i + 1), QStringLiteral("名%1").arg(3 - i), i);
        auto rs = openAll(db.shared());
        RecordsetModel model;
        // Checks the model's indexes and signals at each change and reports a violation as a test
        // failure. It is attached before the recordset, so it also watches the model being filled.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRecordset(rs);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.columnCount(), rs->fieldCount());
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("装备名称"));
        QVERIFY(!(model.flags(model.index(0, 2)) & Qt::ItemIsEditable)); // read-only unless asked
        // Moving in the recordset must reach the view: the last signal carries row 3, counted from
        // 0.
        QSignalSpy moved(&model, &RecordsetModel::currentRowChanged);
        rs->moveLast();
        QCOMPARE(moved.last().at(0).toInt(), 3);
        rs->setSort(QStringLiteral("[装备名称] ASC"));
        QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("名0"));
        // Rows are added and deleted through the recordset alone, and the model has to follow with
        // its own row count.
        rs->addNew();
        rs->setValue(QStringLiteral("装备名称"), QStringLiteral("新"));
        rs->update();
        QCOMPARE(model.rowCount(), 5);
        rs->moveFirst();
        rs->deleteCurrent();
        QCOMPARE(model.rowCount(), 4);

        // Editing is switched on for the whole model, then taken away again from columns given by
        // name. Column 1 is 装备ID and stays locked, while column 2 can be changed.
        model.setEditable(true);
        model.setReadOnlyColumns({QStringLiteral("装备ID")});
        QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
        QVERIFY(model.setData(model.index(0, 2), QStringLiteral("改名")));
        QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("改名"));
        // Bad input makes setData() return false and leaves the reason in lastError(), so a view
        // gets no exception.
        QVERIFY(!model.setData(model.index(0, 3), QStringLiteral("不是数字")));
        QVERIFY(!model.lastError().isEmpty());
        // Closing the recordset empties the model at once, although the model still holds it.
        rs->close();
        QCOMPARE(model.rowCount(), 0);
    }

    void fetchProgressAndCancel()
    {
        TestDb db(m_backend);
        db.conn().begin();
        for (int i = 0; i < 10000; ++i)
            db.addEquip(QString::number(i), QStringLiteral("装备"), i);
        db.conn().commit();
        QList<qint64> seen;
        Recordset rs;
        // The callback gets the number of rows read so far; returning true lets the fetch go on.
        rs.open(db.shared(), QStringLiteral("select * from tblEquip"), {}, [&](qint64 n) {
            seen << n;
            return true;
        });
        QCOMPARE(rs.recordCount(), 10000);
        // A report comes after each 4096 rows and -1 at the end. The total of 10000 is not
        // reported, because the third group of 4096 is never full.
        QCOMPARE(seen, (QList<qint64>{4096, 8192, -1}));
        seen.clear();
        try {
            // Returning false at the first report stops the fetch, and open() throws Cancelled.
            // The closing -1 still comes, so a progress display can rely on it in both cases.
            rs.open(db.shared(), QStringLiteral("select * from tblEquip"), {}, [&](qint64 n) {
                seen << n;
                return false;
            });
            QFAIL("the fetch was not stopped");
        } catch (const DbError& e) {
            QCOMPARE(e.code(), DbError::Code::Cancelled);
        }
        // The recordset held 10000 rows from the first open. After the stopped one it is closed
        // and does not fall back to them.
        QVERIFY(!rs.isOpen());
        QCOMPARE(seen, (QList<qint64>{4096, -1}));
    }

    void sharedConnection()
    {
        TestDb db(m_backend);
        const DatabaseHooks none;
        // Starts closed, so that the test itself chooses what to open.
        clsCurrentDb cur(none, clsCurrentDb::Start::Closed);
        cur.openFile(db.path());
        QVERIFY(cur.isOpen());
        // A ";" in the text goes, one inside a bound value stays.
        cur.OpenRecordset(
            QStringLiteral(" insert into tblEquip (装备ID, 装备名称, 装备数量) values (?,?,?); "),
            {QStringLiteral("1"), QStringLiteral("a;b"), 1});
        auto rs = cur.OpenRecordset(QStringLiteral("select 装备名称 from tblEquip;"), 1, 3);
        QCOMPARE(rs->value(0).toText(), QStringLiteral("a;b"));
        // The leading spaces and both semicolons go, but the space between the semicolons stays,
        // hence the one at the end of the result.
        QCOMPARE(cleanStatement(QStringLiteral("  select 1; ;")), QStringLiteral("select 1 "));

        clsCurrentDb broken(none, clsCurrentDb::Start::Closed);
        const QString bogus = db.folder() + QStringLiteral("/nothing.mdb");
        // A failed open does not throw. It leaves the connection closed with the reason in
        // lastError(), and the first statement then throws NotOpen with that reason and the file
        // name in its message.
        broken.openFile(bogus);
        QVERIFY(!broken.isOpen());
        try {
            broken.OpenRecordset(QStringLiteral("select 1"));
            QFAIL("a closed connection ran a statement");
        } catch (const DbError& e) {
            QCOMPARE(e.code(), DbError::Code::NotOpen);
            QVERIFY2(e.message().contains(QStringLiteral("nothing.mdb")), qPrintable(e.message()));
            QVERIFY(e.message().contains(broken.lastError()));
        }
    }

    // The session ended (the shared connection closed) while a list was still shown, or the whole program
    // context went: its rows stay readable, and going back to the database is refused instead of using the
    // closed connection.
    void outlivesItsConnection_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("contextGone");
        // Five ways back to the database, each tried after the connection was released and after
        // the whole context was destroyed.
        for (const bool gone : {false, true}) {
            for (const char* a : {"requery", "resync", "update", "add", "delete from a clone"})
                QTest::addRow("%s%s", a, gone ? ", context gone" : "") << QString::fromLatin1(a) << gone;
        }
    }
    void outlivesItsConnection()
    {
        QFETCH(QString, action);
        QFETCH(bool, contextGone);
        TestDb db(m_backend);
        db.addEquip("1", "UPS", 2);
        // Held by pointer so that the test can destroy it while the recordsets live on. The TestDb
        // keeps a connection of its own for the check at the end.
        auto context = std::make_unique<CoreContext>();
        context->openDatabase(db.path());
        const RecordsetPtr rs = context->db().OpenRecordset(QStringLiteral("select * from tblEquip"));
        // Cloned while the connection is open; both recordsets must then outlast it.
        const RecordsetPtr clone = rs->clone();
        if (contextGone)
            context.reset();
        else
            context->releaseDb();
        const QString name = QStringLiteral("装备名称");
        QCOMPARE(rs->value(name).toText(), QStringLiteral("UPS"));
        try {
            if (action == u"requery") {
                rs->requery();
            } else if (action == u"resync") {
                rs->resyncCurrent();
            } else if (action == u"update") {
                rs->setValue(name, Value("UPS 2"));
                rs->update();
            } else if (action == u"add") {
                rs->addNew();
                rs->setValue(name, Value("UPS 3"));
                rs->update();
            } else {
                // A clone must refuse just as the recordset it was made from does.
                clone->deleteCurrent();
            }
            QFAIL("a recordset went back to a closed connection");
        } catch (const DbError& e) {
            QCOMPARE(e.code(), DbError::Code::NotOpen);
        }
        // The refused delete took no row from the clone, and the unsaved edit or added row of the
        // other recordset does not show in it.
        QCOMPARE(clone->recordCount(), 1);
        QCOMPARE(clone->value(name).toText(), QStringLiteral("UPS"));
        // Reads the table through the test's own connection: exactly one row, still UPS, so
        // neither an update nor an added row got through.
        auto st = db.conn().prepare(QStringLiteral("select 装备名称 from tblEquip"));
        QVERIFY(st->step());
        QCOMPARE(st->valueAt(0).toText(), QStringLiteral("UPS"));
        QVERIFY(!st->step());
    }
};

VX_TEST_EACH_BACKEND_WIDGETS(TestRecordset)
#include "test_recordset.moc"
