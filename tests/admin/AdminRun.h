#pragma once
// Runs vexholm-admin in-process for tests and keeps what it printed.

#include "admin/AdminCommands.h"
#include "core/Engine.h"

#include <QStringList>
#include <QTextStream>

namespace vx::test {

struct AdminRun
{
    int code = -1;
    QString out;
    QString err;
};

inline AdminRun runAdminCommand(const QStringList& args)
{
    AdminRun r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.code = vx::admin::runAdmin(args, out, err);
    return r;
}

// The indexes of every table, by name and what they index: an import or a copy loads its rows before it
// builds them, and must end with the same ones as a database made empty.
inline QStringList indexesOf(Connection& c)
{
    const QString sql =
        c.backend() == Backend::Postgres
            ? QStringLiteral("select indexname || ':' || regexp_replace(indexdef, ' ON [^ ]+ ', ' ON ') "
                             "from pg_indexes where schemaname = current_schema() order by 1")
            : QStringLiteral(
                  "select name || ':' || sql from sqlite_schema where type = 'index' and sql is not "
                  "null order by name");
    QStringList r;
    auto st = c.prepare(sql);
    while (st->step())
        r << st->valueAt(0).toText();
    return r;
}

} // namespace vx::test
