#include "core/DatabaseProbe.h"

#include "core/ServerAddress.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vx {

struct DatabaseProbe::State
{
    mutable std::mutex mutex;
    mutable std::condition_variable done;
    bool finished = false;
    std::optional<DbError> error;
};

DatabaseProbe::DatabaseProbe(const QString& path, int busyTimeoutMs) : m_state(std::make_shared<State>())
{
    // The thread owns its share of the state, so a probe abandoned by its caller ends harmlessly.
    std::thread([state = m_state, path, busyTimeoutMs] {
        std::optional<DbError> error;
        try {
            if (IsServerAddress(path)) {
                // A server that is slow to answer (or not there) is waited for here, not in the window.
                const QString problem = ServerAddressProblem(path);
                if (!problem.isEmpty())
                    throw DbError(problem, DbError::Code::NotOpen);
                openPostgresDatabase(path);
            } else {
                OpenOptions options;
                options.readOnly = true;
                options.busyTimeoutMs = busyTimeoutMs;
                // Opening reads the schema, which is what a write lock holds up.
                openSqliteDatabase(path, options);
            }
        } catch (const DbError& e) {
            error = e;
        } catch (const std::exception& e) {
            error = DbError(QString::fromLocal8Bit(e.what()));
        }
        const std::lock_guard lock(state->mutex);
        state->error = std::move(error);
        state->finished = true;
        state->done.notify_all();
    }).detach();
}

DatabaseProbe::~DatabaseProbe() = default;

bool DatabaseProbe::finished() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->finished;
}

bool DatabaseProbe::waitFor(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->done.wait_for(lock, limit, [this] { return m_state->finished; });
}

std::optional<DbError> DatabaseProbe::error() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->error;
}

} // namespace vx
