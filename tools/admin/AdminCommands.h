#pragma once
// The commands of vexholm-admin (create, check and query database files, add accounts), callable
// in-process so that tests run them without starting the program.

#include <QStringList>
#include <QTextStream>

namespace vx::admin {

enum ExitCode : int
{
    ExitOk = 0,
    ExitFailure = 1,
    ExitUsage = 2
};

// Runs one command line (without the program name). Results go to `out`, messages to `err`.
int runAdmin(const QStringList& args, QTextStream& out, QTextStream& err);

// The individual commands; each returns an ExitCode.
int initDatabase(const QString& path, const QString& adminName, const QString& passwordFile, bool demo,
                 int demoRows, QTextStream& out, QTextStream& err);
int addUser(const QString& path, const QString& name, int level, const QString& passwordFile,
            QTextStream& out, QTextStream& err);
int checkDatabase(const QString& path, bool repair, QTextStream& out, QTextStream& err);
int runSql(const QString& path, const QString& sql, const QStringList& values, QTextStream& out,
           QTextStream& err);
// copy: a whole database (file, server, or an Access file as the source) into an empty target.
int copyDatabase(const QString& source, const QString& target, QTextStream& out, QTextStream& err);

// import-sheet: a dry run of a spreadsheet file against the equipment or personnel table, or its apply.
struct SheetImportRequest
{
    QString database;
    QString file;
    QString table;
    QString mapFile; // read when it exists, else the proposed mapping is written to it
    QString key;
    QString sheet;
    bool apply = false;
    bool addLookups = false;
};
int importSheet(const SheetImportRequest& request, QTextStream& out, QTextStream& err);

// verify ARCHIVE: every member's hash, the snapshot's integrity, the referenced attachments.
int verifyBackup(const QString& archive, QTextStream& out, QTextStream& err);
// restore ARCHIVE TARGET: the preview, and with `apply` the restore over TARGET (the old file kept).
int restoreBackup(const QString& archive, const QString& database, bool apply, QTextStream& out,
                  QTextStream& err);

QString usageText();

} // namespace vx::admin
