#include "app/Startup.h"

#include "browse/BrowseForms.h"
#include "controls/NoSilentCut.h"
#include "core/Log.h"
#include "core/ui/Dialogs.h"
#include "core/ui/FetchProgress.h"
#include "records/RecordForms.h"
#include "reference/ReferenceForms.h"
#include "session/AccessConversion.h"
#include "session/AppContext.h"
#include "session/AppIcon.h"
#include "session/frmLogin.h"
#include "session/frmLogo.h"
#include "session/frmUser.h"
#include "session/mdiFrm.h"

#include <QApplication>
#include <QLocale>

namespace vx {

namespace {

void startLogin(AppContext& context)
{
    auto* login = new frmLogin(context);
    login->setAttribute(Qt::WA_DeleteOnClose);
    // The main window's start-up (the scrap question, the scrap list, the reminders, the progress of a
    // long list) runs event loops of its own. Run inside the login's accepted(), those would return into
    // the login's closing; so the main window starts from the event loop once the login has gone.
    QObject::connect(login, &QDialog::accepted, login, [login, &context] {
        QObject::connect(
            login, &QObject::destroyed, qApp, [&context] { mdiFrm::showMain(context); },
            Qt::QueuedConnection);
    });
    // Locating the database may ask for its path (and end the program) before the window is ever shown.
    if (!login->Form_Load()) {
        login->deleteLater();
        return;
    }
    login->show();
    login->raise();
    login->activateWindow();
}

} // namespace

void ConfigureApplication(QApplication& app, AppContext& context)
{
    QApplication::setApplicationName(QStringLiteral("Vexholm"));
    QApplication::setApplicationVersion(QStringLiteral(VX_VERSION));
    QApplication::setWindowIcon(ApplicationIcon());
    // Lets the desktop match the windows to the installed menu entry (vexholm.desktop).
    QGuiApplication::setDesktopFileName(QStringLiteral("vexholm"));
    installChineseTranslations(app);
    // The interface is Chinese whatever the system's language: calendars, dates and numbers that Qt
    // formats itself follow the default locale.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // The program's own log (errors with their technical detail, the start-up, backups) for support.
    SetProgramLog(std::make_shared<LogFile>(LogFile::defaultPath()));
    LogInfo(QStringLiteral("程序启动: %1 %2, 进程 %3")
                .arg(QCoreApplication::applicationFilePath(), QStringLiteral(VX_VERSION))
                .arg(QCoreApplication::applicationPid()));
    // The program ends through EndProgram (login refused, 退出系统, the main window closed), never because
    // the window being handed over from has just gone.
    QApplication::setQuitOnLastWindowClosed(false);
    // No box of the program cuts long text silently.
    InstallNoSilentCut(app);

    // UserDefault.ini beside the program or in the user's own folder, decided once (the application's
    // name above names that folder).
    context.placeSettings(Settings::forProgram());
    context.setDatabaseAsker(AskDatabasePathByInputBox);
    // An Access database where the program looks for its own is converted first, if the user agrees.
    context.setDatabaseFileCheck(ConvertAccessDatabaseIfNeeded);
    context.setDatabaseDeclinedHandler([&context] { context.endProgram(0); });
    // Lists of more than 50 000 rows show their progress and can be cancelled.
    InstallFetchProgressDialog(context);
}

void RegisterProgramWindows(AppContext& context)
{
    // One line per layer.
    registerSessionForms(context.forms);
    registerUserForm(context.forms);
    registerReferenceForms(context.forms);
    registerBrowseForms(context.forms);
    registerRecordForms(context.forms);
}

frmLogo* StartProgram(AppContext& context)
{
    auto* logo = new frmLogo;
    logo->setAttribute(Qt::WA_DeleteOnClose);
    // A click on the splash leads on to the login as the timer does.
    QObject::connect(logo, &frmLogo::finished, [&context] { startLogin(context); });
    logo->show();
    return logo;
}

} // namespace vx
