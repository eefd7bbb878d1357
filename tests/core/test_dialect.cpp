// The Jet meaning of the program's SQL on SQLite and PostgreSQL: DateDiff and Now(), the scrap-date alarm
// query, text `=`, GROUP BY and LIKE ignoring letter case in every script, and files made with SQLite's
// NOCASE.
#include "core/Collation.h"
#include "core/Engine.h"
#include "core/JetDialect.h"
#include "core/Schema.h"
#include "support/EachBackend.h"
#include "support/TestDb.h"

#include <QRandomGenerator>
#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <random>

using namespace vx;

namespace {

// Runs the program's SQL through a real connection and compares the answers with hand-written
// rows, with Qt's case folding, or with a second, simpler implementation. Each test opens a fresh
// database on the backend the class was built with, and init skips it when that backend is not
// available. Values are mostly bound as parameters; this helper returns the first value of the
// first row, or a null value when there is no row, and column gathers the first column of all
// rows. Tests that concern one engine alone skip themselves on the other, and a few open their own
// connections beside the program's.
Value scalar(Connection& c, const QString& sql, const Values& values = {})
{
    auto st = c.prepare(sql);
    st->bindAll(values);
    if (!st->step())
        return {};
    return st->valueAt(0);
}

// Gathers the first column of every row as text. The rows come in no promised order, so they are
// sorted here and the expected lists must be written in the same order.
QStringList column(Connection& c, const QString& sql, const Values& values = {})
{
    auto st = c.prepare(sql);
    st->bindAll(values);
    QStringList r;
    while (st->step())
        r << st->valueAt(0).toText();
    // The sort goes by character code, so capitals stand before small letters: "ALPHABET" comes
    // before "Alpha Beta" because L is below l.
    r.sort();
    return r;
}

// LIKE as it is meant, written plainly over folded characters: the reference the engine's is checked by.
bool likeReference(const QList<uint>& p, qsizetype i, const QList<uint>& t, qsizetype j)
{
    // LIKE covers the whole text, so an exhausted pattern matches only if no text is left over.
    if (i == p.size())
        return j == t.size();
    // A percent sign tries every tail of the text, from all that is left down to the empty one at
    // k == t.size(). The repeated trying is costly for long input, but the patterns here have at
    // most 4 characters and the texts at most 6.
    if (p[i] == '%') {
        for (qsizetype k = j; k <= t.size(); ++k)
            if (likeReference(p, i + 1, t, k))
                return true;
        return false;
    }
    // This must stand after the percent branch, because a trailing % still matches when the text
    // is used up, and before the next comparison, which would otherwise read past the end of the
    // text.
    if (j == t.size())
        return false;
    // An underscore takes exactly one character and anything else must be equal. A backslash gets
    // no special treatment: without an ESCAPE clause it is a character like the others.
    if (p[i] != '_' && p[i] != t[j])
        return false;
    return likeReference(p, i + 1, t, j + 1);
}

// One list element is one whole character, also outside the first plane where QString needs two
// units, so an underscore in likeReference steps over a character and not half of it.
QList<uint> folded(const QString& s)
{
    return s.toCaseFolded().toUcs4();
}

// The folding and pattern functions work on UTF-8 bytes, while the tests write their texts as
// QString.
std::string utf8(const QString& s)
{
    return s.toStdString();
}

} // namespace

class TestDialect : public QObject
{
    Q_OBJECT

public:
    // The backend comes in through the constructor, so the same tests run unchanged on each one.
    explicit TestDialect(Backend backend) : m_backend(backend) {}

private:
    const Backend m_backend;

private slots:
    // Qt Test calls this before each test and each data row, so none of them starts on a backend
    // that cannot be reached.
    void init() { VX_SKIP_UNAVAILABLE(m_backend); }

    void dateDiff_data()
    {
        // DateDiff counts the calendar boundaries between two dates, not the time that has passed:
        // one second across the end of a month is one month, while a whole month from its first to
        // its last second is none. Most rows sit directly on either side of such a boundary. The
        // interval "w" is the exception and counts full spans of seven days.
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QVariant>("from");
        QTest::addColumn<QVariant>("to");
        QTest::addColumn<QVariant>("expected"); // invalid: NULL

        const QVariant null;
        QTest::newRow("m: month end to next day")
            << "m" << QVariant("2024-01-31 23:59:59") << QVariant("2024-02-01 00:00:00") << QVariant(1);
        QTest::newRow("m: same month")
            << "m" << QVariant("2024-03-01 00:00:00") << QVariant("2024-03-31 23:59:59") << QVariant(0);
        // Counted in months, December 2023 is 2023 * 12 + 12 = 24288 and May 2024 is 2024 * 12 + 5
        // = 24293, so going back gives -5.
        QTest::newRow("m: past is negative")
            << "m" << QVariant("2024-05-15 12:00:00") << QVariant("2023-12-01 00:00:00") << QVariant(-5);
        QTest::newRow("M: upper case")
            << "M" << QVariant("2024-01-31 00:00:00") << QVariant("2024-03-01 00:00:00") << QVariant(2);
        QTest::newRow("m: date-only and slash text")
            << "m" << QVariant("2024/1/31") << QVariant("2024-02-01") << QVariant(1);
        QTest::newRow("m: Qt date value")
            << "m" << QVariant(QDateTime(QDate(2024, 12, 31), QTime(23, 0)))
            << QVariant(QDateTime(QDate(2025, 1, 1), QTime(1, 0))) << QVariant(1);
        QTest::newRow("yyyy: new year")
            << "yyyy" << QVariant("2023-12-31 23:59:59") << QVariant("2024-01-01 00:00:00") << QVariant(1);
        QTest::newRow("yyyy: same year")
            << "YYYY" << QVariant("2024-01-01 00:00:00") << QVariant("2024-12-31 23:59:59") << QVariant(0);
        QTest::newRow("q: next quarter")
            << "q" << QVariant("2024-03-31 00:00:00") << QVariant("2024-04-01 00:00:00") << QVariant(1);
        QTest::newRow("q: same quarter")
            << "q" << QVariant("2024-01-01 00:00:00") << QVariant("2024-03-31 00:00:00") << QVariant(0);
        // From the second quarter of 2024 (2024 * 4 + 2 = 8098) back to the fourth of 2023 (2023 *
        // 4 + 4 = 8096) is -2.
        QTest::newRow("q: back over a year")
            << "q" << QVariant("2024-04-01 00:00:00") << QVariant("2023-12-31 00:00:00") << QVariant(-2);
        QTest::newRow("d: midnight crossed")
            << "d" << QVariant("2024-01-01 23:00:00") << QVariant("2024-01-02 01:00:00") << QVariant(1);
        QTest::newRow("d: leap day") << "d" << QVariant("2024-02-28 00:00:00")
                                     << QVariant("2024-03-01 00:00:00") << QVariant(2);
        // "y" counts days just as "d" does. The times are ignored: from 1 March back to 28
        // February 2024 is two days because of the leap day, although little more than 24 hours
        // lie between.
        QTest::newRow("y: days backwards")
            << "y" << QVariant("2024-03-01 00:00:00") << QVariant("2024-02-28 23:59:59") << QVariant(-2);
        // 13 days hold one full week, 13 / 7 = 1, whatever weekdays they begin and end on.
        QTest::newRow("w: 13 days") << "w" << QVariant("2024-01-01 00:00:00")
                                    << QVariant("2024-01-14 00:00:00") << QVariant(1);
        // -13 / 7 is cut to -1; rounding down would give -2, and swapping the dates would then
        // change more than the sign.
        QTest::newRow("w: truncates toward zero")
            << "w" << QVariant("2024-01-14 00:00:00") << QVariant("2024-01-01 00:00:00") << QVariant(-1);
        // "ww" counts the Sundays reached. 7 January 2024 is a Sunday, so a single day from
        // Saturday gives 1, while the six days from Sunday to Saturday in the next row give 0.
        QTest::newRow("ww: Saturday to Sunday")
            << "ww" << QVariant("2024-01-06 00:00:00") << QVariant("2024-01-07 00:00:00") << QVariant(1);
        QTest::newRow("ww: Sunday to Saturday")
            << "ww" << QVariant("2024-01-07 00:00:00") << QVariant("2024-01-13 00:00:00") << QVariant(0);
        QTest::newRow("ww: back over Sunday")
            << "ww" << QVariant("2024-01-07 00:00:00") << QVariant("2024-01-06 00:00:00") << QVariant(-1);
        QTest::newRow("h: hour boundary")
            << "h" << QVariant("2024-01-01 10:59:59") << QVariant("2024-01-01 11:00:00") << QVariant(1);
        QTest::newRow("h: same hour")
            << "h" << QVariant("2024-01-01 10:00:00") << QVariant("2024-01-01 10:59:59") << QVariant(0);
        // The date counts along with the hour: from 23 to 0 on the next day is 1, not -23.
        QTest::newRow("h: over midnight")
            << "h" << QVariant("2024-01-01 23:30:00") << QVariant("2024-01-02 00:10:00") << QVariant(1);
        QTest::newRow("n: minute boundary")
            << "n" << QVariant("2024-01-01 10:00:59") << QVariant("2024-01-01 10:01:00") << QVariant(1);
        QTest::newRow("n: back over year end")
            << "n" << QVariant("2024-01-01 00:00:00") << QVariant("2023-12-31 23:59:00") << QVariant(-1);
        QTest::newRow("s: seconds") << "s" << QVariant("2024-01-01 10:00:00")
                                    << QVariant("2024-01-01 10:01:01") << QVariant(61);
        // Dates may also be plain numbers of days. The half in 45002.5 is a time of day, so the
        // days compared are 45000 and 45002.
        QTest::newRow("d: Jet day numbers") << "d" << QVariant(45000) << QVariant(45002.5) << QVariant(2);
        // Day 45000 is 15 March 2023 and .75 of a day is 18:00, which leaves 6 hours to midnight.
        QTest::newRow("h: day number with a fraction")
            << "h" << QVariant(45000.75) << QVariant("2023-03-16 00:00:00") << QVariant(6);
        // The two dates need not be of the same kind: January as text and day 45000, in March, are
        // two months apart.
        QTest::newRow("m: text date to day number")
            << "m" << QVariant("2023-01-31") << QVariant(45000) << QVariant(2);
        QTest::newRow("null second date") << "m" << QVariant("2024-01-01 00:00:00") << null << null;
        QTest::newRow("null first date") << "d" << null << QVariant("2024-01-01 00:00:00") << null;
        // An empty text counts as a missing date and gives NULL; text that is there but cannot be
        // read is an error, as dateDiffRefusesNonsense shows.
        QTest::newRow("empty text date") << "d" << QVariant("") << QVariant("2024-01-01 00:00:00") << null;
    }
    void dateDiff()
    {
        QFETCH(QString, interval);
        QFETCH(QVariant, from);
        QFETCH(QVariant, to);
        QFETCH(QVariant, expected);
        test::TestDb db(m_backend);
        // All three arguments are bound, the interval too, so the text, date and number values
        // reach the engine in their own types.
        const Value r = scalar(db.conn(), QStringLiteral("SELECT DateDiff(?, ?, ?)"),
                               {interval, Value::fromVariant(from), Value::fromVariant(to)});
        // An invalid QVariant in the table stands for NULL, which must come back as a null value
        // and not as 0.
        if (expected.isValid())
            QCOMPARE(r, Value(expected.toLongLong()));
        else
            QVERIFY(r.isNull());
    }

    void dateDiffRefusesNonsense_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("date");
        QTest::addColumn<int>("code");
        // "mm" begins like a valid interval, but the name has to match as a whole. The error code
        // differs from that of a bad date, so callers can tell the two apart.
        QTest::newRow("unknown interval") << "mm"
                                          << "2024-01-01" << int(DbError::Code::General);
        QTest::newRow("unreadable date") << "m"
                                         << "next Tuesday" << int(DbError::Code::TypeMismatch);
        // 30 February is refused and does not roll over into March.
        QTest::newRow("impossible date") << "d"
                                         << "2024-02-30 00:00:00" << int(DbError::Code::TypeMismatch);
    }
    void dateDiffRefusesNonsense()
    {
        QFETCH(QString, interval);
        QFETCH(QString, date);
        QFETCH(int, code);
        test::TestDb db(m_backend);
        try {
            scalar(db.conn(), QStringLiteral("SELECT DateDiff(?, '2024-01-01', ?)"), {interval, date});
            QFAIL("DateDiff accepted nonsense");
        } catch (const DbError& e) {
            QCOMPARE(int(e.code()), code);
            // The message must name the function, since a statement may hold several and the user
            // sees only the text.
            QVERIFY2(e.message().contains(QStringLiteral("DateDiff")), qPrintable(e.message()));
        }
    }

    // Every interval, over dates from the years 100 to 9999 with their times, gives on this backend what
    // the file's DateDiff gives (the reference), including a date against itself and a null date.
    void dateDiffAgreesWithTheFileForEveryInterval()
    {
        // The first database is the one under test, the second a SQLite file whose answers are the
        // reference. On both, the same rows are inserted and the same statements run.
        test::TestDb db(m_backend);
        test::TestDb file(Backend::Sqlite);
        QRandomGenerator rng(20240104);
        const QDateTime first(QDate(100, 1, 1), QTime(0, 0), Qt::UTC);
        // The span is over 300 thousand million seconds, too much for a 32-bit bound. A double
        // holds whole numbers of this size exactly, so the overload for doubles serves here.
        const qint64 span = first.secsTo(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC));
        const auto randomMoment = [&] { return first.addSecs(qint64(rng.bounded(double(span)))); };
        for (test::TestDb* d : {&db, &file}) {
            Transaction tx(d->conn());
            // The state of the generator is kept before the first database is filled and put back
            // after it, so the second receives exactly the same dates. The lambda draws from rng
            // by reference, which is why rng itself has to be restored.
            QRandomGenerator same(rng);
            for (int i = 0; i < 1500; ++i) {
                QDateTime a = randomMoment(), b = randomMoment();
                // The second date falls within 20 days before or after the first. Two dates drawn
                // freely are mostly centuries apart, where a count wrong by one at a boundary
                // would seldom show.
                if (i % 3 == 0) // near one another, where the boundaries crossed are few
                    b = a.addSecs(qint64(rng.bounded(40 * 86400)) - 20 * 86400);
                // This comes after the line above, so a date against itself wins when i is a
                // multiple of both 3 and 50.
                if (i % 50 == 0)
                    b = a;
                // Row 7 gets no second date. It is touched by neither rule above, and the count of
                // empty texts below relies on it being the only such row.
                d->conn().execute(
                    QStringLiteral("insert into tblEquip (装备ID, 借出日期, 预还日期) values (?, ?, ?)"),
                    {QString::number(i), a, i == 7 ? Value() : Value(b)});
            }
            tx.commit();
            rng = same;
        }
        // The interval is written into the statement as a literal here, while dateDiff binds it,
        // so both ways of passing it are covered.
        for (const char* iv : {"yyyy", "q", "m", "d", "y", "w", "ww", "h", "n", "s"}) {
            const QString sql =
                QStringLiteral("select DateDiff('%1', [借出日期], [预还日期]) from tblEquip order by ID")
                    .arg(QString::fromLatin1(iv));
            // The helper column is not used because it sorts its result: two rows with swapped
            // answers would then look right. Ordered by ID, the lists compare row by row.
            const auto all = [&](Connection& c) {
                QStringList r;
                auto st = c.prepare(sql);
                while (st->step())
                    r << st->valueAt(0).toText();
                return r;
            };
            const QStringList here = all(db.conn()), reference = all(file.conn());
            QCOMPARE(here.size(), 1500);
            // The null answer reads as an empty text, so an error that turned other rows into NULL
            // on both sides would be noticed here.
            QCOMPARE(here.count(QString()), 1); // the one row without a second date
            QCOMPARE(here, reference);
        }
    }

    // On a server DateDiff is part of the statement the server plans: no function is called per row.
    void serverDateDiffIsPartOfTheStatement()
    {
        // On SQLite the function is called by name, so there is no plan to look at.
        if (m_backend != Backend::Postgres)
            QSKIP("SQLite calls its own DateDiff");
        test::TestDb db(m_backend);
        // EXPLAIN gives the plan as one line of text per row, and VERBOSE adds the output
        // expressions, so a function call left in the statement would show by its name.
        auto st = db.conn().prepare(QStringLiteral(
            "EXPLAIN VERBOSE Select * from tblEquip Where    DateDiff('m',Now(),[报废日期])<=1"));
        QString plan;
        while (st->step())
            plan += st->valueAt(0).toText() + u'\n';
        QVERIFY2(!plan.contains(QStringLiteral("datediff"), Qt::CaseInsensitive), qPrintable(plan));
        // The present's year and month are worked out once, when the statement is planned: only the
        // column's are left for each row.
        QVERIFY2(plan.count(QStringLiteral("date_part")) == 2, qPrintable(plan));
    }

    void nowIsLocalStoredText()
    {
        // The text is checked twice: by its layout, since stored dates are compared as text in
        // that form, and by its value against the clock of this machine.
        test::TestDb db(m_backend);
        const QString text = scalar(db.conn(), QStringLiteral("SELECT Now()")).toText();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
        const QDateTime when = parseStoredDateTime(text);
        QVERIFY(qAbs(when.secsTo(QDateTime::currentDateTime())) < 60);
        // Now() is what a stored date compares with.
        QCOMPARE(scalar(db.conn(), QStringLiteral("SELECT DateDiff('d', Now(), ?)"),
                        {QDateTime::currentDateTime().addDays(3)}),
                 Value(3));
    }

    // "DateDiff('m',Now(),[报废日期])<=1": past dates, this month and next month; never a row without a date.
    void scrapAlarmSelectsByCalendarMonth()
    {
        test::TestDb db(m_backend);
        const QDate today = QDate::currentDate();
        // The dates are set from the first of this month and not from today, so the test gives the
        // same answer on whatever day it runs.
        const QDate thisMonth(today.year(), today.month(), 1);
        db.addEquip("1", "long past", 1, QDate(2001, 5, 5));
        db.addEquip("2", "last month", 1, thisMonth.addDays(-1));
        db.addEquip("3", "today", 1, today);
        // The last day of next month is still one month away and is selected; the first day after
        // it, in the next row, is two months away and is not, although only a day lies between
        // them.
        db.addEquip("4", "next month end", 1, thisMonth.addMonths(2).addDays(-1));
        db.addEquip("5", "in two months", 1, thisMonth.addMonths(2));
        // DateDiff gives NULL for a missing date, and NULL <= 1 is not true, so the row stays out
        // without a condition of its own.
        db.addEquip("6", "no date", 1, Value());
        const QString alarm =
            QStringLiteral("Select * from tblEquip Where    DateDiff('m',Now(),[报废日期])<=1");
        // The count and the list of rows use the same condition and must agree: four rows out of
        // six.
        QCOMPARE(scalar(db.conn(),
                        QStringLiteral(
                            "Select count(1) from tblEquip Where    DateDiff('m',Now(),[报废日期])<=1")),
                 Value(4));
        auto st = db.conn().prepare(alarm);
        QStringList names;
        // The third column of tblEquip holds the name, so the rows can be told apart by what they
        // stand for.
        while (st->step())
            names << st->valueAt(2).toText();
        names.sort();
        QCOMPARE(names, (QStringList{"last month", "long past", "next month end", "today"}));
    }

    void textEqualsIgnoresCase_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<int>("rows");
        const QString plain = QStringLiteral("Select * from tblUser Where UserName = ?");
        // The same comparison through a derived table: the column must keep its rule of comparison
        // when it passes through the inner select.
        const QString wrapped = QStringLiteral(
            "Select * From (Select * from tblUser) as QryTemp20240102030405 Where [UserName] = ?");
        QTest::newRow("same case") << plain << "Admin" << 1;
        QTest::newRow("lower") << plain << "admin" << 1;
        QTest::newRow("upper, derived table") << wrapped << "ADMIN" << 1;
        QTest::newRow("other name") << plain << "admin2" << 0;
        QTest::newRow("chinese name") << plain << "管理员" << 1;
        QTest::newRow("umlaut, other case") << plain << "äSA" << 1;
        // Case is ignored but accents are not: "Äsa" is in the table, "Asa" is not.
        QTest::newRow("accent still counts") << plain << "Asa" << 0;
        QTest::newRow("full-width, other case") << wrapped << "ａｂ" << 1;
        // Full-width and ordinary letters stay different, so "AB" does not find "ＡＢ".
        QTest::newRow("full width still counts") << plain << "AB" << 0;
        QTest::newRow("accented capitals") << plain << "école" << 1;
        QTest::newRow("greek") << plain << "ΣΟΦΊΑ" << 1;
        QTest::newRow("cyrillic") << plain << "иван" << 1;
        // Folding goes character by character and keeps ß as one letter, so "straße" is not equal
        // to "STRASSE". The capital ẞ in the next row folds to ß and is found.
        QTest::newRow("sharp s is no double s") << plain << "STRASSE" << 0;
        QTest::newRow("capital sharp s") << wrapped << "STRAẞE" << 1;
        QTest::newRow("dotless i is no i") << plain << "I" << 0;
        QTest::newRow("dotless i itself") << plain << "ı" << 1;
        // Passwords are compared exactly.
        QTest::newRow("password exact") << "Select * from tblUser Where Password = ?"
                                        << "Secret" << 1;
        // The password column has an exact comparison of its own; with the rule of the name
        // column, "secret" would open the account of "Secret".
        QTest::newRow("password case") << "Select * from tblUser Where Password = ?"
                                       << "secret" << 0;
    }
    void textEqualsIgnoresCase()
    {
        QFETCH(QString, sql);
        QFETCH(QString, probe);
        QFETCH(int, rows);
        test::TestDb db(m_backend);
        const QString insert =
            QStringLiteral("insert into tblUser (UserName, Password, UserID, UserLevel) values (?,?,1,1)");
        // Each name is stored in one spelling only, so a row count of 1 means that the probe found
        // it through folding and not by another entry.
        db.conn().execute(insert, {"Admin", "Secret"});
        db.conn().execute(insert, {"管理员", "x"});
        for (const char* name : {"Äsa", "ＡＢ", "ÉCOLE", "σοφία", "Иван", "straße", "ı"})
            db.conn().execute(insert, {QString::fromUtf8(name), "x"});
        // The number of rows found is compared, so a probe that matched a second name as well
        // would fail too.
        QCOMPARE(column(db.conn(), sql, {probe}).size(), rows);
    }

    // Texts that differ only in letter case are one group, one distinct value, one unique key.
    void groupingIgnoresCase()
    {
        test::TestDb db(m_backend);
        // Seventeen names fall into the ten classes listed below. Each gets its own number, so the
        // names are the only thing the rows share.
        int number = 0;
        for (const char* name : {"Äsa", "äsa", "ÄSA", "ＡＢ", "ａｂ", "ÉCOLE", "école", "Asa", "ΣΟΦΊΑ",
                                 "σοφία", "ИВАН", "иван", "straße", "STRASSE", "ı", "I", "i"})
            db.addEquip(QString::number(++number), QString::fromUtf8(name), 1);
        // Äsa, ＡＢ, école, Asa, σοφία, иван, straße, strasse, ı, i
        QCOMPARE(scalar(db.conn(), QStringLiteral("select count(distinct 装备名称) from tblEquip")),
                 Value(10));
        // The inner select gives one row for each group and the outer one counts them, which
        // checks GROUP BY apart from DISTINCT.
        QCOMPARE(
            scalar(db.conn(),
                   QStringLiteral("select count(*) from (select 1 from tblEquip group by 装备名称) as g")),
            Value(10));
        // The index names no collation and takes the rule of the column, so "äSA" must collide
        // with "Äsa". Without that, two users could differ in letter case alone.
        db.conn().execute(QStringLiteral("create unique index ux_name on tblUser (UserName)"));
        db.conn().execute(QStringLiteral("insert into tblUser (UserName) values ('Äsa')"));
        QVERIFY_THROWS_EXCEPTION(
            DbError, db.conn().execute(QStringLiteral("insert into tblUser (UserName) values ('äSA')")));
    }

    // foldCompare is the one rule: equal exactly when Qt's case folding makes the texts equal, ordered
    // consistently both ways, and LIKE with no wildcard agrees with `=` in SQL.
    void foldCompareAgreesEverywhere()
    {
        // The server lowers final sigma to itself (see serverCaseMatchesFold).
        QStringList alphabet{"a", "A", "ä", "Ä", "ａ", "Ａ", "é", "É", "σ", "Σ", "中",
                             "z", "1", " ", "ß", "ẞ",  "ı",  "I", "i", "Ж", "ж"};
        // The final sigma folds to σ, but the server keeps it apart when it lowers text, so only
        // SQLite can agree with foldCompare on it.
        if (m_backend == Backend::Sqlite)
            alphabet << "ς";
        QRandomGenerator rng(20240331);
        QStringList texts;
        for (int i = 0; i < 300; ++i) {
            // Texts have 0 to 4 characters from a small alphabet, so that equal pairs, pairs equal
            // but for case and empty texts come up by chance.
            QString t;
            for (int n = int(rng.bounded(5)); n > 0; --n)
                t += alphabet[rng.bounded(int(alphabet.size()))];
            texts << t;
        }
        test::TestDb db(m_backend);
        // Bound values bring no rule of comparison with them as a column would, so the statement
        // names it: the collation on SQLite, the type citext on the server.
        auto eq = db.conn().prepare(m_backend == Backend::Sqlite
                                        ? QStringLiteral("select ? = ? collate VXNOCASE, ? like ?")
                                        : QStringLiteral("select ?::citext = ?, ?::citext like ?"));
        for (int i = 0; i < texts.size(); ++i) {
            // Each text meets itself and up to 39 that follow it. That makes 11220 pairs instead
            // of the 45150 of a full comparison.
            for (int j = i; j < std::min<int>(texts.size(), i + 40); ++j) {
                const QString& a = texts[i];
                const QString& b = texts[j];
                const int ab = foldCompare(utf8(a), utf8(b));
                const int ba = foldCompare(utf8(b), utf8(a));
                // Qt's own comparison is the independent judge; foldCompare and the engine are
                // both held against it.
                const bool same = a.compare(b, Qt::CaseInsensitive) == 0;
                QVERIFY2((ab == 0) == same, qPrintable(a + u'|' + b));
                // Swapping the texts must turn the sign. If both directions gave "less", a sort or
                // an index could not keep a consistent order.
                QCOMPARE(ab<0, ba> 0);
                eq->bindAll({a, b, a, b});
                QVERIFY(eq->step());
                QCOMPARE(eq->intAt(0), qint64(same));
                // The alphabet holds no %, no _ and no backslash, so LIKE has nothing to expand
                // and must give the same answer as the equals sign.
                QCOMPARE(eq->intAt(1), qint64(same));
                // The statement is prepared once and used for every pair; it has to be reset
                // before new values can be bound.
                eq->reset();
            }
        }
    }

    // The ranks a sort collates by are the order collateCompare gives, equal texts by their bytes, over
    // texts of every kind: Chinese, letters in both cases and widths, accents, characters outside the
    // first plane, and bytes that are not UTF-8 (which collate as U+FFFD).
    void collationRanksAreCollateCompareOrder()
    {
        if (m_backend != Backend::Sqlite)
            QSKIP("the ranks are the program's own, whatever the backend");
        // The pieces are joined at random, so an unfinished UTF-8 sequence may stand before
        // another character or at the very end. The empty piece adds nothing and lets shorter and
        // even empty texts occur.
        const std::vector<std::string> pieces{"张",
                                              "章",
                                              "长",
                                              "重",
                                              "阿",
                                              "a",
                                              "A",
                                              "ä",
                                              "ａ",
                                              "Z",
                                              "1",
                                              " ",
                                              "é",
                                              "\xF0\x9F\x98\x80",
                                              "\xF0\xA0\x80\x80",
                                              "\xFF",
                                              "\xE4\xB8",
                                              "\xC3",
                                              "\xED\xA0\x80",
                                              ""};
        QRandomGenerator rng(20270104);
        std::vector<std::string> texts;
        for (int i = 0; i < 3000; ++i) {
            std::string t;
            for (int n = 1 + int(rng.bounded(4)); n > 0; --n)
                t += pieces[rng.bounded(int(pieces.size()))];
            texts.push_back(t);
        }
        // Duplicates have to go, because the last check asks for strictly rising texts and two
        // equal ones could not satisfy it. std::unique removes neighbours only, hence the sort
        // before it.
        std::sort(texts.begin(), texts.end());
        texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
        // Sorted input could hide a function that simply returns the positions it was given, so
        // the texts are mixed again, with a fixed seed.
        std::shuffle(texts.begin(), texts.end(), std::mt19937(7));
        // The views point into texts, which must not be changed from here on.
        const std::vector<std::string_view> views(texts.begin(), texts.end());
        const std::vector<quint32> rank = collationRanks(views);
        std::vector<std::string_view> ordered(views.size());
        std::vector<bool> taken(views.size(), false);
        for (size_t i = 0; i < views.size(); ++i) {
            // The ranks must be a permutation: each lies within the list and none is given twice.
            // With as many ranks as texts, every place in ordered is then filled exactly once.
            QVERIFY(rank[i] < views.size() && !taken[rank[i]]);
            taken[rank[i]] = true;
            ordered[rank[i]] = views[i];
        }
        for (size_t i = 1; i < ordered.size(); ++i) {
            const int c = collateCompare(ordered[i - 1], ordered[i]);
            // Zero is not accepted either: texts that collate alike are told apart by their bytes,
            // so distinct texts always have an order and a sort has one possible result.
            QVERIFY2(c < 0,
                     qPrintable(QString::fromUtf8(ordered[i - 1].data(), qsizetype(ordered[i - 1].size())) +
                                QStringLiteral(" | ") +
                                QString::fromUtf8(ordered[i].data(), qsizetype(ordered[i].size()))));
        }
    }

    // Which letters the server takes as the same: its case-blind text lowers each character as the
    // database's character type does, which groups letters as Unicode case folding does except for the
    // few letters whose folding is not their lower case (micro sign, long s, final sigma, the Greek symbol
    // forms, old Cyrillic forms) and the dotted capital I, which lowers to a plain i. Checked for every
    // character of the first two planes.
    void serverCaseMatchesFold()
    {
        if (m_backend != Backend::Postgres)
            QSKIP("SQLite compares with foldCompare itself");
        // These characters are left out of the comparison. They are the exceptions described
        // above, and a letter not listed here that the server treats differently makes the test
        // fail.
        const QSet<uint> differs{0xb5,   0x130,  0x17f,  0x345,  0x3c2,  0x3d0,  0x3d1,  0x3d5,
                                 0x3d6,  0x3f0,  0x3f1,  0x3f5,  0x1c80, 0x1c81, 0x1c82, 0x1c83,
                                 0x1c84, 0x1c85, 0x1c86, 0x1c87, 0x1c88, 0x1e9b, 0x1fbe};
        test::TestDb db(m_backend);
        // The series ends at 131071, the last number of the second plane. It leaves out 55296 to
        // 57343, the surrogates, which are not characters and which chr refuses, and starts at 1
        // because chr(0) is an error.
        auto st = db.conn().prepare(QStringLiteral("select c, lower(chr(c)) from generate_series(1, 131071) "
                                                   "as c where c not between 55296 and 57343"));
        // The folded and the lowered text need not be equal, as the two may pick different letters
        // to stand for a class; Cherokee, for one, folds to the capital. What must agree is the
        // grouping, so each folded text goes with one lowered text and the other way round.
        QHash<QString, QString> lowerOfFold; // the folded text of a class -> what the server lowers it to
        QHash<QString, QString> foldOfLower;
        int checked = 0;
        while (st->step()) {
            const uint c = uint(st->intAt(0));
            if (differs.contains(c))
                continue;
            const char32_t ch = c;
            const QString text = QString::fromUcs4(&ch, 1);
            std::string folded;
            foldText(utf8(text), folded);
            const QString f = QString::fromStdString(folded);
            const QString l = st->valueAt(1).toText();
            // The first member of a class finds no entry and passes through the default value;
            // later members must repeat what it recorded. This check catches a class that the
            // server splits, the next one two classes that it merges.
            QVERIFY2(lowerOfFold.value(f, l) == l, qPrintable(QString::number(c, 16)));
            QVERIFY2(foldOfLower.value(l, f) == f, qPrintable(QString::number(c, 16)));
            lowerOfFold.insert(f, l);
            foldOfLower.insert(l, f);
            ++checked;
        }
        // 131071 numbers less 2048 surrogates and 23 exceptions leave 129000 characters. The lower
        // bound makes the test fail if the query ends early and little was compared.
        QVERIFY(checked > 120000);
    }

    // A database whose character type lowers only ASCII letters cannot hold the program's tables.
    void serverRefusesADatabaseWithoutCaseFolding()
    {
        if (m_backend != Backend::Postgres)
            QSKIP("a rule of the server's databases");
        VX_SKIP_UNAVAILABLE(m_backend);
        // The process number keeps two runs on the same server from using one database.
        const QString name = QStringLiteral("vx_test_c_%1").arg(QCoreApplication::applicationPid());
        auto admin = openPostgresDatabase(qEnvironmentVariable("VX_TEST_PG"));
        // An earlier run that was broken off may have left a database with this name, and creating
        // it again would fail.
        admin->execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
        // PostgreSQL allows a locale other than the template's only when copying template0, so the
        // template has to be named.
        admin->execute(
            QStringLiteral("CREATE DATABASE %1 LC_CTYPE 'C' LC_COLLATE 'C' TEMPLATE template0").arg(name));
        try {
            auto c =
                openPostgresDatabase(qEnvironmentVariable("VX_TEST_PG") + QStringLiteral(" dbname=") + name);
            // The extension is installed first, so that the refusal below cannot come from citext
            // being absent.
            c->execute(QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext"));
            QVERIFY_THROWS_EXCEPTION(DbError, schema::create(*c));
            // The macro above shows that an error is thrown but does not hand it over, so the call
            // is repeated to read its message. It must name LC_CTYPE, the setting that has to be
            // chosen when the database is created.
            try {
                schema::create(*c);
            } catch (const DbError& e) {
                QVERIFY2(e.message().contains(QStringLiteral("LC_CTYPE")), qPrintable(e.message()));
            }
            // A refused creation must leave nothing behind, also after two attempts; a half-made
            // set of tables could be taken for a usable database.
            QCOMPARE(c->tables(), QStringList());
        } catch (...) {
            // The connection opened in the try block is already closed when control arrives here,
            // so the database can be dropped before the error is passed on to the test.
            admin->execute(QStringLiteral("DROP DATABASE %1").arg(name));
            throw;
        }
        // A server refuses to drop a database that still has sessions; FORCE ends those that have
        // not quite gone yet.
        admin->execute(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name));
    }

    // The engine's LIKE against the plain reference over random texts and patterns.
    void likeAgreesWithReference()
    {
        // In a text, the percent sign, the underscore and the backslash are ordinary characters,
        // and a pattern must be able to meet them as such.
        const QStringList textChars{"a", "A", "ä", "Ä", "ａ", "Ｂ", "b", "中", "%", "_", "\\"};
        // The percent sign stands twice to be drawn more often, which gives patterns with several
        // wildcards and so with more ways to match wrongly.
        const QStringList patternChars{"a", "Ä", "ａ", "b", "中", "%", "%", "_", "\\"};
        QRandomGenerator rng(7);
        test::TestDb db(m_backend);
        auto like =
            db.conn().prepare(m_backend == Backend::Sqlite ? QStringLiteral("select ? like ?")
                                                           : QStringLiteral("select ?::citext like ?"));
        for (int i = 0; i < 4000; ++i) {
            QString text, pattern;
            for (int n = int(rng.bounded(7)); n > 0; --n)
                text += textChars[rng.bounded(int(textChars.size()))];
            for (int n = int(rng.bounded(5)); n > 0; --n)
                pattern += patternChars[rng.bounded(int(patternChars.size()))];
            // The reference compares characters as they are, so both sides are folded before they
            // go in.
            const bool expected = likeReference(folded(pattern), 0, folded(text), 0);
            // The program's own matcher is checked directly on every backend, then the LIKE of the
            // connection with the same text and pattern, so a failure tells which of the two is
            // wrong.
            QVERIFY2(FoldPattern(utf8(pattern)).matches(utf8(text)) == expected,
                     qPrintable(text + QStringLiteral(" LIKE ") + pattern));
            like->bindAll({text, pattern});
            QVERIFY(like->step());
            QVERIFY2(like->intAt(0) == qint64(expected),
                     qPrintable(text + QStringLiteral(" LIKE ") + pattern));
            like->reset();
        }
    }

    void likeIgnoresCase_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("contains, any case") << "like"
                                            << "%alpha%" << QStringList{"ALPHABET", "Alpha Beta"};
        QTest::newRow("underscore is one character") << "like"
                                                     << "a_b" << QStringList{"A-B", "a_b"};
        // A percent sign that the user types is just one more wildcard. The pattern therefore asks
        // for a 0 anywhere, and "100% sure" is the only name that has one.
        QTest::newRow("percent typed by the user") << "like"
                                                   << "%0%%" << QStringList{"100% sure"};
        QTest::newRow("quote matched literally") << "like"
                                                 << "%'s%" << QStringList{"O'Neil's"};
        QTest::newRow("chinese") << "like"
                                 << "%张%" << QStringList{"张三"};
        QTest::newRow("umlaut, other case") << "like"
                                            << "äsa%" << QStringList{"ÄSA Berg"};
        QTest::newRow("full width, other case") << "like"
                                                << "%ａｂ%" << QStringList{"ＡＢ型"};
        QTest::newRow("accented capitals") << "like"
                                           << "%école%" << QStringList{"ÉCOLE NORMALE"};
        // É takes two bytes in UTF-8 but is one character, and the underscore must cover it whole.
        QTest::newRow("underscore is one accented character") << "like"
                                                              << "_cole%" << QStringList{"ÉCOLE NORMALE"};
        QTest::newRow("backslash taken literally") << "like"
                                                   << "c:\\t%" << QStringList{"C:\\temp"};
        // If the backslash escaped the sign after it, the pattern would ask for texts that end in
        // a percent sign and find none. Taken literally it finds the path.
        QTest::newRow("backslash before a wildcard") << "like"
                                                     << "%\\%" << QStringList{"C:\\temp"};
        // The row without a name is missing from the list because NULL NOT LIKE anything is NULL.
        // "ＡＢ型" is in it because a full-width Ａ is not an a.
        QTest::newRow("not like skips empty rows")
            << "not like"
            << "%a%" << QStringList{"100% sure", "C:\\temp", "O'Neil's", "张三", "ＡＢ型"};
    }
    void likeIgnoresCase()
    {
        QFETCH(QString, op);
        QFETCH(QString, pattern);
        QFETCH(QStringList, expected);
        test::TestDb db(m_backend);
        int number = 0;
        for (const char* name : {"Alpha Beta", "ALPHABET", "100% sure", "a_b", "A-B", "O'Neil's", "张三",
                                 "ÄSA Berg", "ＡＢ型", "ÉCOLE NORMALE", "C:\\temp"})
            db.addEquip(QString::number(++number), QString::fromUtf8(name), 1);
        // This row matters for "not like", where it must stay out of the result.
        db.conn().execute(QStringLiteral("insert into tblEquip (装备ID) values ('99')")); // no name at all
        // The operator is put into the statement as text, since only values can be bound; the
        // pattern remains a parameter, so the quote in "%'s%" needs no doubling.
        const QString sql =
            QStringLiteral("Select * From (Select 装备名称 from tblEquip) as QryTemp1 Where [装备名称] %1 ?")
                .arg(op);
        QCOMPARE(column(db.conn(), sql, {pattern}), expected);
    }

    void likeKeepsEscape()
    {
        test::TestDb db(m_backend);
        db.addEquip("1", "100% sure", 1);
        db.addEquip("2", "1000 units", 1);
        // The pattern reads: anything, a 0, a real percent sign, anything. "1000 units" has a 0
        // but no percent sign after it, so it must not be found.
        QCOMPARE(column(db.conn(),
                        QStringLiteral("select 装备名称 from tblEquip where 装备名称 like ? escape '!'"),
                        {"%0!%%"}),
                 QStringList{"100% sure"});
        // The escape character is one character but two bytes long, so its length has to be
        // counted in characters.
        QCOMPARE(column(db.conn(),
                        QStringLiteral("select 装备名称 from tblEquip where 装备名称 like ? escape 'é'"),
                        {"%0é%%"}),
                 QStringList{"100% sure"});
        // An escape text of two characters is an error, not cut down to its first.
        QVERIFY_THROWS_EXCEPTION(
            DbError, column(db.conn(), QStringLiteral("select 1 where 'a' like 'a' escape 'ab'")));
        // NULL as the escape or as the text makes the result unknown, not false.
        QVERIFY(scalar(db.conn(), QStringLiteral("select 'a' like 'a' escape null")).isNull());
        QVERIFY(scalar(db.conn(), QStringLiteral("select null like 'a'")).isNull());
        // A pattern ending in its escape character has nothing left to escape. SQLite answers that
        // it does not match, even for the text "a!" itself.
        if (m_backend == Backend::Sqlite) // the server refuses a pattern that ends in its escape character
            QCOMPARE(scalar(db.conn(), QStringLiteral("select 'a!' like 'a!' escape '!'")), Value(0));
        else
            QVERIFY_THROWS_EXCEPTION(DbError,
                                     scalar(db.conn(), QStringLiteral("select 'a!' like 'a!' escape '!'")));
    }

    // A file whose text columns use SQLite's own NOCASE (made before the program's collation) opens and
    // answers `=` and LIKE; LIKE now ignores case beyond ASCII there too.
    void nocaseFileStillWorks()
    {
        VX_SQLITE_ONLY(m_backend); // files made by SQLite
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.mdb"));
        // SQLite is used directly here, because a file created through the program would get the
        // program's own collation on its text columns.
        sqlite3* raw = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
        QCOMPARE(sqlite3_exec(raw,
                              "create table tblUser (ID integer primary key, UserName text collate nocase);"
                              "create index ix_name on tblUser (UserName);"
                              "insert into tblUser (UserName) values ('Admin'), ('Äsa');",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        // The file is closed first, so that the program opens it as it would find it on disk.
        sqlite3_close(raw);
        auto c = openSqliteDatabase(path);
        // The equals sign still follows the column's NOCASE, which knows ASCII letters only, so
        // the probe is an ASCII name. LIKE, asked next, does not depend on the column and finds
        // "Äsa" by "äs%".
        QCOMPARE(column(*c, QStringLiteral("select UserName from tblUser where UserName = ?"), {"ADMIN"}),
                 QStringList{"Admin"});
        QCOMPARE(column(*c, QStringLiteral("select UserName from tblUser where UserName like ?"), {"äs%"}),
                 QStringList{"Äsa"});
        // The index was built in NOCASE order; it must still count as sound when checked through
        // the program's connection.
        QCOMPARE(c->integrityCheck(), QStringLiteral("ok"));
    }

    // Any other connection to a program file (a backup's check, the benchmarks' bare one) reads the text
    // columns once it registered the collation, and not before.
    void otherConnectionsRegisterTheCollation()
    {
        VX_SQLITE_ONLY(m_backend); // files made by SQLite
        test::TestDb db(m_backend);
        db.addEquip("1", "Äsa", 1);
        sqlite3* raw = nullptr;
        QCOMPARE(sqlite3_open_v2(db.path().toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        // The probe differs from the stored name in the case of all its letters, so finding it
        // shows that the collation is at work and not a comparison of bytes.
        const char* sql = "select count(*) from tblEquip where 装备名称 = 'äSA'";
        sqlite3_stmt* st = nullptr;
        // The text comparison needs the collation of the column, so the statement already fails to
        // prepare. SQLite sets the statement pointer to null on such an error, so there is nothing
        // to release before the next attempt.
        QCOMPARE(sqlite3_prepare_v2(raw, sql, -1, &st, nullptr), SQLITE_ERROR); // no such collation
        // A collation belongs to one connection and is not stored in the file, so each connection
        // has to register it for itself.
        QCOMPARE(jet::registerCollation(raw), SQLITE_OK);
        QCOMPARE(sqlite3_prepare_v2(raw, sql, -1, &st, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(st, 0), 1);
        // The statement is released before the connection: sqlite3_close refuses to close while
        // one is still open.
        sqlite3_finalize(st);
        sqlite3_close(raw);
    }
};

// QTEST_MAIN would build the class without arguments, but its constructor needs a backend, so this
// macro takes its place.
VX_TEST_EACH_BACKEND(TestDialect)
#include "test_dialect.moc"
