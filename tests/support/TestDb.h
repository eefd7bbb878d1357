#pragma once
// A fresh database with the program's tables, for tests: a file in a temporary folder, or on the
// PostgreSQL server named by VX_TEST_PG a schema of its own that is dropped afterwards.

#include "core/Engine.h"

#include <QTemporaryDir>

#include <memory>

namespace vx::test {

class TestDb
{
public:
    explicit TestDb(Backend backend = Backend::Sqlite);
    ~TestDb();
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    // Whether tests can run on `backend`: PostgreSQL needs the connection string in VX_TEST_PG
    // (./test starts a private server and sets it).
    static bool available(Backend backend);
    static QString backendName(Backend backend);

    Backend backend() const { return m_backend; }
    // The file, or on the server a connection string that selects this database's schema.
    QString path() const { return m_path; }
    QString folder() const { return m_dir.path(); }
    Connection& conn() { return *m_conn; }
    // The same connection, as a recordset is opened on it.
    std::shared_ptr<Connection> shared() const { return m_conn; }
    // Closes the connection (as the end of a session does); conn() and shared() are empty afterwards.
    void close() { m_conn.reset(); }
    // A second, independent connection to the same database (another copy of the program).
    std::unique_ptr<Connection> second() const;
    // Inserts a tblEquip row with the given number, name and quantity; returns its ID.
    qint64 addEquip(const QString& number, const QString& name, qint64 quantity, const Value& scrapDate = {});

private:
    std::unique_ptr<Connection> connectToSchema() const;

    Backend m_backend;
    QTemporaryDir m_dir;
    QString m_path;
    QString m_schema; // on the server
    std::shared_ptr<Connection> m_conn;
};

} // namespace vx::test
