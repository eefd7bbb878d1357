#include "core/DateText.h"

#include <algorithm>

namespace vx {

namespace {

// Julian day of 1970-01-01, where wall seconds start.
constexpr qint64 UnixJulianDay = 2440588;

const QString& storedFormat()
{
    static const QString f = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return f;
}

const QString& dayFormat()
{
    static const QString f = QStringLiteral("yyyy-MM-dd");
    return f;
}

// These two overloads let one template read both UTF-16 and UTF-8 text.
int ch(QChar c)
{
    return c.unicode();
}
int ch(char c)
{
    // Where char is signed, a byte above 127 would otherwise turn negative.
    return static_cast<unsigned char>(c);
}

// Gives -1 at the first non-digit, which no real value can equal. The caller must have checked
// that n characters exist.
template <typename Char> int digits(const Char* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const int c = ch(p[i]);
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The stored form and its short variants ("yyyy-MM-dd", "yyyy-MM-dd HH:mm", a 'T' separator), read
// without building strings: DateDiff runs once per row of a table scan.
template <typename Char> std::optional<std::pair<QDate, int>> readFixed(const Char* p, qsizetype n)
{
    // Day, day with minutes, day with seconds. This test comes first because the indexing below
    // relies on the length.
    if (n != 10 && n != 16 && n != 19)
        return std::nullopt;
    if (ch(p[4]) != '-' || ch(p[7]) != '-')
        return std::nullopt;
    const int y = digits(p, 4), mo = digits(p + 5, 2), d = digits(p + 8, 2);
    if (y < 0 || mo < 0 || d < 0)
        return std::nullopt;
    const QDate date(y, mo, d);
    if (!date.isValid())
        return std::nullopt;
    if (n == 10)
        return std::pair{date, 0};
    if ((ch(p[10]) != ' ' && ch(p[10]) != 'T') || ch(p[13]) != ':')
        return std::nullopt;
    const int h = digits(p + 11, 2), mi = digits(p + 14, 2);
    int s = 0;
    if (n == 19) {
        if (ch(p[16]) != ':')
            return std::nullopt;
        s = digits(p + 17, 2);
    }
    // The lower bounds also catch the -1 of digits(); without seconds in the text s is still 0.
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return std::nullopt;
    // 02:30:15 gives 7200 + 1800 + 15 = 9015.
    return std::pair{date, h * 3600 + mi * 60 + s};
}

} // namespace

QDateTime storedDateTime(const QDate& date, int secondsOfDay)
{
    // secondsOfDay must lie in 0..86399; the product then fits an int and names a valid time.
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(secondsOfDay * 1000), Qt::UTC);
}

std::optional<std::pair<QDate, int>> readFixedWallClock(QByteArrayView text)
{
    return readFixed(text.data(), text.size());
}

std::optional<std::pair<QDate, int>> readWallClock(QStringView text)
{
    if (auto t = readFixed(text.data(), text.size()))
        return t;
    bool ok = false;
    const QDateTime dt = parseStoredDateTime(text, &ok);
    if (!ok)
        return std::nullopt;
    return std::pair{dt.date(), dt.time().msecsSinceStartOfDay() / 1000};
}

QString formatStoredDateTime(const QDateTime& dt)
{
    if (!dt.isValid())
        return {};
    return dt.toString(storedFormat());
}

QDateTime parseStoredDateTime(QStringView text, bool* ok)
{
    // Day and time are read apart: QDateTime::fromString reads a local time, which refuses a wall clock
    // in a daylight-saving gap.
    const QStringView t = text.trimmed();
    qsizetype split = t.indexOf(u' ');
    if (split < 0)
        split = t.indexOf(u'T');
    const QString day = (split < 0 ? t : t.left(split)).toString();
    const QString clock = split < 0 ? QString() : t.mid(split + 1).trimmed().toString();
    QDate d;
    for (const char* f : {"yyyy-M-d", "yyyy/M/d"}) {
        d = QDate::fromString(day, QString::fromLatin1(f));
        if (d.isValid())
            break;
    }
    QTime time(0, 0);
    if (d.isValid() && split >= 0) {
        // Once a separator is found the clock must be readable: "2024-3-5 abc" is refused, while
        // "2024-3-5" alone keeps midnight.
        time = QTime();
        for (const char* f : {"H:mm:ss", "H:mm"}) {
            time = QTime::fromString(clock, QString::fromLatin1(f));
            if (time.isValid())
                break;
        }
    }
    const QDateTime r = d.isValid() && time.isValid() ? QDateTime(d, time, Qt::UTC) : QDateTime();
    if (ok)
        *ok = r.isValid();
    return r;
}

qint64 wallSeconds(const QDateTime& dt)
{
    // Takes the date and time as dt shows them, without converting its zone. 1970-01-02 00:00 is
    // day 1, so 86400.
    const qint64 days = dt.date().toJulianDay() - UnixJulianDay;
    return days * 86400 + dt.time().msecsSinceStartOfDay() / 1000;
}

std::pair<QDate, int> splitWallSeconds(qint64 s)
{
    qint64 days = s / 86400;
    qint64 rest = s % 86400;
    // C++ division rounds toward zero, so -1 splits into day 0 and rest -1; the correction makes
    // it day -1 and rest 86399, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    return {QDate::fromJulianDay(days + UnixJulianDay), int(rest)};
}

QDateTime fromWallSeconds(qint64 s)
{
    const auto [date, secs] = splitWallSeconds(s);
    return storedDateTime(date, secs);
}

bool hasStoredLayout(QByteArrayView t)
{
    const char* p = t.data();
    // The size is tested first, so a shorter text is never indexed.
    return t.size() == 19 && p[4] == '-' && p[7] == '-' && p[10] == ' ' && p[13] == ':' && p[16] == ':';
}

bool parseStoredSeconds(QByteArrayView t, qint64* out)
{
    // A text in this layout is decided here: an impossible value such as month 13 returns false
    // without trying the slower reader.
    if (hasStoredLayout(t)) {
        const char* p = t.data();
        const int y = digits(p, 4), mo = digits(p + 5, 2), d = digits(p + 8, 2);
        const int h = digits(p + 11, 2), mi = digits(p + 14, 2), s = digits(p + 17, 2);
        static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // The month has to be in range before it indexes monthDays below.
        if (y < 1 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
            return false;
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        if (d > monthDays[mo - 1] + (mo == 2 && leap))
            return false;
        // Days from 1970-01-01 on the proleptic Gregorian calendar.
        const int yy = y - (mo <= 2);
        // yy starts its years in March, putting January and February in the year before, so a leap
        // day falls at the end and shifts no later month.
        const int era = yy / 400;
        const int yoe = yy - era * 400;
        // Days since 1 March: April 1 gives (153 + 2) / 5 = 31.
        const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        // 2024-03-01 has era 5, yoe 24 and doe 8766, so 730485 + 8766 - 719468 = 19783.
        const qint64 days = qint64(era) * 146097 + doe - 719468;
        *out = days * 86400 + h * 3600 + mi * 60 + s;
        return true;
    }
    bool ok = false;
    const QDateTime dt = parseStoredDateTime(QString::fromUtf8(t), &ok);
    if (ok)
        *out = wallSeconds(dt);
    // On failure *out keeps its old value, as on the fast path.
    return ok;
}

void formatStoredSeconds(qint64 secs, char out[20])
{
    const auto [date, rest] = splitWallSeconds(secs);
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    // Fills from the right and pads with zeros: 7 in width 2 becomes "07". A negative v would give
    // characters below '0'.
    auto put = [](char* p, int v, int width) {
        for (int i = width - 1; i >= 0; --i, v /= 10)
            p[i] = char('0' + v % 10);
    };
    // Only the year is clamped, to fit its four places; month and day stay those of the real date.
    put(out, std::clamp(y, 0, 9999), 4);
    out[4] = '-';
    put(out + 5, m, 2);
    out[7] = '-';
    put(out + 8, d, 2);
    out[10] = ' ';
    put(out + 11, rest / 3600, 2);
    out[13] = ':';
    put(out + 14, rest / 60 % 60, 2);
    out[16] = ':';
    put(out + 17, rest % 60, 2);
    out[19] = 0;
}

QString shownDateText(const QDateTime& dt)
{
    // A default-constructed dt has no valid time, so it goes on to formatStoredDateTime and comes
    // out empty.
    if (dt.time() == QTime(0, 0))
        return dt.date().toString(dayFormat());
    return formatStoredDateTime(dt);
}

QString shownDateText(qint64 s)
{
    const auto [d, rest] = splitWallSeconds(s);
    QString out = d.toString(dayFormat());
    // 3600 appends " 01:00:00"; midnight appends nothing.
    if (rest != 0)
        out += QStringLiteral(" %1:%2:%3")
                   .arg(rest / 3600, 2, 10, QLatin1Char('0'))
                   .arg(rest / 60 % 60, 2, 10, QLatin1Char('0'))
                   .arg(rest % 60, 2, 10, QLatin1Char('0'));
    return out;
}

QString shownDayText(const QDate& day)
{
    return day.toString(dayFormat());
}

QString shownMonthText(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM"));
}

QString shownMinuteText(const QDateTime& dt)
{
    return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

QString fileStampText(const QDateTime& when, FileStamp form)
{
    if (!when.isValid())
        return {};
    switch (form) {
    case FileStamp::DayUnderscoreSecond:
        return when.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    case FileStamp::DayUnderscoreMinute:
        return when.toString(QStringLiteral("yyyyMMdd_HHmm"));
    case FileStamp::Seconds:
        break;
    }
    return when.toString(QStringLiteral("yyyyMMddHHmmss"));
}

std::optional<QDateTime> parseFileStamp(QStringView text)
{
    // Read by hand: Qt's own reader takes signs, fewer digits and other digit scripts in places.
    if (text.size() != 14)
        return std::nullopt;
    const QChar* p = text.data();
    const int y = digits(p, 4), mo = digits(p + 4, 2), d = digits(p + 6, 2);
    const int h = digits(p + 8, 2), mi = digits(p + 10, 2), s = digits(p + 12, 2);
    if (std::min({y, mo, d, h, mi, s}) < 0)
        return std::nullopt;
    const QDate day(y, mo, d);
    const QTime time(h, mi, s);
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time);
}

QDateTime parseFieldDateText(const QString& text)
{
    // Reads by position: ten characters of day, one separator that is not checked, then the clock.
    return QDateTime(QDate::fromString(text.left(10), Qt::ISODate),
                     QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss")), Qt::UTC);
}

QString dayPickerFormat()
{
    return dayFormat();
}

std::optional<QDateTime> parseTypedDateTime(const QString& text)
{
    // Full-width digits and punctuation (from Chinese input methods) read as their ASCII forms.
    QString s = text.normalized(QString::NormalizationForm_KC).trimmed();
    bool ok = false;
    QDateTime dt = parseStoredDateTime(s, &ok);
    if (!ok) {
        // "2024年3月5日" becomes "2024-3-5", so few formats cover many spellings.
        s.replace(u'年', u'-').replace(u'月', u'-').remove(u'日').replace(u'.', u'-').replace(u'/', u'-');
        // Runs of spaces shrink to the single one the formats expect.
        s = s.simplified();
        for (const char* f : {"yyyy-M-d", "yyyy-M-d H:mm", "yyyy-M-d H:mm:ss", "yyyyMMdd"}) {
            dt = QDateTime::fromString(s, QString::fromLatin1(f));
            if (dt.isValid()) {
                ok = true;
                break;
            }
        }
    }
    if (!ok || !dt.isValid() || dt.date().year() < 1900 || dt.date().year() > 9999)
        return std::nullopt;
    // Rebuilt from its parts, which drops milliseconds and turns a UTC result of
    // parseStoredDateTime into local time with the same clock.
    return QDateTime(dt.date(), QTime(dt.time().hour(), dt.time().minute(), dt.time().second()));
}

} // namespace vx
