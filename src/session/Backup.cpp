#include "session/Backup.h"

#include "core/Database.h"
#include "core/Log.h"
#include "core/PartialFiles.h"
#include "core/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace vx {

namespace {

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString verify(const QString& file)
{
    try {
        OpenOptions o;
        o.readOnly = true;
        const auto copy = openSqliteDatabase(file, o);
        const QString check = copy->integrityCheck();
        return check == u"ok" ? QString() : check;
    } catch (const DbError& e) {
        return e.message();
    }
}

BackupOutcome failed(const QString& reason)
{
    BackupOutcome r;
    const QString prefix = QStringLiteral("备份失败");
    r.error = reason.startsWith(prefix) ? reason : prefix + QStringLiteral(": ") + reason;
    LogError(r.error);
    return r;
}

} // namespace

QString BackupFileName(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral("数据库备份.mdb");
}

BackupOutcome BackupDatabase(const QDateTime& when, const std::function<bool(int, int)>& progress)
{
    clsCurrentDb& db = CurrentDb();
    if (!db.isOpen() && !db.path().isEmpty())
        db.openFile(db.path());
    if (!db.isOpen())
        return failed(db.lastError().isEmpty() ? QStringLiteral("数据库没有打开") : db.lastError());

    const QFileInfo source(db.path());
    // Copies a killed backup left behind go first: they are as big as the database.
    RemoveAbandonedUnfinished(source.absolutePath());
    const QString target = source.absoluteDir().filePath(BackupFileName(when));
    const QString part = UnfinishedNameBeside(target);
    bool cancelled = false;
    const auto watch = [&](int done, int total) {
        if (progress && !progress(done, total)) {
            cancelled = true;
            return false;
        }
        return true;
    };

    try {
        // The engine copies page by page through the open connection and starts again when another
        // connection writes meanwhile, so the copy is one consistent state of the file.
        db.connection().backupTo(part, watch);
    } catch (const DbError& e) {
        QFile::remove(part); // normally never made; a partial copy must not stay behind
        if (cancelled) {
            BackupOutcome r;
            r.cancelled = true;
            r.error = QStringLiteral("备份已取消, 没有生成备份文件。");
            LogInfo(r.error);
            return r;
        }
        return failed(e.message());
    }

    if (const QString problem = verify(part); !problem.isEmpty()) {
        QFile::remove(part);
        return failed(QStringLiteral("备份 %1 的副本校验不通过: %2").arg(native(target), problem));
    }
    // A backup is read by whoever may read the database (the copy was made for this user alone).
    QFile::setPermissions(part, QFile::permissions(source.absoluteFilePath()));

    // Renaming over an older backup of the same second replaces it in one step: there is never a moment
    // without a complete file under the target name.
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(part.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), ec);
    if (ec) {
        QFile::remove(part);
        LogError(QStringLiteral("备份改名失败"), QString::fromLocal8Bit(ec.message()));
        return failed(QStringLiteral("无法保存为 %1: %2").arg(native(target), systemErrorText(ec.value())));
    }

    BackupOutcome r;
    r.ok = true;
    r.file = target;
    LogInfo(QStringLiteral("数据库 %1 已备份为 %2").arg(native(source.absoluteFilePath()), native(target)));
    return r;
}

} // namespace vx
