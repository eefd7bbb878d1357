#pragma once
// What the data layer of one running program owns: the shared connection (opened on first use) and the
// hooks through which it asks for a database and shows the progress of long fetches. The session layer
// extends it with who is signed in (session/AppContext.h); the start-up makes one, a test one per test.

#include "core/Database.h"

#include <memory>
#include <typeindex>
#include <unordered_map>

namespace vx {

class CoreContext
{
public:
    CoreContext();
    virtual ~CoreContext();
    CoreContext(const CoreContext&) = delete;
    CoreContext& operator=(const CoreContext&) = delete;

    // The shared connection: created on first use, which locates the database (asking for it through the
    // asker when it is not found) and opens it.
    clsCurrentDb& db();
    // Whether db() has been made (and not released since).
    bool hasDb() const { return m_db != nullptr; }
    // Opens `path` as the shared connection without locating one (tests, tools, a named server).
    clsCurrentDb& openDatabase(const QString& path);
    // Closes the shared connection; recordsets read through it keep their rows and refuse to write.
    void releaseDb();

    void setDatabaseAsker(AskDatabasePath ask) { m_hooks.ask = std::move(ask); }
    void setDatabaseDeclinedHandler(std::function<void()> handler) { m_hooks.declined = std::move(handler); }
    void setFetchProgressHandler(Recordset::FetchProgress handler)
    {
        m_hooks.fetchProgress = std::move(handler);
    }

    // Who is signed in, empty for no one: lookup lists fill only while someone is.
    virtual QString signedInUser() const;

    // State a higher layer keeps for as long as the program runs (the attachment store's opened copies),
    // made on first use and destroyed with the context, before its connection.
    template <class Part> Part& part()
    {
        std::shared_ptr<void>& p = m_parts[std::type_index(typeid(Part))];
        if (!p)
            p = std::make_shared<Part>();
        return *static_cast<Part*>(p.get());
    }

private:
    DatabaseHooks m_hooks; // outlives m_db, which refers to it
    std::unique_ptr<clsCurrentDb> m_db;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_parts;
};

// A base for objects that work on a context's connection: `CurrentDb()` reads there as everywhere else.
class UsesCoreContext
{
public:
    CoreContext& coreContext() const { return m_core; }

protected:
    explicit UsesCoreContext(CoreContext& context) : m_core(context) {}
    clsCurrentDb& CurrentDb() const { return m_core.db(); }

private:
    CoreContext& m_core;
};

} // namespace vx
