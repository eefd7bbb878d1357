// Vexholm: the splash window, then the login, then the main window.

#include "app/Startup.h"
#include "core/Database.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    vx::ConfigureApplication(app);
    vx::RegisterProgramWindows();
    vx::StartProgram();

    const int code = app.exec();
    // The windows and the connection go before the application object does.
    vx::ReleaseCurrentDb();
    return code;
}
