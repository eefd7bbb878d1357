#pragma once
// One test's world: a fresh database beside a pretend program folder (so that the program finds it the way
// it finds Data.mdb, the attachment folder lies beside it and the settings file is the test's own), a
// program context on it (by default with the database open and a super administrator signed in), message
// boxes answered through the dialog seam, and EndProgram recorded instead of leaving the event loop.
// Everything the test changes lives in the world and goes with it.

#include "core/Settings.h"
#include "core/ui/Dialogs.h"
#include "session/AppContext.h"
#include "support/TestDb.h"

#include <QList>

namespace vx::test {

class World
{
public:
    enum class Start
    {
        SignedIn, // the database open as the shared connection, "admin" signed in as a super administrator
        Open,     // the database open, no one signed in
        Closed,   // nothing open yet: the first use locates the database as the program does
    };

    explicit World(Start start = Start::SignedIn, Backend backend = Backend::Sqlite) : db(backend)
    {
        // The settings file of this world lies beside its pretend program, where its database is.
        ctx.placeSettings(Settings(db.folder(), Settings::Place::BesideProgram));
        DialogSeam::enable();
        DialogSeam::clear();
        ctx.setEndProgramHandler([this](int code) { endCodes << code; });
        if (start != Start::Closed)
            ctx.openDatabase(db.path());
        if (start == Start::SignedIn)
            signIn(QStringLiteral("admin"), QStringLiteral("1"));
    }
    ~World()
    {
        ctx.endSession();
        DialogSeam::clear();
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Logs in without the window, as a successful login leaves the session.
    void signIn(const QString& name, const QString& level) { ctx.signIn(name, level); }
    // A row of tblUser (UserID and UserLevel both `level`).
    void addUser(const QString& name, const Value& password, const Value& level)
    {
        db.conn().execute(
            QStringLiteral("insert into tblUser (UserName, Password, UserID, UserLevel) values (?,?,?,?)"),
            {name, password, level, level});
    }

    TestDb db; // made before ctx opens it, removed after ctx let it go
    AppContext ctx;
    QList<int> endCodes; // every EndProgram's exit code, in order
};

} // namespace vx::test
