#pragma once
// The product's title and version as the splash window and the About box show them, and the search for
// and start of a system-information program for the About box.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vx {

// "Vexholm".
QString ApplicationTitle();
// Major, minor and revision of this build as "1.0.0": decimal, no leading zeros, a missing part 0.
QString VersionNumbers();
// The same for any dotted version text ("2.05" gives "2.5.0"; a fourth part is dropped).
QString VersionNumbers(const QString& version);

// A program to start and its arguments.
struct ProgramLaunch
{
    QString program;
    QStringList arguments;
};

// Programs that show the machine's hardware and system, most thorough first, for systems without msinfo32.
QStringList SysInfoCandidates();
// The first candidate that `findExecutable` (name to full path, empty when absent) knows.
std::optional<ProgramLaunch>
FindSysInfoOnPath(const std::function<QString(const QString&)>& findExecutable = {});
// Starts `launch` on its own, outside this process; false when it cannot be started.
bool StartDetached(const ProgramLaunch& launch);

} // namespace vx
