#include "core/DatabaseLock.h"

#include "core/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vx {

QString DatabaseLock::lockFileFor(const QString& databasePath)
{
    const QFileInfo fi(databasePath);
    return fi.absoluteDir().filePath(QStringLiteral(".%1.vexholm-lock").arg(fi.fileName()));
}

#ifdef Q_OS_WIN

// The platform layer for Windows: one byte locked with LockFileEx, shared or exclusive; the file stays
// open (and so locked) for as long as this object lives.
DatabaseLock::Result DatabaseLock::tryAcquire(const QString& databasePath, Mode mode,
                                              std::unique_ptr<DatabaseLock>& lock, QString* why)
{
    const QString file = lockFileFor(databasePath);
    const std::wstring native = QDir::toNativeSeparators(file).toStdWString();
    HANDLE h = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        h = CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (why)
            *why = QStringLiteral("无法打开锁文件 %1 (系统错误 %2)")
                       .arg(QDir::toNativeSeparators(file))
                       .arg(GetLastError());
        return Result::Unavailable;
    }
    OVERLAPPED ov = {};
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (mode == Mode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (!LockFileEx(h, flags, 0, 1, 0, &ov)) {
        const DWORD err = GetLastError();
        CloseHandle(h);
        if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING)
            return Result::Busy;
        if (why)
            *why = QStringLiteral("无法锁定 %1 (系统错误 %2)").arg(QDir::toNativeSeparators(file)).arg(err);
        return Result::Unavailable;
    }
    lock.reset(new DatabaseLock(file, mode, qintptr(h)));
    return Result::Held;
}

DatabaseLock::~DatabaseLock()
{
    HANDLE h = HANDLE(m_handle);
    OVERLAPPED ov = {};
    UnlockFileEx(h, 0, 1, 0, &ov);
    CloseHandle(h);
}

#else

// flock() locks belong to the open file, not the process: a second open in the same process conflicts as
// another program's would, and a lock dies with the descriptor. On NFS Linux maps them to whole-file
// byte-range locks, which the server arbitrates between computers.
DatabaseLock::Result DatabaseLock::tryAcquire(const QString& databasePath, Mode mode,
                                              std::unique_ptr<DatabaseLock>& lock, QString* why)
{
    const QString file = lockFileFor(databasePath);
    const QByteArray path = QFile::encodeName(file);
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); // another user's, or read-only
    if (fd < 0) {
        if (why)
            *why = QStringLiteral("无法打开锁文件 %1: %2")
                       .arg(QDir::toNativeSeparators(file), systemErrorText(errno));
        return Result::Unavailable;
    }
    // Whoever may use the database must be able to take a lock on the file this one made: it gets the
    // database's own read and write permissions (the umask made it this user's alone).
    struct stat dbStat;
    if (::stat(QFile::encodeName(databasePath).constData(), &dbStat) == 0)
        ::fchmod(fd, dbStat.st_mode & 0666);
    const int op = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return Result::Busy;
        if (why)
            *why =
                QStringLiteral("无法锁定 %1: %2").arg(QDir::toNativeSeparators(file), systemErrorText(err));
        return Result::Unavailable;
    }
    lock.reset(new DatabaseLock(file, mode, qintptr(fd)));
    return Result::Held;
}

DatabaseLock::~DatabaseLock()
{
    ::close(int(m_handle)); // releases the lock
}

#endif

} // namespace vx
