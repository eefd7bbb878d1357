/*
 * Ties a temporary file to its writer through its name alone. UnfinishedNameBeside() puts the host
 * tag and process id into the name, and RemoveAbandonedUnfinished() reads them back through
 * unfinishedRx() to judge whether the writer is gone. Builder and pattern must therefore change
 * together, or leftovers go unrecognised.
 */
#include "core/PartialFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

#include <cerrno>
#include <csignal>

namespace vx {

namespace {

// Capture 1 is the host tag, capture 2 the process id; the optional "-journal" lets a copy's
// journal be swept by the same rule.
const QRegularExpression& unfinishedRx()
{
    static const QRegularExpression rx(
        QStringLiteral("^.+\\.vexholm-unfinished-([A-Za-z0-9_.]+)-(\\d+)-[0-9a-f]{8}\\.part(-journal)?$"));
    return rx;
}

// What earlier versions left when killed half-way through a backup.
const QRegularExpression& olderBackupRx()
{
    static const QRegularExpression rx(QString::fromUtf8(
        "^\\d{14}数据库备份\\.mdb\\.(?:[0-9a-f]{8}\\.new|[0-9a-f]{8}\\.new\\.[A-Za-z0-9]{6}\\.part|"
        "[A-Za-z0-9]{6}\\.part)(-journal)?$"));
    return rx;
}

// Replaces what the pattern's host group cannot match: "my-pc" becomes "my_pc".
QString hostTag()
{
    QString host = QSysInfo::machineHostName();
    host.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.]")), QStringLiteral("_"));
    return host.isEmpty() ? QStringLiteral("host") : host;
}

bool processRuns(qint64 pid)
{
#ifdef Q_OS_UNIX
    // Signal 0 delivers nothing and only tests for the process; EPERM means it exists but belongs
    // to another user.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
#else
    Q_UNUSED(pid);
    // Counted as running, so this host's copies are kept.
    return true;
#endif
}

} // namespace

QString UnfinishedNameBeside(const QString& target)
{
    for (;;) {
        const QString name =
            target + QStringLiteral(".vexholm-unfinished-%1-%2-%3.part")
                         .arg(hostTag())
                         .arg(QCoreApplication::applicationPid())
                         .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const QFileInfo fi(name);
        // exists() follows links and is false for a dangling one, hence the second test.
        if (!fi.exists() && !fi.isSymLink())
            return name;
    }
}

bool IsUnfinishedName(const QString& fileName)
{
    return unfinishedRx().match(fileName).hasMatch() || olderBackupRx().match(fileName).hasMatch();
}

int RemoveAbandonedUnfinished(const QString& folder)
{
    int removed = 0;
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& fi : entries) {
        const QString name = fi.fileName();
        bool abandoned = false;
        if (const auto m = unfinishedRx().match(name); m.hasMatch()) {
            const bool here = m.captured(1) == hostTag();
            // A process id means nothing on another host, so age decides there.
            abandoned = here ? !processRuns(m.captured(2).toLongLong()) : fi.lastModified() < dayAgo;
        } else if (olderBackupRx().match(name).hasMatch()) {
            abandoned = fi.lastModified() < dayAgo;
        }
        if (abandoned && !fi.isSymLink() && QFile::remove(fi.filePath()))
            ++removed;
    }
    return removed;
}

} // namespace vx
