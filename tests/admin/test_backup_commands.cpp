// vexholm-admin verify and restore: a good archive passes, a damaged one fails naming the member, restore
// without --apply only previews, with it the rows come back and the old file is kept.

#include "AdminRun.h"

#include "core/BackupArchive.h"
#include "core/Engine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

using namespace vx;
using vx::test::runAdminCommand;

namespace {

// Opens the file read-only, so counting rows can't change the state the tests compare. The result
// is -1 if the query gives no row, a number that no real count can equal.
qint64 equipCount(const QString& db)
{
    OpenOptions o;
    o.readOnly = true;
    auto st = openSqliteDatabase(db, o)->prepare(QStringLiteral("select count(*) from tblEquip"));
    return st->step() ? st->intAt(0) : -1;
}

} // namespace

// The slots run in declaration order and share one folder. initTestCase makes the database and an
// archive of it; the restore test then relies on the database still matching that archive, so a
// test placed before it must leave m_db and m_archive as they were.
class TestBackupCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verifyGoodAndDamaged();
    void restorePreviewThenApply();
    void usage_data();
    void usage();

private:
    QTemporaryDir m_dir;
    QString m_db;
    QString m_archive;
};

void TestBackupCommands::initTestCase()
{
    m_db = m_dir.filePath(QStringLiteral("Data.mdb"));
    const auto made = runAdminCommand({QStringLiteral("init"), m_db, QStringLiteral("--demo"),
                                       QStringLiteral("--rows"), QStringLiteral("120")});
    QCOMPARE(made.code, 0);
    const QString snapshot = m_dir.filePath(QStringLiteral("snap.mdb"));
    // The archive is built from a snapshot taken through the engine, not from the live file
    // itself.
    openSqliteDatabase(m_db)->backupTo(snapshot);
    backup::ArchiveRequest r;
    r.snapshot = snapshot;
    // The digits are the same moment as the QDateTime given to ArchiveFileName below: 2024-03-05
    // 17:08:09 becomes 20240305170809. verifyGoodAndDamaged looks the member up by this exact
    // name.
    r.snapshotMember = QStringLiteral("20240305170809数据库备份.mdb");
    r.attachmentFolder = m_dir.filePath(QStringLiteral("Attachment"));
    r.target = m_dir.filePath(backup::ArchiveFileName(QDateTime(QDate(2024, 3, 5), QTime(17, 8, 9))));
    r.when = QDateTime::currentDateTime();
    const auto a = backup::WriteArchive(r);
    QVERIFY2(a.ok, qPrintable(a.error));
    // With the snapshot gone, the rows that restore brings back later can come only from the
    // archive.
    QFile::remove(snapshot);
    m_archive = r.target;
}

void TestBackupCommands::verifyGoodAndDamaged()
{
    const auto good = runAdminCommand({QStringLiteral("verify"), m_archive});
    QCOMPARE(good.code, 0);
    QVERIFY2(good.out.contains(QStringLiteral("备份完好")), qPrintable(good.out));

    const QString damaged = m_dir.filePath(QStringLiteral("damaged.zip"));
    // The damage is done to a copy, because the restore test still needs the intact archive.
    QVERIFY(QFile::copy(m_archive, damaged));
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(damaged).constData(), 0, &code);
    QVERIFY(za);
    const QByteArray member = QStringLiteral("20240305170809数据库备份.mdb").toUtf8();
    // If the member were missing, zip_name_locate would return -1, the cast would turn it into a
    // huge index and zip_delete would fail, so this line checks the lookup too.
    QCOMPARE(zip_delete(za, zip_uint64_t(zip_name_locate(za, member.constData(), 0))), 0);
    // libzip writes the deletion to disk only when the archive is closed.
    QCOMPARE(zip_close(za), 0);
    const auto bad = runAdminCommand({QStringLiteral("verify"), damaged});
    QCOMPARE(bad.code, 1);
    QVERIFY2(bad.out.contains(QString::fromUtf8(member)), qPrintable(bad.out));
    QVERIFY(bad.out.contains(QStringLiteral("备份不可用")));
    const auto refused =
        runAdminCommand({QStringLiteral("restore"), damaged, m_db, QStringLiteral("--apply")});
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.out.contains(QString::fromUtf8(member)), qPrintable(refused.out));
}

void TestBackupCommands::restorePreviewThenApply()
{
    const qint64 before = equipCount(m_db);
    QVERIFY(before > 10);
    // Exactly ten rows must go, which the next line confirms, since the preview text below counts
    // on +10. With 120 rows before, it reads "120/110 行, +10 -0 ~0": archive rows, then current
    // rows.
    openSqliteDatabase(m_db)->execute(QStringLiteral("delete from tblEquip where ID <= 10"));
    QCOMPARE(equipCount(m_db), before - 10);

    const auto preview = runAdminCommand({QStringLiteral("restore"), m_archive, m_db});
    QCOMPARE(preview.code, 0);
    QVERIFY2(
        preview.out.contains(QStringLiteral("tblEquip: %1/%2 行, +10 -0 ~0").arg(before).arg(before - 10)),
        qPrintable(preview.out));
    // Still ten short: the preview has written nothing.
    QCOMPARE(equipCount(m_db), before - 10);

    const auto applied =
        runAdminCommand({QStringLiteral("restore"), m_archive, m_db, QStringLiteral("--apply")});
    QVERIFY2(applied.code == 0, qPrintable(applied.err));
    QCOMPARE(equipCount(m_db), before);
    const QStringList kept = QDir(m_dir.path()).entryList({QStringLiteral("*恢复前数据库.mdb")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    // The kept file holds the state just before the restore, with the ten rows still missing, and
    // not a copy of the restored data.
    QCOMPARE(equipCount(m_dir.filePath(kept.constFirst())), before - 10);
    QVERIFY(applied.out.contains(kept.constFirst()));
}

// Mistakes in the arguments exit with 2, while a bad archive exits with 1, so scripts can tell the
// two apart. The file names here are never created by the test.
void TestBackupCommands::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("verify without archive") << QStringList{QStringLiteral("verify")};
    QTest::newRow("restore without target")
        << QStringList{QStringLiteral("restore"), QStringLiteral("a.zip")};
    QTest::newRow("restore unknown option")
        << QStringList{QStringLiteral("restore"), QStringLiteral("a.zip"), QStringLiteral("b.mdb"),
                       QStringLiteral("--force")};
}

void TestBackupCommands::usage()
{
    QFETCH(QStringList, args);
    QCOMPARE(runAdminCommand(args).code, 2);
}

QTEST_GUILESS_MAIN(TestBackupCommands)
#include "test_backup_commands.moc"
