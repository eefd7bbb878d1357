// Finding out on another thread whether a database can be read: the answer for a sound, a missing and a
// damaged file, and a lock that goes away while the probe waits.

#include "core/DatabaseProbe.h"
#include "support/TestDb.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vx;
using namespace std::chrono_literals;

class TestDatabaseProbe : public QObject
{
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: the TestDb file; "-": no file at all
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("code");
        QTest::newRow("database") << QByteArray() << true << 0;
        QTest::newRow("missing") << QByteArray("-") << false << int(DbError::Code::NotOpen);
        QTest::newRow("not a database") << QByteArray(4096, 'x') << false << int(DbError::Code::Corrupt);
    }
    void answers()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, readable);
        QFETCH(int, code);
        test::TestDb db;
        QTemporaryDir dir;
        QString path = db.path();
        if (content == "-") {
            path = dir.filePath(QStringLiteral("none.mdb"));
        } else if (!content.isEmpty()) {
            path = dir.filePath(QStringLiteral("bad.mdb"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        DatabaseProbe probe(path);
        QVERIFY(probe.waitFor(30s));
        QVERIFY(probe.finished());
        QCOMPARE(!probe.error().has_value(), readable);
        if (!readable)
            QCOMPARE(int(probe.error()->code()), code);
    }

    void lockLetGoWhileWaiting()
    {
        test::TestDb db;
        auto other = db.second();
        other->execute(QStringLiteral("BEGIN EXCLUSIVE"));
        DatabaseProbe probe(db.path());
        QVERIFY(!probe.waitFor(300ms)); // held up by the lock, and the caller is not
        QVERIFY(!probe.finished());
        other->execute(QStringLiteral("ROLLBACK"));
        QVERIFY(probe.waitFor(30s));
        QVERIFY(!probe.error().has_value());
    }

    void lockKeptIsReportedBusy()
    {
        test::TestDb db;
        auto other = db.second();
        other->execute(QStringLiteral("BEGIN EXCLUSIVE"));
        DatabaseProbe probe(db.path(), 0); // as short as the engine allows
        QVERIFY(probe.waitFor(60s));
        QVERIFY(probe.error().has_value());
        QCOMPARE(probe.error()->code(), DbError::Code::Busy);
        QVERIFY(probe.error()->message().contains(QStringLiteral("请稍后再试")));
        other->execute(QStringLiteral("ROLLBACK"));
    }
};

QTEST_GUILESS_MAIN(TestDatabaseProbe)
#include "test_database_probe.moc"
