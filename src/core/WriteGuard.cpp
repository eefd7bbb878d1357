#include "core/WriteGuard.h"

namespace vx {

void GuardTables(Connection& c, const QStringList& tables)
{
    if (!c.inTransaction())
        throw DbError(QStringLiteral("检查与写入必须在同一事务中进行"));
    if (c.backend() != Backend::Postgres || tables.isEmpty())
        return;
    QStringList names;
    for (const QString& t : tables)
        names << u'"' + QString(t).replace(u'"', QStringLiteral("\"\"")) + u'"';
    // A writer elsewhere that keeps its transaction open is waited for as long as a file's busy writer is,
    // then the write is refused as locked (here and for the rest of the transaction), never waited for
    // without end while the window cannot answer.
    // set_config(..., true) is SET LOCAL as a query: a SET statement makes the connection read the
    // database's table names again, in case it changed the search path, which this one does not.
    auto timeout = c.prepare(QStringLiteral("SELECT set_config('lock_timeout', ?, true)"));
    timeout->bind(0, Value(QString::number(OpenOptions{}.busyTimeoutMs)));
    timeout->step();
    timeout.reset();
    // One statement for all of them, always in the caller's order, so two guards of the same tables
    // queue instead of each holding one of them.
    c.execute(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(names.join(u',')));
}

} // namespace vx
