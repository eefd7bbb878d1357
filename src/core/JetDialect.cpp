#include "core/JetDialect.h"

#include "core/Collation.h"
#include "core/DateText.h"
#include "core/Value.h"

#include <QDateTime>

#include <cmath>

#include <sqlite3.h>

namespace vx::jet {

namespace {

// Floor division: boundaries before the epoch of a count must still fall on the earlier side.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Jet keeps dates as day numbers from 1899-12-30 with the time as the fraction; a number handed to
// DateDiff means that.
std::optional<CivilTime> fromSerial(double serial)
{
    if (!(serial > -657435.0 && serial < 2958466.0)) // years 100 to 9999, as Jet allows
        return std::nullopt;
    const double days = std::floor(serial);
    CivilTime t;
    t.date = QDate(1899, 12, 30).addDays(qint64(days));
    t.secs = int(std::lround((serial - days) * 86400.0));
    if (t.secs >= 86400) {
        t.date = t.date.addDays(1);
        t.secs -= 86400;
    }
    return t;
}

qint64 monthIndex(const QDate& d)
{
    int y = 0, m = 0;
    d.getDate(&y, &m, nullptr); // one calendar conversion for both
    return qint64(y) * 12 + (m - 1);
}
qint64 totalSecs(const CivilTime& t)
{
    return t.date.toJulianDay() * 86400 + t.secs;
}

void fnNow(sqlite3_context* ctx, int, sqlite3_value**)
{
    const QByteArray text = nowText().toUtf8();
    sqlite3_result_text(ctx, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

enum class Arg
{
    Null,
    Bad,
    Good
};

Arg dateArg(sqlite3_value* v, CivilTime* out)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        return Arg::Null;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        if (auto t = fromSerial(sqlite3_value_double(v))) {
            *out = *t;
            return Arg::Good;
        }
        return Arg::Bad;
    default: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        const int n = sqlite3_value_bytes(v);
        if (auto t = readFixedWallClock(QByteArrayView(p, n))) {
            *out = CivilTime{t->first, t->second};
            return Arg::Good;
        }
        const QString text = QString::fromUtf8(p, n).trimmed();
        if (text.isEmpty()) // an empty date cell imported as '' means no date, as Null does
            return Arg::Null;
        if (auto t = readDate(text)) {
            *out = *t;
            return Arg::Good;
        }
        return Arg::Bad;
    }
    }
}

void fail(sqlite3_context* ctx, const QString& message, int code)
{
    const QByteArray m = message.toUtf8();
    sqlite3_result_error(ctx, m.constData(), int(m.size()));
    sqlite3_result_error_code(ctx, code);
}

// DateDiff's interval codes, read once per statement when the interval is written into it.
enum class Interval
{
    Year,
    Quarter,
    Month,
    Day,
    Week,
    CalendarWeek,
    Hour,
    Minute,
    Second
};

std::optional<Interval> readInterval(QStringView interval)
{
    const QString iv = interval.trimmed().toString().toLower();
    if (iv == u"yyyy")
        return Interval::Year;
    if (iv == u"q")
        return Interval::Quarter;
    if (iv == u"m")
        return Interval::Month;
    if (iv == u"d" || iv == u"y")
        return Interval::Day;
    if (iv == u"w")
        return Interval::Week;
    if (iv == u"ww")
        return Interval::CalendarWeek;
    if (iv == u"h")
        return Interval::Hour;
    if (iv == u"n")
        return Interval::Minute;
    if (iv == u"s")
        return Interval::Second;
    return std::nullopt;
}

qint64 diffBy(Interval iv, const CivilTime& from, const CivilTime& to)
{
    const QDate& a = from.date;
    const QDate& b = to.date;
    switch (iv) {
    case Interval::Year:
        return qint64(b.year()) - a.year();
    case Interval::Quarter:
        return floorDiv(monthIndex(b), 3) - floorDiv(monthIndex(a), 3);
    case Interval::Month:
        return monthIndex(b) - monthIndex(a);
    case Interval::Day:
        return b.toJulianDay() - a.toJulianDay();
    case Interval::Week:
        return (b.toJulianDay() - a.toJulianDay()) / 7; // whole weeks, truncated toward zero
    case Interval::CalendarWeek:                        // weeks start on Sunday; Julian day 6 is a Sunday
        return floorDiv(b.toJulianDay() + 1, 7) - floorDiv(a.toJulianDay() + 1, 7);
    case Interval::Hour:
        return floorDiv(totalSecs(to), 3600) - floorDiv(totalSecs(from), 3600);
    case Interval::Minute:
        return floorDiv(totalSecs(to), 60) - floorDiv(totalSecs(from), 60);
    case Interval::Second:
        return totalSecs(to) - totalSecs(from);
    }
    return 0;
}

// What one DateDiff call of a statement keeps between rows, attached to its interval argument.
struct DiffState
{
    Interval interval;
    bool triedToKeep[2] = {false, false};
};

void fnDateDiff(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // An interval or date written into the statement (DateDiff('m',Now(),[col])) is read once per run of
    // the statement, not once per row: SQLite keeps what is attached to a constant argument and drops it
    // for one that changes (a column), which is then simply read each time.
    auto* state = static_cast<DiffState*>(sqlite3_get_auxdata(ctx, 0));
    if (!state) {
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                                               sqlite3_value_bytes(argv[0]));
        const auto iv = readInterval(text);
        if (!iv) {
            fail(ctx, QStringLiteral("DateDiff 的间隔参数无效: '%1'").arg(text), SQLITE_ERROR);
            return;
        }
        sqlite3_set_auxdata(ctx, 0, new DiffState{*iv}, [](void* p) { delete static_cast<DiffState*>(p); });
        state = static_cast<DiffState*>(sqlite3_get_auxdata(ctx, 0));
        if (!state) { // not kept (out of memory, or an interval that changes from row to row)
            static thread_local DiffState once{};
            once = DiffState{*iv, {true, true}};
            state = &once;
        }
    }
    CivilTime t[2];
    for (int i = 0; i < 2; ++i) {
        if (const auto* cached = static_cast<const CivilTime*>(sqlite3_get_auxdata(ctx, i + 1))) {
            t[i] = *cached;
            continue;
        }
        switch (dateArg(argv[i + 1], &t[i])) {
        case Arg::Null:
            sqlite3_result_null(ctx);
            return;
        case Arg::Bad:
            fail(ctx,
                 QStringLiteral("DateDiff 的参数不能读作日期: '%1'")
                     .arg(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[i + 1])))),
                 SQLITE_MISMATCH);
            return;
        case Arg::Good:
            if (!state->triedToKeep[i]) { // once: a constant keeps it, a column drops it again
                state->triedToKeep[i] = true;
                sqlite3_set_auxdata(ctx, i + 1, new CivilTime(t[i]),
                                    [](void* p) { delete static_cast<CivilTime*>(p); });
            }
            break;
        }
    }
    sqlite3_result_int64(ctx, diffBy(state->interval, t[0], t[1]));
}

int compareText(void*, int na, const void* a, int nb, const void* b)
{
    return foldCompare(std::string_view(static_cast<const char*>(a), size_t(na)),
                       std::string_view(static_cast<const char*>(b), size_t(nb)));
}

// like(pattern, text[, escape]), what "text LIKE pattern [ESCAPE e]" calls. A pattern written into the
// statement or bound to it is prepared once per run, not once per row.
void fnLike(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    int escape = -1;
    if (argc == 3) {
        const auto* e = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
        if (!e)
            return; // a null escape makes the result null, as SQLite's own LIKE does
        const QString esc = QString::fromUtf8(e, sqlite3_value_bytes(argv[2]));
        const QList<uint> chars = esc.toUcs4();
        if (chars.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = int(chars[0]);
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int np = sqlite3_value_bytes(argv[0]);
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const int nt = sqlite3_value_bytes(argv[1]);
    if (!p || !t)
        return;
    auto* pattern = static_cast<FoldPattern*>(sqlite3_get_auxdata(ctx, 0));
    std::optional<FoldPattern> once;
    if (!pattern || pattern->escape() != escape) {
        sqlite3_set_auxdata(ctx, 0, new FoldPattern(std::string_view(p, size_t(np)), escape),
                            [](void* x) { delete static_cast<FoldPattern*>(x); });
        pattern = static_cast<FoldPattern*>(sqlite3_get_auxdata(ctx, 0));
        if (!pattern) { // not kept (out of memory)
            once.emplace(std::string_view(p, size_t(np)), escape);
            pattern = &*once;
        }
    }
    sqlite3_result_int(ctx, pattern->matches(std::string_view(t, size_t(nt))) ? 1 : 0);
}

} // namespace

std::optional<CivilTime> readDate(QStringView text)
{
    if (auto t = readWallClock(text))
        return CivilTime{t->first, t->second};
    return std::nullopt;
}

std::optional<qint64> dateDiff(QStringView interval, const CivilTime& from, const CivilTime& to)
{
    const auto iv = readInterval(interval);
    if (!iv)
        return std::nullopt;
    return diffBy(*iv, from, to);
}

QString nowText()
{
    return formatStoredDateTime(QDateTime::currentDateTime());
}

int registerCollation(sqlite3* db)
{
    return sqlite3_create_collation_v2(db, TextCollation, SQLITE_UTF8, nullptr, compareText, nullptr);
}

int registerFunctions(sqlite3* db)
{
    int rc = registerCollation(db);
    for (int args = 2; args <= 3 && rc == SQLITE_OK; ++args)
        rc = sqlite3_create_function_v2(db, "like", args,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                        fnLike, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "Now", 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnNow,
                                        nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "DateDiff", 3,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                        fnDateDiff, nullptr, nullptr, nullptr);
    return rc;
}

} // namespace vx::jet
