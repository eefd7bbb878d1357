// The change history: which columns count as changed, one row per write through a recordset (none for a
// write that changes nothing), the hash chain over many rows and from concurrent writers, and the check
// that names the first row an edit, a removal or a slipped-in row breaks.
#include "core/History.h"
#include "core/Recordset.h"
#include "core/Schema.h"
#include "support/EachBackend.h"

#include <QtTest>

#include <thread>

using namespace vx;

namespace {

// Gives the first column of the first row, so it serves for counts and equally for reading one
// stored number. When no row comes back the answer is -1, which no count(*) can give, so a missing
// row is not taken for zero.
qint64 countRows(Connection& c, const QString& sql, const Values& values = {})
{
    auto st = c.prepare(sql);
    st->bindAll(values);
    return st->step() ? st->intAt(0) : -1;
}

struct Row
{
    QString action, table, number, changes, user;
    qint64 recordId = 0;
};

// Sorted by ID, so tests can pick rows by position: index 0 is the earliest history row still in
// the table.
std::vector<Row> historyRows(Connection& c)
{
    std::vector<Row> r;
    auto st = c.prepare(QStringLiteral(
        "SELECT Action, TableName, RecordNumber, Changes, UserName, RecordID FROM tblHistory ORDER BY ID"));
    // The braces fill Row by position, so the SELECT list and the fields of Row must keep the same
    // order. Swapping two text columns would still compile and only mix up the values.
    while (st->step())
        r.push_back({st->valueAt(0).toText(), st->valueAt(1).toText(), st->valueAt(2).toText(),
                     st->valueAt(3).toText(), st->valueAt(4).toText(), st->valueAt(5).toInt()});
    return r;
}

// Builds a modification that carries one real change, because a modification without changes
// writes no row. The index shows up in every part: entry(3) is record 3, number E3, changed from 旧
// 3 to 新 3, so a test can tell later which call a row came from.
history::Entry entry(int i)
{
    return {history::Modified,
            schema::Equip,
            i,
            QStringLiteral("E%1").arg(i),
            {{QStringLiteral("备注"), Value(QStringLiteral("旧 %1").arg(i)),
              Value(QStringLiteral("新 %1").arg(i))}}};
}

} // namespace

// The tests share only the backend they run on. Each one that needs a database opens its own
// TestDb, so they can run in any order and row IDs start afresh.
class TestHistory : public QObject
{
    Q_OBJECT
public:
    explicit TestHistory(Backend backend) : m_backend(backend) {}

private slots:
    // Qt Test calls this before each test function and again before each data row, so the backend
    // check covers them one by one.
    void init() { VX_SKIP_UNAVAILABLE(m_backend); }

    // Each row holds the values before, the values after and the text expected of changesText. An
    // empty text means that nothing counted as a change, and an empty Values stands for a record
    // that does not exist on that side.
    void diffListsWhatPeopleSeeChange_data()
    {
        QTest::addColumn<Values>("before");
        QTest::addColumn<Values>("after");
        QTest::addColumn<QString>("expected");
        // Columns: ID, 名称, 数量, Password.
        QTest::newRow("same") << Values{1, "a", 5, "x"} << Values{1, "a", 5, "x"} << "";
        QTest::newRow("text") << Values{1, "a", 5, "x"} << Values{1, "b", 5, "x"} << "名称: a → b";
        QTest::newRow("number") << Values{1, "a", 5, "x"} << Values{1, "a", 6, "x"} << "数量: 5 → 6";
        // Null and empty text look the same on screen, so going from one to the other is no change
        // here, though the encoding itself keeps them apart.
        QTest::newRow("null and empty read alike")
            << Values{1, Value(), 5, "x"} << Values{1, "", 5, "x"} << "";
        // In binary floating point 0.1 + 0.2 is slightly more than 0.3, so comparing the raw
        // doubles would report a change that nobody made.
        QTest::newRow("fractions read by their text")
            << Values{1, "a", 0.1 + 0.2, "x"} << Values{1, "a", 0.3, "x"} << "";
        QTest::newRow("a number as text reads as the number")
            << Values{1, "a", 5, "x"} << Values{1, "a", "5", "x"} << "";
        const QDateTime day(QDate(2024, 3, 1), QTime(8, 0, 0), Qt::UTC);
        QTest::newRow("same date") << Values{1, "a", day, "x"} << Values{1, "a", day, "x"} << "";
        QTest::newRow("date a second later")
            << Values{1, "a", day, "x"} << Values{1, "a", day.addSecs(1), "x"}
            << "数量: 2024-03-01 08:00:00 → 2024-03-01 08:00:01";
        // 08:00 UTC shown at an offset of 3600 seconds is 09:00. QDateTime's own == would call the
        // two equal because they are the same moment, but the diff goes by the text, which
        // differs.
        QTest::newRow("same moment held elsewhere")
            << Values{1, "a", day, "x"} << Values{1, "a", day.toOffsetFromUtc(3600), "x"}
            << "数量: 2024-03-01 08:00:00 → 2024-03-01 09:00:00";
        QTest::newRow("emptied number")
            << Values{1, "a", 5, "x"} << Values{1, "a", Value(), "x"} << "数量: 5 → ";
        // The ID goes from nothing to 7 and is still not listed, and 数量 is left out because it is
        // null on both sides. Only the name and the masked password remain.
        QTest::newRow("new row") << Values{} << Values{7, "a", Value(), "x"}
                                 << "名称:  → a\nPassword:  → (已更改)";
        // A deleted record lists what it held, but the hidden column shows blanks on both sides:
        // its line says that the column had a value without saying which.
        QTest::newRow("deleted row") << Values{7, "a", 3, "x"} << Values{}
                                     << "名称: a → \n数量: 3 → \nPassword:  → ";
        QTest::newRow("hidden changed")
            << Values{1, "a", 5, "x"} << Values{1, "a", 5, "y"} << "Password:  → (已更改)";
    }
    void diffListsWhatPeopleSeeChange()
    {
        QFETCH(Values, before);
        QFETCH(Values, after);
        QFETCH(QString, expected);
        const QStringList columns{"ID", "名称", "数量", "Password"};
        // The hidden column is given in lower case while the column list says Password, so this
        // also requires the match to ignore case.
        const auto changes = history::diff(columns, before, after, {QStringLiteral("password")});
        // The changes go through the encoding before they become text, so each data row also
        // checks that the stored form reads back properly.
        QCOMPARE(history::changesText(history::encodeChanges(changes)), expected);
        for (const history::Change& ch : changes) {
            // Looks at the change itself and not just its text: the old password must be gone and
            // the new side may hold only the mask, or null after a deletion. Otherwise the real
            // value would reach the stored history.
            if (ch.column == QLatin1String("Password")) {
                QVERIFY(ch.before.isNull());
                QVERIFY(ch.after.isNull() || ch.after.toText() == history::HiddenValue);
            }
        }
    }

    // Chains written earlier must still verify: a row's hash is plain SHA-256 over its length-prefixed
    // fields. The expected value was computed apart from the program (Python's hashlib), for the first
    // row a new file gets.
    void aRowHashIsSha256OverTheFields()
    {
        // The raw strings need the x delimiter because the text contains a closing bracket
        // followed by a quote, which would end a plain raw string early. The two pieces join
        // without a line break, and a single differing byte would give another hash.
        const QString changes = QString::fromUtf8(
            R"x([["UserName",null,"admin"],["Password",null,"(已更改)"],["UserID",null,"1"],)x"
            R"x(["UserLevel",null,"1"]])x");
        // The last argument is the previous row's hash, empty here because the first row has none
        // before it.
        QCOMPARE(history::rowHash(1, QStringLiteral("2027-01-04 11:09:31"),
                                  QStringLiteral("vexholm-admin (root)"), history::Added,
                                  QStringLiteral("tblUser"), 1, QStringLiteral("admin"), changes, QString()),
                 QStringLiteral("4f536146be42cac0cd0cd30600eefa7538350bff49966a10fe51b076f1185cfc"));
    }

    void encodingKeepsNullApartFromEmptyText()
    {
        // Value() is null while Value(QString()) is text of length zero. The second change puts a
        // quote, an arrow and a line break through the encoding, characters that could upset its
        // own punctuation.
        const history::Changes in{{"a", Value(), Value(QString())}, {"b\"→", Value("x\ny"), Value(5)}};
        const history::Changes out = history::decodeChanges(history::encodeChanges(in));
        QCOMPARE(out.size(), size_t(2));
        QVERIFY(out[0].before.isNull());
        QVERIFY(!out[0].after.isNull());
        QCOMPARE(out[1].column, QStringLiteral("b\"→"));
        QCOMPARE(out[1].before.toText(), QStringLiteral("x\ny"));
        // Compared as text: the number 5 has to read the same afterwards, but the test does not
        // ask that it is still a number.
        QCOMPARE(out[1].after.toText(), QStringLiteral("5"));
    }

    void everyRecordsetWriteLeavesOneRow()
    {
        test::TestDb db(m_backend);
        auto rs = std::make_shared<Recordset>();
        rs->open(db.shared(), QStringLiteral("SELECT * FROM tblEquip"));
        // The hook holds this variable by reference and asks for the name at each write, so
        // changing it below must affect later rows and leave the first one alone.
        QString user = QStringLiteral("张三");
        rs->setWriteHook(
            history::recordsetHook(schema::Equip, QStringLiteral("装备ID"), [&user] { return user; }));
        rs->addNew();
        rs->setValue(QStringLiteral("装备ID"), Value("E1"));
        rs->setValue(QStringLiteral("装备名称"), Value("电台"));
        rs->setValue(QStringLiteral("装备数量"), Value(2));
        rs->update();
        // Read after update(), once the new record is stored and has its ID. The recordset still
        // stands on that record, which is why the following setValue calls modify it.
        const qint64 id = rs->value(QStringLiteral("ID")).toInt();
        user = QStringLiteral("李四");
        rs->setValue(QStringLiteral("装备数量"), Value(3));
        rs->setValue(QStringLiteral("装备名称"), Value("电台")); // as it was: not a change
        rs->update();
        rs->setValue(QStringLiteral("装备名称"), Value("电台"));
        rs->update(); // nothing changed: no row
        rs->deleteCurrent();

        const auto rows = historyRows(db.conn());
        // Four writes were made, an addition, two updates and a deletion, but the second update
        // changed nothing, so three rows remain.
        QCOMPARE(rows.size(), size_t(3));
        QCOMPARE(rows[0].action, history::Added);
        QCOMPARE(rows[0].user, QStringLiteral("张三"));
        QCOMPARE(history::changesText(rows[0].changes),
                 QStringLiteral("装备ID:  → E1\n装备名称:  → 电台\n装备数量:  → 2"));
        QCOMPARE(rows[1].action, history::Modified);
        QCOMPARE(rows[1].user, QStringLiteral("李四"));
        QCOMPARE(history::changesText(rows[1].changes), QStringLiteral("装备数量: 2 → 3"));
        QCOMPARE(rows[2].action, history::Deleted);
        // The deletion shows 3, the quantity after the first update, so the values before it are
        // the current ones and not those the record was added with.
        QCOMPARE(history::changesText(rows[2].changes),
                 QStringLiteral("装备ID: E1 → \n装备名称: 电台 → \n装备数量: 3 → "));
        for (const Row& r : rows) {
            QCOMPARE(r.table, schema::Equip);
            QCOMPARE(r.recordId, id);
            // Holds for the deletion too, where the record number can only come from the values
            // before the write.
            QCOMPARE(r.number, QStringLiteral("E1"));
        }
        QVERIFY(history::verify(db.conn()).ok());
    }

    void aFailedHistoryWriteUndoesTheChange()
    {
        test::TestDb db(m_backend);
        const qint64 id = db.addEquip("E1", "电台", 1);
        auto rs = std::make_shared<Recordset>();
        rs->open(db.shared(), QStringLiteral("SELECT * FROM tblEquip"));
        // Stands in for a history write that fails, for instance on a full disk. The error has to
        // reach the caller of update() and the record's change must not stay behind.
        rs->setWriteHook([](Connection&, const Recordset&, const Values&, const Values&) {
            throw DbError(QStringLiteral("磁盘已满"));
        });
        rs->setValue(QStringLiteral("装备数量"), Value(9));
        QVERIFY_THROWS_EXCEPTION(DbError, rs->update());
        // The 1 is the stored quantity, not a number of rows: it is still the value from addEquip
        // and not the 9 that was being saved.
        QCOMPARE(countRows(db.conn(), "SELECT 装备数量 FROM tblEquip WHERE ID = ?", {Value(id)}), 1);
    }

    void olderFilesGainTheTableAndNothingElseChanges()
    {
        test::TestDb db(m_backend);
        db.addEquip("E1", "电台", 1);
        db.conn().execute(QStringLiteral("DROP TABLE tblHistory"));
        QVERIFY(!schema::hasHistory(db.conn()));
        QCOMPARE(schema::check(db.conn()), QStringList());  // a file from before is still a good file
        QVERIFY(!history::write(db.conn(), "u", entry(1))); // and saves go on without a history
        QVERIFY(history::verify(db.conn()).ok());
        // addHistory answers true when it made the table and false when the table was there
        // already, so a second call is harmless.
        QVERIFY(schema::addHistory(db.conn()));
        QVERIFY(!schema::addHistory(db.conn()));
        QCOMPARE(countRows(db.conn(), "SELECT count(*) FROM tblEquip"), 1);
        QVERIFY(history::write(db.conn(), "u", entry(1)));
        QCOMPARE(countRows(db.conn(), "SELECT count(*) FROM tblHistory"), 1);
    }

    // Each connection keeps the history's statements: they see a rolled-back row gone, another desktop's
    // rows, and the table dropped and made again by this connection or another, beside a second database.
    void theConnectionsStatementsOutliveTransactions()
    {
        test::TestDb db(m_backend);
        test::TestDb otherDb(m_backend);
        Connection& c = db.conn();
        const std::unique_ptr<Connection> desktop = db.second();
        const auto rows = [](Connection& on) { return countRows(on, "SELECT count(*) FROM tblHistory"); };
        // Checks the number of rows as well, because ok() also holds for a database that has no
        // history table at all.
        const auto intact = [](Connection& on, qint64 count) {
            const history::ChainCheck chain = history::verify(on);
            return chain.ok() && chain.rows == count;
        };
        QVERIFY(history::write(c, "u", entry(1)));
        QVERIFY(history::write(otherDb.conn(), "u", entry(1)));
        {
            // Leaving the block without commit() rolls the row back. The next write must link to
            // entry 1 again, not to a hash remembered from the undone row.
            Transaction tx(c);
            QVERIFY(history::write(c, "u", entry(2))); // undone with its transaction
        }
        {
            Transaction tx(c);
            QVERIFY(history::write(c, "u", entry(3)));
            tx.commit();
        }
        QVERIFY(history::write(*desktop, "v", entry(4)));
        QVERIFY(history::write(c, "u", entry(5)));
        // Entries 1, 3, 4 and 5 are left. Entry 2 went with its transaction, and entry 4 came from
        // the other connection.
        QCOMPARE(rows(c), 4);
        QVERIFY(intact(c, 4));

        // The table vanishes by another connection's hand while c still keeps statements for it.
        desktop->execute(QStringLiteral("DROP TABLE tblHistory"));
        QVERIFY(!history::write(c, "u", entry(6))); // gone: the save goes on without it
        QVERIFY(schema::addHistory(*desktop));
        QVERIFY(history::write(c, "u", entry(7)));
        QVERIFY(history::write(*desktop, "v", entry(8)));
        // The new table starts a new chain, so only entries 7 and 8 count.
        QVERIFY(intact(c, 2));

        // The same again with the roles swapped: c drops and remakes the table, and the other
        // connection has to notice.
        c.execute(QStringLiteral("DROP TABLE tblHistory"));
        QVERIFY(!history::write(*desktop, "v", entry(9)));
        QVERIFY(schema::addHistory(c));
        QVERIFY(history::write(*desktop, "v", entry(10)));
        QVERIFY(history::write(c, "u", entry(11)));
        // The second database never lost its table, so this becomes its second row whatever
        // happened to the first database.
        QVERIFY(history::write(otherDb.conn(), "u", entry(2)));
        QCOMPARE(rows(c), 2);
        QVERIFY(intact(*desktop, 2));
        QVERIFY(intact(otherDb.conn(), 2));
        const auto numbers = historyRows(c);
        QCOMPARE(numbers[0].number, QStringLiteral("E10"));
        QCOMPARE(numbers[1].number, QStringLiteral("E11"));
    }

    void aModificationWithoutChangesWritesNothing()
    {
        test::TestDb db(m_backend);
        history::Entry e = entry(1);
        e.changes.clear();
        QVERIFY(!history::write(db.conn(), "u", e));
        e.action = history::Deleted; // an added or deleted record is worth a row whatever it held
        QVERIFY(history::write(db.conn(), "u", e));
        QCOMPARE(countRows(db.conn(), "SELECT count(*) FROM tblHistory"), 1);
    }

    // The tamper column is SQL to run as it stands, except for the word INSERTED, which sends the
    // test down its own branch. The why column is a piece of the message: 改动 for a row whose
    // content no longer fits its hash, 接不上 for a row that does not join the one before.
    void theCheckNamesTheFirstBrokenRow_data()
    {
        QTest::addColumn<QString>("tamper");
        QTest::addColumn<qint64>("brokenAt");
        QTest::addColumn<QString>("why");
        QTest::newRow("edited content")
            << "UPDATE tblHistory SET Changes = '[]' WHERE ID = 5" << qint64(5) << "改动";
        QTest::newRow("edited user") << "UPDATE tblHistory SET UserName = 'x' WHERE ID = 3" << qint64(3)
                                     << "改动";
        // Row 8 no longer joins row 7 either, but the check has to stop at the first row in
        // trouble, which is 7.
        QTest::newRow("edited hash") << "UPDATE tblHistory SET Hash = 'ab' WHERE ID = 7" << qint64(7)
                                     << "改动";
        // A removed row cannot be named, so the next one is: row 5 still carries the hash of row 4
        // but now follows row 3.
        QTest::newRow("deleted") << "DELETE FROM tblHistory WHERE ID = 4" << qint64(5) << "接不上";
        // Row 2 is now the first row, yet it still refers to a row before it, so cutting off the
        // start of the chain shows as well.
        QTest::newRow("deleted first") << "DELETE FROM tblHistory WHERE ID = 1" << qint64(2) << "接不上";
        QTest::newRow("inserted") << "INSERTED" << qint64(6) << "接不上";
    }
    void theCheckNamesTheFirstBrokenRow()
    {
        QFETCH(QString, tamper);
        QFETCH(qint64, brokenAt);
        QFETCH(QString, why);
        test::TestDb db(m_backend);
        for (int i = 1; i <= 10; ++i)
            history::write(db.conn(), "u", entry(i));
        const history::ChainCheck intact = history::verify(db.conn());
        QVERIFY2(intact.ok(), qPrintable(intact.problem));
        QCOMPARE(intact.rows, 10);
        // A SHA-256 hash written in hex digits is 64 characters long.
        QCOMPARE(intact.head.size(), 64);
        if (tamper == QLatin1String("INSERTED")) {
            // A row slipped in after row 5, hashed by the chain's own rule: the row after it breaks.
            db.conn().execute(QStringLiteral("UPDATE tblHistory SET ID = ID + 100 WHERE ID > 5"));
            // Makes room for ID 6 in two steps: rows 6 to 10 go up to 106 to 110, then down to 7
            // to 11. Adding 1 directly could run into the next row's ID while that row still holds
            // it.
            db.conn().execute(QStringLiteral("UPDATE tblHistory SET ID = ID - 99 WHERE ID > 100"));
            auto prev = db.conn().prepare(QStringLiteral("SELECT Hash FROM tblHistory WHERE ID = 5"));
            QVERIFY(prev->step());
            const QString prevHash = prev->valueAt(0).toText();
            // The hash has been copied out, so the statement is let go before the connection
            // writes.
            prev.reset();
            const QString hash = history::rowHash(6, "2020-01-01 00:00:00", "x", history::Deleted,
                                                  schema::Equip, 1, "E1", "[]", prevHash);
            // Time, user, record and changes must match the arguments of rowHash above exactly. If
            // one differed, row 6 would fail by its own hash and the test would no longer show
            // that the row after it gives the insertion away.
            db.conn().execute(
                QStringLiteral("INSERT INTO tblHistory (ID, ChangeTime, UserName, Action, "
                               "TableName, RecordID, RecordNumber, Changes, PrevHash, Hash) "
                               "VALUES (6, '2020-01-01 00:00:00', 'x', ?, ?, 1, 'E1', '[]', ?, ?)"),
                {history::Deleted, schema::Equip, prevHash, hash});
            // The old row 6 now has ID 7 and still carries the hash of row 5, while the row before
            // it is the new one.
            brokenAt = 7;
        } else {
            db.conn().execute(tamper);
        }
        const history::ChainCheck broken = history::verify(db.conn());
        QVERIFY(!broken.ok());
        QCOMPARE(broken.brokenAt, brokenAt);
        QVERIFY2(broken.problem.contains(why), qPrintable(broken.problem));
        QVERIFY(broken.problem.contains(QString::number(brokenAt)));
    }

    void concurrentWritersFormOneChain()
    {
        test::TestDb db(m_backend);
        constexpr int PerWriter = 40;
        std::vector<std::unique_ptr<Connection>> conns;
        // Each thread gets its own connection, like two desktops on the same database.
        conns.push_back(db.second());
        conns.push_back(db.second());
        std::vector<std::thread> writers;
        // Failures are counted here and compared after the threads end, because a QCOMPARE inside
        // a worker would only return from the lambda and not from the test.
        std::atomic<int> failures{0};
        for (size_t w = 0; w < conns.size(); ++w) {
            // w is captured by value because the loop changes it while the threads run. The rest
            // is captured by reference and outlives the threads, which are joined below.
            writers.emplace_back([&, w] {
                for (int i = 0; i < PerWriter; ++i) {
                    try {
                        // Both writers add to the end of the same chain. If two rows took the same
                        // row as their predecessor, the chain would fork and verify would report
                        // it.
                        Transaction tx(*conns[w]);
                        history::write(*conns[w], QStringLiteral("w%1").arg(w), entry(i));
                        tx.commit();
                    } catch (const DbError&) {
                        // The exception must be caught inside the thread, since one that leaves a
                        // thread's function ends the whole program.
                        ++failures;
                    }
                }
            });
        }
        // Joined before any check, because a failing check returns from the test, and destroying a
        // thread that is still joinable ends the program.
        for (auto& t : writers)
            t.join();
        QCOMPARE(failures.load(), 0);
        const history::ChainCheck chain = history::verify(db.conn());
        QVERIFY2(chain.ok(), qPrintable(chain.problem));
        // An unbroken chain could still lack rows, so the count matters too: two writers with 40
        // rows each make 80.
        QCOMPARE(chain.rows, qint64(2 * PerWriter));
    }

private:
    const Backend m_backend;
};

VX_TEST_EACH_BACKEND(TestHistory)
#include "test_history.moc"
