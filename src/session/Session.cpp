/*
 * Grants super rights only after login: level " 1.0 " passes, "1a" fails.
 */
#include "session/Session.h"

namespace vx {

bool SessionState::isSuperAdmin() const
{
    if (!loggedIn)
        return false;
    bool ok = false;
    const double level = userLevel.trimmed().toDouble(&ok);
    return ok && level == 1.0;
}

} // namespace vx
