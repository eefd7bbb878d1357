#pragma once
// The program's start-up in pieces, shared by main() and the end-to-end driver, so that both build the
// same application, the same windows and the same road from the splash to the main window.

class QApplication;

namespace vx {

class frmLogo;

// Names, version, icon, Qt's Chinese texts and the Chinese (zh_CN) default locale, the quit rule, the
// database question and the progress box for long fetches.
void ConfigureApplication(QApplication& app);
// Every layer's windows, registered under the names the menu opens them by.
void RegisterProgramWindows();
// Shows the splash window; it leads on to the login window, and a login to the main window.
frmLogo* StartProgram();

} // namespace vx
