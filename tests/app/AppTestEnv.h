#pragma once
// The program as a signed-in super administrator sees it: `db` as the shared connection, message boxes
// answered through the seam, and every window registered by name.

#include "app/Startup.h"
#include "core/Database.h"
#include "core/Settings.h"
#include "core/ui/Dialogs.h"
#include "session/Session.h"
#include "support/TestDb.h"

namespace vx::test {

inline void startSignedInAsAdmin(TestDb& db)
{
    ReleaseCurrentDb();
    SetAppFolderForTesting(db.folder());
    CurrentDb().openFile(db.path());
    DialogSeam::enable();
    SessionLoggedIn = true;
    SessionUserName = QStringLiteral("admin");
    SessionUserLevel = QStringLiteral("1");
    RegisterProgramWindows();
}

} // namespace vx::test
