/*
 * Creates the shared connection on demand and routes its database search through this context, so
 * a file found also sets the attachment folder.
 */
#include "core/CoreContext.h"

namespace vx {

CoreContext::CoreContext()
{
    // The shared connection finds its database through this context's search.
    m_hooks.locate = [this] { return locateDatabase(m_hooks.ask); };
}

LocateResult CoreContext::locateDatabase(const AskDatabasePath& ask)
{
    LocateResult found = LocateDatabase(m_settings, ask, m_fileCheck);
    if (found.found && !found.server)
        m_attachmentFolder = found.attachmentFolder;
    return found;
}

CoreContext::~CoreContext() = default;

clsCurrentDb& CoreContext::db()
{
    // A search that finds nothing still leaves m_db set, so later calls don't search again until
    // releaseDb().
    if (!m_db)
        m_db = std::make_unique<clsCurrentDb>(m_hooks);
    return *m_db;
}

clsCurrentDb& CoreContext::openDatabase(const QString& path)
{
    // Start::Closed skips the search, which could ask the user for a path.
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
