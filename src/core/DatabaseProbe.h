#pragma once
// Finds out on a thread of its own whether a database file can be read now. The engine waits while
// another program holds a write lock on the file; run this way, the window that asked keeps answering
// during the wait instead of freezing. For a server (core/ServerAddress.h) it connects, which may wait for
// the server's answer as long.

#include "core/Engine.h"

#include <chrono>
#include <memory>
#include <optional>

namespace vx {

class DatabaseProbe
{
public:
    // Starts opening `path` read-only and reading its tables, waiting up to `busyTimeoutMs` for a lock
    // (the engine's own lower bound applies).
    explicit DatabaseProbe(const QString& path, int busyTimeoutMs = OpenOptions{}.busyTimeoutMs);
    // Never waits: a probe still running finishes on its own and its answer is dropped.
    ~DatabaseProbe();
    DatabaseProbe(const DatabaseProbe&) = delete;
    DatabaseProbe& operator=(const DatabaseProbe&) = delete;

    bool finished() const;
    // Waits at most `limit` for the answer; true when it is there.
    bool waitFor(std::chrono::milliseconds limit) const;
    // Once finished: nullopt when the file could be read, else why not (DbError::Code::Busy for a lock
    // that did not go away in time).
    std::optional<DbError> error() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace vx
