#pragma once
// Whether a file lies on a network file system (NFS, SMB/CIFS, FUSE mounts of remote storage such as
// sshfs), where SQLite's byte-range locks cannot be relied on: the program warns and points to server mode.

#include <QString>

#include <functional>
#include <optional>

namespace vx {

// What the platform says about the file system holding a path: on Linux statfs's f_type and the type
// /proc/self/mountinfo names for that mount ("nfs4", "fuse.sshfs"); on Windows whether the volume is a
// remote drive.
struct FileSystemType
{
    quint64 magic = 0;
    QString mountType;
    bool remoteDrive = false;
};
using FileSystemTypeReader = std::function<std::optional<FileSystemType>(const QString& path)>;

// The system's own reader; nullopt when the path cannot be examined.
std::optional<FileSystemType> ReadFileSystemType(const QString& path);

// The network file system `path` lies on ("NFS", "SMB/CIFS", "sshfs (FUSE)"...), or nullopt for a local
// one or one that cannot be examined. `reader` replaces the platform's (tests).
std::optional<QString> NetworkFileSystem(const QString& path, const FileSystemTypeReader& reader = {});

// The README heading the warning points to (server mode for several desktops).
inline constexpr char16_t kServerModeSection[] = u"Server mode for several desktops";

// The warning shown once per start for a database file on `fileSystem`.
QString NetworkFileSystemWarning(const QString& databaseFile, const QString& fileSystem);

} // namespace vx
