#pragma once
// Another desktop's save that is under way when the code under test makes its check: written on a
// connection of its own in an open transaction, and committed a moment later from a thread while the
// code under test goes on. A check that runs under the same lock as its write waits for the commit and
// sees the change; one made outside it reads the data as it was and writes over the change.

#include "support/TestDb.h"

#include <chrono>
#include <thread>

namespace vx::test {

class WriteUnderWay
{
public:
    WriteUnderWay(const TestDb& db, const QString& sql, const Values& values = {}) : m_c(db.second())
    {
        m_c->begin();
        m_c->execute(sql, values);
        m_commit = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            m_c->commit();
        });
    }
    ~WriteUnderWay() { finish(); }
    // Waits for the commit.
    void finish()
    {
        if (m_commit.joinable())
            m_commit.join();
    }
    WriteUnderWay(const WriteUnderWay&) = delete;
    WriteUnderWay& operator=(const WriteUnderWay&) = delete;

private:
    std::unique_ptr<Connection> m_c;
    std::thread m_commit;
};

} // namespace vx::test
