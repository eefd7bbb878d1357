// The import window's column mappings go wherever the database goes: a file moved onto a server, a server
// copied into a file, a server's snapshot backup and its restore, a file's full backup archive and its
// restore. Afterwards the mappings found for each layout are the ones found before.
#include "admin/AdminRun.h"
#include "core/BackupArchive.h"
#include "core/Database.h"
#include "core/Engine.h"
#include "core/Settings.h"
#include "session/Backup.h"
#include "sheet/MappingStore.h"
#include "support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vx;
using namespace vx::sheet;
using vx::test::runAdminCommand;
using vx::test::TestDb;

namespace {

struct Layout
{
    QString table;
    QStringList headers;
};

// Layouts close to one another, one of them never saved anywhere.
const std::vector<Layout>& layouts()
{
    static const std::vector<Layout> all{
        {QStringLiteral("tblEquip"), {QStringLiteral("装备编号"), QStringLiteral("名称")}},
        {QStringLiteral("tblEquip"), {QStringLiteral("名称"), QStringLiteral("装备编号")}},
        {QStringLiteral("tblTureOver"),
         {QStringLiteral("人员编号"), QStringLiteral("'引号\""), QStringLiteral("tab\tx")}},
        {QStringLiteral("tblEquip"), {QStringLiteral("𠀀")}},
        {QStringLiteral("tblEquip"), {QStringLiteral("从未保存")}},
    };
    return all;
}

Mapping mappingFor(const Layout& l, int variant)
{
    Mapping m;
    m.table = l.table;
    m.key = l.table == u"tblEquip" ? QStringLiteral("装备ID") : QStringLiteral("人员编号");
    for (qsizetype i = 0; i < l.headers.size(); ++i)
        m.columns.insert(l.headers[i], (i + variant) % 2 ? QStringLiteral("备注") : QString());
    return m;
}

// Saves layouts [from, to) with `variant`.
void save(const MappingStore& store, size_t from, size_t to, int variant)
{
    for (size_t i = from; i < to; ++i)
        store.save(layouts()[i].headers, mappingFor(layouts()[i], variant));
}

// What a look finds for every layout, one line each ("-" for none).
QStringList found(Connection& db)
{
    const MappingStore store = MappingStore::besideDatabase(db);
    QStringList lines;
    for (const Layout& l : layouts()) {
        const auto m = store.find(l.table, l.headers);
        lines << (m ? QString::fromUtf8(m->toJson()) : QStringLiteral("-"));
    }
    return lines;
}

QStringList foundInFile(const QString& file)
{
    return found(*openSqliteDatabase(file));
}

QStringList foundOnServer(const QString& address)
{
    return found(*openPostgresDatabase(address));
}

qint64 mappingRows(Connection& c)
{
    auto st = c.prepare(QStringLiteral("select count(*) from \"tblImportMapping\""));
    return st->step() ? st->intAt(0) : -1;
}

bool serverAvailable()
{
    return TestDb::available(Backend::Postgres);
}

enum class Road
{
    FileToServer,           // copy Data.mdb postgresql://…: the file beside goes into the table
    BackupFileToServer,     // the same from a file that holds a server's table and a file beside it
    ServerToFile,           // copy postgresql://… NEW.mdb: the table comes along into the file
    ServerSnapshotRestored, // 系统数据备份 on a server, then copy BACKUP.mdb postgresql://…
    ArchiveRoundTrip,       // the file's full backup, mappings changed, then the restore
    OldArchive,             // an archive without the mappings file leaves the current one as it is
};

} // namespace

Q_DECLARE_METATYPE(Road)

class TestMappingTravel : public QObject
{
    Q_OBJECT

private slots:
    void mappingsFoundAfterwardsAreThoseBefore_data()
    {
        QTest::addColumn<Road>("road");
        QTest::addColumn<bool>("server");
        QTest::newRow("file to server") << Road::FileToServer << true;
        QTest::newRow("backup file to server") << Road::BackupFileToServer << true;
        QTest::newRow("server to file") << Road::ServerToFile << true;
        QTest::newRow("server snapshot, restored") << Road::ServerSnapshotRestored << true;
        QTest::newRow("archive round trip") << Road::ArchiveRoundTrip << false;
        QTest::newRow("archive without mappings") << Road::OldArchive << false;
    }

    void mappingsFoundAfterwardsAreThoseBefore()
    {
        QFETCH(Road, road);
        QFETCH(bool, server);
        if (server && !serverAvailable())
            QSKIP("VX_TEST_PG is not set: no PostgreSQL server to test against (./test starts one)");
        QTemporaryDir elsewhere;
        const QString copyFile = elsewhere.filePath(QStringLiteral("Data.mdb"));
        QStringList before, after;
        QString printed;
        const auto copy = [&](const QString& from, const QString& to) {
            const auto r = runAdminCommand({QStringLiteral("copy"), from, to});
            printed = r.out + r.err;
            return r.code == 0;
        };

        switch (road) {
        case Road::FileToServer: {
            TestDb file;
            file.addEquip(QStringLiteral("E1"), QStringLiteral("电台"), 1);
            save(MappingStore::besideDatabase(file.conn()), 0, 4, 0);
            before = found(file.conn());
            TestDb target(Backend::Postgres);
            QVERIFY2(copy(file.path(), target.path()), qPrintable(printed));
            after = foundOnServer(target.path());
            QCOMPARE(mappingRows(target.conn()), qint64(4));
            QVERIFY2(printed.contains(QStringLiteral("表 tblImportMapping: 4 行")), qPrintable(printed));
            break;
        }
        case Road::BackupFileToServer: {
            // A server's snapshot holds three layouts in its table; in the file the user then saved one of
            // them anew and a fourth, into the file beside it.
            TestDb source(Backend::Postgres);
            save(MappingStore::besideDatabase(source.conn()), 0, 3, 0);
            QVERIFY(!QFile::exists(MappingStore::fileBesideDatabase(copyFile)));
            source.conn().backupTo(copyFile);
            {
                auto file = openSqliteDatabase(copyFile);
                const MappingStore store = MappingStore::besideDatabase(*file);
                save(store, 1, 2, 1);
                save(store, 3, 4, 1);
                before = found(*file);
            }
            QCOMPARE(before[1], QString::fromUtf8(mappingFor(layouts()[1], 1).toJson())); // the file's wins
            QCOMPARE(before[2], QString::fromUtf8(mappingFor(layouts()[2], 0).toJson())); // the table's
            TestDb target(Backend::Postgres);
            QVERIFY2(copy(copyFile, target.path()), qPrintable(printed));
            after = foundOnServer(target.path());
            QCOMPARE(mappingRows(target.conn()), qint64(4));
            QVERIFY2(printed.contains(QStringLiteral("表 tblImportMapping: 4 行")), qPrintable(printed));
            break;
        }
        case Road::ServerToFile: {
            TestDb source(Backend::Postgres);
            save(MappingStore::besideDatabase(source.conn()), 0, 4, 0);
            save(MappingStore::besideDatabase(source.conn()), 0, 1, 1);
            before = found(source.conn());
            QVERIFY2(copy(source.path(), copyFile), qPrintable(printed));
            after = foundInFile(copyFile);
            QVERIFY(!QFile::exists(MappingStore::fileBesideDatabase(copyFile))); // a table of the file
            QVERIFY2(printed.contains(QStringLiteral("表 tblImportMapping: 4 行")), qPrintable(printed));
            break;
        }
        case Road::ServerSnapshotRestored: {
            TestDb source(Backend::Postgres);
            source.addEquip(QStringLiteral("E1"), QStringLiteral("电台"), 1);
            save(MappingStore::besideDatabase(source.conn()), 0, 4, 0);
            before = found(source.conn());
            const QString snapshot = elsewhere.filePath(QStringLiteral("20240305170809数据库备份.mdb"));
            source.conn().backupTo(snapshot);
            QCOMPARE(foundInFile(snapshot), before);
            TestDb restored(Backend::Postgres);
            QVERIFY2(copy(snapshot, restored.path()), qPrintable(printed));
            after = foundOnServer(restored.path());
            QCOMPARE(mappingRows(restored.conn()), qint64(4));
            break;
        }
        case Road::ArchiveRoundTrip:
        case Road::OldArchive: {
            TestDb file;
            file.addEquip(QStringLiteral("E1"), QStringLiteral("电台"), 1);
            const bool withMappings = road == Road::ArchiveRoundTrip;
            if (withMappings)
                save(MappingStore::besideDatabase(file.conn()), 0, 4, 0);
            const QDateTime when(QDate(2024, 3, 5), QTime(17, 8, 9));
            QString archive;
            {
                const DatabaseHooks hooks;
                clsCurrentDb db(hooks, clsCurrentDb::Start::Closed);
                db.openFile(file.path());
                const BackupOutcome r = BackupDatabase(db, Settings(), when, {}, BackupKind::Archive);
                QVERIFY2(r.ok, qPrintable(r.error));
                archive = r.archive;
            }
            const backup::VerifyReport verified = backup::VerifyArchive(archive);
            QVERIFY2(verified.ok, qPrintable(verified.text()));
            const bool listed = std::any_of(
                verified.manifest.members.begin(), verified.manifest.members.end(),
                [](const backup::ManifestMemberInfo& m) { return m.name == backup::MappingsMember; });
            QCOMPARE(listed, withMappings);
            QVERIFY2(verified.text().contains(QStringLiteral("附件 0 个")), qPrintable(verified.text()));
            if (withMappings)
                before = found(file.conn());
            // Saved after the backup: a restore of mappings takes these back, one without leaves them.
            save(MappingStore::besideDatabase(file.conn()), 0, 1, 1);
            save(MappingStore::besideDatabase(file.conn()), 3, 4, 1);
            const QStringList changed = found(file.conn());
            if (withMappings)
                QVERIFY(changed != before);
            else
                before = changed;
            file.close();
            const backup::RestorePreview preview = backup::PreviewRestore(archive, file.path());
            QCOMPARE(preview.mappings, withMappings);
            QCOMPARE(preview.mappingsChanged, withMappings);
            const backup::RestoreOutcome r = backup::RestoreArchive(archive, file.path(), when.addSecs(60));
            QVERIFY2(r.ok, qPrintable(r.error));
            after = foundInFile(file.path());
            QCOMPARE(r.replacedMappings.isEmpty(), !withMappings);
            if (withMappings) {
                // What was replaced is kept, and found again when put back.
                QCOMPARE(QFileInfo(r.replacedMappings).fileName(),
                         QStringLiteral("20240305170909恢复前导入表格对应关系.json"));
                QCOMPARE(foundWithFile(r.replacedMappings), changed);
            }
            break;
        }
        }
        QCOMPARE(after, before);
        QCOMPARE(before.last(), QStringLiteral("-")); // never saved, never found
        QVERIFY(std::count(before.begin(), before.end(), QStringLiteral("-")) < before.size() - 1);
    }

    // A copy onto a server is all or nothing: a mappings file that cannot be read, or a target that holds
    // mappings already, leaves the server without a row.
    void aCopyThatCannotCarryTheMappingsWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("besideFile");
        QTest::addColumn<bool>("targetHoldsMappings");
        QTest::addColumn<QString>("message");
        QTest::newRow("damaged file")
            << QByteArray("{\"tblEquip\\n名称\": {") << false << QStringLiteral("已损坏, 无法读取");
        QTest::newRow("not an object") << QByteArray("[1, 2]") << false << QStringLiteral("已损坏, 无法读取");
        QTest::newRow("target has mappings") << QByteArray() << true << QStringLiteral("已有数据, 不会覆盖");
    }
    void aCopyThatCannotCarryTheMappingsWritesNothing()
    {
        if (!serverAvailable())
            QSKIP("VX_TEST_PG is not set: no PostgreSQL server to test against (./test starts one)");
        QFETCH(QByteArray, besideFile);
        QFETCH(bool, targetHoldsMappings);
        QFETCH(QString, message);
        TestDb file;
        file.addEquip(QStringLiteral("E1"), QStringLiteral("电台"), 1);
        if (besideFile.isEmpty()) {
            save(MappingStore::besideDatabase(file.conn()), 0, 2, 0);
        } else {
            QFile f(MappingStore::fileBesideDatabase(file.path()));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(besideFile) == besideFile.size());
        }
        TestDb target(Backend::Postgres);
        if (targetHoldsMappings)
            save(MappingStore::besideDatabase(target.conn()), 3, 4, 0);
        const QStringList targetBefore = found(target.conn());
        const auto r = runAdminCommand({QStringLiteral("copy"), file.path(), target.path()});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        auto st = target.conn().prepare(QStringLiteral("select count(*) from tblEquip"));
        QVERIFY(st->step());
        QCOMPARE(st->intAt(0), 0);
        QCOMPARE(found(target.conn()), targetBefore);
    }

    // A file entry no look would use (another table's mapping under a layout) is left out and said so;
    // the other entries go.
    void anEntryNoLookWouldUseIsLeftOutAndSaid()
    {
        if (!serverAvailable())
            QSKIP("VX_TEST_PG is not set: no PostgreSQL server to test against (./test starts one)");
        TestDb file;
        const MappingStore store = MappingStore::besideDatabase(file.conn());
        save(store, 0, 1, 0);
        {
            const QString path = MappingStore::fileBesideDatabase(file.path());
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QByteArray text = f.readAll();
            f.close();
            // An equipment mapping under a personnel layout: no look uses it.
            const QByteArray entry = mappingFor(layouts()[0], 0).toJson();
            text.insert(text.lastIndexOf('}'), ",\"tblTureOver\\nx\": " + entry);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size());
        }
        const QStringList before = found(file.conn());
        TestDb target(Backend::Postgres);
        const auto r = runAdminCommand({QStringLiteral("copy"), file.path(), target.path()});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("中有 1 条列的对应关系无法读取, 没有复制")),
                 qPrintable(r.err));
        QCOMPARE(mappingRows(target.conn()), qint64(1));
        QCOMPARE(foundOnServer(target.path()), before);
    }

private:
    // What a database beside `mappingsFile`, under that file's own name, finds.
    static QStringList foundWithFile(const QString& mappingsFile)
    {
        QTemporaryDir dir;
        QFile::copy(mappingsFile, MappingStore::fileBesideDatabase(dir.filePath(QStringLiteral("x.mdb"))));
        auto db = openSqliteDatabase(dir.filePath(QStringLiteral("x.mdb")), {.create = true});
        return found(*db);
    }
};

QTEST_GUILESS_MAIN(TestMappingTravel)
#include "test_mapping_travel.moc"
