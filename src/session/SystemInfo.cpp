/*
 * Supplies the title and a three-part version, and finds and starts a system-information program.
 * What the search returns goes to StartDetached as it is.
 */
#include "session/SystemInfo.h"

#include <QProcess>
#include <QStandardPaths>

namespace vx {

QString ApplicationTitle()
{
    return QStringLiteral("Vexholm");
}

QString VersionNumbers()
{
    return VersionNumbers(QStringLiteral(VX_VERSION));
}

QString VersionNumbers(const QString& version)
{
    // A part with a suffix is unreadable as a whole: "1.2b.3" gives "1.0.3".
    const QStringList parts = version.split(u'.');
    QStringList numbers;
    for (int i = 0; i < 3; ++i) {
        // toUInt reads "05" as 5, and a missing or unreadable part as 0.
        const uint n = i < parts.size() ? parts[i].trimmed().toUInt() : 0;
        numbers << QString::number(n);
    }
    return numbers.join(u'.');
}

QStringList SysInfoCandidates()
{
    return {QStringLiteral("hardinfo2"), QStringLiteral("hardinfo"), QStringLiteral("kinfocenter"),
            QStringLiteral("gnome-system-monitor")};
}

std::optional<ProgramLaunch> FindSysInfoOnPath(const std::function<QString(const QString&)>& findExecutable)
{
    for (const QString& name : SysInfoCandidates()) {
        // An empty function, the default argument, means a search along the PATH.
        const QString path = findExecutable ? findExecutable(name) : QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return ProgramLaunch{path, {}};
    }
    return std::nullopt;
}

bool StartDetached(const ProgramLaunch& launch)
{
    // True means only that the program started; how it ends is not watched.
    return QProcess::startDetached(launch.program, launch.arguments);
}

} // namespace vx
