#pragma once
// The About box: title, version and a notice with a link to the user guide, and a button that starts a
// system-information program.
// Modal, topmost, and closed by 确定, Enter, Esc or its close box.

#include "session/SystemInfo.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace vx {

class frmAbout : public QDialog
{
    Q_OBJECT

public:
    static inline const QString UnavailableMessage = QStringLiteral("此时系统信息不可用");

    // The program StartSysInfo would start, nullopt when there is none; replaceable for tests.
    using Finder = std::function<std::optional<ProgramLaunch>()>;
    // Starts a program; false when it cannot be started.
    using Starter = std::function<bool(const ProgramLaunch&)>;

    explicit frmAbout(QWidget* parent = nullptr);

    // Starts the system-information program, or tells the user it is not available; the box stays open.
    void StartSysInfo();
    // Closes the box and opens the user guide (the 帮助演示 link).
    void OpenHelp();
    void setSysInfoFinder(Finder finder) { m_finder = std::move(finder); }
    void setProgramStarter(Starter starter) { m_starter = std::move(starter); }

    // Reads the string `valueName` of `keyPath` under `rootKey` ("HKEY_LOCAL_MACHINE") into `value`;
    // false, with `value` empty, when the key or value is not there (always, off Windows).
    static bool GetKeyValue(const QString& rootKey, const QString& keyPath, const QString& valueName,
                            QString& value);
    // Where msinfo32 is on Windows (the registry's record of it); elsewhere the first program of
    // SysInfoCandidates on PATH, or the System Information application on macOS.
    static std::optional<ProgramLaunch> DefaultSysInfoProgram();

private:
    QLabel* m_title = nullptr;        // lblTitle
    QLabel* m_version = nullptr;      // lblVersion
    QLabel* m_disclaimer = nullptr;   // lblDisclaimer
    QLabel* m_help = nullptr;         // lblHelp
    QPushButton* m_ok = nullptr;      // cmdOK
    QPushButton* m_sysInfo = nullptr; // cmdSysInfo
    Finder m_finder;
    Starter m_starter;
};

} // namespace vx
