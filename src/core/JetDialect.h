#pragma once
// The Jet (Access) meaning of the SQL the program's windows write, made to hold on SQLite: the Jet
// functions Now() and DateDiff(), and the text comparison rule (letter case ignored in every script) that
// the tables declare and LIKE follows.

#include <QDate>
#include <QString>
#include <QStringView>

#include <optional>

struct sqlite3;

namespace vx::jet {

// Collation every text column declares, so that `=`, indexes, GROUP BY and DISTINCT ignore letter case
// in every script as Jet's do (foldCompare). A file whose columns name it can be read only by a connection
// that registered it first (registerCollation). Files made with SQLite's ASCII-only NOCASE still open.
inline constexpr const char* TextCollation = "VXNOCASE";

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

// Registers the text collation alone: what any other connection to a program file needs before use.
int registerCollation(sqlite3* db);
// Registers the collation, LIKE with the same letter-case rule (and ESCAPE), Now() and DateDiff() on a
// connection. Returns an SQLite result code.
int registerFunctions(sqlite3* db);

} // namespace vx::jet
