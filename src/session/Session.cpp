#include "session/Session.h"

#include "controls/usrCombo.h"
#include "core/Database.h"

namespace vx {

bool SessionLoggedIn = false;
QString SessionUserName;
QString SessionUserLevel;
SearchRequestData SearchRequest;
std::optional<qint64> RecordToOpen;

namespace {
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

} // namespace vx
