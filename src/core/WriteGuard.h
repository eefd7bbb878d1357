#pragma once
// Keeps the check of a check-then-write true until the write commits: the tables the check reads are
// locked against other writers for the rest of the transaction.

#include "core/Engine.h"

#include <QStringList>

namespace vx {

// Call inside a write transaction, before the check reads anything. On a file the transaction already
// holds the database's write lock (BEGIN IMMEDIATE), so nothing more is done. On a server each table is
// locked SHARE ROW EXCLUSIVE: others go on reading, but a save, a delete or another guard of the same
// table waits until this transaction ends, and a change still uncommitted when the guard is taken is
// waited for, so the check sees it. A lock held elsewhere for longer than a busy file is waited for ends
// in DbError (Busy), as on a file. Throws DbError outside a transaction.
void GuardTables(Connection& c, const QStringList& tables);

} // namespace vx
