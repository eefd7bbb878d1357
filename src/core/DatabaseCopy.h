#pragma once
// A whole Vexholm database copied from one connection to another (a server's snapshot into a file, a file
// onto a server): every table of the program with its rows and IDs, the counts checked.

#include "core/Engine.h"

#include <functional>
#include <vector>

namespace vx {

struct CopiedTable
{
    QString table;
    qint64 rows = 0;
};

// Holds a read-only view of `c` that no other writer changes until it ends: a REPEATABLE READ READ ONLY
// transaction on a server, a read transaction on a file.
class ReadSnapshot
{
public:
    explicit ReadSnapshot(Connection& c);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    Connection& m_c;
};

// Copies the rows of every program table `source` holds, and of its saved import mappings
// (tblImportMapping), into the same tables of `target`, which must exist and hold no rows (DbError naming
// the table otherwise); the tables a server has of its own (attachment files, mappings) are made in
// `target` when it lacks them. The caller holds `source` in a snapshot
// and `target` in a transaction. Each table's row count is checked on both sides; on a server the key
// counters continue after the highest copied ID. `progress(done, total)` counts rows and may return false
// to cancel (DbError). Returns the rows copied per table.
std::vector<CopiedTable> copyTables(Connection& source, Connection& target,
                                    const std::function<bool(qint64, qint64)>& progress = {});

// Whether `c` holds no row in any program table nor a saved mapping (tables it lacks count as empty).
bool holdsNoRows(Connection& c);

} // namespace vx
