// The storage engines: opening, typed binding and reading, refusal of values that do not fit, errors,
// nested transactions, waiting for another writer, and backups.
#include "core/Engine.h"
#include "core/SqliteEngine_p.h"
#include "support/EachBackend.h"
#include "support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <future>
#include <thread>

using namespace vx;

namespace {

// Runs the query for a single value: one step, then the first column of that row. Further rows are
// ignored, and a query without a row gives a default Value, so a caller that tests isNull() cannot
// tell "no row" from a stored NULL.
Value scalar(Connection& c, const QString& sql, const Values& values = {})
{
    auto st = c.prepare(sql);
    st->bindAll(values);
    return st->step() ? st->valueAt(0) : Value();
}

// The table name is pasted into the text because a bound parameter can stand for a value but not
// for an identifier. Callers pass fixed table names.
qint64 count(Connection& c, const QString& table)
{
    return scalar(c, QStringLiteral("select count(1) from %1").arg(table)).toInt();
}

// QVERIFY returns from this helper and not from the test that called it, so after a failed open
// the test is marked as failed but runs on. The bytes are flushed when f is destroyed at the end
// of the scope, before the caller opens the path.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Enough rows that a backup needs several steps.
void fill(Connection& c, int rows)
{
    // One transaction around the loop saves a commit per row. If a step throws, t is destroyed
    // without commit and the rows are rolled back, as nestedTransactions checks.
    Transaction t(c);
    auto st = c.prepare(QStringLiteral("insert into tblEquip (装备ID, 装备名称, 备注) values (?, ?, ?)"));
    // 1000 characters at 3 bytes each in UTF-8 make about 3 kB a row, so 3000 rows carry roughly 9
    // MB of text. A shorter remark could let a backup finish in too few steps for the tests that
    // count its progress calls.
    const QString remark(1000, u'备');
    for (int i = 0; i < rows; ++i) {
        // The same prepared statement is bound anew for each row without a reset in between, so
        // bindAll has to leave a finished statement ready to run again. 装备ID gets "0", "1", "2"
        // and so on in insertion order, which changeCountLeavesReadsAndLoadsAlone relies on when
        // it compares row n with the text of n.
        st->bindAll({QString::number(i), QStringLiteral("装备%1").arg(i), remark});
        st->step();
    }
    t.commit();
}

} // namespace

// Runs the same checks of the storage engine against one backend, chosen when the object is made.
// QtTest calls the private slots, and a slot whose name ends in _data supplies the rows for the
// slot it is named after. The backend is the one thing the tests share: whatever database or
// folder a test needs is a local object in it, so the order of the tests does not matter. Where
// the backends differ, a test either branches on m_backend or is limited to SQLite by a macro at
// its start.
class TestEngine : public QObject
{
    Q_OBJECT

public:
    explicit TestEngine(Backend backend) : m_backend(backend) {}

private:
    const Backend m_backend;
    // The files a test database leaves in its folder: the database file itself, or nothing on a server.
    int filesBeside() const { return m_backend == Backend::Sqlite ? 1 : 0; }

private slots:
    // QtTest runs init before each data row as well as before each plain test, so the check for
    // the backend stands here once and the tests need not repeat it.
    void init() { VX_SKIP_UNAVAILABLE(m_backend); }

    // A row describes what lies at the path before the open, whether creation is asked for, and
    // the expected code. The reason is a fragment that the message must contain, not the whole
    // message.
    void openRefusesWhatIsNoDatabase_data()
    {
        QTest::addColumn<QByteArray>("content"); // "-" : no file, "/" : a folder
        QTest::addColumn<bool>("create");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray("-") << false << int(DbError::Code::NotOpen)
                                 << "找不到数据库文件";
        // The text is 32 bytes long and repeated 200 times, 6400 bytes in all. That is well beyond
        // the 100 bytes of an SQLite header, so the refusal must come from the content and not
        // from a file that is too short.
        QTest::newRow("text file") << QByteArray("Standard Jet DB, but not really\n").repeated(200) << false
                                   << int(DbError::Code::Corrupt) << "不是可用的数据库文件";
        // SQLite by itself takes a file of zero length for a new, empty database. The refusal
        // therefore has to come from a check of the engine's own.
        QTest::newRow("empty file") << QByteArray() << false << int(DbError::Code::Corrupt) << "空文件";
        QTest::newRow("folder") << QByteArray("/") << false << int(DbError::Code::NotOpen) << "不是文件";
        // Creating must not replace a file that is already there: the single byte "x" has to
        // survive, which the size check at the end of the test confirms.
        QTest::newRow("create over existing")
            << QByteArray("x") << true << int(DbError::Code::NotOpen) << "已存在";
    }
    void openRefusesWhatIsNoDatabase()
    {
        VX_SQLITE_ONLY(m_backend);
        QFETCH(QByteArray, content);
        QFETCH(bool, create);
        QFETCH(int, code);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // The space and the Chinese characters test that the path reaches the file system unharmed
        // and comes back whole in the message.
        const QString path = dir.filePath(QStringLiteral("数据 库.mdb"));
        // Empty content is neither "-" nor "/", so it falls through to writeFile and gives a file
        // of zero length, which is a different case from a missing file.
        if (content == "/")
            QVERIFY(QDir().mkdir(path));
        else if (content != "-")
            writeFile(path, content);
        OpenOptions o;
        o.create = create;
        try {
            openSqliteDatabase(path, o);
            // QFAIL leaves the test by a plain return, not by an exception, so the catch block
            // below cannot swallow it. The other tests of this shape rely on the same.
            QFAIL("opened");
        } catch (const DbError& e) {
            QCOMPARE(int(e.code()), code);
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QDir::toNativeSeparators(path)), qPrintable(e.message()));
        }
        // The missing file and the folder have no content to compare. For the others a changed
        // size would mean that the refused open had written to the file.
        if (content != "-" && content != "/")
            QCOMPARE(QFileInfo(path).size(), qint64(content.size())); // left as it was
    }

    void createMakesAFileInRollbackMode()
    {
        VX_SQLITE_ONLY(m_backend);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("new.db"));
        OpenOptions o;
        o.create = true;
        // The returned connection is dropped at once, which closes it. What is opened again below
        // is therefore what creation itself left on disk.
        openSqliteDatabase(path, o);
        // SQLite writes nothing to a new file until the first change, so creation must write
        // something itself. A file left at zero bytes would be refused by the next open, as the
        // "empty file" row above shows.
        QVERIFY(QFileInfo(path).size() > 0);
        auto c = openSqliteDatabase(path);
        // Write-ahead logging is recorded in the file and would show up after reopening. "delete"
        // is the rollback journal that SQLite removes at the end of a transaction.
        QCOMPARE(scalar(*c, QStringLiteral("PRAGMA journal_mode")), Value("delete"));
        QCOMPARE(c->integrityCheck(), QStringLiteral("ok"));
    }

    // A changed password or a deleted row leaves no trace of the old text in the file, whatever default
    // the SQLite library was built with.
    void overwrittenTextLeavesTheFile_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("read-write") << false;
        QTest::newRow("read-only") << true;
    }
    void overwrittenTextLeavesTheFile()
    {
        QFETCH(bool, readOnly);
        test::TestDb db;
        // secure_delete is a setting of the connection and not of the file, so it is checked for
        // both ways of opening.
        auto c = openSqliteDatabase(db.path(), {.readOnly = readOnly});
        auto st = c->prepare(QStringLiteral("PRAGMA secure_delete"));
        QVERIFY(st->step());
        QCOMPARE(st->intAt(0), 1);
        // The remaining steps write, which this connection refuses.
        if (readOnly)
            return;
        const QByteArray secret = "plain-text-password-4711";
        c->execute(QStringLiteral("insert into tblUser (UserName, Password) values ('a', ?)"),
                   {QString::fromLatin1(secret)});
        // The person's text begins with the same secret, so the one search at the end covers both
        // ways of losing a text: the password that is overwritten and the row that is deleted.
        c->execute(QStringLiteral("insert into tblTureOver (人员编号, 人员名称) values ('1', ?)"),
                   {QString::fromLatin1(secret + "-person")});
        c->execute(QStringLiteral("update tblUser set Password = 'argon2-hash-in-its-place'"));
        c->execute(QStringLiteral("delete from tblTureOver"));
        // The connection is closed before the raw bytes are read, so that the search sees the file
        // as the connection leaves it. The secret is plain ASCII, so its bytes are the same in
        // UTF-8 and a byte search finds it.
        c.reset();
        QFile f(db.path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains(secret));
    }

    void readOnlyRefusesWrites()
    {
        VX_SQLITE_ONLY(m_backend);
        test::TestDb db(m_backend);
        db.addEquip("1", "a", 1);
        OpenOptions o;
        o.readOnly = true;
        auto ro = openSqliteDatabase(db.path(), o);
        // Reading has to work first. Otherwise the refusal below could come from a connection that
        // can do nothing at all.
        QCOMPARE(count(*ro, QStringLiteral("tblEquip")), 1);
        try {
            ro->execute(QStringLiteral("delete from tblEquip"));
            QFAIL("deleted");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("只读")), qPrintable(e.message()));
        }
        // Counted through the writable connection, so the result does not depend on what the
        // refused one believes.
        QCOMPARE(count(db.conn(), QStringLiteral("tblEquip")), 1);
    }

    void valuesAreStoredExactly_data()
    {
        QTest::addColumn<QString>("text");
        // The doubled apostrophe is part of the value. It must come back doubled, because a bound
        // text takes no SQL escaping.
        QTest::newRow("quotes") << "他说 \"好\" 和 'O''Brien'";
        // Pasted into the statement this would end it and start another. Bound as a parameter it
        // is plain text.
        QTest::newRow("semicolon") << "a; drop table tblEquip; --";
        QTest::newRow("percent") << "100% 合格_率";
        // Brackets quote identifiers in the statements below, so they test that only the statement
        // is searched for them and not the value.
        QTest::newRow("brackets") << "[名 称] ]]";
        // The mix of "\r\n" and "\n" has to survive as it is; messages of DbError have their line
        // ends unified, stored values do not.
        QTest::newRow("lines") << "第一行\r\n第二行\n";
        QTest::newRow("empty") << "";
    }
    void valuesAreStoredExactly()
    {
        QFETCH(QString, text);
        test::TestDb db(m_backend);
        // Bracketed and bare names stand side by side on purpose. PostgreSQL has no bracket
        // quoting of its own, so the engine has to turn [tblEquip] into something the server
        // understands.
        db.conn().execute(
            QStringLiteral("insert into [tblEquip] ([装备ID], [装备名称], 备注) values (?, ?, ?)"),
            {"7", text, text});
        db.conn().execute(QStringLiteral("insert into 装备类别 ([名 称]) values (?)"), {text});
        // The text serves as search value as well as stored value. If binding changed it in one of
        // the two places, the row would not be found and scalar would return a null Value.
        QCOMPARE(
            scalar(db.conn(), QStringLiteral("select [备注] from tblEquip where [装备名称] = ?"), {text}),
            Value(text));
        QCOMPARE(scalar(db.conn(), QStringLiteral("Select [名 称] from 装备类别")), Value(text));
        // The program's nine and the change history; a server database also keeps the attachments' files
        // (tblAttachmentFile).
        QCOMPARE(db.conn().tables().size(), m_backend == Backend::Postgres ? 11 : 10);
    }

    // A text with a NUL character is kept whole in a file; a server cannot hold it and refuses it, naming
    // the column, where a bound text would silently end at the NUL.
    void aNulCharacterIsKeptOrRefusedButNeverCut()
    {
        test::TestDb db(m_backend);
        const QString text = QStringLiteral("前") + QChar(u'\0') + QStringLiteral("后");
        // Both outcomes run through the same block, and each first checks that it belongs to the
        // backend at hand. A server that stored the text fails here, and so does a file that
        // refused it.
        try {
            db.conn().execute(QStringLiteral("insert into tblEquip (装备ID, 备注) values (?, ?)"),
                              {"1", text});
            QVERIFY2(m_backend == Backend::Sqlite, "the server took a text it cannot hold");
            // The comparison is with the whole text of three characters; a value cut at the NUL
            // would come back as the first one alone.
            QCOMPARE(scalar(db.conn(), QStringLiteral("select 备注 from tblEquip")), Value(text));
        } catch (const DbError& e) {
            QVERIFY2(m_backend == Backend::Postgres, qPrintable(e.message()));
            QCOMPARE(e.message(), QStringLiteral("列 备注 的文字含有 NUL 字符, 数据库服务器不能保存"));
            // The refusal must come before anything is stored, so the table is still empty.
            QCOMPARE(scalar(db.conn(), QStringLiteral("select count(*) from tblEquip")), Value(0));
        }
    }

    // Another desktop's connection, opened before a table was made, finds the table and its columns by
    // their bare names (which a server would otherwise fold to lower case).
    void aTableMadeMeanwhileIsFoundByItsBareName()
    {
        test::TestDb db(m_backend);
        std::unique_ptr<Connection> other = db.second();
        // Uses the second connection once before the new table exists. Whatever it has learnt of
        // the names by now cannot include tblLater.
        QCOMPARE(scalar(*other, QStringLiteral("select count(*) from tblEquip")), Value(0));
        // The quotes keep the capitals on the server, while a bare tblLater would be folded to
        // tbllater there and miss the table. The statements below use the bare name, so the engine
        // has to find the right spelling itself.
        db.conn().execute(QStringLiteral("CREATE TABLE \"tblLater\" (\"Wert\" text)"));
        QCOMPARE(other->execute(QStringLiteral("insert into tblLater (Wert) values (?)"), {"eins"}), 1);
        QCOMPARE(scalar(*other, QStringLiteral("select Wert from tblLater")), Value(QStringLiteral("eins")));
        // The same once more for a column: the second connection has already worked with tblLater,
        // so knowing the table is not enough and its columns must be looked up again.
        db.conn().execute(QStringLiteral("ALTER TABLE \"tblLater\" ADD COLUMN \"Zwei\" text"));
        QCOMPARE(other->execute(QStringLiteral("update tblLater set Zwei = ?"), {"zwei"}), 1);
        QCOMPARE(scalar(db.conn(), QStringLiteral("select Zwei from tblLater")),
                 Value(QStringLiteral("zwei")));
    }

    // storedType is the answer of SQLite's typeof, and readBack is what the engine returns. The
    // two differ for dates, which are kept as text but come back as date and time.
    void bindsEachValueWithItsType_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("storedType");
        QTest::addColumn<QVariant>("readBack");
        const QDateTime dt(QDate(2024, 2, 29), QTime(13, 5, 9));
        QTest::newRow("integer") << "装备数量" << QVariant(qint64(42)) << "integer" << QVariant(qint64(42));
        // The text "12" is turned into the number 12 by the column. Text that is not a number is
        // refused instead, see refusesValuesThatDoNotFit.
        QTest::newRow("digits text into a number")
            << "装备数量" << QVariant("12") << "integer" << QVariant(qint64(12));
        // 12.5 has an exact binary form, so comparing for equality is sound here. A value such as
        // 0.1 would not be.
        QTest::newRow("real") << "维修经费" << QVariant(12.5) << "real" << QVariant(12.5);
        QTest::newRow("date") << "报废日期" << QVariant(dt) << "text" << QVariant(dt);
        // A date without a time is stored as midnight and therefore reads back as a date with the
        // time 00:00.
        QTest::newRow("date only") << "借出日期" << QVariant(QDate(2024, 1, 31)) << "text"
                                   << QVariant(QDateTime(QDate(2024, 1, 31), QTime(0, 0)));
        // A text already in the stored form, "yyyy-MM-dd HH:mm:ss", is accepted for a date column
        // and comes back as a date, not as text.
        QTest::newRow("stored date text")
            << "维修日期" << QVariant("2024-02-29 13:05:09") << "text" << QVariant(dt);
        QTest::newRow("number into text") << "装备ID" << QVariant(qint64(1001)) << "text" << QVariant("1001");
        QTest::newRow("null date") << "报废日期" << QVariant() << "null" << QVariant();
        QTest::newRow("null number") << "装备数量" << QVariant() << "null" << QVariant();
    }
    void bindsEachValueWithItsType()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(QString, storedType);
        QFETCH(QVariant, readBack);
        test::TestDb db(m_backend);
        // The column name goes into the statement, the value is bound. fromVariant takes the kind
        // from the variant, so an invalid variant becomes a null. The table is new, so the queries
        // below need no where clause to find the one row.
        db.conn().execute(QStringLiteral("insert into tblEquip ([%1]) values (?)").arg(column),
                          {Value::fromVariant(value)});
        if (m_backend == Backend::Sqlite) // the server's columns are typed: nothing else can be stored
            QCOMPARE(scalar(db.conn(), QStringLiteral("select typeof([%1]) from tblEquip").arg(column)),
                     Value(storedType));
        QCOMPARE(scalar(db.conn(), QStringLiteral("select [%1] from tblEquip").arg(column)),
                 Value::fromVariant(readBack));
    }

    void refusesValuesThatDoNotFit_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("rule");
        QTest::newRow("letters as quantity") << "tblEquip"
                                             << "装备数量"
                                             << "十二"
                                             << "须为整数";
        // Begins with digits on purpose: a lenient conversion would store 12 and drop the rest
        // without a word.
        QTest::newRow("letters as cost") << "tblEquip"
                                         << "维修经费"
                                         << "12元"
                                         << "须为数字";
        QTest::newRow("unreadable date") << "tblEquip"
                                         << "报废日期"
                                         << "明年"
                                         << "须为日期";
        // The form is right but the day does not exist, as February 2024 ends on the 29th. A check
        // of the pattern alone would let it through.
        QTest::newRow("impossible date") << "tblEquip"
                                         << "借出日期"
                                         << "2024-02-30 00:00:00"
                                         << "须为日期";
        QTest::newRow("date in another form") << "tblEquip"
                                              << "维修日期"
                                              << "2024/3/1"
                                              << "须为日期";
        // Would pass as a number, so a date column must not fall back to numeric storage.
        QTest::newRow("digits as date") << "tblEquip"
                                        << "预还日期"
                                        << "20240301"
                                        << "须为日期";
        QTest::newRow("log quantity") << "tblLog"
                                      << "装备数量"
                                      << "x"
                                      << "须为整数";
        QTest::newRow("user level") << "tblUser"
                                    << "UserLevel"
                                    << "one"
                                    << "须为数字";
    }
    void refusesValuesThatDoNotFit()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, rule);
        test::TestDb db(m_backend);
        try {
            // The call of arg with two texts fills both places in one pass, so a name is not
            // searched again for place markers. The value itself is bound.
            db.conn().execute(QStringLiteral("insert into %1 ([%2]) values (?)").arg(table, column), {value});
            QFAIL("stored");
        } catch (const DbError& e) {
            QCOMPARE(e.code(), DbError::Code::TypeMismatch);
            // The whole message is compared, so both backends have to word the refusal alike and
            // name the column as it is written in the table.
            QCOMPARE(e.message(), QStringLiteral("列 %1 的值类型不符: %2").arg(column, rule));
        }
        QCOMPARE(count(db.conn(), table), 0);
        // An update is refused the same way and leaves the row as it was.
        db.conn().execute(QStringLiteral("insert into %1 ([%2]) values (NULL)").arg(table, column));
        QVERIFY_THROWS_EXCEPTION(
            DbError, db.conn().execute(QStringLiteral("update %1 set [%2] = ?").arg(table, column), {value}));
        // The row began with NULL, so a partly converted value, such as the 12 of "12元", would
        // show here.
        QVERIFY(scalar(db.conn(), QStringLiteral("select [%2] from %1").arg(table, column)).isNull());
    }

    // A list being read (on the server its rows stream in) leaves the connection usable for other
    // statements meanwhile, inside a transaction or not, and still gives every row once.
    void statementsInterleaveOnOneConnection_data()
    {
        QTest::addColumn<bool>("inTransaction");
        QTest::newRow("outside a transaction") << false;
        QTest::newRow("inside a transaction") << true;
    }
    // Reads one long list while other statements run on the same connection. The list is ordered
    // by ID, and the updates touch 备注 alone, so they cannot move a row within it.
    void statementsInterleaveOnOneConnection()
    {
        QFETCH(bool, inTransaction);
        test::TestDb db(m_backend);
        fill(db.conn(), 3000);
        if (inTransaction)
            db.conn().begin();
        auto list = db.conn().prepare(QStringLiteral("select ID from tblEquip order by ID"));
        auto other = db.conn().prepare(QStringLiteral("select count(*) from tblEquip"));
        qint64 last = 0;
        int rows = 0;
        while (list->step()) {
            // IDs that strictly rise rule out a row given twice. Together with the final count of
            // 3000 this shows that none was lost either.
            QVERIFY(list->intAt(0) > last);
            last = list->intAt(0);
            // True for rows 1, 701, 1401, 2101 and 2801, which makes the five marked rows counted
            // at the end of the test.
            if (++rows % 700 == 1) {
                db.conn().execute(QStringLiteral("update tblEquip set 备注 = ? where ID = ?"),
                                  {"marked", last});
                QVERIFY(other->step());
                QCOMPARE(other->intAt(0), 3000);
                // Puts the counting statement back to its start, so that the next round can step
                // it again and get a fresh result.
                other->reset();
            }
            // Goes out of scope after one of its 3000 rows. What is left of its result must not
            // get in the way of the list that is still being read.
            if (rows == 1500) { // a statement dropped half-way leaves the connection usable too
                auto dropped = db.conn().prepare(QStringLiteral("select * from tblEquip"));
                QVERIFY(dropped->step());
            }
        }
        QCOMPARE(rows, 3000);
        if (inTransaction)
            db.conn().commit();
        QCOMPARE(scalar(db.conn(), QStringLiteral("select count(*) from tblEquip where 备注 = 'marked'")),
                 Value(5));
    }

    // A refused row names what refused it the same way on every backend.
    void refusalsNameTheColumn_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        QTest::newRow("unique number") << "insert into tblEquip (装备ID) values ('A-1')"
                                       << "值已存在, 不能重复: tblEquip.装备ID";
        // Differs from the stored "A-1" only in case and is still a duplicate: the number is
        // compared without regard to case on both backends.
        QTest::newRow("unique number, other case") << "insert into tblEquip (装备ID) values ('a-1')"
                                                   << "值已存在, 不能重复: tblEquip.装备ID";
        QTest::newRow("missing value") << "insert into [tblNamed] ([ID], [名称], [数量]) values (1, NULL, 1)"
                                       << "值不能为空: tblNamed.名称";
        // The constraint has a name of its own, and that name is what the message carries in place
        // of a column.
        QTest::newRow("rule of its own")
            << "insert into [tblNamed] ([ID], [名称], [数量]) values (1, 'x', -1)"
            << "值不符合约束 positive";
        // Beyond the 32-bit limit of 2147483647. SQLite could hold the number in its 64-bit
        // integers, so the file must refuse it by a rule and not for lack of room. This is an
        // update, so it needs the row added by the test to act on.
        QTest::newRow("quantity out of range") << "update tblEquip set 装备数量 = 99999999999"
                                               << "列 装备数量 的值类型不符: 须为整数";
    }
    void refusalsNameTheColumn()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        test::TestDb db(m_backend);
        // The row that the two duplicate numbers collide with and that the update acts on.
        db.addEquip("A-1", "first", 1);
        // The same bracketed statement creates the table on both backends. NOT NULL and the named
        // check give the rows above something to violate.
        db.conn().execute(QStringLiteral("create table [tblNamed] ([ID] integer primary key, [名称] text not "
                                         "null, [数量] integer constraint positive check ([数量] > 0))"));
        try {
            db.conn().execute(sql);
            QFAIL("stored");
        } catch (const DbError& e) {
            QCOMPARE(e.message(), message);
        }
        // Neither a refused insert nor the refused update may change the number of rows.
        QCOMPARE(count(db.conn(), QStringLiteral("tblEquip")), 1);
    }

    void datesComeBackAsDatesAndSort()
    {
        test::TestDb db(m_backend);
        // Inserted out of order, with a change of year and the step from September to October.
        // Stored as text they sort properly only because month, day and hour are padded with
        // zeros: "2024-10-01" comes after "2024-09-30".
        const QList<QDateTime> dates{
            QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59)), QDateTime(QDate(2024, 1, 2), QTime(8, 0)),
            QDateTime(QDate(2024, 10, 1), QTime(0, 0)), QDateTime(QDate(2024, 9, 30), QTime(9, 30))};
        for (int i = 0; i < dates.size(); ++i)
            db.addEquip(QString::number(i), QStringLiteral("x"), 1, dates[i]);
        // The inner query is wrapped as a derived table, and the column must keep its declared
        // type through it.
        auto st = db.conn().prepare(
            QStringLiteral("Select * From (select * from tblEquip) as QryTemp1 order by [报废日期] desc"));
        QList<QDateTime> seen;
        // The position of 报废日期 in "select *". The name check on the next line fails first if a
        // column is ever added before it.
        const int col = 16;
        QCOMPARE(st->columnInfo(col).name, QStringLiteral("报废日期"));
        QCOMPARE(st->columnInfo(col).declared, ValueKind::DateTime);
        while (st->step()) {
            // The value lies in the database as text, and valueAt turns it into a date because the
            // column is declared as one. Code that goes by storedKind alone would treat it as
            // text.
            QCOMPARE(st->storedKind(col), ValueKind::Text);
            const Value v = st->valueAt(col);
            QCOMPARE(v.kind(), ValueKind::DateTime);
            seen << v.toDateTime();
        }
        // Sorted in C++ as the standard to compare with. For these dates that is the third,
        // fourth, second and first of the list.
        QList<QDateTime> expected = dates;
        std::sort(expected.begin(), expected.end(), std::greater<>());
        QCOMPARE(seen, expected);
        // A date bound as a parameter compares with stored dates.
        QCOMPARE(
            scalar(db.conn(), QStringLiteral("select count(1) from tblEquip where 报废日期 = ?"), {dates[1]}),
            Value(1));
        // A bare date compares as midnight. The row of 2024-09-30 09:30 is therefore not smaller,
        // and the two rows from 2023-12-31 and 2024-01-02 remain.
        QCOMPARE(scalar(db.conn(), QStringLiteral("select count(1) from tblEquip where 报废日期 < ?"),
                        {QDate(2024, 9, 30)}),
                 Value(2));
    }

    void columnInfoNamesOriginAndKind_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("declared");
        QTest::addColumn<QString>("originTable");
        QTest::addColumn<QString>("originColumn");
        // A query inside a query: the origin must name tblEquip, where the column is stored, and
        // not the alias QryTemp2024 that the outer query reads from.
        const QString wrapped =
            QStringLiteral("Select * From (Select * from tblEquip ) as QryTemp2024 Where [装备数量] = 1");
        QTest::newRow("key") << wrapped << "ID" << int(ValueKind::Integer) << "tblEquip"
                             << "ID";
        QTest::newRow("text") << wrapped << "装备名称" << int(ValueKind::Text) << "tblEquip"
                              << "装备名称";
        QTest::newRow("integer") << wrapped << "装备数量" << int(ValueKind::Integer) << "tblEquip"
                                 << "装备数量";
        QTest::newRow("real") << wrapped << "维修经费" << int(ValueKind::Real) << "tblEquip"
                              << "维修经费";
        QTest::newRow("date") << wrapped << "维修日期" << int(ValueKind::DateTime) << "tblEquip"
                              << "维修日期";
        QTest::newRow("spaced name") << "select ID,[名 称] from 装备状态"
                                     << "名 称" << int(ValueKind::Text) << "装备状态"
                                     << "名 称";
        // An expression has no column behind it, so the kind is Null and both origins are empty.
        // The capital in neVal matters too, as PostgreSQL folds an unquoted alias to lower case.
        QTest::newRow("alias of an expression") << "SELECT Max(tblEquip.装备ID) as neVal FROM tblEquip"
                                                << "neVal" << int(ValueKind::Null) << ""
                                                << "";
        QTest::newRow("count") << "Select count(1) from tblEquip"
                               << "count(1)" << int(ValueKind::Null) << ""
                               << "";
    }
    void columnInfoNamesOriginAndKind()
    {
        QFETCH(QString, sql);
        QFETCH(QString, name);
        QFETCH(int, declared);
        QFETCH(QString, originTable);
        QFETCH(QString, originColumn);
        if (m_backend == Backend::Postgres && name == u"count(1)")
            QSKIP("the server names an expression's column by its function");
        test::TestDb db(m_backend);
        auto st = db.conn().prepare(sql);
        // The position differs from query to query, so the column is searched by name. The first
        // match is checked and ends the test; running off the end means that the name was not
        // reported as expected.
        for (int i = 0; i < st->columnCount(); ++i) {
            const ColumnInfo c = st->columnInfo(i);
            if (c.name != name)
                continue;
            QCOMPARE(int(c.declared), declared);
            QCOMPARE(c.originTable, originTable);
            QCOMPARE(c.originColumn, originColumn);
            return;
        }
        QFAIL("column not found");
    }

    void tableColumnsAndLastInsertId()
    {
        test::TestDb db(m_backend);
        const auto cols = db.conn().tableColumns(QStringLiteral("tblUser"));
        QStringList names;
        for (const auto& c : cols)
            names << c.name;
        // The order counts as well as the names, because the checks below index into the list. A
        // mismatch ends the test here, before cols[4] is reached.
        QCOMPARE(names, (QStringList{"ID", "UserName", "Password", "UserID", "UserLevel"}));
        QCOMPARE(cols[4].declared, ValueKind::Integer);
        QCOMPARE(cols[1].originTable, QStringLiteral("tblUser"));
        const qint64 first = db.addEquip("1", "a", 1);
        const qint64 second = db.addEquip("2", "b", 1);
        // In a new table without deletions the IDs follow one another, so the second insert must
        // report its own ID and not repeat the first.
        QCOMPARE(second, first + 1);
        // The ID is passed as text, and the integer column must still find it.
        QCOMPARE(scalar(db.conn(), QStringLiteral("select 装备名称 from tblEquip where ID = ?"),
                        {QString::number(second)}),
                 Value("b"));
        // The order of these calls matters. SQLite's own change counter keeps its last value
        // through statements that change no rows, so after this update of 2 rows the select and
        // the create table below must report 0 and not 2 again.
        QCOMPARE(db.conn().execute(QStringLiteral("update tblEquip set 装备数量 = 5")), 2);
        QCOMPARE(db.conn().execute(QStringLiteral("select * from tblEquip")), 0);
        QCOMPARE(db.conn().execute(QStringLiteral("create table t (x integer)")), 0);
        QCOMPARE(db.conn().execute(QStringLiteral("delete from tblEquip where ID = ?"), {first}), 1);
    }

    void statementErrorsAreClear_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing table") << "select * from tblCity"
                                       << "找不到表 tblCity";
        QTest::newRow("missing column") << "select 颜色 from tblEquip"
                                        << "找不到列 颜色";
        QTest::newRow("syntax") << "select * form tblEquip"
                                << "语法错误";
        // The first statement is harmless and the second would empty the table. The row count at
        // the end shows that the delete did not run.
        QTest::newRow("two statements") << "select 1; delete from tblEquip"
                                        << "一次只能执行一条语句";
        // Holds no statement at all, so there is nothing to prepare. SQLite reports no error for
        // such text, so the engine has to notice it itself.
        QTest::newRow("empty") << "  ;  "
                               << "语句为空";
    }
    void statementErrorsAreClear()
    {
        QFETCH(QString, sql);
        QFETCH(QString, reason);
        test::TestDb db(m_backend);
        db.addEquip("1", "a", 1);
        try {
            db.conn().execute(sql);
            QFAIL("ran");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
            // The statement is technical detail for the log, never part of what a window shows.
            QVERIFY2(!e.message().contains(sql.simplified()), qPrintable(e.message()));
            // Leaves out just the row for the empty statement, whose simplified text is a lone
            // ";". The others name a table, and their text must be in the detail so that a log
            // entry can be traced to its query.
            if (sql.contains(QLatin1String("tbl")))
                QVERIFY2(e.detail().contains(sql.simplified()), qPrintable(e.detail()));
        }
        QCOMPARE(count(db.conn(), QStringLiteral("tblEquip")), 1);
        QCOMPARE(db.conn().execute(QStringLiteral("select 1 ;  ")), 0); // a closing ";" is harmless
    }

    void wrongParameterCount()
    {
        test::TestDb db(m_backend);
        auto st = db.conn().prepare(QStringLiteral("select * from tblEquip where ID = ?"));
        QCOMPARE(st->parameterCount(), 1);
        // One parameter but two values: the surplus value is refused and not dropped in silence.
        QVERIFY_THROWS_EXCEPTION(DbError, st->bindAll({1, 2}));
        // bind counts from 0, unlike SQLite's own interface, which counts from 1. With one
        // parameter, index 0 is valid and 1 is past the end.
        QVERIFY_THROWS_EXCEPTION(DbError, st->bind(1, 5));
    }

    void errorTranslation_data()
    {
        QTest::addColumn<int>("sqliteCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("busy") << SQLITE_BUSY << "database is locked" << int(DbError::Code::Busy)
                              << "其他用户";
        // An extended code. Its low byte is the plain SQLITE_BUSY, so the translation has to look
        // at that byte and must not compare whole codes alone.
        QTest::newRow("busy snapshot")
            << SQLITE_BUSY_SNAPSHOT << "database is locked" << int(DbError::Code::Busy) << "其他用户";
        QTest::newRow("locked") << SQLITE_LOCKED << "database table is locked" << int(DbError::Code::Busy)
                                << "其他用户";
        QTest::newRow("corrupt") << SQLITE_CORRUPT << "database disk image is malformed"
                                 << int(DbError::Code::Corrupt) << "损坏";
        QTest::newRow("not a database")
            << SQLITE_NOTADB << "file is not a database" << int(DbError::Code::Corrupt) << "损坏";
        // A check named "column: rule" is how the tables refuse a value of the wrong type. The two
        // parts go into the message, and the code becomes TypeMismatch.
        QTest::newRow("type check") << SQLITE_CONSTRAINT_CHECK
                                    << "CHECK constraint failed: 装备数量: 须为数字"
                                    << int(DbError::Code::TypeMismatch)
                                    << "列 装备数量 的值类型不符: 须为数字";
        // A check with a plain name stays an ordinary constraint error. The two rows together fix
        // where the line is drawn.
        QTest::newRow("other check") << SQLITE_CONSTRAINT_CHECK << "CHECK constraint failed: positive"
                                     << int(DbError::Code::Constraint) << "positive";
        QTest::newRow("unique") << SQLITE_CONSTRAINT_UNIQUE << "UNIQUE constraint failed: tblUser.UserName"
                                << int(DbError::Code::Constraint) << "不能重复: tblUser.UserName";
        // What a trigger raises is text of its own and is passed on after the general phrase.
        QTest::newRow("trigger") << SQLITE_CONSTRAINT_TRIGGER << "disk refused"
                                 << int(DbError::Code::Constraint) << "违反数据约束: disk refused";
        QTest::newRow("foreign key") << SQLITE_CONSTRAINT_FOREIGNKEY << "FOREIGN KEY constraint failed"
                                     << int(DbError::Code::Constraint) << "记录仍被引用";
        QTest::newRow("mismatch") << SQLITE_MISMATCH << "datatype mismatch"
                                  << int(DbError::Code::TypeMismatch) << "值类型不符";
        QTest::newRow("read only") << SQLITE_READONLY << "attempt to write a readonly database"
                                   << int(DbError::Code::General) << "只读";
    }
    void errorTranslation()
    {
        VX_SQLITE_ONLY(m_backend);
        QFETCH(int, sqliteCode);
        QFETCH(QString, message);
        QFETCH(int, code);
        QFETCH(QString, text);
        // Called without a file name and without a system error number, so these texts must make
        // sense on their own.
        const DbError e = sqlite::translateError(sqliteCode, message);
        QCOMPARE(int(e.code()), code);
        QVERIFY2(e.message().contains(text), qPrintable(e.message()));
    }

    // What windows show: what failed and the file in Chinese, the reason where it is known, "\n" only;
    // the engine's English text stays in the detail.
    void errorTextsNameTheFileAndTheReason_data()
    {
        QTest::addColumn<int>("sqliteCode");
        QTest::addColumn<int>("err"); // the system's error number, 0 for none
        QTest::addColumn<QString>("text");
        QTest::newRow("disk full") << SQLITE_FULL << 0 << "无法写入数据库文件 %1: 磁盘空间不足";
        // Ends after the colon, since the comparison covers the beginning of the message alone.
        // realFailuresNameTheFileAndTheReason checks that the reason speaks of read-only.
        QTest::newRow("read-only") << SQLITE_READONLY << 0 << "无法写入数据库文件 %1: ";
        QTest::newRow("busy") << SQLITE_BUSY << 0 << "数据库文件 %1 正被其他用户使用 (已锁定), 请稍后再试";
        QTest::newRow("locked") << SQLITE_LOCKED_SHAREDCACHE << 0 << "数据库文件 %1 正被其他用户使用";
        // SQLite's code says only that the file could not be opened. The reason comes from the
        // system's error number, so the three rows with the same code differ in their text.
        QTest::newRow("cannot open, missing")
            << SQLITE_CANTOPEN << ENOENT << "无法打开数据库文件 %1: 文件或文件夹不存在";
        QTest::newRow("cannot open, access")
            << SQLITE_CANTOPEN << EACCES << "无法打开数据库文件 %1: 没有权限";
        QTest::newRow("cannot open, read-only disk")
            << SQLITE_CANTOPEN << EROFS << "无法打开数据库文件 %1: 磁盘或文件夹是只读的";
        QTest::newRow("permission") << SQLITE_PERM << 0 << "无法访问数据库文件 %1: 没有权限";
        QTest::newRow("corrupt") << SQLITE_CORRUPT << 0 << "文件 %1 不是可用的数据库文件 (已损坏或格式不对)";
        QTest::newRow("not a database") << SQLITE_NOTADB << 0 << "文件 %1 不是可用的数据库文件";
        // Here too the number from the system decides. Without one, as in the "read error" row, a
        // general phrase about reading and writing the disk takes its place.
        QTest::newRow("write error, full")
            << SQLITE_IOERR_WRITE << ENOSPC << "读写数据库文件 %1 时出错: 磁盘空间不足";
        QTest::newRow("write error, read-only")
            << SQLITE_IOERR_WRITE << EROFS << "读写数据库文件 %1 时出错: 磁盘或文件夹是只读的";
        QTest::newRow("read error") << SQLITE_IOERR_READ << 0 << "读写数据库文件 %1 时出错: 磁盘读写出错";
        // A general error has no text for the file, so the expected message has no place marker.
        QTest::newRow("engine's own words") << SQLITE_ERROR << 0 << "数据库操作失败";
    }
    void errorTextsNameTheFileAndTheReason()
    {
        VX_SQLITE_ONLY(m_backend);
        QFETCH(int, sqliteCode);
        QFETCH(int, err);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Data.mdb"));
        // The same English text goes into every row, even where it contradicts the code: the "disk
        // full" row gets it and must still speak of missing space. The reason thus cannot be taken
        // from the words, only from the two numbers.
        const QString english = QStringLiteral("disk I/O error: Read-only file system");
        const DbError e = sqlite::translateError(sqliteCode, english, file, err);
        // Calling arg on a text without a place marker makes Qt print a warning, so the general
        // message is used as it is.
        const QString expected =
            text.contains(QLatin1String("%1")) ? text.arg(QDir::toNativeSeparators(file)) : text;
        QVERIFY2(e.message().startsWith(expected), qPrintable(e.message()));
        // The path contains Latin letters itself, "Data.mdb" for one. It is taken out first so
        // that the search finds only English that slipped into the message.
        QString withoutFile = e.message();
        withoutFile.remove(QDir::toNativeSeparators(file));
        QVERIFY2(!withoutFile.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
                 qPrintable(e.message()));
        QVERIFY(e.detail().contains(english));
        // The detail keeps the full number including the extended part: SQLITE_IOERR_WRITE is 778,
        // not the plain 10 of SQLITE_IOERR.
        QVERIFY(e.detail().contains(QStringLiteral("SQLite %1").arg(sqliteCode)));
    }

    // The same texts from real failures: a full database, a read-only connection, a folder that is not there.
    void realFailuresNameTheFileAndTheReason()
    {
        VX_SQLITE_ONLY(m_backend);
        test::TestDb db(m_backend);
        const QString file = QDir::toNativeSeparators(db.path());
        // Limits the database to the pages it already has, which makes it "full" without filling a
        // disk. The limit belongs to this connection and is not stored in the file.
        const int pages = int(scalar(db.conn(), QStringLiteral("PRAGMA page_count")).toInt());
        db.conn().execute(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
        const QString insert =
            QStringLiteral("insert into tblEquip (装备ID, 装备名称, 备注) values (?, ?, ?)");
        try {
            // 200000 characters of 3 bytes each are about 600 kB, which needs new pages that the
            // limit forbids.
            db.conn().execute(insert, {QStringLiteral("9"), QStringLiteral("大"), QString(200000, u'备')});
            QFAIL("inserted");
        } catch (const DbError& e) {
            QCOMPARE(e.message(), QStringLiteral("无法写入数据库文件 %1: 磁盘空间不足").arg(file));
            QVERIFY(e.detail().contains(insert));
        }

        OpenOptions ro;
        ro.readOnly = true;
        auto readOnly = openSqliteDatabase(db.path(), ro);
        try {
            readOnly->execute(QStringLiteral("delete from tblEquip"));
            QFAIL("deleted");
        } catch (const DbError& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("无法写入数据库文件 %1: ").arg(file)),
                     qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("只读")), qPrintable(e.message()));
        }

        QTemporaryDir dir;
        // Creating makes the file but not the folder above it, so the open fails in the system and
        // the reason is that of a missing path.
        const QString missing = dir.filePath(QStringLiteral("没有的文件夹/Data.mdb"));
        try {
            openSqliteDatabase(missing, {.create = true});
            QFAIL("created");
        } catch (const DbError& e) {
            QCOMPARE(e.message(), QStringLiteral("无法打开数据库文件 %1: 文件或文件夹不存在")
                                      .arg(QDir::toNativeSeparators(missing)));
            QCOMPARE(int(e.code()), int(DbError::Code::NotOpen));
        }
    }

    void messagesUseLineFeedsOnly()
    {
        // "\r\n" has to become one line feed and not two, and a lone "\r" becomes one as well.
        const DbError e(QStringLiteral("第一行\r\n第二行\r第三行"));
        QCOMPARE(e.message(), QStringLiteral("第一行\n第二行\n第三行"));
    }

    void declaredKinds_data()
    {
        QTest::addColumn<QByteArray>("decl");
        QTest::addColumn<int>("kind");
        // The declarations are written in either case and with or without a length in brackets,
        // and the kind must come out the same.
        QTest::newRow("INTEGER") << QByteArray("INTEGER") << int(ValueKind::Integer);
        QTest::newRow("bigint") << QByteArray("bigint") << int(ValueKind::Integer);
        QTest::newRow("VARCHAR(50)") << QByteArray("VARCHAR(50)") << int(ValueKind::Text);
        // SQLite reports the type of a column without its COLLATE clause, so plain TEXT is what
        // arrives here.
        QTest::newRow("TEXT COLLATE") << QByteArray("TEXT") << int(ValueKind::Text);
        QTest::newRow("MEMO") << QByteArray("MEMO") << int(ValueKind::Text);
        // SQLite's own rules would treat DATETIME, DECIMAL and CURRENCY alike as numeric. The
        // engine needs to tell dates from numbers and so reads the declared name itself.
        QTest::newRow("DATETIME") << QByteArray("DATETIME") << int(ValueKind::DateTime);
        QTest::newRow("date") << QByteArray("date") << int(ValueKind::DateTime);
        QTest::newRow("REAL") << QByteArray("REAL") << int(ValueKind::Real);
        QTest::newRow("DOUBLE") << QByteArray("DOUBLE") << int(ValueKind::Real);
        QTest::newRow("DECIMAL(10,2)") << QByteArray("DECIMAL(10,2)") << int(ValueKind::Real);
        QTest::newRow("CURRENCY") << QByteArray("CURRENCY") << int(ValueKind::Real);
        QTest::newRow("BLOB") << QByteArray("BLOB") << int(ValueKind::Blob);
        // Expressions have no declaration. This is why columnInfoNamesOriginAndKind expects the
        // kind Null for Max(...) and count(1).
        QTest::newRow("none") << QByteArray() << int(ValueKind::Null);
    }
    void declaredKinds()
    {
        VX_SQLITE_ONLY(m_backend);
        QFETCH(QByteArray, decl);
        QFETCH(int, kind);
        QCOMPARE(int(sqlite::declaredKind(decl)), kind);
    }

    void nestedTransactions()
    {
        test::TestDb db(m_backend);
        Connection& c = db.conn();
        QVERIFY(!c.inTransaction());
        // Opens the outer level. Each begin needs its own commit or rollback, and only the end of
        // the outermost level decides what reaches the database.
        c.begin();
        db.addEquip("outer", "a", 1);
        c.begin(); // joins the outer transaction
        QVERIFY(c.inTransaction());
        db.addEquip("inner undone", "b", 1);
        c.rollback(); // only the inner part is undone
        // Ending the inner level goes back by one step; the outer transaction with its row "outer"
        // is still open.
        QVERIFY(c.inTransaction());
        {
            Transaction t(c);
            db.addEquip("inner kept", "c", 1);
            t.commit();
        }
        {
            Transaction t(c);
            db.addEquip("abandoned", "d", 1);
        } // destroyed without commit: rolled back
        c.commit();
        QVERIFY(!c.inTransaction());
        // Read through a second connection, which can see committed rows only. Asking c itself
        // could not tell a commit from a change that is still pending.
        auto other = db.second();
        auto st = other->prepare(QStringLiteral("select 装备ID from tblEquip order by ID"));
        QStringList ids;
        while (st->step())
            ids << st->valueAt(0).toText();
        // Of the four rows, one was undone by the explicit rollback and one by the guard that was
        // destroyed.
        QCOMPARE(ids, (QStringList{"outer", "inner kept"}));

        c.begin();
        c.begin();
        db.addEquip("gone", "e", 1);
        c.commit();
        c.rollback(); // the outer rollback undoes what the inner level committed
        // Still the two rows from before, so "gone" did not reach the database although its own
        // level had been committed.
        QCOMPARE(count(*other, QStringLiteral("tblEquip")), 2);
        // Both levels are closed by now. An unmatched commit or rollback is reported as an error,
        // which exposes a begin and an end that do not pair up.
        QVERIFY_THROWS_EXCEPTION(DbError, c.commit());
        QVERIFY_THROWS_EXCEPTION(DbError, c.rollback());
    }

    // A second copy of the program waits for the writer instead of failing at once.
    void secondWriterWaitsForTheFirst()
    {
        VX_SQLITE_ONLY(m_backend);
        test::TestDb db(m_backend);
        auto other = db.second();
        // Tells the main thread that the other connection has written and so holds the lock.
        // Without this signal the main thread might write first, and the test would prove nothing
        // about waiting.
        std::promise<void> locked;
        std::thread holder([&] {
            other->begin();
            other->execute(QStringLiteral("insert into tblEquip (装备ID) values ('first')"));
            locked.set_value();
            // Keeps the lock while the main thread tries to write. The engine must be willing to
            // wait longer than these 300 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            other->commit();
        });
        locked.get_future().wait();
        try {
            db.conn().execute(QStringLiteral("insert into tblEquip (装备ID) values ('second')"));
        } catch (const DbError& e) {
            // The thread has to be joined before QFAIL returns: destroying a std::thread that is
            // still joinable ends the whole program.
            holder.join();
            QFAIL(qPrintable(e.message()));
        }
        holder.join();
        // The IDs show the order of the writes. "first" has the lower one, so the second insert
        // did wait for the commit.
        QCOMPARE(scalar(db.conn(),
                        QStringLiteral(
                            "select group_concat(装备ID) from (select 装备ID from tblEquip order by ID)")),
                 Value("first,second"));
    }

    // Another desktop's commit moves this connection's change count, once; a write it undid does not. On
    // the server the word of a commit comes a moment after it: the count is waited for, and the word of an
    // undone write, had there been one, would have come before it.
    void changeCountSeesWhatOthersCommit_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("rows"); // in the table afterwards
        QTest::newRow("one statement") << "statement" << 1;
        QTest::newRow("transaction") << "transaction" << 1;
        QTest::newRow("nested transaction") << "nested" << 2;
        QTest::newRow("bulk writer") << "bulk" << 3;
    }
    // First come writes that must not move the count, then one commit that moves it by exactly
    // one, whatever the number of rows or levels in it.
    void changeCountSeesWhatOthersCommit()
    {
        QFETCH(QString, how);
        QFETCH(int, rows);
        test::TestDb db(m_backend);
        Connection& c = db.conn();
        const qint64 id = db.addEquip("001", "步枪", 1);
        auto other = db.second();
        // Taken after the row was added, so that this connection's own insert is already part of
        // the starting value.
        const quint64 start = c.changeCount();
        QCOMPARE(c.changeCount(), start); // nothing written meanwhile
        const QString rename = QStringLiteral("update tblEquip set 装备名称 = ? where ID = ?");
        {
            // Destroyed without a commit at the end of the block. The block after it does the same
            // with an explicit rollback, so both ways of undoing are covered.
            Transaction undone(*other);
            other->execute(rename, {QStringLiteral("撤销的"), id});
            other->execute(QStringLiteral("insert into tblEquip (装备ID) values ('撤销的')"));
        }
        other->begin();
        other->execute(rename, {QStringLiteral("也撤销的"), id});
        other->rollback();
        // Runs and commits on its own, but changes nothing and so must not count.
        other->execute(QStringLiteral("update tblEquip set 装备名称 = 'x' where ID = -1")); // no row
        QCOMPARE(c.changeCount(), start);

        if (how == u"statement") {
            other->execute(rename, {QStringLiteral("机枪"), id});
        } else if (how == u"bulk") {
            // Two rows are loaded, but they arrive with one commit and so count once. With "001"
            // the table then holds the 3 rows expected.
            auto load = other->bulkWriter(QStringLiteral("tblEquip"), {QStringLiteral("装备ID")});
            load->add({QStringLiteral("002")});
            load->add({QStringLiteral("003")});
            QCOMPARE(load->finish(), 2);
        } else {
            Transaction t(*other);
            other->execute(rename, {QStringLiteral("机枪"), id});
            if (how == u"nested") {
                // The inner commit is not one for the outside world. Only t.commit() below
                // announces the change, so here too the count rises by one.
                Transaction inner(*other);
                other->execute(QStringLiteral("insert into tblEquip (装备ID) values ('002')"));
                inner.commit();
            }
            t.commit();
        }
        // Asks again and again until the value fits or the time runs out. changeCount is therefore
        // called many times, and a call by itself must not raise the count.
        QTRY_COMPARE(c.changeCount(), start + 1);
        QCOMPARE(c.changeCount(), start + 1); // taken in once
        QCOMPARE(count(c, QStringLiteral("tblEquip")), rows);
        // This connection's own writes count as before.
        db.addEquip("004", "手枪", 1);
        // Checks only that the count has grown. How far own writes move it is pinned down at the
        // end of changeCountLeavesReadsAndLoadsAlone.
        QVERIFY(c.changeCount() > start + 1);
    }

    // Asking for the count in the middle of reading a list or of a bulk load disturbs neither; a commit
    // announced while the server was sending rows is taken in once they are read.
    void changeCountLeavesReadsAndLoadsAlone()
    {
        test::TestDb db(m_backend);
        Connection& c = db.conn();
        fill(c, 300);
        auto other = db.second();
        const quint64 start = c.changeCount();
        {
            // The condition keeps out the row that is inserted during the reading, so the list has
            // the same 300 rows on both backends.
            auto st = c.prepare(QStringLiteral("select 装备ID from tblEquip where 装备ID <> 'meanwhile' "
                                               "order by ID"));
            QVERIFY(st->step());
            QCOMPARE(st->valueAt(0).toText(), QStringLiteral("0"));
            if (m_backend == Backend::Postgres) // a file being read takes no commit until the reading ends
                other->execute(QStringLiteral("insert into tblEquip (装备ID) values ('meanwhile')"));
            // The result is of no interest here. What counts is that the question leaves the rows
            // that are still to come in place.
            c.changeCount();
            // Starts at 1 because row "0" has been read above. The loop then compares with "1" to
            // "299" and leaves rows at 300.
            int rows = 1;
            while (st->step())
                QCOMPARE(st->valueAt(0).toText(), QString::number(rows++));
            QCOMPARE(rows, 300);
        }
        if (m_backend == Backend::Sqlite)
            other->execute(QStringLiteral("insert into tblEquip (装备ID) values ('meanwhile')"));
        QTRY_COMPARE(c.changeCount(), start + 1);
        {
            auto load = c.bulkWriter(QStringLiteral("tblEquip"), {QStringLiteral("装备ID")});
            load->add({QStringLiteral("loaded")});
            // Asked between two rows of a load. Both rows must still arrive, which finish confirms
            // with its 2.
            c.changeCount();
            load->add({QStringLiteral("loaded too")});
            QCOMPARE(load->finish(), 2);
        }
        // 300 from fill, one from the other connection and two from the load.
        QCOMPARE(count(c, QStringLiteral("tblEquip")), 303);
        other->execute(QStringLiteral("delete from tblEquip where 装备ID = 'meanwhile'"));
        // One for the commit that inserted "meanwhile", two for this connection's own loaded rows
        // and one for the delete. Own writes count by the row, those of others by the commit.
        QTRY_COMPARE(c.changeCount(), start + 1 + 2 + 1);
    }

    void backupIsASnapshotOfLiveData_data()
    {
        QTest::addColumn<bool>("writeAlways");
        QTest::newRow("one write meanwhile") << false;
        // On a file each such write starts the copy over, so this row passes only if the engine
        // still comes to an end under constant writing.
        QTest::newRow("writes between every step") << true;
    }
    void backupIsASnapshotOfLiveData()
    {
        QFETCH(bool, writeAlways);
        test::TestDb db(m_backend);
        fill(db.conn(), 3000);
        auto writer = db.second();
        const QString target = QDir(db.folder()).filePath(QStringLiteral("20240101数据库备份.mdb"));
        int calls = 0;
        int lastDone = 0, lastTotal = 0;
        db.conn().backupTo(target, [&](int done, int total) {
            // calls++ stands on the left so that it runs on every call; after writeAlways it would
            // be skipped. Nothing is written once done has reached total, as the copy is complete
            // by then.
            if ((calls++ == 0 || writeAlways) &&
                done < total) // another user saves while the copy is under way
                writer->execute(
                    QStringLiteral("insert into tblEquip (装备ID, 装备名称) values (?, '后来的')"),
                    {calls == 1 ? QStringLiteral("late") : QString::number(-calls)});
            lastDone = done;
            lastTotal = total;
            return true;
        });
        // With a copy made in one or two steps there would be no real "meanwhile" to write in.
        QVERIFY(calls > 2);
        QCOMPARE(lastDone, lastTotal);
        // A backup is an SQLite file on both backends, so it is opened the same way even when the
        // data came from a server.
        auto copy = openSqliteDatabase(target);
        QCOMPARE(copy->integrityCheck(), QStringLiteral("ok"));
        if (m_backend == Backend::Sqlite) { // a write meanwhile starts the copy again: it holds the end
            QCOMPARE(count(*copy, QStringLiteral("tblEquip")), count(db.conn(), QStringLiteral("tblEquip")));
            QCOMPARE(scalar(*copy, QStringLiteral("select 装备名称 from tblEquip where 装备ID = 'late'")),
                     Value("后来的"));
        } else { // the server's snapshot is the database as it was when the backup began
            QCOMPARE(count(*copy, QStringLiteral("tblEquip")), 3000);
            QVERIFY(count(db.conn(), QStringLiteral("tblEquip")) > 3000);
            QVERIFY(scalar(*copy, QStringLiteral("select 装备名称 from tblEquip where 装备ID = 'late'"))
                        .isNull());
            // Every row as stored, IDs included.
            auto live =
                db.conn().prepare(QStringLiteral("select * from tblEquip where ID <= 3000 order by ID"));
            // The two queries are stepped side by side. The live one stops at ID 3000, the last
            // from fill, and so leaves out what was written during the backup; the copy is read
            // without such a limit, so a surplus row would show at the end.
            auto kept = copy->prepare(QStringLiteral("select * from tblEquip order by ID"));
            while (live->step()) {
                QVERIFY(kept->step());
                for (int c = 0; c < live->columnCount(); ++c)
                    QCOMPARE(kept->valueAt(c), live->valueAt(c));
            }
            QVERIFY(!kept->step());
        }
        // Counts the files in the folder: the backup itself and, for a file database, the
        // database. A temporary or journal file left behind would raise the number.
        QCOMPARE(QDir(db.folder()).entryList(QDir::Files).size(),
                 filesBeside() + 1); // no leftovers beside it
    }

    void backupNeverOverwrites()
    {
        test::TestDb db(m_backend);
        db.addEquip("1", "a", 1);
        const QString target = QDir(db.folder()).filePath(QStringLiteral("backup.mdb"));
        // Not a database, so the refusal must rest on the file being there and not on what it
        // holds.
        writeFile(target, "keep me");
        QVERIFY_THROWS_EXCEPTION(DbError, db.conn().backupTo(target));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me"));
        // Besides the kept file nothing new may lie in the folder, so a copy begun under another
        // name would be noticed too.
        QCOMPARE(QDir(db.folder()).entryList(QDir::Files).size(), filesBeside() + 1);
    }

    void failedBackupLeavesNoFile_data()
    {
        QTest::addColumn<QString>("where"); // relative to the database folder
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("inTransaction");
        QTest::newRow("cancelled") << "backup.mdb" << true << false;
        QTest::newRow("missing folder") << "nowhere/backup.mdb" << false << false;
        // An open transaction on the same connection makes the backup refuse, even with a valid
        // target and no cancelling.
        QTest::newRow("during a transaction") << "backup.mdb" << false << true;
    }
    void failedBackupLeavesNoFile()
    {
        QFETCH(QString, where);
        QFETCH(bool, cancel);
        QFETCH(bool, inTransaction);
        test::TestDb db(m_backend);
        fill(db.conn(), 1500);
        // Lists folders as well as files, so that a folder "nowhere" made on the way would be
        // noticed.
        const QStringList before = QDir(db.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const QString target = QDir(db.folder()).filePath(where);
        if (inTransaction)
            db.conn().begin();
        // The progress callback returns false to cancel, here at its first call. In the other rows
        // it returns true, and the failure has to come from the engine.
        QVERIFY_THROWS_EXCEPTION(DbError, db.conn().backupTo(target, [&](int, int) { return !cancel; }));
        // Also shows that the failed backup left the transaction open: rollback throws when there
        // is none, as nestedTransactions checks.
        if (inTransaction)
            db.conn().rollback();
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(QDir(db.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QCOMPARE(count(db.conn(), QStringLiteral("tblEquip")), 1500); // the live database is untouched
    }
};

// The constructor needs a backend, so QtTest's usual main macros, which create the object without
// arguments, would not do. The moc file is included after the class because Q_OBJECT stands in a
// .cpp file.
VX_TEST_EACH_BACKEND(TestEngine)
#include "test_engine.moc"
