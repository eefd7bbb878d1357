/*
 * Turns errno values into short Chinese reasons and creates folder chains that report such a
 * reason when they fail. makeFolders first walks upwards from the wanted folder to collect what is
 * missing, then creates the pieces from the outside in. A failure part-way undoes the earlier
 * steps and pairs the failing path with the text from systemErrorText.
 */
#include "core/SystemError.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>

#include <sys/stat.h>

namespace vx {

QString systemErrorText(int err)
{
    // Values that call for the same reaction from the user share one text; the default branch
    // keeps the number so that an unlisted error can still be told apart.
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间不足");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有权限");
    case EROFS:
        return QStringLiteral("磁盘或文件夹是只读的");
    case ENOENT:
        return QStringLiteral("文件或文件夹不存在");
    case ENOTDIR:
        return QStringLiteral("路径中有一段不是文件夹");
    case EISDIR:
        return QStringLiteral("这是一个文件夹, 不是文件");
    case EEXIST:
        return QStringLiteral("已经存在");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("文件正被使用");
    case EIO:
        return QStringLiteral("磁盘读写出错");
    case ENAMETOOLONG:
        return QStringLiteral("路径太长");
    case ELOOP:
        return QStringLiteral("路径中的链接太多 (可能有循环链接)");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("打开的文件太多");
    case ENOMEM:
        return QStringLiteral("内存不足");
    case EFBIG:
        return QStringLiteral("文件太大");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("设备不存在或未连接");
    case ESTALE:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
        return QStringLiteral("网络文件夹无法访问");
    default:
        return QStringLiteral("系统错误 (错误号 %1)").arg(err);
    }
}

bool makeFolders(const QString& folder, QString* why, QStringList* created)
{
    // The missing folders, innermost first, down to the first one that exists.
    QStringList missing;
    // An absolute, cleaned path has no ".." or doubled separators, so each step up removes exactly
    // one folder.
    QString dir = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // exists() follows links and is false for a link whose target is gone, so isSymLink() stops
    // the walk there too. With only /a present, /a/b/c gives missing = [/a/b, /a/b/c].
    while (!QFileInfo::exists(dir) && !QFileInfo(dir).isSymLink()) {
        missing.prepend(dir);
        const QString up = QFileInfo(dir).absolutePath();
        if (up == dir)
            break;
        dir = up;
    }
    // Nothing missing means the walk stopped at the requested path itself, which must then be a
    // folder; a plain file there is refused.
    if (missing.isEmpty() && !QFileInfo(dir).isDir()) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(dir), systemErrorText(ENOTDIR));
        return false;
    }
    QStringList made;
    for (const QString& d : missing) {
        // POSIX mkdir so that the reason of a failure is known (QDir::mkdir only says that it failed).
        if (::mkdir(QFile::encodeName(d).constData(), 0777) != 0 && errno != EEXIST) {
            // Saved at once, because the rmdir calls below may overwrite errno.
            const int err = errno;
            // Innermost first, since rmdir only removes empty folders.
            for (auto it = made.crbegin(); it != made.crend(); ++it)
                QDir().rmdir(*it);
            if (why)
                *why = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(d), systemErrorText(err));
            return false;
        }
        made << d;
    }
    // Written on success only; the list is empty when the folder was already there.
    if (created)
        *created = made;
    return true;
}

} // namespace vx
