#pragma once
// The program's shared database connection (`CurrentDb`), through which every window runs its statements,
// and the statement clean-up that goes with it. The application context owns it (core/CoreContext.h).

#include "core/DatabaseLock.h"
#include "core/Locate.h"
#include "core/Recordset.h"

namespace vx {

// How the connection finds its database (the context's search, core/CoreContext.h; without one it stays
// closed) and how that search asks for a path when none is found (the program installs its input box;
// without one a missing database leaves the connection closed), what happens when the user declined to
// name one (the program ends; default nothing), and who watches every query it reads (the program shows a
// progress box with Cancel for long lists; empty for none).
struct DatabaseHooks
{
    std::function<LocateResult()> locate;
    AskDatabasePath ask;
    std::function<void()> declined;
    Recordset::FetchProgress fetchProgress;
};

class clsCurrentDb
{
public:
    enum class Start
    {
        Locate, // runs Class_Initialize
        Closed, // waits for openFile
    };
    // `hooks` outlives the connection (both belong to the application context).
    explicit clsCurrentDb(const DatabaseHooks& hooks, Start start = Start::Locate);
    ~clsCurrentDb(); // runs Class_Terminate
    clsCurrentDb(const clsCurrentDb&) = delete;
    clsCurrentDb& operator=(const clsCurrentDb&) = delete;

    // Runs `sql` (cleaned by cleanStatement) with `values` bound. Row-returning statements give an open
    // recordset, others a closed one. cursorType and lockType are accepted for every caller's 1 and 3; rows
    // are always fetched to the client and written back optimistically. Throws DbError, also when the
    // connection could not be opened (naming the file and the reason).
    RecordsetPtr OpenRecordset(const QString& sql, int cursorType = 1, int lockType = 3);
    RecordsetPtr OpenRecordset(const QString& sql, const Values& values, int cursorType = 1,
                               int lockType = 3);

    // Locates the database and opens the connection; a failure is kept (lastError()), never thrown.
    void Class_Initialize();
    // Closes the connection if it is open; recordsets read through it then refuse to write or re-read.
    void Class_Terminate();
    // Opens a given file, or connects to the server a connection string names (core/ServerAddress.h),
    // instead of locating one (tests, and the admin tool).
    void openFile(const QString& path);

    bool isOpen() const { return m_conn != nullptr; }
    // The database file, or the server's connection string.
    QString path() const { return m_path; }
    bool isServer() const;
    // What the reader is shown of the database in use: the file's full path, or the server's
    // "host/database" (never a password).
    QString displayName() const;
    QString lastError() const { return m_error; }
    // Rows written through the connection so far (0 while closed).
    quint64 changeCount() const { return m_conn ? m_conn->changeCount() : 0; }
    // The open connection, for transactions and backup; throws DbError when closed.
    Connection& connection();
    // The same, as a recordset is opened on it (held weakly there); throws DbError when closed.
    std::shared_ptr<Connection> sharedConnection();

private:
    void openServer(const QString& address);

    const DatabaseHooks& m_hooks;
    std::shared_ptr<Connection> m_conn;   // recordsets hold it weakly
    std::unique_ptr<DatabaseLock> m_lock; // shared while open: a restore elsewhere sees this copy running
    QString m_path;
    QString m_error;
};

// Removes leading and trailing spaces and every ";" from a statement's text (never from bound values).
QString cleanStatement(const QString& sql);

} // namespace vx
