// The program's tables: names and columns as the windows use them, declared kinds, the log's insert
// time, useful indexes, and the check that reports a file lacking any of it.
#include "core/CoreContext.h"
#include "core/Database.h"
#include "core/Schema.h"
#include "support/TestDb.h"

#include <QtTest>

using namespace vx;

// Exercises the schema functions on a database that every test builds for itself, so the damage
// done for one data row can't reach the next. The first tests read a fresh database and pin down
// its tables, column order, declared kinds, insert time and index use. The later ones drop or
// rebuild parts of it, then compare what the schema functions report with an exact list of
// messages. Where concurrent use or the program's own opening matters, a second connection or a
// CoreContext works on the database beside the first.
Q_DECLARE_METATYPE(vx::Value)

namespace {

// Keeps the order in which tableColumns lists the columns, so comparing the result with a list
// checks positions as well as names.
QStringList columnNames(Connection& c, const QString& table)
{
    QStringList r;
    for (const ColumnInfo& ci : c.tableColumns(table))
        r << ci.name;
    return r;
}

// The 22 log columns without ID and istime, in table order. Tests read values by position, so the
// order matters: behind ID at 0, 装备ID is column 1, 装备数量 column 3 and 报废日期 column 7.
const QStringList& logColumns()
{
    // Split once, on the first call; the returned reference stays valid for the rest of the run.
    static const QStringList cols =
        QString::fromUtf8("装备ID,装备名称,装备数量,装备类别,装备形式,装备状态,报废日期,维修日期,维修经费,"
                          "借出日期,预还日期,借出人,"
                          "相关单位,操作人员,供应商名称,电话,传真,办公地,通信地址,邮编,备注,图片对应ID")
            .split(u',');
    return cols;
}

} // namespace

// QtTest runs each private slot as a test, and takes a slot named like another plus _data as the
// source of its rows. Rename such a pair together, or the rows are lost.
class TestSchema : public QObject
{
    Q_OBJECT

private slots:
    void createsEveryTable()
    {
        test::TestDb db;
        // An empty list is how check says that it found nothing wrong.
        QCOMPARE(schema::check(db.conn()), QStringList());
        // The comparison covers order and length too, so an additional table fails here just as a
        // missing one does.
        QCOMPARE(db.conn().tables(),
                 (QStringList{"tblEquip", "tblTureOver", "tblUser", "tblAttaachment", "tblLog", "装备类别",
                              "装备形势", "装备状态", "部门单位信息", "tblHistory"}));
        QCOMPARE(columnNames(db.conn(), schema::Equip).mid(0, 3), (QStringList{"ID", "装备ID", "装备名称"}));
        // ID and the 22 names of logColumns make 23. With the namesake loop below, this leaves no
        // room for a column that the log lacks.
        QCOMPARE(columnNames(db.conn(), schema::Equip).size(), 23);
        QCOMPARE(columnNames(db.conn(), schema::Person),
                 (QStringList{"ID", "人员编号", "人员名称", "单位", "备注"}));
        QCOMPARE(columnNames(db.conn(), schema::Attachment),
                 (QStringList{"ID", "tblBaseID", "frmName", "FileName", "SaveFileName"}));
        QCOMPARE(columnNames(db.conn(), schema::Log),
                 QStringList{"ID"} + logColumns() + QStringList{"istime"});
        // The reference tables spell their name column with a space inside, 名 称; queries must use
        // that exact spelling.
        for (const QString& ref : {schema::Category, schema::Source, schema::Status, schema::Department})
            QCOMPARE(columnNames(db.conn(), ref), (QStringList{"ID", "名 称"}));
        // Every tblLog column has its namesake in tblEquip.
        const QStringList equip = columnNames(db.conn(), schema::Equip);
        for (const QString& c : logColumns())
            QVERIFY2(equip.contains(c), qPrintable(c));
    }

    void declaredKinds_data()
    {
        // The kind travels as an int because QtTest columns need a type known to the meta-type
        // system, which int always is.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("kind");
        QTest::newRow("equip key") << "tblEquip"
                                   << "ID" << int(ValueKind::Integer);
        QTest::newRow("number") << "tblEquip"
                                << "装备ID" << int(ValueKind::Text);
        QTest::newRow("quantity") << "tblEquip"
                                  << "装备数量" << int(ValueKind::Integer);
        QTest::newRow("cost") << "tblEquip"
                              << "维修经费" << int(ValueKind::Real);
        QTest::newRow("scrap date") << "tblEquip"
                                    << "报废日期" << int(ValueKind::DateTime);
        QTest::newRow("remark") << "tblTureOver"
                                << "备注" << int(ValueKind::Text);
        QTest::newRow("user id") << "tblUser"
                                 << "UserID" << int(ValueKind::Integer);
        QTest::newRow("user level") << "tblUser"
                                    << "UserLevel" << int(ValueKind::Integer);
        QTest::newRow("log cost") << "tblLog"
                                  << "维修经费" << int(ValueKind::Real);
        QTest::newRow("log time") << "tblLog"
                                  << "istime" << int(ValueKind::DateTime);
        QTest::newRow("reference name") << "部门单位信息"
                                        << "名 称" << int(ValueKind::Text);
    }
    void declaredKinds()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(int, kind);
        test::TestDb db;
        // Returns at the first match, so reaching the end means the column doesn't exist. Without
        // the failure there, a misspelt name in a row would pass unnoticed.
        for (const ColumnInfo& c : db.conn().tableColumns(table)) {
            if (c.name == column) {
                QCOMPARE(int(c.declared), kind);
                return;
            }
        }
        QFAIL("no such column");
    }

    // The log insert names its 22 columns and binds one value each; istime fills itself.
    void logInsertFillsInsertTime()
    {
        test::TestDb db;
        QStringList marks;
        for (int i = 0; i < logColumns().size(); ++i)
            marks << QStringLiteral("?");
        const QString insert = QStringLiteral("insert into tblLog (%1) values (%2)")
                                   .arg(logColumns().join(u','), marks.join(u','));
        Values values;
        // Each column gets its own name as its value unless a kind needs something else. A binding
        // shifted by one place then shows up, since column 1 must read back as 装备ID.
        for (const QString& c : logColumns()) {
            Value v(c);
            // Must come before the test for the ending: 报废日期 also ends in 日期 and would otherwise
            // be bound as null like the other three dates.
            if (c == QStringLiteral("报废日期"))
                v = QDate(2030, 1, 1);
            else if (c.endsWith(QStringLiteral("日期")))
                v = Value();
            else if (c == QStringLiteral("装备数量"))
                v = QStringLiteral("3"); // digits from a text box
            else if (c == QStringLiteral("维修经费"))
                v = 0;
            values.push_back(v);
        }
        // Sets istime explicitly to a time long past, which gives the descending sort below a row
        // that must come last.
        db.conn().execute(
            QStringLiteral("insert into tblLog (装备ID, istime) values ('old', '2001-01-01 00:00:00')"));
        // A second of slack on both sides allows for a stored time coarser than the clock. If the
        // clock reads 12:00:05.700 and 12:00:05 is stored, the lower bound of 12:00:04.700 still
        // holds.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        db.conn().execute(insert, values);
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);

        auto st = db.conn().prepare(QStringLiteral("select * from tbllog  order by  istime desc"));
        QVERIFY(st->step());
        // With select * the columns come in table order, so the last one is istime.
        const int istime = st->columnCount() - 1;
        QCOMPARE(st->columnInfo(istime).name, QStringLiteral("istime"));
        const Value t = st->valueAt(istime);
        QCOMPARE(t.kind(), ValueKind::DateTime);
        QVERIFY2(t.toDateTime() >= before && t.toDateTime() <= after, qPrintable(t.toText()));
        QCOMPARE(st->valueAt(1), Value("装备ID"));
        // The text "3" was bound, but the integer 3 comes back: the column's declared type
        // converts digits on the way in.
        QCOMPARE(st->valueAt(3), Value(3));
        // A bare date was bound; it reads back as a date and time at midnight.
        QCOMPARE(st->valueAt(7).toDateTime(), QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
        QVERIFY(st->step());
        QCOMPARE(st->valueAt(1), Value("old")); // the older row comes second
        QVERIFY(!st->step());
    }

    void usefulIndexes_data()
    {
        // Each query filters or sorts on a column that should have an index. The values behind the
        // question marks don't matter, because the queries are only planned.
        QTest::addColumn<QString>("query");
        QTest::newRow("equipment number") << "select * from tblEquip where 装备ID = ?";
        QTest::newRow("scrap date") << "select * from tblEquip where 报废日期 < ?";
        QTest::newRow("status count") << "select count(1) from tblEquip where 装备状态 = ?";
        QTest::newRow("operator guard") << "select count(1) from tblEquip where 操作人员 = ?";
        QTest::newRow("person name") << "select * from tblTureOver where 人员名称 = ?";
        QTest::newRow("staff number") << "select * from tblTureOver where 人员编号 = ?";
        QTest::newRow("log order") << "select * from tbllog  order by  istime desc";
        QTest::newRow("attachments") << "select * from tblAttaachment where tblBaseID = ? and frmName = ?";
        QTest::newRow("login") << "select * from tblUser where UserName = ?";
    }
    void usefulIndexes()
    {
        QFETCH(QString, query);
        test::TestDb db;
        // EXPLAIN QUERY PLAN makes SQLite describe how it would run the query instead of running
        // it, so the parameters can stay unbound.
        auto st = db.conn().prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + query);
        QString plan;
        // Column 3 of each plan row holds the readable description.
        while (st->step())
            plan += st->valueAt(3).toText() + u'\n';
        // A plain table scan doesn't mention INDEX, nor does a sort through a temporary B-tree, so
        // the word appears only when an index is used. The plan is the failure text, to show what
        // was chosen instead.
        QVERIFY2(plan.contains(QStringLiteral("INDEX")), qPrintable(plan));
    }

    void checkReportsProblems_data()
    {
        // Statements run in order, which lets a row drop a table and create a faulty one in its
        // place.
        QTest::addColumn<QStringList>("damage");
        QTest::addColumn<QString>("problem");
        QTest::newRow("missing table") << QStringList{"DROP TABLE 装备状态"} << "缺少表 装备状态";
        QTest::newRow("missing column")
            << QStringList{"ALTER TABLE tblEquip DROP COLUMN 图片对应ID"} << "表 tblEquip 缺少列 图片对应ID";
        QTest::newRow("missing user key")
            << QStringList{"DROP TABLE tblUser", "CREATE TABLE tblUser (UserName TEXT, Password TEXT, UserID "
                                                 "INTEGER, UserLevel INTEGER)"}
            << "表 tblUser 缺少列 ID";
        // Every column is present here; only the second and third are swapped. check must look at
        // the positions of the leading columns, not just at their names.
        QTest::newRow("name before number")
            << QStringList{"DROP TABLE tblTureOver", "CREATE TABLE tblTureOver (ID INTEGER PRIMARY KEY, "
                                                     "人员名称 TEXT, 人员编号 TEXT, 单位 TEXT, 备注 TEXT)"}
            << "表 tblTureOver 的前 3 列须依次为 ID, 人员编号, 人员名称";
        QTest::newRow("spaced name written without space")
            << QStringList{"DROP TABLE 装备类别", "CREATE TABLE 装备类别 (ID INTEGER PRIMARY KEY, 名称 TEXT)"}
            << "表 装备类别 缺少列 名 称";
    }
    void checkReportsProblems()
    {
        QFETCH(QStringList, damage);
        QFETCH(QString, problem);
        test::TestDb db;
        for (const QString& sql : damage)
            db.conn().execute(sql);
        // Expects exactly one message. A dropped table, for example, must be reported once as
        // missing and not again for each of its columns.
        QCOMPARE(schema::check(db.conn()), QStringList{problem});
    }

    // SQLite matches table and column names without regard to ASCII letter case, so a file that
    // spells them differently works and must not be reported.
    void checkIgnoresLetterCaseOfNames()
    {
        test::TestDb db;
        db.conn().execute(QStringLiteral("DROP TABLE tblUser"));
        db.conn().execute(QStringLiteral("CREATE TABLE TBLUSER (id INTEGER PRIMARY KEY, username TEXT, "
                                         "PassWord TEXT, userid INTEGER, USERLEVEL INTEGER)"));
        QCOMPARE(schema::check(db.conn()), QStringList());
    }

    // Two desktops saving the same new number: the second insert is refused by the file itself.
    void numbersAreUnique_data()
    {
        QTest::addColumn<QString>("insert");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("refused");
        const QString equip = "insert into tblEquip (装备ID, 装备名称, 装备数量) values (?, 'x', 1)";
        const QString person = "insert into tblTureOver (人员编号, 人员名称) values (?, 'x')";
        QTest::newRow("equipment number") << equip << "A001"
                                          << "A001" << true;
        // Numbers that differ only in letter case count as the same: a001 blocks A001.
        QTest::newRow("equipment number, other case") << equip << "a001"
                                                      << "A001" << true;
        QTest::newRow("two equipment numbers") << equip << "A001"
                                               << "A002" << false;
        QTest::newRow("staff number") << person << "007"
                                      << "007" << true;
        QTest::newRow("two staff numbers") << person << "007"
                                           << "008" << false;
    }
    void numbersAreUnique()
    {
        QFETCH(QString, insert);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, refused);
        test::TestDb db;
        db.conn().execute(insert, {first});
        // Plays the second desktop: the refusal has to come through a connection that did not make
        // the first insert.
        auto other = db.second();
        if (refused) {
            // Caught by hand because the error code matters as well: a constraint error means the
            // number was taken, while another code would be a different failure.
            try {
                other->execute(insert, {second});
                QFAIL("the second number was stored");
            } catch (const DbError& e) {
                QCOMPARE(e.code(), DbError::Code::Constraint);
            }
        } else {
            // execute returns the number of rows changed, so 1 means the row was stored.
            QCOMPARE(other->execute(insert, {second}), 1);
        }
    }

    // A file made before the numbers were unique gets the indexes unless its rows share a number; the
    // shared numbers are listed and the file stays usable.
    void uniqueNumbersAddedWhereTheRowsAllow_data()
    {
        QTest::addColumn<QStringList>("equipNumbers");
        QTest::addColumn<QStringList>("staffNumbers");
        // The table.column entries that still have no unique index afterwards, because their rows
        // share a number.
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("duplicates");
        QTest::newRow("no duplicates")
            << QStringList{"1", "2"} << QStringList{"7", "8"} << QStringList() << QStringList();
        // Only tblEquip is held back. The staff numbers are unique, so their index is added
        // although the other one can't be.
        QTest::newRow("equipment shared")
            << QStringList{"1", "1", "2"} << QStringList{"7"} << QStringList{"tblEquip.装备ID"}
            << QStringList{"表 tblEquip 的 装备ID 重复: \"1\" (2 条)"};
        // "a" and "A" form one group of two, listed under "a", and the three "b" rows another. The
        // messages come grouped by table.
        QTest::newRow("both shared, letter case")
            << QStringList{"a", "A", "b", "b", "b"} << QStringList{"7", "7"}
            << QStringList{"tblEquip.装备ID", "tblTureOver.人员编号"}
            << QStringList{"表 tblEquip 的 装备ID 重复: \"a\" (2 条)",
                           "表 tblEquip 的 装备ID 重复: \"b\" (3 条)",
                           "表 tblTureOver 的 人员编号 重复: \"7\" (2 条)"};
    }
    void uniqueNumbersAddedWhereTheRowsAllow()
    {
        QFETCH(QStringList, equipNumbers);
        QFETCH(QStringList, staffNumbers);
        QFETCH(QStringList, left);
        QFETCH(QStringList, duplicates);
        test::TestDb db;
        // Dropping both indexes turns the fresh database into one from before the rule.
        db.conn().execute("drop index ux_tblEquip_装备ID");
        db.conn().execute("drop index ux_tblTureOver_人员编号");
        QCOMPARE(schema::missingUniqueNumbers(db.conn()),
                 (QStringList{"tblEquip.装备ID", "tblTureOver.人员编号"}));
        for (const QString& n : equipNumbers)
            db.conn().execute("insert into tblEquip (装备ID, 装备名称, 装备数量) values (?, 'x', 1)", {n});
        for (const QString& n : staffNumbers)
            db.conn().execute("insert into tblTureOver (人员编号, 人员名称) values (?, 'x')", {n});
        // Two rows without a number, added for every data row. A unique index in SQLite lets nulls
        // repeat, so they must neither block the index nor be listed as duplicates.
        db.conn().execute(
            "insert into tblEquip (装备ID, 装备名称, 装备数量) values (null, 'x', 1), (null, 'y', 1)");
        QCOMPARE(schema::addUniqueNumbers(db.conn()), left);
        QCOMPARE(schema::missingUniqueNumbers(db.conn()), left);
        QCOMPARE(schema::duplicateNumbers(db.conn()), duplicates);
        QCOMPARE(schema::addUniqueNumbers(db.conn()), left); // nothing changes the second time
        QVERIFY(!db.conn().inTransaction());
    }

    // The program's first open of an older file adds the indexes; shared numbers keep it usable.
    void firstOpenAddsTheIndexes()
    {
        test::TestDb db;
        db.conn().execute("drop index ux_tblEquip_装备ID");
        db.conn().execute("drop index ux_tblTureOver_人员编号");
        // Only the staff numbers clash, so the open is expected to add the equipment index and
        // leave the other out.
        db.conn().execute("insert into tblTureOver (人员编号, 人员名称) values ('7', 'a'), ('7', 'b')");
        CoreContext context;
        clsCurrentDb& current = context.openDatabase(db.path());
        QVERIFY(current.isOpen());
        // Asked through the test's own connection, which shows that the change made by the open
        // reached the file.
        QCOMPARE(schema::missingUniqueNumbers(db.conn()), QStringList{"tblTureOver.人员编号"});
        QCOMPARE(current.OpenRecordset("select * from tblTureOver", 1, 3)->recordCount(), 2);
    }

    // A file made when quantities only had to be numbers gets the whole-number rule once its rows keep it.
    void olderFilesGetWholeQuantities()
    {
        test::TestDb db;
        db.conn().execute("drop table tblLog");
        // The old rule checks only the storage type, so 1.5 passes as a real. The new rule has to
        // replace it in a table that already holds rows.
        db.conn().execute("create table tblLog (ID INTEGER PRIMARY KEY AUTOINCREMENT, 装备ID TEXT, "
                          "\"装备数量\" INTEGER CONSTRAINT \"装备数量: 须为数字\" CHECK "
                          "(typeof(\"装备数量\") IN ('integer', 'real', 'null')))");
        db.conn().execute("insert into tblLog (装备ID, 装备数量) values ('1', 1.5), ('2', 3)");
        // Returns the tables that could not take the rule; the row with 1.5 would break it.
        QCOMPARE(schema::addWholeQuantities(db.conn()), QStringList{"tblLog"}); // a row holds 1.5
        db.conn().execute("delete from tblLog where 装备数量 = 1.5");
        CoreContext context;
        clsCurrentDb& current = context.openDatabase(db.path()); // the program's first open
        QVERIFY(current.isOpen());
        // Both connections must enforce the new rule, including the one that was open before the
        // program changed the table: 2.5 is refused and 2 is stored.
        for (Connection* c : {&db.conn(), &current.connection()}) {
            QVERIFY_THROWS_EXCEPTION(DbError,
                                     c->execute("insert into tblLog (装备ID, 装备数量) values ('3', 2.5)"));
            QCOMPARE(c->execute("insert into tblLog (装备ID, 装备数量) values ('3', 2)"), 1);
        }
        QCOMPARE(db.conn().integrityCheck(), QStringLiteral("ok"));
        QCOMPARE(schema::addWholeQuantities(db.conn()), QStringList());
    }

    void quantityIsAWholeNumberInRange_data()
    {
        // Value can serve as a column type because of the Q_DECLARE_METATYPE at the top.
        QTest::addColumn<Value>("quantity");
        QTest::addColumn<bool>("stored");
        QTest::newRow("zero") << Value(qint64(0)) << true;
        QTest::newRow("largest") << Value(schema::MaxCount) << true;
        // Text is judged after the column's conversion: "12" becomes an integer and passes, "1.5"
        // becomes a real and fails, "many" stays text and fails.
        QTest::newRow("digits as text") << Value(QString("12")) << true;
        QTest::newRow("null") << Value() << true;
        QTest::newRow("fraction") << Value(1.5) << false;
        QTest::newRow("fraction as text") << Value(QString("1.5")) << false;
        // 1e20 has no fraction but exceeds the 64-bit integer range, about 9.2e18, so it stays a
        // real and is refused.
        QTest::newRow("exponent") << Value(1e20) << false;
        QTest::newRow("exponent as text") << Value(QString("1e+20")) << false;
        QTest::newRow("past the largest") << Value(schema::MaxCount + 1) << false;
        // MinCount and MaxCount are themselves allowed; one step beyond either is refused.
        QTest::newRow("smallest") << Value(schema::MinCount) << true;
        QTest::newRow("below the smallest") << Value(schema::MinCount - 1) << false;
        QTest::newRow("text") << Value(QString("many")) << false;
    }
    void quantityIsAWholeNumberInRange()
    {
        QFETCH(Value, quantity);
        QFETCH(bool, stored);
        test::TestDb db;
        for (const char* table : {"tblEquip", "tblLog"}) {
            const QString sql =
                QStringLiteral("insert into %1 (装备ID, 装备数量) values ('1', ?)").arg(table);
            // Checks both directions: an insert that succeeds must be one expected to be stored,
            // and one that throws must be one expected to be refused. The error text has to name
            // the column, so that a refusal for another reason doesn't pass.
            try {
                db.conn().execute(sql, {quantity});
                QVERIFY2(stored, table);
            } catch (const DbError& e) {
                QVERIFY2(!stored, qPrintable(e.message()));
                QVERIFY2(e.message().contains("装备数量"), qPrintable(e.message()));
            }
        }
    }

    void createRefusesAFileWithTables()
    {
        test::TestDb db;
        // With just this table gone, create can get past its first step before it meets a table
        // that exists.
        db.conn().execute(QStringLiteral("DROP TABLE tblEquip"));
        QVERIFY_THROWS_EXCEPTION(DbError, schema::create(db.conn()));
        QVERIFY(!db.conn().inTransaction());
        // The attempt made tblEquip before it failed on tblTureOver; that is undone as well.
        QCOMPARE(schema::check(db.conn()), QStringList{QStringLiteral("缺少表 tblEquip")});
    }
};

// Starts the tests without a GUI application, so they need no display. The moc file is included
// after the class because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestSchema)
#include "test_schema.moc"
