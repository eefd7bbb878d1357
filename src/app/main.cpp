// Vexholm: the splash window, then the login, then the main window.

#include "browse/BrowseForms.h"
#include "core/Database.h"
#include "core/ui/Dialogs.h"
#include "core/ui/FetchProgress.h"
#include "records/RecordForms.h"
#include "reference/ReferenceForms.h"
#include "session/AccessConversion.h"
#include "session/AppIcon.h"
#include "session/Session.h"
#include "session/frmLogin.h"
#include "session/frmLogo.h"
#include "session/frmUser.h"
#include "session/mdiFrm.h"

#include <QApplication>

namespace {

void startLogin()
{
    auto* login = new vx::frmLogin;
    login->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(login, &QDialog::accepted, [] { vx::mdiFrm::showMain(); });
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

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexholm"));
    QApplication::setApplicationVersion(QStringLiteral(VX_VERSION));
    QApplication::setWindowIcon(vx::ApplicationIcon());
    // Lets the desktop match the windows to the installed menu entry (vexholm.desktop).
    QGuiApplication::setDesktopFileName(QStringLiteral("vexholm"));
    vx::installChineseTranslations(app);
    // The program ends through EndProgram (login refused, 退出系统, the main window closed), never because
    // the window being handed over from has just gone.
    QApplication::setQuitOnLastWindowClosed(false);

    vx::SetDatabaseAsker(vx::AskDatabasePathByInputBox);
    // An Access database where the program looks for its own is converted first, if the user agrees.
    vx::SetDatabaseFileCheck(vx::ConvertAccessDatabaseIfNeeded);
    vx::SetDatabaseDeclinedHandler([] { vx::EndProgram(0); });
    // Lists of more than 50 000 rows show their progress and can be cancelled.
    vx::InstallFetchProgressDialog();

    // ---- Windows that the menu opens by name: each layer registers its own, one line each. ----
    vx::registerSessionForms();
    vx::registerUserForm();
    vx::registerReferenceForms();
    vx::registerBrowseForms();
    vx::registerRecordForms();
    // ---- end of the registrations ----

    auto* logo = new vx::frmLogo;
    logo->setAttribute(Qt::WA_DeleteOnClose);
    // A click on the splash leads on to the login as the timer does.
    QObject::connect(logo, &vx::frmLogo::finished, &startLogin);
    logo->show();

    const int code = app.exec();
    // The windows and the connection go before the application object does.
    vx::ReleaseCurrentDb();
    return code;
}
