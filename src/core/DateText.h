#pragma once
// Every text form of a date the program knows, in one place: the stored form in the file, the older forms
// it still reads, the forms typed into spreadsheets, and the forms grids and fields show.
//
// Stored dates are wall-clock values without a time zone: 2024-03-31 02:30, which does not exist in
// Berlin's local time, is as good a stored date as any. They are held as Qt::UTC date-times, on which no
// daylight-saving rule shifts or refuses a time, or as "wall seconds": seconds since 1970-01-01 00:00 on
// that zone-less calendar.

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>

namespace vx {

// ---- the stored form ----------------------------------------------------------------------------------

QDateTime storedDateTime(const QDate& date, int secondsOfDay = 0);

// The one text form of a date-time in the file, "yyyy-MM-dd HH:mm:ss": sorts and compares correctly as
// text.
QString formatStoredDateTime(const QDateTime& dt);
// Reads the stored form back as a stored date-time; also accepts "yyyy-MM-dd", "yyyy-MM-ddTHH:mm:ss" and
// "yyyy/M/d[ H:mm[:ss]]".
QDateTime parseStoredDateTime(QStringView text, bool* ok = nullptr);

// The day and the seconds into it of a date text: the stored form and its short variants ("yyyy-MM-dd",
// "yyyy-MM-dd HH:mm", a 'T' between) read without building strings, anything else parseStoredDateTime
// reads the slow way.
std::optional<std::pair<QDate, int>> readWallClock(QStringView text);
// The fixed-layout forms alone, from UTF-8 bytes; nullopt for any other text.
std::optional<std::pair<QDate, int>> readFixedWallClock(QByteArrayView text);

// ---- wall seconds -------------------------------------------------------------------------------------

qint64 wallSeconds(const QDateTime& dt);
QDateTime fromWallSeconds(qint64 seconds);
// The calendar day and the seconds into it.
std::pair<QDate, int> splitWallSeconds(qint64 seconds);
// Reads what parseStoredDateTime reads; the stored form itself without building a QString.
bool parseStoredSeconds(QByteArrayView text, qint64* seconds);
// Whether `text` is exactly in the stored form's layout (digits unchecked): what parseStoredSeconds reads
// on its fast path.
bool hasStoredLayout(QByteArrayView text);
// The stored form into `out` (19 characters and a NUL), years held to 0..9999.
void formatStoredSeconds(qint64 seconds, char out[20]);

// ---- shown forms --------------------------------------------------------------------------------------

// A date as grids, lists and previews show it: the day alone at midnight, else day and time.
QString shownDateText(const QDateTime& dt);
QString shownDateText(qint64 wallSeconds);
// A calendar day as lists show it ("yyyy-MM-dd"); empty for no day.
QString shownDayText(const QDate& day);
// A calendar month as charts label it ("yyyy-MM").
QString shownMonthText(const QDate& day);
// A date field's text: always the day and the time, as stored.
inline QString shownFieldDateText(const QDateTime& dt)
{
    return formatStoredDateTime(dt);
}
// Reads a date field's text back (the stored form) as a stored date-time; invalid when it is none.
QDateTime parseFieldDateText(const QString& text);
// The format of a date picker's day ("yyyy-MM-dd").
QString dayPickerFormat();

// A moment to the minute, as a message or a printed page's header shows when something happened
// ("yyyy-MM-dd HH:mm"); empty for no moment.
QString shownMinuteText(const QDateTime& dt);

// ---- file stamps --------------------------------------------------------------------------------------

// The ways a file name carries a moment.
enum class FileStamp
{
    Seconds,             // "yyyyMMddHHmmss": backups, attachments, a filter's table alias
    DayUnderscoreSecond, // "yyyyMMdd_HHmmss": the Access original kept beside its conversion
    DayUnderscoreMinute, // "yyyyMMdd_HHmm": exported workbooks
};
// The moment as a file name carries it; empty for no moment.
QString fileStampText(const QDateTime& when, FileStamp form = FileStamp::Seconds);
// Reads a file stamp back as a local date-time: exactly 14 ASCII digits naming a real day and time of day;
// nullopt for anything else.
std::optional<QDateTime> parseFileStamp(QStringView text);

// ---- typed forms --------------------------------------------------------------------------------------

// A date as people type it into a spreadsheet cell: the stored forms, "2024年3月5日", "2024.3.5",
// "2024/3/5 8:30", "20240305", with full-width digits. Seconds are kept, milliseconds dropped; years
// outside 1900..9999 are refused. The result is a local date-time with the typed wall clock.
std::optional<QDateTime> parseTypedDateTime(const QString& text);

} // namespace vx
