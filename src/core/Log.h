#pragma once
// The program's own log file: errors with their technical detail, the start-up, backups and imports, so
// that whoever supports the users can see what happened. Usable from any thread; never shows anything.

#include <QString>

#include <memory>
#include <mutex>

namespace vx {

enum class LogLevel
{
    Info,
    Error
};

// One log file, rotated when it would grow past `maxBytes`: the full file becomes NAME.1, NAME.1 becomes
// NAME.2 and so on, keeping `keep` old files. Every entry is one line "time pid level text"; the lines of
// a detail follow it, indented by four spaces.
class LogFile
{
public:
    static constexpr qint64 DefaultMaxBytes = 1024 * 1024;
    static constexpr int DefaultKeep = 3;

    explicit LogFile(const QString& path, qint64 maxBytes = DefaultMaxBytes, int keep = DefaultKeep);
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    QString path() const { return m_path; }
    // Appends one entry; false when the file could not be written (the entry is then lost).
    bool write(LogLevel level, const QString& text, const QString& detail = {});

    // vexholm.log in the user's data folder (~/.local/share/Vexholm on Linux).
    static QString defaultPath();

private:
    void rotate();

    const QString m_path;
    const qint64 m_maxBytes;
    const int m_keep;
    std::mutex m_mutex;
};

// The log the program writes to, installed by the start-up; null (entries dropped) until then and in
// tools that keep none.
void SetProgramLog(std::shared_ptr<LogFile> log);
std::shared_ptr<LogFile> ProgramLog();
// Writes to the program's log if there is one.
void LogInfo(const QString& text, const QString& detail = {});
void LogError(const QString& text, const QString& detail = {});

} // namespace vx
