// vexholm-admin: creates, checks and queries Vexholm database files from the command line.
#include "admin/AdminCommands.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setEncoding(QStringConverter::Utf8);
    err.setEncoding(QStringConverter::Utf8);
    return vx::admin::runAdmin(app.arguments().mid(1), out, err);
}
