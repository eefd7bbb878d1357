#pragma once
// Where the spreadsheet import's column mappings are kept, named here in the data layer so that a copy of
// a database and its backups carry them along: the table a server keeps them in (also found in a file
// copied from a server) and the file beside a database file.

#include "core/Engine.h"

namespace vx::importmap {

inline const QString Table = QStringLiteral("tblImportMapping");
inline const QString FileName = QStringLiteral("导入表格对应关系.json");

// The mappings file beside the database file at `databasePath`.
QString fileBeside(const QString& databasePath);
// Makes the table in `c` unless it is there: one row per header layout, keyed by the layout's SHA-256.
void addTable(Connection& c);
// Whether `c` holds the table.
bool holdsTable(Connection& c);

} // namespace vx::importmap
