#include "core/BackgroundFetch.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vx {

namespace {

constexpr quint32 LargestBatch = 65536;
// Rows read at a time while a short list is read at once, between two looks at the clock.
constexpr quint32 ShortListStep = 1024;

} // namespace

BackgroundFetch::BackgroundFetch(QObject* parent) : QObject(parent) {}

BackgroundFetch::~BackgroundFetch()
{
    stopThread();
}

void BackgroundFetch::setShortList(quint32 rows, std::chrono::milliseconds time)
{
    m_shortRows = rows;
    m_shortTime = time;
}

void BackgroundFetch::stopThread()
{
    if (m_stop)
        m_stop->store(true);
    if (m_thread.joinable())
        m_thread.join();
    m_stop.reset();
}

RecordsetPtr BackgroundFetch::start(const std::shared_ptr<Connection>& c, const QString& sql,
                                    const Values& values)
{
    if (m_running)
        cancel();
    stopThread();
    m_cancelled = false;
    m_error.clear();
    // One connection per thread: the reader's own, opened read-only on the same database, and kept for
    // the next list from the same connection (opening one costs more than reading a short list).
    // On a server the same address may hold other schemas: the reader follows its own connection there.
    const bool same = m_reader && m_reader->path() == c->path() &&
                      (c->backend() == Backend::Sqlite || m_readerOf.lock() == c);
    if (!same) {
        m_reader = c->openAnother(true);
        m_readerOf = c;
    }
    std::shared_ptr<Connection> own = m_reader;
    std::shared_ptr<Statement> st = own->prepare(sql);
    auto rs = std::make_shared<Recordset>();
    if (st->columnCount() == 0) { // a statement that writes runs where writes go, as OpenRecordset runs it
        st.reset();
        rs->open(c, sql, values);
        return rs;
    }
    st->bindAll(values);
    rs->openGrowing(c, sql, values, *st);
    if (!rs->isOpen())
        return rs;
    bool ended = false;
    rs->appendBatch(Recordset::readBatch(*st, FirstBatch, &ended));
    const quint64 generation = ++m_generation;
    if (!ended)
        ended = readShortList(rs, *st, generation);
    if (ended) {
        if (!m_running) // else a failure is on its way, and ends the list as one on the thread does
            rs->endGrowing();
        return rs;
    }
    m_rs = rs;
    m_running = true;
    m_stop = std::make_shared<std::atomic<bool>>(false);
    // The statement and its connection pass to the reader; this thread does not touch them again.
    // Batches are posted to this object: the destructor joins the thread first, and a batch still queued
    // when the object goes is dropped with it.
    m_thread = std::thread([this, generation, stop = m_stop, own, st]() mutable {
        quint32 size = FirstBatch * 64; // few, large batches: each one costs the views an update
        try {
            bool last = false;
            while (!last && !stop->load()) {
                auto batch = Recordset::readBatch(*st, size, &last);
                size = std::min(size * 2, LargestBatch);
                QMetaObject::invokeMethod(
                    this, [this, generation, batch, last] { onBatch(generation, batch, last); },
                    Qt::QueuedConnection);
            }
        } catch (const DbError& e) {
            const QString message = e.message();
            QMetaObject::invokeMethod(
                this, [this, generation, message] { onFailed(generation, message); }, Qt::QueuedConnection);
        }
        st.reset();
        own.reset();
    });
    return rs;
}

bool BackgroundFetch::readShortList(const RecordsetPtr& rs, Statement& st, quint64 generation)
{
    // Most lists are short: handing them to a thread would cost more than reading them (and make the
    // views show "reading" for a moment). The clock bounds what a slow query or a loaded machine costs.
    const auto deadline = std::chrono::steady_clock::now() + m_shortTime;
    quint32 read = quint32(rs->recordCount());
    try {
        while (read < m_shortRows && std::chrono::steady_clock::now() < deadline) {
            bool ended = false;
            auto batch = Recordset::readBatch(st, std::min(ShortListStep, m_shortRows - read), &ended);
            rs->appendBatch(batch);
            read = quint32(rs->recordCount());
            if (ended)
                return true;
        }
    } catch (const DbError& e) {
        // Told as a failure on the thread is: the rows read so far stay, and finished() comes from the
        // event loop with the reason, so that a view does not have to know which road the list took.
        m_rs = rs;
        m_running = true;
        const QString message = e.message();
        QMetaObject::invokeMethod(
            this, [this, generation, message] { onFailed(generation, message); }, Qt::QueuedConnection);
        return true;
    }
    return false;
}

void BackgroundFetch::onBatch(quint64 generation, const std::shared_ptr<RecordData>& batch, bool last)
{
    if (!m_running || !m_rs || generation != m_generation)
        return; // stopped meanwhile (what was shown stays as it is), or a batch of an earlier fetch
    m_rs->appendBatch(batch);
    emit rowsAdded(m_rs->recordCount());
    if (last)
        end();
}

void BackgroundFetch::onFailed(quint64 generation, const QString& message)
{
    if (!m_running || generation != m_generation)
        return;
    m_error = message;
    end();
}

void BackgroundFetch::cancel()
{
    if (!m_running)
        return;
    m_cancelled = true;
    end();
}

void BackgroundFetch::end()
{
    m_running = false;
    stopThread();
    if (m_rs)
        m_rs->endGrowing();
    m_rs.reset();
#ifdef __GLIBC__
    // The batches were built in the reader thread's own heap and freed here once their rows moved over;
    // give that memory back rather than keep it for a thread that has ended.
    malloc_trim(0);
#endif
    emit finished();
}

} // namespace vx
