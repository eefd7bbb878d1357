// Vexholm: the splash window, then the login, then the main window.

#include "app/Startup.h"
#include "session/AppContext.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The program's connection, session and windows by name; it goes before the application object does.
    vx::AppContext context;
    vx::ConfigureApplication(app, context);
    vx::RegisterProgramWindows(context);
    vx::StartProgram(context);
    return app.exec();
}
