#pragma once
// The database backup: a consistent snapshot of the database in use, taken through the open connection
// (the engine's online backup, so other copies of the program may go on writing), verified, and stored in
// the database's folder under a time-stamped name; beside it (or instead, as set) the full archive with
// the attachments. Also the backup settings, the backup at exit with its retention, the reminder, and the
// switch of the running program to a restored database.

#include <QDateTime>
#include <QString>

#include <functional>

namespace vx {

class clsCurrentDb;
class Settings;

// "yyyymmddhhmmss" of `when` followed by "数据库备份.mdb".
QString BackupFileName(const QDateTime& when);

enum class BackupKind
{
    Snapshot = 0,           // "…数据库备份.mdb" only
    SnapshotAndArchive = 1, // that and "…数据库备份.zip" with the attachments
    Archive = 2             // the .zip only
};

// The backup settings, kept in UserDefault.ini.
struct BackupSettings
{
    BackupKind kind = BackupKind::SnapshotAndArchive;
    bool atExit = false; // back up when the program ends
    int keep = 0;        // after a backup at exit keep the newest N backups (0: all)
    int remindDays = 0;  // remind when the newest backup is older than this (0: never)

    static BackupSettings load(const Settings& settings);
    void save(Settings& settings) const;
};

struct BackupOutcome
{
    bool ok = false;
    bool cancelled = false;
    QString file;    // the snapshot written (when ok and one was asked for)
    QString archive; // the archive written (when ok and one was asked for)
    QString error;   // why there is none (when not ok), ready to show
};

// Backs up `db`'s database to its folder as BackupFileName(when) and/or the archive. A backup of the same
// name is replaced, but only once the new one is complete and verified. `progress(done, total)` may return
// false to cancel; nothing is left then. The shared connection stays open throughout; a closed one is
// reopened first. `user`, who asked for it, is written into an archive.
BackupOutcome BackupDatabase(clsCurrentDb& db, const QDateTime& when,
                             const std::function<bool(int, int)>& progress = {},
                             BackupKind kind = BackupKind::Snapshot, const QString& user = {});

// The time stamp of the newest backup in the folder of `db`'s database, or an invalid time when there is
// none.
QDateTime LastBackupTime(const clsCurrentDb& db);

// Closes `db`'s connection (and its lock), runs `replace(databasePath)`, which may swap the database file,
// and opens the connection on that path again whatever `replace` did: the one place the running program
// changes the file under its connection.
void SwitchDatabase(clsCurrentDb& db, const std::function<void(const QString& databasePath)>& replace);

} // namespace vx
