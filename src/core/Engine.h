#pragma once
// The storage engine behind every statement: a small interface so that another backend (a server
// database) is an added implementation, not a change to the recordset or the windows.

#include "core/Value.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <vector>

namespace vx {

// Every failure of the data layer. message() is what windows show: what failed, the file it concerns and
// the reason, in Chinese, lines separated by "\n". detail() is the technical side (the engine's code and
// text, the statement) for the log; it never goes into a message box.
class DbError : public std::runtime_error
{
public:
    enum class Code
    {
        General,
        Constraint,
        TypeMismatch,
        Conflict,
        Busy,
        NotOpen,
        Corrupt,
        Cancelled
    };
    explicit DbError(const QString& message, Code code = Code::General, const QString& detail = {})
        : std::runtime_error(message.toStdString()), m_message(normalizedLines(message)), m_detail(detail),
          m_code(code)
    {
    }
    QString message() const { return m_message; }
    QString detail() const { return m_detail; }
    Code code() const { return m_code; }

private:
    static QString normalizedLines(QString s)
    {
        s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return s;
    }

    QString m_message;
    QString m_detail;
    Code m_code;
};

// What a result column is, as far as the engine knows it.
struct ColumnInfo
{
    QString name; // as the statement names it (alias or column)
    ValueKind declared =
        ValueKind::Null; // from the column's declared type; Null when unknown (an expression)
    QString originTable; // the base table the column comes from, empty for expressions
    QString originColumn;
};

// A prepared statement. Parameters are numbered from 0 in the order of their "?" in the text.
class Statement
{
public:
    Statement() = default;
    virtual ~Statement() = default;
    Statement(const Statement&) = delete; // owns the engine's statement handle
    Statement& operator=(const Statement&) = delete;
    virtual int parameterCount() const = 0;
    virtual void bind(int index, const Value& v) = 0;
    // Binds text given as UTF-8 bytes, taken as they are (no conversion, so a leading byte order mark
    // stays); the bytes may go once this returns.
    virtual void bindUtf8(int index, QByteArrayView text) { bind(index, Value(QString::fromUtf8(text))); }
    void bindAll(const Values& values);
    // Runs to the next row; false when done. Throws DbError.
    virtual bool step() = 0;
    virtual void reset() = 0;

    virtual int columnCount() const = 0;
    virtual ColumnInfo columnInfo(int col) const = 0;

    // The current row's cell: how it is stored, and typed reads without building a Value.
    virtual ValueKind storedKind(int col) const = 0;
    virtual qint64 intAt(int col) const = 0;
    virtual double realAt(int col) const = 0;
    // UTF-8 text or blob bytes, valid until the next step.
    virtual QByteArrayView bytesAt(int col) const = 0;
    // The same for a cell known to be stored as text (cheaper where the engine can skip a type check).
    virtual QByteArrayView textBytesAt(int col) const { return bytesAt(col); }
    // The cell as a Value, read as the declared kind (date columns come back as dates).
    virtual Value valueAt(int col) const = 0;

    // The current row's cell as stored, in one call: what a fetch of many rows reads.
    struct Cell
    {
        ValueKind kind = ValueKind::Null;
        qint64 integer = 0;
        double real = 0;
        QByteArrayView bytes; // text (UTF-8) or blob, valid until the next step
    };
    virtual Cell cellAt(int col) const
    {
        Cell c;
        c.kind = storedKind(col);
        switch (c.kind) {
        case ValueKind::Integer:
            c.integer = intAt(col);
            break;
        case ValueKind::Real:
            c.real = realAt(col);
            break;
        case ValueKind::Text:
            c.bytes = textBytesAt(col);
            break;
        case ValueKind::Blob:
            c.bytes = bytesAt(col);
            break;
        default:
            break;
        }
        return c;
    }
};

// Rows loaded into one table many at a time, in the fastest way the engine has: a prepared INSERT stepped
// per row on SQLite, COPY ... FROM STDIN on a server. Runs inside the caller's transaction, which decides
// what stays; a writer dropped before finish() sends nothing more.
class BulkWriter
{
public:
    BulkWriter() = default;
    virtual ~BulkWriter() = default;
    BulkWriter(const BulkWriter&) = delete; // holds the engine's statement or its copy stream
    BulkWriter& operator=(const BulkWriter&) = delete;
    // One row: a value for each column, in the order the writer was made with. Throws DbError.
    virtual void add(const Values& row) = 0;
    // Ends the load and returns how many rows the engine says it stored. Throws DbError.
    virtual qint64 finish() = 0;
};

// Which kind of engine a connection talks to, for the few places (the schema) that write its own SQL.
enum class Backend
{
    Sqlite,
    Postgres
};

class Connection
{
public:
    Connection() = default;
    virtual ~Connection() = default;
    Connection(const Connection&) = delete; // owns the engine's connection handle
    Connection& operator=(const Connection&) = delete;
    virtual Backend backend() const { return Backend::Sqlite; }
    virtual QString path() const = 0;
    // Another connection to the same database, for another thread (each thread has its own).
    virtual std::unique_ptr<Connection> openAnother(bool readOnly) const = 0;
    virtual std::unique_ptr<Statement> prepare(const QString& sql) = 0;
    // Runs a statement that returns no rows; returns the number of rows it changed.
    virtual qint64 execute(const QString& sql, const Values& values = {}) = 0;
    virtual qint64 lastInsertId() const = 0;
    // Grows with every row this connection inserts, changes or deletes and with every commit another
    // connection (another desktop) made to the same database since the last call; it never goes back.
    // Windows compare it when the user comes back to tell whether what they show may be out of date.
    // Asking costs a look at the database (a read of the file's header, or of what the server sent):
    // once per return to a window, never per row.
    virtual quint64 changeCount() const = 0;
    // A writer of many rows into `table`'s `columns` (names as the database spells them). Nothing else may
    // run on this connection until it is finished or dropped.
    virtual std::unique_ptr<BulkWriter> bulkWriter(const QString& table, const QStringList& columns);

    // Write transactions take the write lock at once (BEGIN IMMEDIATE), so a save never fails half-way
    // for another writer; nested begin() calls join the outer transaction.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;

    // A consistent snapshot of the whole database into a new file at `target`, safe while others write.
    // `progress(done, total)` may return false to cancel (then DbError is thrown and no file is left).
    // The copy is checked for integrity before it carries the target's name. A target named by
    // UnfinishedNameBeside (core/PartialFiles.h) is written in place and left for the caller to rename.
    virtual void backupTo(const QString& target, const std::function<bool(int, int)>& progress = {}) = 0;

    virtual QStringList tables() = 0;
    virtual std::vector<ColumnInfo> tableColumns(const QString& table) = 0;
    // "ok" or the engine's list of problems.
    virtual QString integrityCheck() = 0;

    // One T kept with this connection for as long as it is open, made as T(Connection&) on first use:
    // what a writer runs on every save (its prepared statements) is then prepared once per connection.
    // A kept statement must be reset after each use, so that it holds no lock or row between uses.
    template <class T> T& kept()
    {
        for (const Kept& k : m_kept) {
            if (*k.type == typeid(T))
                return *static_cast<T*>(k.object.get());
        }
        auto made = std::make_shared<T>(*this);
        T& r = *made;
        m_kept.push_back({&typeid(T), std::move(made)});
        return r;
    }

protected:
    // Each implementation calls this first in its destructor: what was kept may hold statements, which
    // go before the engine's connection handle does.
    void dropKept() { m_kept.clear(); }

private:
    struct Kept
    {
        const std::type_info* type;
        std::shared_ptr<void> object;
    };
    std::vector<Kept> m_kept;
};

// RAII write transaction: commits on commit(), rolls back when destroyed without it.
class Transaction
{
public:
    explicit Transaction(Connection& c) : m_c(c) { m_c.begin(); }
    ~Transaction()
    {
        if (!m_done) {
            try {
                m_c.rollback();
            } catch (...) {
            }
        }
    }
    void commit()
    {
        m_c.commit();
        m_done = true;
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    Connection& m_c;
    bool m_done = false;
};

struct OpenOptions
{
    bool create = false; // make a new file (refused if one exists)
    bool readOnly = false;
    int busyTimeoutMs = 10000;
};

// Opens a database file with the Jet-dialect functions registered. Throws DbError with the reason.
std::unique_ptr<Connection> openSqliteDatabase(const QString& path, const OpenOptions& options = {});

// Connects to a PostgreSQL server. `conninfo` is what libpq reads itself: a postgresql:// URI or a
// "key=value" list, or empty for libpq's defaults (PGHOST, PGSERVICE and pg_service.conf, ...); a password
// comes from ~/.pgpass or the service file, never from the program's settings. Throws DbError.
std::unique_ptr<Connection> openPostgresDatabase(const QString& conninfo);

} // namespace vx
