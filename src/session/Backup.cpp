#include "session/Backup.h"

#include "core/AtomicFile.h"
#include "core/BackupArchive.h"
#include "core/Database.h"
#include "core/DateText.h"
#include "core/ImportMappings.h"
#include "core/Log.h"
#include "core/PartialFiles.h"
#include "core/Schema.h"
#include "core/Settings.h"
#include "session/Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace vx {

namespace {

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

BackupOutcome failed(const QString& reason)
{
    BackupOutcome r;
    const QString prefix = QStringLiteral("备份失败");
    r.error = reason.startsWith(prefix) ? reason : prefix + QStringLiteral(": ") + reason;
    LogError(r.error);
    return r;
}

BackupOutcome cancelledOutcome()
{
    BackupOutcome r;
    r.cancelled = true;
    r.error = QStringLiteral("备份已取消, 没有生成备份文件。");
    LogInfo(r.error);
    return r;
}

// The one place the snapshot file is written: the engine copies into `part` (an unfinished name), checks
// the copy's integrity once and leaves it there for the caller's single rename.
void writeSnapshot(Connection& c, const QString& part, const std::function<bool(int, int)>& progress)
{
    c.backupTo(part, progress);
}

bool renameReplacing(const QString& from, const QString& to, QString* why)
{
    // Renaming over an older backup of the same second replaces it in one step: there is never a moment
    // without a complete file under the target name.
    if (RenameFile(from, to, AtomicFile::Existing::Replace, why))
        return true;
    LogError(QStringLiteral("备份改名失败"), *why);
    return false;
}

// A server's backup folder is the user's own choice and need not exist yet: it is made, and one that cannot
// be made or written is named before any copy starts, so that the user knows which folder to fix.
QString unusableFolder(const QString& folder)
{
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        return QStringLiteral("无法建立备份文件夹 %1").arg(native(folder));
    if (!QFileInfo(folder).isWritable())
        return QStringLiteral("备份文件夹 %1 不能写入").arg(native(folder));
    return {};
}

const QString ServerFolderKey = QStringLiteral("ServerBackupFolder");

int settingNumber(const Settings& settings, const QString& key, int fallback)
{
    bool ok = false;
    const int v = settings.read(key).trimmed().toInt(&ok);
    return ok && v >= 0 ? v : fallback;
}

} // namespace

QString BackupFileName(const QDateTime& when)
{
    return fileStampText(when) + QStringLiteral("数据库备份.mdb");
}

BackupSettings BackupSettings::load(const Settings& settings)
{
    BackupSettings s;
    s.kind = BackupKind(std::min(settingNumber(settings, QStringLiteral("BackupKind"), int(s.kind)), 2));
    s.atExit = settingNumber(settings, QStringLiteral("BackupAtExit"), 0) != 0;
    s.keep = settingNumber(settings, QStringLiteral("BackupKeep"), s.keep);
    s.remindDays = settingNumber(settings, QStringLiteral("BackupRemindDays"), s.remindDays);
    s.serverFolder = settings.read(ServerFolderKey).trimmed();
    return s;
}

namespace {

// Writes the values of `s`, or only those that differ from `shown` when there is one.
void WriteBackupSettings(Settings& settings, const BackupSettings& s, const BackupSettings* shown)
{
    const BackupSettings& was = shown ? *shown : s;
    const auto put = [&](const QString& key, const QString& value, bool changed) {
        if (!shown || changed)
            settings.write(key, value);
    };
    put(QStringLiteral("BackupKind"), QString::number(int(s.kind)), s.kind != was.kind);
    put(QStringLiteral("BackupAtExit"), s.atExit ? QStringLiteral("1") : QStringLiteral("0"),
        s.atExit != was.atExit);
    put(QStringLiteral("BackupKeep"), QString::number(s.keep), s.keep != was.keep);
    put(QStringLiteral("BackupRemindDays"), QString::number(s.remindDays), s.remindDays != was.remindDays);
    put(ServerFolderKey, s.serverFolder.trimmed(), s.serverFolder.trimmed() != was.serverFolder.trimmed());
}

} // namespace

void BackupSettings::save(Settings& settings) const
{
    WriteBackupSettings(settings, *this, nullptr);
}

void BackupSettings::saveChanges(Settings& settings, const BackupSettings& shown) const
{
    WriteBackupSettings(settings, *this, &shown);
}

QString DefaultServerBackupFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/Vexholm 备份");
}

QString BackupFolder(const clsCurrentDb& db, const Settings& settings)
{
    const QString path = db.path();
    if (path.isEmpty())
        return {};
    if (!db.isServer())
        return QFileInfo(path).absolutePath();
    const QString chosen = BackupSettings::load(settings).serverFolder;
    if (chosen.isEmpty())
        return QDir::cleanPath(DefaultServerBackupFolder());
    // A relative folder would follow whatever the working directory happens to be.
    return QDir::cleanPath(QDir::home().absoluteFilePath(QDir::fromNativeSeparators(chosen)));
}

BackupOutcome BackupDatabase(clsCurrentDb& db, const Settings& settings, const QDateTime& when,
                             const std::function<bool(int, int)>& progress, BackupKind kind,
                             const QString& user)
{
    if (!db.isOpen() && !db.path().isEmpty())
        db.openFile(db.path());
    if (!db.isOpen())
        return failed(db.lastError().isEmpty() ? QStringLiteral("数据库没有打开") : db.lastError());

    const bool server = db.isServer();
    const QString folder = BackupFolder(db, settings);
    if (server) {
        if (const QString why = unusableFolder(folder); !why.isEmpty())
            return failed(why);
    }
    const QFileInfo source(db.path()); // a database file; nothing on a server
    // Copies a killed backup left behind go first: they are as big as the database.
    RemoveAbandonedUnfinished(folder);
    const QDir dir(folder);
    const QString target = dir.filePath(BackupFileName(when));
    const QString archiveTarget = dir.filePath(backup::ArchiveFileName(when));
    const QString part = UnfinishedNameBeside(target);
    const bool withArchive = kind != BackupKind::Snapshot;
    // With an archive the snapshot is the first fifth of the work shown; the archive's bytes the rest.
    constexpr int Scale = 1000;
    constexpr int SnapshotShare = 200;
    bool cancelled = false;
    const auto watch = [&](int done, int total) {
        const bool goOn =
            !progress ||
            (withArchive ? progress(total > 0 ? int(qint64(done) * SnapshotShare / total) : 0, Scale)
                         : progress(done, total));
        cancelled = cancelled || !goOn;
        return goOn;
    };

    try {
        // The engine copies page by page through the open connection and starts again when another
        // connection writes meanwhile, so the copy is one consistent state of the file.
        writeSnapshot(db.connection(), part, watch);
    } catch (const DbError& e) {
        QFile::remove(part); // normally never made; a partial copy must not stay behind
        if (cancelled)
            return cancelledOutcome();
        return failed(e.message());
    }
    // A backup of a file is read by whoever may read the database (the copy was made for this user alone);
    // a server's lies in the user's own folder and keeps the permissions it was made with.
    const auto permissions =
        server ? QFileDevice::Permissions() : QFile::permissions(source.absoluteFilePath());
    if (!server)
        QFile::setPermissions(part, permissions);

    BackupOutcome r;
    if (withArchive) {
        backup::ArchiveRequest request;
        request.snapshot = part;
        request.snapshotMember = BackupFileName(when);
        // On a server (and in a file copied from one) the attachments are rows of the snapshot; on a file
        // they are the folder's files.
        if (!schema::holdsAttachmentFiles(db.connection()))
            request.attachmentFolder = source.absoluteDir().filePath(QStringLiteral("Attachment"));
        if (server) {
            request.backend = QStringLiteral("postgres"); // its mappings are a table of the snapshot
        } else if (const QFileInfo mappings(importmap::fileBeside(source.absoluteFilePath()));
                   mappings.isFile()) {
            request.mappingsFile = mappings.absoluteFilePath(); // the import window's, beside the file
        }
        request.target = archiveTarget;
        request.when = when;
        request.user = user;
        const backup::ArchiveResult a = backup::WriteArchive(request, [&](qint64 done, qint64 total) {
            return !progress ||
                   progress(SnapshotShare + int(done * (Scale - SnapshotShare) / std::max<qint64>(total, 1)),
                            Scale);
        });
        if (!a.ok) {
            QFile::remove(part);
            return a.cancelled ? cancelledOutcome() : failed(QStringLiteral("%1").arg(a.error));
        }
        if (!server)
            QFile::setPermissions(archiveTarget, permissions);
        for (const QString& missing : a.manifest.missingAttachments)
            LogError(QStringLiteral("备份 %1: 数据库引用的附件 %2 不在附件文件夹中")
                         .arg(native(archiveTarget), missing));
        r.archive = archiveTarget;
    }

    if (kind == BackupKind::Archive) {
        QFile::remove(part);
    } else {
        QString why;
        if (!renameReplacing(part, target, &why)) {
            QFile::remove(part);
            if (withArchive)
                QFile::remove(archiveTarget); // both or neither
            return failed(QStringLiteral("无法保存为 %1: %2").arg(native(target), why));
        }
        r.file = target;
    }

    r.ok = true;
    r.folder = folder;
    QStringList written;
    for (const QString& f : {r.file, r.archive}) {
        if (!f.isEmpty())
            written << native(f);
    }
    LogInfo(QStringLiteral("数据库 %1 已备份为 %2").arg(db.displayName(), written.join(u", ")));
    return r;
}

QDateTime LastBackupTime(const clsCurrentDb& db, const Settings& settings)
{
    const QString folder = BackupFolder(db, settings);
    if (folder.isEmpty())
        return {};
    const auto all = backup::BackupsIn(folder);
    return all.empty() ? QDateTime() : all.front().first;
}

void SwitchDatabase(clsCurrentDb& db, const std::function<void(const QString& databasePath)>& replace)
{
    const QString path = db.path();
    db.Class_Terminate();
    try {
        replace(path);
    } catch (...) {
        db.openFile(path);
        throw;
    }
    db.openFile(path);
}

} // namespace vx
