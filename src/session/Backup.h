#pragma once
// The database backup: a consistent snapshot of the database in use, taken through the open connection
// (the engine's online backup, so other copies of the program may go on writing), verified, and stored in
// the database's folder under a time-stamped name.

#include <QDateTime>
#include <QString>

#include <functional>

namespace vx {

// "yyyymmddhhmmss" of `when` followed by "数据库备份.mdb".
QString BackupFileName(const QDateTime& when);

struct BackupOutcome
{
    bool ok = false;
    bool cancelled = false;
    QString file;  // the backup written (when ok)
    QString error; // why there is none (when not ok), ready to show
};

// Backs up CurrentDb()'s database to its folder as BackupFileName(when). A backup of the same name is
// replaced, but only once the new snapshot is complete and verified. `progress(done, total)` may return
// false to cancel. The shared connection stays open throughout; a closed one is reopened first.
BackupOutcome BackupDatabase(const QDateTime& when, const std::function<bool(int, int)>& progress = {});

} // namespace vx
