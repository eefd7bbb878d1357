#pragma once
// One running program: the data layer's part (connection and its hooks, core/CoreContext.h), who is
// signed in with the rights rule, the windows the menu opens by name, the main window while it exists and
// how the program ends or starts anew. The start-up makes one and hands it to every window; a test makes
// one per test (tests/support/World.h).

#include "core/CoreContext.h"
#include "session/FormRegistry.h"
#include "session/Session.h"

#include <functional>

namespace vx {

class mdiFrm;

class AppContext : public CoreContext
{
public:
    AppContext();
    ~AppContext() override;

    SessionState session;
    FormRegistry forms;

    bool isSuperAdmin() const { return session.isSuperAdmin(); }
    void signIn(const QString& userName, const QString& level);
    // Clears the session and closes the shared connection.
    void endSession();

    // Ends the program: leaves the event loop with `exitCode` (tests install a handler that records
    // instead). Code after the call still runs, so callers return at once; programEnding() tells the others.
    void endProgram(int exitCode = 0);
    bool programEnding() const { return m_ending; }
    // Replaces what endProgram does; an empty handler restores the default. Clears programEnding().
    void setEndProgramHandler(std::function<void(int exitCode)> handler);

    // How 重新登陆 starts the program anew (replaceable for tests); false when it could not.
    using ProgramStarter = std::function<bool(const QString& program)>;
    void setProgramStarter(ProgramStarter starter) { m_starter = std::move(starter); }
    bool startProgram(const QString& program) const;

    // The main window while it exists (it registers itself), for windows that open others from elsewhere.
    mdiFrm* mainWindow() const { return m_main; }
    void setMainWindow(mdiFrm* main) { m_main = main; }

    QString signedInUser() const override { return session.userName; }

private:
    bool m_ending = false;
    std::function<void(int)> m_endHandler;
    ProgramStarter m_starter;
    mdiFrm* m_main = nullptr;
};

// A base for windows and the parts of them that work in a context: the program's familiar calls
// (`CurrentDb()`, `IsSuperAdmin()`, `EndSession()`, `EndProgram()`, `ProgramEnding()`, `ReadSetting()`,
// `WriteSetting()`) read there.
class UsesAppContext
{
public:
    AppContext& context() const { return m_ctx; }

protected:
    explicit UsesAppContext(AppContext& context) : m_ctx(context) {}
    clsCurrentDb& CurrentDb() const { return m_ctx.db(); }
    bool IsSuperAdmin() const { return m_ctx.isSuperAdmin(); }
    void EndSession() const { m_ctx.endSession(); }
    void EndProgram(int exitCode = 0) const { m_ctx.endProgram(exitCode); }
    bool ProgramEnding() const { return m_ctx.programEnding(); }
    QString ReadSetting(const QString& key) const { return m_ctx.settings().read(key); }
    bool WriteSetting(const QString& key, const QString& value) const
    {
        return m_ctx.settings().write(key, value);
    }

    AppContext& m_ctx;
};

} // namespace vx
