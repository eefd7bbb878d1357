#pragma once
// Reads a query's rows over a connection of its own to the same file: a short list whole at once, a long
// one on a thread of its own, adding its rows to the recordset in batches on the thread that started it,
// so that a list shows its first rows at once and fills the rest while the user looks.

#include "core/Recordset.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace vx {

class BackgroundFetch : public QObject
{
    Q_OBJECT
public:
    // Rows read first, whatever the limits below: a screenful.
    static constexpr quint32 FirstBatch = 256;
    // After the first rows, start() goes on reading on its own thread for up to ShortListTime and at most
    // ShortListRows rows: a list that ends by then is complete when start() returns, with no thread and
    // no "reading" state; only a longer one is handed to the thread.
    static constexpr quint32 ShortListRows = 16384;
    static constexpr std::chrono::milliseconds ShortListTime{20};

    explicit BackgroundFetch(QObject* parent = nullptr);
    ~BackgroundFetch() override; // stops the reading and waits for its thread
    BackgroundFetch(const BackgroundFetch&) = delete;
    BackgroundFetch& operator=(const BackgroundFetch&) = delete;

    // Prepares `sql` with `values` bound on a new connection to `c`'s file (errors are thrown here, as
    // OpenRecordset throws them), reads the first rows and a short list's rest, and goes on reading on a
    // thread of its own when there are more. Edits of the recordset are written through `c`. A statement that
    // returns no rows runs and gives a closed recordset. A fetch still running is stopped first.
    RecordsetPtr start(const std::shared_ptr<Connection>& c, const QString& sql, const Values& values = {});
    // Stops reading; the rows added so far stay, and cancelled() says so.
    void cancel();
    // The limits of the reading at once for the next start() (tests take each road on purpose).
    void setShortList(quint32 rows, std::chrono::milliseconds time);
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
    // Reads on at once within the short-list limits; true when the statement ended (or failed) there.
    bool readShortList(const RecordsetPtr& rs, Statement& st, quint64 generation);
    void end();

    RecordsetPtr m_rs;
    // The reader's connection: used by the reading thread while it runs, by nobody else meanwhile.
    std::shared_ptr<Connection> m_reader;
    std::weak_ptr<Connection> m_readerOf; // the connection whose database it reads
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_stop;
    quint64 m_generation = 0; // of the fetch whose batches are taken
    quint32 m_shortRows = ShortListRows;
    std::chrono::milliseconds m_shortTime = ShortListTime;
    bool m_running = false;
    bool m_cancelled = false;
    QString m_error;
};

} // namespace vx
