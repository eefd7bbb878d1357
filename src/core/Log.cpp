#include "core/Log.h"

#include "core/SystemError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace vx {

namespace {

// One entry as it is stored: line ends of any kind become "\n", continuation lines are indented so that
// every entry starts at the beginning of a line with its time.
QByteArray formatEntry(LogLevel level, const QString& text, const QString& detail)
{
    QString body = text;
    if (!detail.isEmpty())
        body += QLatin1Char('\n') + detail;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    while (body.endsWith(QLatin1Char('\n')))
        body.chop(1);
    body.replace(QLatin1Char('\n'), QLatin1String("\n    "));
    const QString line =
        QStringLiteral("%1 [%2] %3 %4\n")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")))
            .arg(QCoreApplication::applicationPid())
            .arg(level == LogLevel::Error ? QStringLiteral("错误") : QStringLiteral("信息"), body);
    return line.toUtf8();
}

std::mutex g_programLogMutex;
std::shared_ptr<LogFile> g_programLog; // guarded by g_programLogMutex

} // namespace

LogFile::LogFile(const QString& path, qint64 maxBytes, int keep)
    : m_path(path), m_maxBytes(maxBytes), m_keep(std::max(keep, 0))
{
}

QString LogFile::defaultPath()
{
    // The generic folder, not the application's: the admin tool and tests have other application names.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(dir).filePath(QStringLiteral("Vexholm/vexholm.log"));
}

void LogFile::rotate()
{
    const auto name = [this](int n) {
        return n == 0 ? m_path : m_path + QLatin1Char('.') + QString::number(n);
    };
    QFile::remove(name(m_keep));
    for (int n = m_keep - 1; n >= 0; --n) {
        if (QFile::exists(name(n)))
            QFile::rename(name(n), name(n + 1));
    }
    QFile::remove(m_path); // when nothing is kept
}

bool LogFile::write(LogLevel level, const QString& text, const QString& detail)
{
    const QByteArray entry = formatEntry(level, text, detail);
    const std::lock_guard lock(m_mutex);
    const QFileInfo fi(m_path);
    if (!fi.absoluteDir().exists() && !makeFolders(fi.absolutePath(), nullptr))
        return false;
    const qint64 size = QFileInfo(m_path).size();
    if (size > 0 && size + entry.size() > m_maxBytes)
        rotate();
    // Opened for each entry, so that a second copy of the program rotating the file is followed.
    QFile f(m_path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return f.write(entry) == entry.size();
}

void SetProgramLog(std::shared_ptr<LogFile> log)
{
    const std::lock_guard lock(g_programLogMutex);
    g_programLog = std::move(log);
}

std::shared_ptr<LogFile> ProgramLog()
{
    const std::lock_guard lock(g_programLogMutex);
    return g_programLog;
}

void LogInfo(const QString& text, const QString& detail)
{
    if (const auto log = ProgramLog())
        log->write(LogLevel::Info, text, detail);
}

void LogError(const QString& text, const QString& detail)
{
    if (const auto log = ProgramLog())
        log->write(LogLevel::Error, text, detail);
}

} // namespace vx
