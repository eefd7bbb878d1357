#include "session/Session.h"

#include "controls/usrCombo.h"
#include "core/Database.h"

#include <QCoreApplication>

namespace vx {

bool SessionLoggedIn = false;
QString SessionUserName;
QString SessionUserLevel;
SearchRequestData SearchRequest;
std::optional<qint64> RecordToOpen;

namespace {
bool g_ending = false;
std::function<void(int)>& endHandler()
{
    static std::function<void(int)> h;
    return h;
}

// The lookup combos lie below this layer and fill their lists only while someone is signed in.
const bool g_comboSessionSource = [] {
    usrCombo::setSessionUserSource([] { return SessionUserName; });
    return true;
}();
} // namespace

bool IsSuperAdmin()
{
    if (!SessionLoggedIn)
        return false;
    bool ok = false;
    const double level = SessionUserLevel.trimmed().toDouble(&ok);
    return ok && level == 1.0;
}

void EndSession()
{
    SessionLoggedIn = false;
    SessionUserName.clear();
    SessionUserLevel.clear();
    ReleaseCurrentDb();
}

void EndProgram(int exitCode)
{
    g_ending = true;
    if (endHandler())
        endHandler()(exitCode);
    else
        QCoreApplication::exit(exitCode); // leaves every running event loop, modal ones included
}

bool ProgramEnding()
{
    return g_ending;
}

void SetEndProgramHandler(std::function<void(int)> handler)
{
    endHandler() = std::move(handler);
    g_ending = false;
}

} // namespace vx
