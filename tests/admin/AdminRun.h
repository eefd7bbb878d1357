#pragma once
// Runs vexholm-admin in-process for tests and keeps what it printed.

#include "admin/AdminCommands.h"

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

} // namespace vx::test
