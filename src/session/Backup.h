#pragma once
// The database backup: a consistent snapshot of the database in use, taken through the open connection
// (the engine's online backup, so other copies of the program may go on writing), verified, and stored in
// the backup folder (BackupFolder) under a time-stamped name; beside it (or instead, as set) the full
// archive with the attachments. Also the backup settings, the backup at exit with its retention, the
// reminder, and the switch of the running program to a restored database.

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
    bool atExit = false;  // back up when the program ends
    int keep = 0;         // after a backup at exit keep the newest N backups (0: all)
    int remindDays = 0;   // remind when the newest backup is older than this (0: never)
    QString serverFolder; // where a server's backups go; empty: DefaultServerBackupFolder()

    static BackupSettings load(const Settings& settings);
    void save(Settings& settings) const;
    // Writes only the values that differ from `shown`, what the settings held when the user was shown
    // them: confirming without a change writes nothing.
    void saveChanges(Settings& settings, const BackupSettings& shown) const;
};

// The user's documents folder followed by "/Vexholm 备份": where a server's backups go unless the user
// chose another folder in 备份设置.
QString DefaultServerBackupFolder();

// The one rule for where the backups of `db`'s database lie, for writing them and for finding them again
// (the reminder, the retention, the file dialogs of 验证备份 and 系统数据恢复): the folder of a database
// file; for a server, whose path is a connection string and no folder, the absolute folder set as
// ServerBackupFolder in `settings` (a relative one is taken from the user's home folder) or else
// DefaultServerBackupFolder(). Empty while no database is named. Nothing is made here.
QString BackupFolder(const clsCurrentDb& db, const Settings& settings);

struct BackupOutcome
{
    bool ok = false;
    bool cancelled = false;
    QString folder;  // the backup folder (BackupFolder) it went to (when ok)
    QString file;    // the snapshot written (when ok and one was asked for)
    QString archive; // the archive written (when ok and one was asked for)
    QString error;   // why there is none (when not ok), ready to show
};

// Backs up `db`'s database into BackupFolder(db, settings) as BackupFileName(when) and/or the archive. A
// server's folder is made when missing; one that cannot be made or written fails the backup with a
// message naming it. A backup of the same name is replaced, but only once the new one is complete and
// verified. `progress(done, total)` may return false to cancel; nothing is left then. The shared
// connection stays open throughout; a closed one is reopened first. `user`, who asked for it, is written
// into an archive.
BackupOutcome BackupDatabase(clsCurrentDb& db, const Settings& settings, const QDateTime& when,
                             const std::function<bool(int, int)>& progress = {},
                             BackupKind kind = BackupKind::Snapshot, const QString& user = {});

// The time stamp of the newest backup in BackupFolder(db, settings), or an invalid time when there is
// none.
QDateTime LastBackupTime(const clsCurrentDb& db, const Settings& settings);

// Closes `db`'s connection (and its lock), runs `replace(databasePath)`, which may swap the database file,
// and opens the connection on that path again whatever `replace` did: the one place the running program
// changes the file under its connection.
void SwitchDatabase(clsCurrentDb& db, const std::function<void(const QString& databasePath)>& replace);

} // namespace vx
