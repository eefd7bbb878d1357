#include "core/NetworkFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/vfs.h>
#endif

namespace vx {

namespace {

// f_type values of the kernel's network file systems (linux/magic.h and the file systems' own headers).
struct Magic
{
    quint64 value;
    const char* name;
};
constexpr Magic NetworkMagics[] = {
    {0x6969, "NFS"},       {0x517B, "SMB/CIFS"},  {0xFF534D42, "SMB/CIFS"}, {0xFE534D42, "SMB/CIFS"},
    {0x73757245, "Coda"},  {0x5346414F, "AFS"},   {0x6B414653, "AFS"},      {0x00C36400, "Ceph"},
    {0x01021997, "9P"},    {0x47504653, "GPFS"},  {0x0BD00BD0, "Lustre"},   {0x564C, "NCP"},
    {0x013111A8, "IBRIX"}, {0x19830326, "FhGFS"},
};
constexpr quint64 FuseMagic = 0x65735546;

// FUSE file systems that reach storage over the network; a local FUSE mount (an archive, a phone) is no
// concern.
constexpr const char* NetworkFuse[] = {"sshfs",    "smbnetfs",  "s3fs",      "rclone",   "gcsfuse", "davfs",
                                       "davfs2",   "glusterfs", "curlftpfs", "ceph",     "cephfs",  "moosefs",
                                       "lizardfs", "juicefs",   "goofys",    "blobfuse", "afpfs",   "ftpfs"};

// Mount-type names, for file systems the number does not tell apart.
constexpr const char* NetworkTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "9p"};

#ifndef Q_OS_WIN
// The type /proc/self/mountinfo gives the mount holding `path` (the longest mount point above it).
QString MountTypeOf(const QString& path)
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    QString best, type;
    // Read whole: a file of /proc has no size, so it never reports being at its end before it is read.
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const QStringList fields = line.split(u' ');
        const qsizetype dash = fields.indexOf(QStringLiteral("-"));
        if (fields.size() < 5 || dash < 0 || dash + 1 >= fields.size())
            continue;
        // Spaces and the like in mount points are written as octal escapes.
        QString point = fields[4];
        point.replace(QStringLiteral("\\040"), QStringLiteral(" "));
        const bool above = point == u"/" || canonical == point || canonical.startsWith(point + u'/');
        if (above && point.size() >= best.size()) {
            best = point;
            type = fields[dash + 1];
        }
    }
    return type;
}
#endif

} // namespace

std::optional<FileSystemType> ReadFileSystemType(const QString& path)
{
    const QString where = QFileInfo(path).absoluteFilePath();
#ifdef Q_OS_WIN
    FileSystemType t;
    const QString native = QDir::toNativeSeparators(where);
    if (native.startsWith(QLatin1String("\\\\"))) {
        t.remoteDrive = true; // a UNC path is a share
        return t;
    }
    wchar_t volume[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(reinterpret_cast<const wchar_t*>(native.utf16()), volume, MAX_PATH))
        return std::nullopt;
    t.remoteDrive = GetDriveTypeW(volume) == DRIVE_REMOTE;
    return t;
#else
    struct statfs fs
    {
    };
    if (::statfs(QFile::encodeName(where).constData(), &fs) != 0)
        return std::nullopt;
    FileSystemType t;
    t.magic = quint64(quint32(fs.f_type));
    t.mountType = MountTypeOf(where);
    return t;
#endif
}

std::optional<QString> NetworkFileSystem(const QString& path, const FileSystemTypeReader& reader)
{
    const std::optional<FileSystemType> t = reader ? reader(path) : ReadFileSystemType(path);
    if (!t)
        return std::nullopt;
    if (t->remoteDrive)
        return QStringLiteral("网络驱动器");
    for (const Magic& m : NetworkMagics)
        if (t->magic == m.value)
            return QString::fromLatin1(m.name);
    const QString type = t->mountType.toLower();
    if (t->magic == FuseMagic || type.startsWith(QLatin1String("fuse."))) {
        const QString sub = type.section(u'.', 1);
        for (const char* n : NetworkFuse)
            if (sub == QLatin1String(n))
                return QStringLiteral("%1 (FUSE)").arg(sub);
        return std::nullopt;
    }
    for (const char* n : NetworkTypes)
        if (type == QLatin1String(n))
            return type.toUpper();
    return std::nullopt;
}

QString NetworkFileSystemWarning(const QString& databaseFile, const QString& fileSystem)
{
    return QStringLiteral(
               "数据库文件 %1 在网络文件系统 (%2) 上。\n"
               "网络文件系统上的文件锁并不可靠: 几台电脑同时使用这个文件, 可能出现“数据库被锁定”, "
               "甚至损坏数据。\n"
               "几台电脑共用一个数据库时, 请改用数据库服务器 (PostgreSQL), 见说明文件 README 中的“%3”一节。")
        .arg(QDir::toNativeSeparators(databaseFile), fileSystem, QString::fromUtf16(kServerModeSection));
}

} // namespace vx
