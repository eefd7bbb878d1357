#pragma once
// What the session tests share: a fresh database beside a pretend program folder (so that the program
// finds it the way it finds Data.mdb), boxes answered through the dialog seam, and EndProgram recorded
// instead of leaving the event loop.

#include "core/Database.h"
#include "core/Settings.h"
#include "core/ui/Dialogs.h"
#include "session/Session.h"
#include "support/TestDb.h"

#include <QList>

#include <memory>

namespace vx::test {

class SessionTestEnv
{
public:
    SessionTestEnv() : db(std::make_unique<TestDb>())
    {
        ReleaseCurrentDb();
        SetAppFolderForTesting(db->folder());
        // Settings beside the pretend program (as a copy run with its own UserDefault.ini keeps them), so
        // that each test starts without any.
        SetSettingsBesideProgramForTesting(true);
        DialogSeam::enable();
        DialogSeam::clear();
        SetEndProgramHandler([this](int code) { endCodes << code; });
    }
    ~SessionTestEnv()
    {
        EndSession();
        SetEndProgramHandler({});
        DialogSeam::clear();
        SetSettingsBesideProgramForTesting(std::nullopt);
        SetAppFolderForTesting({});
    }
    SessionTestEnv(const SessionTestEnv&) = delete;
    SessionTestEnv& operator=(const SessionTestEnv&) = delete;

    void addUser(const QString& name, const Value& password, const Value& level)
    {
        db->conn().execute(
            QStringLiteral("insert into tblUser (UserName, Password, UserID, UserLevel) values (?,?,?,?)"),
            {name, password, level, level});
    }
    // Logs in without the window, as a successful login leaves the session.
    static void logInAs(const QString& name, const QString& level)
    {
        SessionLoggedIn = true;
        SessionUserName = name;
        SessionUserLevel = level;
    }

    std::unique_ptr<TestDb> db;
    QList<int> endCodes;
};

} // namespace vx::test
