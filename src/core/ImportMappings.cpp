#include "core/ImportMappings.h"

#include "core/Schema.h"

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
    // A server is asked by its search path, as the statements on the table find it; a file as for the
    // program's other tables.
    const bool server = c.backend() == Backend::Postgres;
    auto st = c.prepare(server ? QStringLiteral("SELECT to_regclass(?) IS NOT NULL")
                               : schema::tableCountQuery(c.backend()));
    st->bind(0, server ? QStringLiteral("\"%1\"").arg(Table) : Table);
    return st->step() && st->intAt(0) != 0;
}

} // namespace vx::importmap
