#pragma once
// The Jet (Access) meaning of the SQL the program's windows write, made to hold on SQLite: the Jet
// functions Now() and DateDiff(), and the text comparison rule (letter case ignored) the tables declare.

#include <QDate>
#include <QString>
#include <QStringView>

#include <optional>

struct sqlite3;

namespace vx::jet {

// Collation every text column declares, so that `=` ignores letter case as Jet's does.
// LIKE needs no help: SQLite's own like() already ignores ASCII letter case and keeps ESCAPE.
inline constexpr const char* TextCollation = "NOCASE";

// A local calendar date-time without a time zone: what Jet date arithmetic works on.
struct CivilTime
{
    QDate date;
    int secs = 0; // seconds since midnight

    bool isValid() const { return date.isValid(); }
};

// Reads the stored form "yyyy-MM-dd HH:mm:ss" quickly, and any other readable date text slowly.
std::optional<CivilTime> readDate(QStringView text);

// Jet's DateDiff: the number of `interval` boundaries crossed from `from` to `to` (negative when `to` is
// earlier). Intervals: yyyy q m y d w ww h n s, in any letter case. nullopt for an unknown interval.
std::optional<qint64> dateDiff(QStringView interval, const CivilTime& from, const CivilTime& to);

// The current local date-time in the stored text form.
QString nowText();

// Registers Now() and DateDiff() on a connection. Returns an SQLite result code.
int registerFunctions(sqlite3* db);

} // namespace vx::jet
