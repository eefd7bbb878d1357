#pragma once
// The program's start-up in pieces, shared by main() and the end-to-end driver, so that both build the
// same application, the same windows and the same road from the splash to the main window.

class QApplication;

namespace vx {

class AppContext;
class frmLogo;

// Names, version, icon, Qt's Chinese texts and the Chinese (zh_CN) default locale, the quit rule, and the
// context's database question and progress box for long fetches.
void ConfigureApplication(QApplication& app, AppContext& context);
// Every layer's windows, registered in the context under the names the menu opens them by.
void RegisterProgramWindows(AppContext& context);
// Shows the splash window; it leads on to the login window, and a login to the main window, all working
// in `context`, which outlives them.
frmLogo* StartProgram(AppContext& context);

} // namespace vx
