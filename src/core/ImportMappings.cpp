#include "core/ImportMappings.h"

#include <QDir>
#include <QFileInfo>

namespace vx::importmap {

QString fileBeside(const QString& databasePath)
{
    return QFileInfo(databasePath).absoluteDir().filePath(FileName);
}

void addTable(Connection& c)
{
    // The layout itself is kept beside its hash (the key) so that a look can confirm it.
    if (c.backend() == Backend::Postgres)
        c.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (\"LayoutSha256\" text PRIMARY KEY, "
                                 "\"Layout\" text NOT NULL, \"Mapping\" text NOT NULL, \"SavedAt\" "
                                 "timestamp(0) NOT NULL)")
                      .arg(Table));
    else
        c.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (\"LayoutSha256\" TEXT PRIMARY KEY, "
                                 "\"Layout\" TEXT NOT NULL, \"Mapping\" TEXT NOT NULL, \"SavedAt\" DATETIME "
                                 "NOT NULL)")
                      .arg(Table));
}

bool holdsTable(Connection& c)
{
    // A server is asked by its search path, as the statements on the table find it.
    auto st = c.prepare(c.backend() == Backend::Postgres
                            ? QStringLiteral("SELECT to_regclass(?) IS NOT NULL")
                            : QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND "
                                             "name = ? COLLATE NOCASE"));
    st->bind(0, c.backend() == Backend::Postgres ? QStringLiteral("\"%1\"").arg(Table) : Table);
    return st->step() && st->intAt(0) != 0;
}

} // namespace vx::importmap
