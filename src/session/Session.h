#pragma once
// Who is logged in, the one rights rule, and the values windows hand to each other when one opens another.

#include "core/Value.h"

#include <QString>

namespace vx {

// Filled by a successful login, cleared when the session ends.
struct SessionState
{
    bool loggedIn = false;
    QString userName;  // as the user typed it at the login
    QString userLevel; // the stored level as text: "1", "2", "3"; empty when none

    // The rights rule: a logged-in user whose level reads as the number 1 (super administrator).
    bool isSuperAdmin() const;
    void clear() { *this = {}; }
};

// What a search command tells the new search window: its caption, query and record form.
struct SearchRequest
{
    QString Title;
    QString DateColumn;
    QString SourceSql;
    Values SourceValues; // bound to SourceSql's placeholders
    QString FormName;    // "frmCommitteeman" or "frmTureOver"
};

// The one record a record form opens with, from a grid's double-click; a form opened without one works on
// all rows.
struct RecordToOpen
{
    qint64 ID = 0;
};

} // namespace vx
