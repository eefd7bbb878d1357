#include "core/AtomicFile.h"

#include "core/PartialFiles.h"
#include "core/SystemError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

unsigned toMode(QFileDevice::Permissions p)
{
    unsigned m = 0;
    const std::pair<QFileDevice::Permission, unsigned> bits[] = {
        {QFileDevice::ReadOwner, S_IRUSR},  {QFileDevice::WriteOwner, S_IWUSR},
        {QFileDevice::ExeOwner, S_IXUSR},   {QFileDevice::ReadGroup, S_IRGRP},
        {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH},  {QFileDevice::WriteOther, S_IWOTH},
        {QFileDevice::ExeOther, S_IXOTH}};
    for (const auto& [perm, bit] : bits)
        if (p.testFlag(perm))
            m |= bit;
    return m;
}

bool fsyncPath(const QByteArray& path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Renames `from` to `to`, over a file there or never.
bool renameExisting(const QByteArray& from, const QByteArray& to, AtomicFile::Existing existing)
{
    if (existing == AtomicFile::Existing::Replace)
        return ::rename(from.constData(), to.constData()) == 0;
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
#endif
    // File systems without the no-replace rename: a hard link fails just as well on an existing name.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

// Flushes what a file to be renamed holds. A name that cannot be opened as this user's file (a symbolic
// link, a file of another user moved aside) has nothing of ours to flush; only a failing flush is an error.
bool flushBeforeRename(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP || errno == EACCES || errno == EPERM;
    const bool ok = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

// The rename is only durable once the folder holding the name is on disk too.
void syncFolderOf(const QString& path)
{
    fsyncPath(QFile::encodeName(QFileInfo(path).absolutePath()), O_RDONLY | O_DIRECTORY);
}

} // namespace

AtomicFile::AtomicFile(const QString& target, Existing existing)
    : m_target(QFileInfo(target).absoluteFilePath()), m_unfinished(UnfinishedNameBeside(m_target)),
      m_existing(existing)
{
}

AtomicFile::~AtomicFile()
{
    cancel();
}

bool AtomicFile::open()
{
    if (m_fd >= 0 || m_done)
        return fail(EBADF);
    // Created with the usual mode first, to learn what the umask makes of a new file without touching the
    // process-wide umask; closed to others at once, before there is anything to read.
    m_fd = ::open(QFile::encodeName(m_unfinished).constData(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return fail(errno);
    struct stat st
    {
    };
    if (::fstat(m_fd, &st) != 0 || ::fchmod(m_fd, S_IRUSR | S_IWUSR) != 0)
        return fail(errno);
    m_newFileMode = unsigned(st.st_mode & 07777);
    return true;
}

bool AtomicFile::write(QByteArrayView bytes)
{
    if (m_fd < 0)
        return fail(m_error ? m_error : EBADF);
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        p += n;
        left -= n;
    }
    return true;
}

void AtomicFile::setPermissions(QFileDevice::Permissions permissions)
{
    m_mode = toMode(permissions);
}

bool AtomicFile::commit()
{
    if (m_done || m_error)
        return fail(m_error ? m_error : EBADF);
    const QByteArray part = QFile::encodeName(m_unfinished);
    if (m_fd >= 0) {
        const int fd = m_fd;
        m_fd = -1;
        // A full disk or a failing network share often shows only here, at the flush or the close.
        const bool synced = ::fsync(fd) == 0;
        const int syncError = errno;
        if (::close(fd) != 0 && synced)
            return fail(errno);
        if (!synced)
            return fail(syncError);
    } else if (!fsyncPath(part, O_RDONLY)) {
        return fail(errno);
    }

    std::optional<unsigned> mode = m_mode;
    struct stat st
    {
    };
    if (!mode && m_existing == Existing::Replace && ::stat(QFile::encodeName(m_target).constData(), &st) == 0)
        mode = unsigned(st.st_mode & 07777);
    if (!mode)
        mode = m_newFileMode;
    if (mode && ::chmod(part.constData(), mode_t(*mode)) != 0)
        return fail(errno);

    if (!renameToTarget())
        return fail(errno);
    m_done = true;
    syncFolderOf(m_target);
    return true;
}

bool AtomicFile::renameToTarget()
{
    return renameExisting(QFile::encodeName(m_unfinished), QFile::encodeName(m_target), m_existing);
}

void AtomicFile::cancel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_done) {
        m_done = true;
        // The unfinished name is this object's own, so whatever is under it (a writer's database and its
        // journal included) goes.
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            ::unlink(QFile::encodeName(m_unfinished + QLatin1String(suffix)).constData());
    }
}

bool AtomicFile::fail(int error)
{
    if (!m_error)
        m_error = error ? error : EIO;
    cancel();
    return false;
}

QString AtomicFile::errorString() const
{
    return m_error ? systemErrorText(m_error) : QString();
}

bool RenameFile(const QString& from, const QString& to, AtomicFile::Existing existing, QString* why)
{
    const QByteArray source = QFile::encodeName(from);
    // A crash right after the rename must not leave the new name on a file whose content is still only in
    // memory.
    errno = 0;
    const bool ok = flushBeforeRename(source) && renameExisting(source, QFile::encodeName(to), existing);
    if (!ok) {
        if (why)
            *why = systemErrorText(errno ? errno : EIO);
        return false;
    }
    syncFolderOf(to);
    if (QFileInfo(from).absolutePath() != QFileInfo(to).absolutePath())
        syncFolderOf(from);
    return true;
}

bool WriteFileAtomically(const QString& target, QByteArrayView bytes, QString* why)
{
    QFileInfo fi(target);
    for (int depth = 0; depth < 40 && fi.isSymLink(); ++depth)
        fi.setFile(fi.symLinkTarget());
    AtomicFile f(fi.isSymLink() ? target : fi.filePath());
    if (f.open() && f.write(bytes) && f.commit())
        return true;
    if (why)
        *why = f.errorString();
    return false;
}

} // namespace vx
