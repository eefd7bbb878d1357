#pragma once
// The full backup archive: one zip file holding a database snapshot, every attachment file the database
// refers to, the import's column mappings kept beside a database file, and a manifest (program version, time,
// user, rows per table, the history chain head, the SHA-256 of every member); its verification, the preview
// of what restoring it would change, the restore itself (into a new file beside the database, the replaced
// one kept under a time-stamped name), and the upkeep of a folder of backups (keep the last N, when was the
// last one made).

#include "core/ImportMappings.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vx {

class Connection;

namespace backup {

inline const QString ManifestMember = QStringLiteral("manifest.json");
inline const QString AttachmentPrefix = QStringLiteral("Attachment/");
// The mappings file beside the database, under its own name (archives made before it was kept lack it).
inline const QString& MappingsMember = importmap::FileName;

// "yyyymmddhhmmss" of `when` followed by "数据库备份.zip".
QString ArchiveFileName(const QDateTime& when);

// Called as work proceeds; returning false cancels.
using Progress = std::function<bool(qint64 done, qint64 total)>;

// The stored attachment names `c` refers to (tblAttaachment's stored names and the equipment photos),
// each once, only those that can name a file of the attachment folder.
QStringList ReferencedAttachments(Connection& c);

struct ManifestMemberInfo
{
    QString name;
    qint64 size = 0;
    QString sha256; // lower-case hex
};

struct Manifest
{
    QString version; // of the program that wrote it
    QString created; // "yyyy-MM-dd HH:mm:ss", local time
    QString user;
    QString backend;                   // "sqlite" or "postgres"
    QString database;                  // the snapshot's member name
    std::map<QString, qint64> rows;    // rows per table
    QString historyTable, historyHead; // the change history's last hash, when the file has one
    qint64 historyId = 0;
    std::vector<ManifestMemberInfo> members;
    QStringList missingAttachments; // referenced, but not in the folder when the backup was made
};

struct ArchiveRequest
{
    QString snapshot;         // a finished, checked snapshot file
    QString snapshotMember;   // its name in the archive
    QString attachmentFolder; // empty when the attachments are in the database (server mode)
    QString mappingsFile;     // the import mappings beside a database file; empty when there are none
    QString target;           // the archive to write; one of the same name is replaced when complete
    QDateTime when;
    QString user;
    QString backend = QStringLiteral("sqlite");
};

struct ArchiveResult
{
    bool ok = false;
    bool cancelled = false;
    QString error;
    Manifest manifest;
};

// Writes the archive under an unfinished name beside the target and renames it when complete; a failure
// or a cancel leaves no file.
ArchiveResult WriteArchive(const ArchiveRequest& request, const Progress& progress = {});

// What a check of an archive found. Problems make it unusable (each names the member); notes do not.
struct VerifyReport
{
    bool ok = false;
    bool cancelled = false;
    QStringList problems;
    QStringList notes;
    Manifest manifest;
    QString text() const;
};

// Checks every member's SHA-256 against the manifest, the snapshot's integrity and tables, and that every
// attachment the snapshot refers to is in the archive.
VerifyReport VerifyArchive(const QString& archive, const Progress& progress = {});

struct TableChange
{
    QString table;
    qint64 inBackup = 0;
    qint64 current = 0;
    qint64 added = 0;   // rows the restore brings back (in the backup only)
    qint64 removed = 0; // rows the restore takes away (in the current database only)
    qint64 changed = 0; // rows in both whose values differ
};

struct RestorePreview
{
    VerifyReport verify;
    std::vector<TableChange> tables;
    int attachments = 0;          // in the backup
    int attachmentsNew = 0;       // not in the current folder
    int attachmentsChanged = 0;   // in the folder with other content (kept aside by the restore)
    bool mappings = false;        // the backup holds the import mappings file
    bool mappingsChanged = false; // ... and the one beside the database is missing or has other content
    QString text() const;
};

// Verifies `archive` and compares what it holds with the database at `database` (and the attachment
// folder beside it); a missing database counts as empty.
RestorePreview PreviewRestore(const QString& archive, const QString& database, const Progress& progress = {});

struct RestoreOutcome
{
    bool ok = false;
    bool cancelled = false;
    QString error;
    QString replacedDatabase;    // where the database that was replaced is kept (empty when none was)
    QString replacedAttachments; // the folder holding attachment files the restore replaced (or empty)
    QString replacedMappings;    // where the import mappings file that was replaced is kept (or empty)
    int attachmentsWritten = 0;
};

// Restores `archive` over `database`: refuses while any other program has the database open (its lock),
// verifies every member while extracting into new files beside the database, then keeps the current file
// as "yyyymmddhhmmss恢复前数据库.mdb" (`when`) and puts the restored one in its place. Attachment files of
// other content move into the folder "yyyymmddhhmmss恢复前附件" first. The import mappings file the archive
// holds replaces the one beside the database, which is kept as "yyyymmddhhmmss恢复前导入表格对应关系.json";
// an archive without it leaves the current one as it is. Nothing is changed on failure.
// The restored database's change history (when it has one) ends with a 恢复 row by `user` naming the
// archive.
RestoreOutcome RestoreArchive(const QString& archive, const QString& database, const QDateTime& when,
                              const Progress& progress = {}, const QString& user = {});

// The backups ("yyyymmddhhmmss数据库备份.mdb"/".zip") in `folder` by time stamp, newest first; the .mdb and
// .zip of one stamp are one backup.
std::vector<std::pair<QDateTime, QStringList>> BackupsIn(const QString& folder);
// Keeps the newest `keep` backups of `folder` and removes the others; returns the files removed.
QStringList RemoveOldBackups(const QString& folder, int keep);

} // namespace backup
} // namespace vx
