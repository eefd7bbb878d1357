#pragma once
// Reads a query's rows on a thread of its own, over a connection of its own to the same file, and adds
// them to the recordset in batches on the thread that started it: a list shows its first rows at once
// and fills the rest while the user looks.

#include "core/Recordset.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <thread>

namespace vx {

class BackgroundFetch : public QObject
{
    Q_OBJECT
public:
    // Rows read before start() returns: a screenful, so that a short list is complete at once.
    static constexpr quint32 FirstBatch = 256;

    explicit BackgroundFetch(QObject* parent = nullptr);
    ~BackgroundFetch() override; // stops the reading and waits for its thread
    BackgroundFetch(const BackgroundFetch&) = delete;
    BackgroundFetch& operator=(const BackgroundFetch&) = delete;

    // Prepares `sql` with `values` bound on a new connection to `c`'s file (errors are thrown here, as
    // OpenRecordset throws them), reads the first rows and goes on reading on a thread of its own when
    // there are more. Edits of the recordset are written through `c`. A statement that returns no rows
    // runs and gives a closed recordset. A fetch still running is stopped first.
    RecordsetPtr start(const std::shared_ptr<Connection>& c, const QString& sql, const Values& values = {});
    // Stops reading; the rows added so far stay, and cancelled() says so.
    void cancel();
    bool running() const { return m_running; }
    bool cancelled() const { return m_cancelled; }
    // Why the reading ended early, empty when it did not fail.
    QString error() const { return m_error; }

signals:
    // A batch was added; `rows` is the recordset's row count now.
    void rowsAdded(qint64 rows);
    // The reading ended: complete, stopped (cancelled()) or failed (error()).
    void finished();

private:
    void stopThread();
    void onBatch(quint64 generation, const std::shared_ptr<RecordData>& batch, bool last);
    void onFailed(quint64 generation, const QString& message);
    void end();

    RecordsetPtr m_rs;
    // The reader's connection: used by the reading thread while it runs, by nobody else meanwhile.
    std::shared_ptr<Connection> m_reader;
    std::weak_ptr<Connection> m_readerOf; // the connection whose database it reads
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_stop;
    quint64 m_generation = 0; // of the fetch whose batches are taken
    bool m_running = false;
    bool m_cancelled = false;
    QString m_error;
};

} // namespace vx
