#pragma once
// Who is logged in, the one rights rule, and the values windows hand to each other.

#include "core/Value.h"

#include <QString>

#include <functional>
#include <optional>

namespace vx {

// Session state: filled by a successful login, cleared by EndSession().
extern bool SessionLoggedIn;
extern QString SessionUserName;  // as the user typed it at the login
extern QString SessionUserLevel; // the stored level as text: "1", "2", "3"; empty when none

// The rights rule: a logged-in user whose level reads as the number 1 (super administrator).
bool IsSuperAdmin();
// Clears the session and closes the shared connection.
void EndSession();

// Ends the program: leaves the event loop with `exitCode` (tests install a handler that records instead).
// Code after the call still runs, so callers return at once; ProgramEnding() tells the others.
void EndProgram(int exitCode = 0);
bool ProgramEnding();
// Replaces what EndProgram does; an empty handler restores the default. Clears ProgramEnding().
void SetEndProgramHandler(std::function<void(int exitCode)> handler);

// What a search command tells the new search window: its caption, query and record form.
struct SearchRequestData
{
    QString Title;
    QString DateColumn;
    QString SourceSql;
    Values SourceValues; // bound to SourceSql's placeholders
    QString FormName;    // "frmCommitteeman" or "frmTureOver"
};
extern SearchRequestData SearchRequest;

// The ID of the one record a record form opens with, written by a grid's double-click; the form reads
// and empties it while loading. Empty means all rows.
extern std::optional<qint64> RecordToOpen;

} // namespace vx
