/*
 * Makes the one shared connection on demand and hands it out until releaseDb() drops it.
 */
#include "core/CoreContext.h"

namespace vx {

CoreContext::CoreContext() = default;

CoreContext::~CoreContext() = default;

clsCurrentDb& CoreContext::db()
{
    // A failed open still leaves the object, so later calls do not ask again.
    if (!m_db)
        m_db = std::make_unique<clsCurrentDb>(m_hooks);
    return *m_db;
}

clsCurrentDb& CoreContext::openDatabase(const QString& path)
{
    if (!m_db)
        m_db = std::make_unique<clsCurrentDb>(m_hooks, clsCurrentDb::Start::Closed);
    m_db->openFile(path);
    return *m_db;
}

void CoreContext::releaseDb()
{
    m_db.reset();
}

QString CoreContext::signedInUser() const
{
    return {};
}

} // namespace vx
