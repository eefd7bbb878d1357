#pragma once
// What the data layer of one running program owns: its settings, the shared connection (opened on first
// use), the attachment folder found with the database, and the hooks through which it asks for and checks
// a database and shows the progress of long fetches. The session layer extends it with who is signed in
// (session/AppContext.h); the start-up makes one, a test one per test.

#include "core/Database.h"
#include "core/Settings.h"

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

    // UserDefault.ini, placed once by the start-up (Settings::forProgram()) or by a test; until then
    // settings of no place.
    Settings& settings() { return m_settings; }
    const Settings& settings() const { return m_settings; }
    void placeSettings(Settings settings) { m_settings = std::move(settings); }

    // Locates the database as the program does (core/Locate.h) with this context's settings and file
    // check, asking through `ask`; a file found sets attachmentFolder().
    LocateResult locateDatabase(const AskDatabasePath& ask);
    // The folder of the last database file located: where its attachments live. Empty until one was
    // found (and for a server, whose attachments live in the database).
    const QString& attachmentFolder() const { return m_attachmentFolder; }

    void setDatabaseAsker(AskDatabasePath ask) { m_hooks.ask = std::move(ask); }
    // Runs on every database file the search finds; false counts it as none found (the program installs
    // the conversion of Access files).
    void setDatabaseFileCheck(DatabaseFileCheck check) { m_fileCheck = std::move(check); }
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
    Settings m_settings;
    DatabaseFileCheck m_fileCheck;
    QString m_attachmentFolder;
    DatabaseHooks m_hooks; // outlives m_db, which refers to it
    std::unique_ptr<clsCurrentDb> m_db;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_parts;
};

// A base for objects that work on a context's connection: `CurrentDb()`, `ReadSetting()` and
// `WriteSetting()` read there as everywhere else.
class UsesCoreContext
{
public:
    CoreContext& coreContext() const { return m_core; }

protected:
    explicit UsesCoreContext(CoreContext& context) : m_core(context) {}
    clsCurrentDb& CurrentDb() const { return m_core.db(); }
    QString ReadSetting(const QString& key) const { return m_core.settings().read(key); }
    bool WriteSetting(const QString& key, const QString& value) const
    {
        return m_core.settings().write(key, value);
    }

private:
    CoreContext& m_core;
};

} // namespace vx
