// Lists read whole at once when short, and otherwise on a thread of their own: the first rows at once, the
// rest in batches, the same rows as a fetch of the whole result either way, stopping on request with what
// was read kept; on SQLite and on the server, whose rows stream to the reader as they come.
#include "core/BackgroundFetch.h"
#include "core/RecordsetModel.h"
#include "support/EachBackend.h"
#include "support/TestDb.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace vx;
using vx::test::TestDb;

namespace {

void addRows(TestDb& db, int n)
{
    Transaction t(db.conn());
    for (int i = 0; i < n; ++i)
        db.conn().execute(
            QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量, 报废日期, 维修经费) values (?, "
                           "?, ?, ?, ?)"),
            {QString::number(i), i % 5 ? Value(QStringLiteral("装备%1").arg(i % 97)) : Value(), i % 13,
             i % 3 ? Value(QStringLiteral("2024-01-%1 00:00:00").arg(1 + i % 28, 2, 10, QLatin1Char('0')))
                   : Value(),
             i % 4 ? Value(i * 0.5) : Value()});
    t.commit();
}

QString allText(Recordset& rs)
{
    QString s;
    for (int p = 0; p < rs.recordCount(); ++p) {
        for (int f = 0; f < rs.fieldCount(); ++f)
            s += rs.textAt(p, f) + u'|';
        s += u'\n';
    }
    return s;
}

// The two roads a list can take after its first rows: read on at once, or handed to the thread.
void takeRoad(BackgroundFetch& fetch, bool atOnce)
{
    if (atOnce)
        fetch.setShortList(1u << 30, std::chrono::hours(1));
    else
        fetch.setShortList(0, std::chrono::milliseconds(0));
}

bool waitFinished(BackgroundFetch& fetch)
{
    if (!fetch.running())
        return true;
    QSignalSpy done(&fetch, &BackgroundFetch::finished);
    return done.wait(60000);
}

} // namespace

class TestBackgroundFetch : public QObject
{
    Q_OBJECT
public:
    explicit TestBackgroundFetch(Backend backend) : m_backend(backend) {}

private:
    const Backend m_backend;

private slots:
    void init() { VX_SKIP_UNAVAILABLE(m_backend); }

    void sameRowsAsAWholeFetch_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("road"); // 1 at once, 0 on the thread, -1 the program's own limits
        const int first = int(BackgroundFetch::FirstBatch);
        const std::pair<const char*, int> sizes[] = {{"none", 0},
                                                     {"fewer than the first batch", 10},
                                                     {"exactly the first batch", first},
                                                     {"one more", first + 1},
                                                     {"many batches", 9000}};
        for (const auto& [name, rows] : sizes) {
            QTest::addRow("%s, at once", name) << rows << 1;
            QTest::addRow("%s, on the thread", name) << rows << 0;
        }
        QTest::newRow("just over the short list") << int(BackgroundFetch::ShortListRows) + 1 << -1;
    }
    void sameRowsAsAWholeFetch()
    {
        QFETCH(int, rows);
        QFETCH(int, road);
        TestDb db(m_backend);
        addRows(db, rows);
        const QString sql = QStringLiteral("Select * from tblEquip order by ID");
        BackgroundFetch fetch;
        if (road >= 0)
            takeRoad(fetch, road == 1);
        RecordsetPtr rs = fetch.start(db.shared(), sql);
        // The road taken: a list that did not end in its first batch is read on at once, unless the thread
        // is to read it (or it is longer than a short list).
        const bool threaded = rows >= int(BackgroundFetch::FirstBatch) &&
                              (road == 0 || rows >= int(BackgroundFetch::ShortListRows));
        QCOMPARE(fetch.running(), threaded);
        if (!threaded)
            QCOMPARE(rs->recordCount(), qint64(rows));
        RecordsetModel model;
        model.setRecordset(rs);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(waitFinished(fetch));
        QVERIFY(fetch.error().isEmpty());
        QVERIFY(!fetch.cancelled());
        Recordset whole;
        whole.open(db.shared(), sql);
        QCOMPARE(rs->recordCount(), qint64(rows));
        QCOMPARE(model.rowCount(), rows);
        QCOMPARE(allText(*rs), allText(whole));
        QCOMPARE(rs->updatable(), whole.updatable());
        // The rows read in batches sort, filter and find like the others.
        rs->setSort(QStringLiteral("[装备名称] DESC"));
        whole.setSort(QStringLiteral("[装备名称] DESC"));
        QCOMPARE(allText(*rs), allText(whole));
    }

    void firstRowsAtOnce()
    {
        TestDb db(m_backend);
        addRows(db, 3000);
        BackgroundFetch fetch;
        takeRoad(fetch, false);
        QSignalSpy added(&fetch, &BackgroundFetch::rowsAdded);
        RecordsetPtr rs = fetch.start(db.shared(), QStringLiteral("Select * from tblEquip"));
        // Before any event is handled: the first screenful is there, the rest is being read.
        QCOMPARE(rs->recordCount(), qint64(BackgroundFetch::FirstBatch));
        QVERIFY(fetch.running());
        QCOMPARE(rs->absolutePosition(), 1);
        QVERIFY(waitFinished(fetch));
        QCOMPARE(rs->recordCount(), 3000);
        QVERIFY(added.count() >= 1);
        QCOMPARE(added.last().first().toLongLong(), 3000);
    }

    void cancelKeepsWhatWasRead()
    {
        TestDb db(m_backend);
        addRows(db, 20000);
        BackgroundFetch fetch;
        takeRoad(fetch, false);
        RecordsetPtr rs = fetch.start(db.shared(), QStringLiteral("Select * from tblEquip"));
        RecordsetModel model;
        model.setRecordset(rs);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy done(&fetch, &BackgroundFetch::finished);
        fetch.cancel();
        QCOMPARE(done.count(), 1);
        QVERIFY(fetch.cancelled());
        QVERIFY(!fetch.running());
        // Batches read meanwhile are not added: the list stays as it was shown.
        QTest::qWait(200);
        QCOMPARE(rs->recordCount(), qint64(BackgroundFetch::FirstBatch));
        QCOMPARE(model.rowCount(), int(BackgroundFetch::FirstBatch));
    }

    void failureKeepsEarlierRowsAndSaysWhy_data()
    {
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("at once") << true;
        QTest::newRow("on the thread") << false;
    }
    void failureKeepsEarlierRowsAndSaysWhy()
    {
        QFETCH(bool, atOnce);
        TestDb db(m_backend);
        addRows(db, 5000);
        BackgroundFetch fetch;
        takeRoad(fetch, atOnce);
        // The 4000th row cannot be computed (integer overflow). The server would compute every row before
        // sorting them, so there the rows come as stored, in the order they were added.
        const QString sql =
            QStringLiteral("Select ID, abs(case when ID = 4000 then -9223372036854775807 - 1 else ID end) "
                           "as a from tblEquip%1")
                .arg(m_backend == Backend::Sqlite ? QStringLiteral(" order by ID") : QString());
        QSignalSpy done(&fetch, &BackgroundFetch::finished);
        RecordsetPtr rs = fetch.start(db.shared(), sql);
        // Either way the failure comes later, from the event loop, with the rows read before it shown.
        QVERIFY(fetch.running());
        QCOMPARE(done.count(), 0);
        QVERIFY(waitFinished(fetch));
        QCOMPARE(done.count(), 1);
        QString whole;
        try {
            Recordset rsWhole;
            rsWhole.open(db.shared(), sql);
        } catch (const DbError& e) {
            whole = e.message();
        }
        QVERIFY(!whole.isEmpty());
        QCOMPARE(fetch.error(), whole);
        QVERIFY(!fetch.cancelled());
        QVERIFY(rs->recordCount() >= qint64(BackgroundFetch::FirstBatch));
        QVERIFY(rs->recordCount() < 4000);
        // The rows kept are the first ones, each as computed.
        for (int p = 0; p < rs->recordCount(); ++p)
            QCOMPARE(rs->valueAt(p, 1).toInt(), rs->valueAt(p, 0).toInt());
    }

    void errorsBeforeTheFirstRowAreThrown()
    {
        TestDb db(m_backend);
        BackgroundFetch fetch;
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 fetch.start(db.shared(), QStringLiteral("Select * from 没有这个表")));
        // A statement without rows runs and gives a closed recordset.
        RecordsetPtr rs = fetch.start(db.shared(), QStringLiteral("delete from tblEquip"));
        QVERIFY(!rs->isOpen());
        QVERIFY(!fetch.running());
    }
};

VX_TEST_EACH_BACKEND(TestBackgroundFetch)
#include "test_backgroundfetch.moc"
