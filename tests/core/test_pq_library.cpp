// libpq is loaded when a server is first used: a process on a database file never maps it, one that
// cannot load it says so where a connection fails, and a server connection loads it and works. The
// functions run in order on one process, which starts without libpq (this test does not link it).

#include "core/CoreContext.h"
#include "core/Database.h"
#include "core/DatabaseProbe.h"
#include "core/Locate.h"
#include "core/PqLibrary.h"
#include "core/ServerAddress.h"
#include "core/Settings.h"
#include "support/EachBackend.h"
#include "support/TestDb.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace vx;
using namespace std::chrono_literals;

namespace {

bool LibpqMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/maps");
    return maps.readAll().contains("/libpq.so");
}

const QString kMissing = QStringLiteral("libvx-missing-pq.so.5");
const QString kAddress = QStringLiteral("host=127.0.0.1 port=1 dbname=vexholm connect_timeout=1");

// One road by which the program meets a server address; returns the message it ends with.
using Road = std::function<QString()>;

} // namespace

class TestPqLibrary : public QObject
{
    Q_OBJECT

private slots:
    void fileDatabaseDoesNotLoadLibpq()
    {
        QVERIFY(!LibpqMapped());
        test::TestDb db;
        db.addEquip(QStringLiteral("N-1"), QStringLiteral("台式机"), 2);
        CoreContext ctx;
        clsCurrentDb& cur = ctx.openDatabase(db.path());
        QVERIFY2(cur.isOpen(), qPrintable(cur.lastError()));
        QVERIFY(!cur.isServer());
        QVERIFY(!cur.displayName().isEmpty());
        const RecordsetPtr rs = cur.OpenRecordset(
            QStringLiteral("select 装备数量 from tblEquip where 装备ID = ?"), {QStringLiteral("N-1")});
        QCOMPARE(rs->value(0).toInt(), 2);
        // The same file through the probe the login window runs, and as a path that is no address.
        DatabaseProbe probe(db.path());
        QVERIFY(probe.waitFor(30s));
        QVERIFY(!probe.error().has_value());
        QVERIFY(!IsServerAddress(db.path()));
        QVERIFY(!LibpqMapped());
    }

    void missingLibraryIsReported_data()
    {
        QTest::addColumn<Road>("road");
        QTest::newRow("connect") << Road([] {
            try {
                openPostgresDatabase(kAddress);
            } catch (const DbError& e) {
                return e.code() == DbError::Code::NotOpen ? e.message() : QStringLiteral("wrong code");
            }
            return QStringLiteral("connected");
        });
        QTest::newRow("shared connection") << Road([] {
            CoreContext ctx;
            clsCurrentDb& cur = ctx.openDatabase(kAddress);
            return cur.isOpen() ? QStringLiteral("open") : cur.lastError();
        });
        QTest::newRow("probe at login") << Road([] {
            DatabaseProbe probe(kAddress);
            if (!probe.waitFor(30s))
                return QStringLiteral("no answer");
            return probe.error() ? probe.error()->message() : QStringLiteral("connected");
        });
        QTest::newRow("stored address") << Road([] {
            QTemporaryDir app;
            CoreContext ctx;
            ctx.placeSettings(Settings::placedFor(app.path(), app.filePath(QStringLiteral("user.ini"))));
            ctx.settings().write(QString::fromUtf16(kDatabasePathKey), kAddress);
            const LocateResult where = ctx.locateDatabase(nullptr);
            return where.found ? QStringLiteral("found") : where.refusal;
        });
    }

    void missingLibraryIsReported()
    {
        QFETCH(Road, road);
        SetPqLibraryNameForTesting(kMissing);
        const QString expected = QStringLiteral("无法载入 PostgreSQL 客户端库 %1: ").arg(kMissing);
        QVERIFY(IsServerAddress(kAddress));
        QCOMPARE(LoadPqLibrary().left(expected.size()), expected);
        const QString message = road();
        QVERIFY2(message.contains(expected), qPrintable(message));
        QVERIFY(!LibpqMapped());
    }

    void serverUseLoadsLibpq()
    {
        QVERIFY(!LibpqMapped());
        // A failed load is tried again: with the library there, the next use loads it.
        SetPqLibraryNameForTesting(QStringLiteral("libpq.so.5"));
        QCOMPARE(LoadPqLibrary(), QString());
        QVERIFY(LibpqMapped());
        // libpq's own keywords tell addresses from paths again.
        QVERIFY(IsServerAddress(kAddress));
        QVERIFY(!IsServerAddress(QStringLiteral("folder=1/Data.mdb")));
        QCOMPARE(ServerAddressProblem(kAddress), QString());
        VX_SKIP_UNAVAILABLE(Backend::Postgres);
        CoreContext ctx;
        clsCurrentDb& cur = ctx.openDatabase(qEnvironmentVariable("VX_TEST_PG"));
        QVERIFY2(cur.isOpen(), qPrintable(cur.lastError()));
        QVERIFY(cur.isServer());
        const RecordsetPtr rs = cur.OpenRecordset(QStringLiteral("select ? + 1 as n"), Values{Value(41)});
        QCOMPARE(rs->value(0).toInt(), 42);
    }
};

QTEST_GUILESS_MAIN(TestPqLibrary)
#include "test_pq_library.moc"
