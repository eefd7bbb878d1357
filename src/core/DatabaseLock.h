#pragma once
// Who else has the database open: every copy of the program holds a shared lock on a small lock file
// beside the database while its connection is open; a restore, which replaces the file, needs the
// exclusive one and so finds out that others are running. Locks are advisory and whole-file (flock on
// Unix, LockFileEx on Windows), held by this object and released when it is destroyed or the process ends.

#include <QString>

#include <memory>

namespace vx {

class DatabaseLock
{
public:
    enum class Mode
    {
        Shared,
        Exclusive
    };
    enum class Result
    {
        Held,       // this object holds the lock
        Busy,       // another holder's lock conflicts with it
        Unavailable // no lock file can be made or opened there (a read-only folder)
    };

    // The lock file of `databasePath`: a hidden file beside it.
    static QString lockFileFor(const QString& databasePath);

    // Tries once, without waiting. `lock` is set only when the result is Held; `why` gets the system's
    // reason when Unavailable.
    static Result tryAcquire(const QString& databasePath, Mode mode, std::unique_ptr<DatabaseLock>& lock,
                             QString* why = nullptr);

    ~DatabaseLock();
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

    Mode mode() const { return m_mode; }
    QString file() const { return m_file; }

private:
    DatabaseLock(QString file, Mode mode, qintptr handle)
        : m_file(std::move(file)), m_mode(mode), m_handle(handle)
    {
    }

    QString m_file;
    Mode m_mode;
    qintptr m_handle; // a file descriptor, or a Windows HANDLE
};

} // namespace vx
