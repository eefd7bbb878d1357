#pragma once
// A fresh database with the program's tables in a temporary folder, for tests.

#include "core/Engine.h"

#include <QTemporaryDir>

#include <memory>

namespace vx::test {

class TestDb
{
public:
    TestDb();
    QString path() const { return m_path; }
    QString folder() const { return m_dir.path(); }
    Connection& conn() { return *m_conn; }
    // The same connection, as a recordset is opened on it.
    std::shared_ptr<Connection> shared() const { return m_conn; }
    // Closes the connection (as the end of a session does); conn() and shared() are empty afterwards.
    void close() { m_conn.reset(); }
    // A second, independent connection to the same file (another copy of the program).
    std::unique_ptr<Connection> second() const;
    // Inserts a tblEquip row with the given number, name and quantity; returns its ID.
    qint64 addEquip(const QString& number, const QString& name, qint64 quantity, const Value& scrapDate = {});

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::shared_ptr<Connection> m_conn;
};

} // namespace vx::test
