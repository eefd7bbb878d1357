// The database backup: the file name, a snapshot equal to the live data even while another connection
// writes, the same-second replacement, cancelling, failures reported with the connection still open, the
// menu command's messages, and where a file's and a server's backups go.

#include "SessionTestEnv.h"
#include "support/EachBackend.h"

#include "session/Backup.h"
#include "session/frmBackupSettings.h"
#include "session/mdiFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "core/BackupArchive.h"
#include "core/DatabaseLock.h"
#include "core/PartialFiles.h"
#include "core/Schema.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vx;
using vx::test::SessionTestEnv;
using vx::test::World;

namespace {

// One fixed moment makes each backup name predictable: 2024-03-05 17:08:09 becomes
// 20240305170809数据库备份.mdb. Passing it to two backups in one test stands for two backups made
// within the same second.
const QDateTime kWhen(QDate(2024, 3, 5), QTime(17, 8, 9));

// Every row of tblEquip as text, in ID order.
QStringList equipRows(Connection& c)
{
    // Two results can be compared position by position because the query sorts by ID, so a
    // missing, extra or altered row makes the lists differ. Cells are joined with a bar, so test
    // data holding a bar could blur where one cell ends.
    QStringList rows;
    auto st = c.prepare(QStringLiteral("select * from tblEquip order by ID"));
    while (st->step()) {
        QStringList cells;
        for (int i = 0; i < st->columnCount(); ++i)
            cells << st->valueAt(i).toText();
        rows << cells.join(u'|');
    }
    return rows;
}

// Reads a finished backup from disk through a connection of its own, opened read-only so that
// looking at the file cannot change it. The result is plain text, which can be compared with the
// rows of the live connection.
QStringList equipRows(const QString& file)
{
    OpenOptions o;
    o.readOnly = true;
    return equipRows(*openSqliteDatabase(file, o));
}

// Enough rows that the copy takes several steps, so that a write can fall between them.
void fill(Connection& c, int rows)
{
    // A single transaction spares a commit for each of up to 4000 rows. Row i gets the text ID i
    // and the quantity i, starting at 0, and tests count on this: after fill(c, 30), deleting the
    // quantities below 10 removes exactly ten rows and leaves twenty.
    Transaction t(c);
    // Each remark is 600 characters of three UTF-8 bytes, about 1.8 kB a row, so 4000 rows make a
    // file of roughly 7 MB and 450 rows stay below 1 MB.
    const QString remark(600, u'备');
    for (int i = 0; i < rows; ++i)
        c.execute(QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量, 备注) values (?,?,?,?)"),
                  {QString::number(i), QStringLiteral("装备%1").arg(i), qint64(i), remark});
    t.commit();
}

// Gives the names directly inside the folder, subfolders included, sorted so that a listing from
// before an action can be compared with one from after it. Hidden entries are not listed, and a
// folder that does not exist gives an empty list.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Asks through the program's own connection, not the one the test environment holds, so it shows
// whether the user could go on working. A DbError becomes false, which lets the caller's QVERIFY
// report the failure at its own line instead of an exception ending the test.
bool queryWorks(AppContext& ctx)
{
    try {
        return ctx.db().OpenRecordset(QStringLiteral("select count(1) from tblEquip"), 1, 3)->isOpen();
    } catch (const DbError&) {
        return false;
    }
}

} // namespace

// Each slot builds its own environment, so no database or settings carry over from one to the
// next, and a slot ending in _data supplies the rows for the slot of the same name. Dialogs are
// answered ahead through DialogSeam, which also records what was shown; a test with several stages
// clears it between them so that message counts start again from zero.
class TestBackup : public QObject
{
    Q_OBJECT

private slots:
    void fileName_data();
    void fileName();
    void snapshotWhileAnotherCopyWrites();
    void sameSecondReplacesEarlier();
    void oneUnfinishedCopy();
    void cancelLeavesNothing();
    void failureIsReported();
    void unwritableFolder();
    void closedConnectionIsReopened();
    void menuCommand();
    void abandonedCopiesAreRemoved();
    void backupReadableAsTheDatabase();
    void smallDiskReasons_data();
    void smallDiskReasons();
    void menuWritesTheArchiveAsSet_data();
    void menuWritesTheArchiveAsSet();
    void verifyMenu();
    void restoreMenuRoundTrip();
    void restoreMenuRefusedWhileAnotherCopyRuns();
    void backupAtExitKeepsN();
    void reminderWhenTheLastBackupIsOld();
    void archiveFailureLeavesNothing();
    void openWaitsForARestore();
    void settingsDialog();
    void backupFolder_data();
    void backupFolder();
    void serverBackupLandsInItsFolder();
    void serverFolderUnusable_data();
    void serverFolderUnusable();
    void serverMenuNamesTheFolder();
    void serverReminderAndRetentionSeeTheFolder();
    void settingsDialogServerFolder();
    void settingsDialogWritesOnlyWhatChanged();
};

void TestBackup::fileName_data()
{
    // The rows pin the 24-hour clock and the padding: 17:08:09 on 5 March must give 0305170809,
    // midnight must give 000000 and not 24 or 12, and single-digit months and days keep their
    // leading zero so that names sort by time.
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("name");
    QTest::newRow("afternoon") << kWhen << "20240305170809数据库备份.mdb";
    QTest::newRow("midnight") << QDateTime(QDate(1999, 12, 31), QTime(0, 0, 0))
                              << "19991231000000数据库备份.mdb";
    QTest::newRow("last second") << QDateTime(QDate(2030, 1, 2), QTime(23, 59, 59))
                                 << "20300102235959数据库备份.mdb";
}

void TestBackup::fileName()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, name);
    QCOMPARE(BackupFileName(when), name);
}

// Writes to the database from a second connection while the copy is in progress and then expects
// the backup to equal the live rows as they stand afterwards. A backup mixing old and new pages,
// or one that missed the late write, would differ in at least one row.
void TestBackup::snapshotWhileAnotherCopyWrites()
{
    SessionTestEnv env;
    fill(env.db.conn(), 4000);
    QVERIFY(env.ctx.db().isOpen());
    const auto other = env.db.second();
    int calls = 0;
    bool wroteMidway = false;
    const BackupOutcome r = BackupDatabase(env.ctx.db(), env.ctx.settings(), kWhen, [&](int done, int total) {
        ++calls;
        // The write has to fall before the last step, hence done < total, and must happen only
        // once: a second insert would push the row count past the expected 4001.
        if (!wroteMidway && done < total) {
            other->execute(QStringLiteral(
                "insert into tblEquip (装备ID, 装备名称, 装备数量) values ('new', '中途', 1)"));
            // Row 0 was filled with quantity 0, so 99 shows whether a change to an existing row
            // reaches the backup as well as a newly added row.
            other->execute(QStringLiteral("update tblEquip set 装备数量 = 99 where 装备ID = '0'"));
            wroteMidway = true;
        }
        // Returning true lets the copy go on; false cancels it, as cancelLeavesNothing shows.
        return true;
    });
    QVERIFY2(r.ok, qPrintable(r.error));
    // Had the copy finished in a single step, no write would have happened in between and the
    // comparisons below would prove nothing, so the test insists that it did.
    QVERIFY(wroteMidway);
    QCOMPARE(r.file, QDir(env.db.folder()).filePath(QStringLiteral("20240305170809数据库备份.mdb")));
    QVERIFY(QFileInfo(r.file).isFile());
    // Read only after the backup has returned, so it holds both midway writes: 4000 filled rows
    // plus the one inserted make 4001.
    const QStringList live = equipRows(env.db.conn());
    QCOMPARE(live.size(), 4001);
    QCOMPARE(equipRows(r.file), live);
    // The full listing is compared, so a leftover unfinished copy or journal fails the test too.
    // Digits sort before letters, which puts the backup first.
    QCOMPARE(filesIn(env.db.folder()),
             (QStringList{QStringLiteral("20240305170809数据库备份.mdb"), QStringLiteral("Attachment"),
                          QStringLiteral("Data.mdb")}));
    QVERIFY(queryWorks(env.ctx));
}

// The second backup has the same target name as the first and must take its place, neither failing
// nor adding another file. The row count going from 1 to 2 under an unchanged path shows that the
// content really was replaced.
void TestBackup::sameSecondReplacesEarlier()
{
    SessionTestEnv env;
    env.db.addEquip(QStringLiteral("1"), QStringLiteral("first"), 1);
    const BackupOutcome first = BackupDatabase(env.ctx.db(), env.ctx.settings(), kWhen);
    QVERIFY2(first.ok, qPrintable(first.error));
    QCOMPARE(equipRows(first.file).size(), 1);

    env.db.addEquip(QStringLiteral("2"), QStringLiteral("second"), 1);
    const BackupOutcome second = BackupDatabase(env.ctx.db(), env.ctx.settings(), kWhen);
    QVERIFY2(second.ok, qPrintable(second.error));
    QCOMPARE(second.file, first.file);
    QCOMPARE(equipRows(second.file), equipRows(env.db.conn()));
    QCOMPARE(equipRows(second.file).size(), 2);
    QCOMPARE(filesIn(env.db.folder()).size(), 3); // the backup, Attachment, Data.mdb
}

// The snapshot is written once, under one unfinished name beside the target, and renamed once.
void TestBackup::oneUnfinishedCopy()
{
    SessionTestEnv env;
    fill(env.db.conn(), 2000);
    QStringList seen;
    // The folder is listed at each progress step, and every distinct unfinished name is kept.
    // Names ending in -journal are passed over because SQLite puts its rollback journal beside a
    // database under that database's name plus this suffix, so it is not a second copy.
    const BackupOutcome r = BackupDatabase(env.ctx.db(), env.ctx.settings(), kWhen, [&](int, int) {
        for (const QString& f : filesIn(env.db.folder())) {
            if (IsUnfinishedName(f) && !f.endsWith(QStringLiteral("-journal")) && !seen.contains(f))
                seen << f;
        }
        return true;
    });
    QVERIFY2(r.ok, qPrintable(r.error));
    // Exactly one name means both that the callback ran while the unfinished file existed and that
    // no second temporary copy was made on the way.
    QCOMPARE(seen.size(), 1);
    // A copy made from an unfinished copy would carry the marker twice in its name, so one
    // occurrence rules out such chained steps.
    QCOMPARE(seen.constFirst().count(QStringLiteral("vexholm-unfinished")), 1);
    QVERIFY2(seen.constFirst().startsWith(BackupFileName(kWhen) + QStringLiteral(".vexholm-unfinished-")),
             qPrintable(seen.constFirst()));
}

void TestBackup::cancelLeavesNothing()
{
    SessionTestEnv env;
    env.db.addEquip(QStringLiteral("1"), QStringLiteral("first"), 1);
    // Using the connection before the listing is taken means that whatever opening the database
    // creates is already in the baseline and is not mistaken for something the backup left.
    QVERIFY(queryWorks(env.ctx));
    const QStringList before = filesIn(env.db.folder());
    // The callback refuses at its first call. The test therefore also relies on progress being
    // reported at least once for a database of a single row; with no call at all the backup would
    // simply succeed.
    const BackupOutcome r =
        BackupDatabase(env.ctx.db(), env.ctx.settings(), kWhen, [](int, int) { return false; });
    QVERIFY(!r.ok);
    // A cancelled backup counts as not ok and still carries a text; only this flag tells it apart
    // from a real failure, for which failureIsReported expects false.
    QVERIFY(r.cancelled);
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(filesIn(env.db.folder()), before);
    QVERIFY(queryWorks(env.ctx));
}

void TestBackup::failureIsReported()
{
    SessionTestEnv env;
    env.db.addEquip(QStringLiteral("1"), QStringLiteral("first"), 1);
    // Something that is not a backup already carries the name: it stays, and the backup fails.
    const QString target = QDir(env.db.folder()).filePath(BackupFileName(kWhen));
    // A file cannot be renamed over a folder, so the backup fails at the point where it takes its
    // final name, after the copying. The file put inside would also show it if the folder had been
    // cleared away to make room.
    QVERIFY(QDir().mkdir(target));
    QVERIFY(QFile::copy(env.db.path(), target + QStringLiteral("/keep.mdb")));
    QVERIFY(queryWorks(env.ctx));
    const QStringList before = filesIn(env.db.folder());
    const BackupOutcome r = BackupDatabase(env.ctx.db(), env.ctx.settings(), kWhen);
    QVERIFY(!r.ok);
    QVERIFY(!r.cancelled);
    QVERIFY2(r.error.startsWith(QStringLiteral("备份失败")), qPrintable(r.error));
    QVERIFY2(r.error.contains(BackupFileName(kWhen)), qPrintable(r.error));
    QCOMPARE(filesIn(env.db.folder()), before); // no partial copy left behind
    QVERIFY(QFileInfo(target + QStringLiteral("/keep.mdb")).isFile());
    // A failed backup must leave the program usable: the connection is open and still answers
    // queries without the user reopening anything.
    QVERIFY(env.ctx.db().isOpen());
    QVERIFY(queryWorks(env.ctx));
}

void TestBackup::unwritableFolder()
{
    if (geteuid() == 0)
        QSKIP("running as root: folder permissions do not stop root from writing");
    SessionTestEnv env;
    QVERIFY(queryWorks(env.ctx));
    // Read and execute rights still allow the folder to be listed and entered, but no new file can
    // be created in it. The connection was used beforehand, so only the backup meets the
    // restriction.
    QFile::setPermissions(env.db.folder(), QFile::ReadOwner | QFile::ExeOwner);
    const BackupOutcome r = BackupDatabase(env.ctx.db(), env.ctx.settings(), kWhen);
    // The rights are given back before the first check, because a failing QVERIFY returns from the
    // function at once and would leave a folder whose contents cannot be deleted.
    QFile::setPermissions(env.db.folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.startsWith(QStringLiteral("备份失败")), qPrintable(r.error));
    QVERIFY(queryWorks(env.ctx));
}

void TestBackup::closedConnectionIsReopened()
{
    SessionTestEnv env;
    env.db.addEquip(QStringLiteral("1"), QStringLiteral("first"), 1);
    QVERIFY(queryWorks(env.ctx));
    // Closes the program's connection, so BackupDatabase has to open the database again by itself.
    // Afterwards the connection must be open, and the backup must hold the one row, not an empty
    // database.
    env.ctx.db().Class_Terminate();
    QVERIFY(!env.ctx.db().isOpen());
    const BackupOutcome r = BackupDatabase(env.ctx.db(), env.ctx.settings(), kWhen);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(env.ctx.db().isOpen());
    QCOMPARE(equipRows(r.file).size(), 1);
}

void TestBackup::menuCommand()
{
    SessionTestEnv env;
    // An ordinary user may back up.
    env.signIn(QStringLiteral("clerk"), QStringLiteral("3"));
    env.db.addEquip(QStringLiteral("1"), QStringLiteral("first"), 1);
    mdiFrm w(env.ctx);
    w.mnuCopyData_Click();
    QCOMPARE(DialogSeam::messages(), QStringList{QStringLiteral("备份成功!")});
    QCOMPARE(DialogSeam::shown().constFirst().buttons, 64);
    const QStringList made =
        QDir(env.db.folder()).entryList({QStringLiteral("*数据库备份.mdb")}, QDir::Files);
    QCOMPARE(made.size(), 1);
    // The command takes the time from the clock, so the test cannot know the exact name and checks
    // its shape instead: fourteen digits, then the fixed ending.
    QVERIFY(
        QRegularExpression(QStringLiteral("^\\d{14}数据库备份\\.mdb$")).match(made.constFirst()).hasMatch());
    QVERIFY(queryWorks(env.ctx));

    // A failure says why instead of claiming success: every name of the next minute is taken by a folder.
    DialogSeam::clear();
    // Without this removal the earlier backup could still hold one of the names about to be
    // blocked; mkdir would fail for it, and a command run in that second would replace the file
    // and succeed.
    QVERIFY(QFile::remove(QDir(env.db.folder()).filePath(made.constFirst())));
    const QDateTime now = QDateTime::currentDateTime();
    // Blocks the names from now to 59 seconds later, since the command reads the clock itself and
    // the test cannot tell in which second it will run. Within that minute each possible target is
    // a folder, and the backup must fail.
    for (int s = 0; s < 60; ++s)
        QDir(env.db.folder()).mkdir(BackupFileName(now.addSecs(s)));
    w.mnuCopyData_Click();
    QCOMPARE(DialogSeam::messages().size(), 1);
    QVERIFY2(DialogSeam::messages().constFirst().startsWith(QStringLiteral("备份失败")),
             qPrintable(DialogSeam::messages().constFirst()));
    QVERIFY(queryWorks(env.ctx));
}

// Copies a killed backup left: this computer's whose process has ended go at the next start (and the
// next backup); a running one's, another computer's recent one and other files stay.
void TestBackup::abandonedCopiesAreRemoved()
{
    SessionTestEnv env;
    const QDir dir(env.db.folder());
    // A child that ends at once supplies a process number that was real but no longer runs. It has
    // to be waited for, because an ended child that is not yet collected still exists in the
    // process table and would look alive.
    const pid_t ended = ::fork();
    // The child leaves through _exit so that it does not run the exit handlers and destructors it
    // inherited from the test program.
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const QString target = dir.filePath(BackupFileName(kWhen));
    QString mine = UnfinishedNameBeside(target);
    // Takes the name the program itself would give and swaps only the process number, so the test
    // follows the real naming. The replacement works on a copy, since QString::replace changes the
    // string it is called on.
    const QString endedOne = QString(mine).replace(
        QStringLiteral("-%1-").arg(QCoreApplication::applicationPid()), QStringLiteral("-%1-").arg(ended));
    // If the name no longer held the process number between dashes, nothing would be replaced and
    // the checks below would want the same file both gone and kept. This stops the test earlier,
    // with a clear cause.
    QVERIFY(endedOne != mine);
    // These two name forms carry neither computer nor process, so age has to decide: the two
    // backdated below must go, while freshOlder, of the same form but just written, must stay.
    const QString older = target + QStringLiteral(".0badc0de.new");
    const QString olderPart = target + QStringLiteral(".0badc0de.new.Ab12Cd.part");
    // A process on another computer cannot be looked up from here, so age decides for these names
    // too. The pair differs in process number and age, and only the two-day-old one is to be
    // removed.
    const QString elsewhere = target + QStringLiteral(".vexholm-unfinished-otherpc-77-0badc0de.part");
    const QString elsewhereOld = target + QStringLiteral(".vexholm-unfinished-otherpc-78-0badc0de.part");
    // Shares the .part ending but not the name of a backup, so it guards against a cleanup that
    // goes by the ending alone.
    const QString unrelated = dir.filePath(QStringLiteral("notes.part"));
    const QString freshOlder =
        dir.filePath(BackupFileName(kWhen.addSecs(1))) + QStringLiteral(".12345678.new");
    for (const QString& f : {mine, endedOne, endedOne + QStringLiteral("-journal"), older, olderPart,
                             elsewhere, elsewhereOld, unrelated, freshOlder}) {
        QFile file(f);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    const QDateTime twoDaysAgo = QDateTime::currentDateTime().addDays(-2);
    // Only these three are backdated. The ended process's copy and its journal keep their fresh
    // time, which shows that they are removed because the process is gone and not because of their
    // age.
    for (const QString& f : {older, olderPart, elsewhereOld}) {
        QFile file(f);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(twoDaysAgo, QFileDevice::FileModificationTime));
    }
    env.ctx.db().openFile(env.db.path()); // the program's start
    QVERIFY(env.ctx.db().isOpen());
    for (const QString& f : {endedOne, endedOne + QStringLiteral("-journal"), older, olderPart, elsewhereOld})
        QVERIFY2(!QFileInfo::exists(f), qPrintable(f));
    for (const QString& f : {mine, elsewhere, unrelated, freshOlder})
        QVERIFY2(QFileInfo::exists(f), qPrintable(f));
}

void TestBackup::backupReadableAsTheDatabase()
{
    SessionTestEnv env;
    env.db.addEquip(QStringLiteral("1"), QStringLiteral("first"), 1);
    // These rights are 0664, wider than the owner-only mode that temporary files commonly get. A
    // backup that kept such a narrow mode would shut out colleagues who can read the database
    // itself.
    const auto perms =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(env.db.path(), perms));
    QVERIFY(queryWorks(env.ctx));
    const BackupOutcome r = BackupDatabase(env.ctx.db(), env.ctx.settings(), kWhen);
    QVERIFY2(r.ok, qPrintable(r.error));
    // Qt's User bits tell what the current user may do and depend on who runs the test, so they
    // are masked out; the owner, group and other bits must match exactly.
    QCOMPARE(QFile::permissions(r.file) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), perms);
}

// A small file system of its own: full, then read-only. The message names the backup, not the database
// in use, and gives the real reason; nothing is left behind.
void TestBackup::smallDiskReasons_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no space left") << false << QStringLiteral("磁盘空间不足");
    QTest::newRow("read-only folder") << true << QStringLiteral("只读");
}

void TestBackup::smallDiskReasons()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, reason);
    if (geteuid() != 0)
        QSKIP("needs root to mount a small file system of its own");
    SessionTestEnv env;
    QTemporaryDir mountPoint;
    const QByteArray where = QFile::encodeName(mountPoint.path());
    // The file system holds 1536 kB and the database takes about 900 kB of it, which leaves some
    // 600 kB: enough to work with, too little for a second copy.
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=1536k") != 0)
        QSKIP(qPrintable(
            QStringLiteral("no tmpfs could be mounted: %1").arg(QString::fromLocal8Bit(strerror(errno)))));
    // Runs on every way out, including a failing check. It is declared after mountPoint and so
    // runs before that folder is deleted; the database is released first so that the program holds
    // no file on the mount when it is detached.
    const auto unmount = qScopeGuard([&] {
        env.ctx.releaseDb();
        ::umount2(where.constData(), MNT_DETACH);
    });
    const QString data = mountPoint.filePath(QStringLiteral("Data.mdb"));
    {
        // The inner block closes this connection before the next step, because Linux refuses to
        // remount a file system read-only while a file on it is open for writing.
        auto c = openSqliteDatabase(data, {.create = true});
        schema::create(*c);
        fill(*c, 450); // about 0.9 MB: a second copy does not fit
    }
    // The database has to be written first, so the file system starts writable and only its flags
    // change here; its contents stay.
    if (readOnly)
        QCOMPARE(::mount("tmpfs", where.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1536k"), 0);
    env.ctx.db().openFile(data);
    QVERIFY2(queryWorks(env.ctx), qPrintable(env.ctx.db().lastError()));
    const QStringList before = filesIn(mountPoint.path());
    const BackupOutcome r = BackupDatabase(env.ctx.db(), env.ctx.settings(), kWhen);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(reason), qPrintable(r.error));
    QVERIFY2(r.error.contains(BackupFileName(kWhen)), qPrintable(r.error));
    QVERIFY2(!r.error.contains(QStringLiteral("Data.mdb")), qPrintable(r.error));
    QCOMPARE(filesIn(mountPoint.path()), before);
    QVERIFY(queryWorks(env.ctx));
}

void TestBackup::menuWritesTheArchiveAsSet_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("patterns");
    // -1 means that the key is not written at all, which tests the default. The numbers 0, 1 and 2
    // are the stored values for snapshot, both and archive, and each row lists one pattern per
    // file expected.
    QTest::newRow("not set: both") << -1
                                   << QStringList{QStringLiteral("*数据库备份.mdb"),
                                                  QStringLiteral("*数据库备份.zip")};
    QTest::newRow("snapshot") << 0 << QStringList{QStringLiteral("*数据库备份.mdb")};
    QTest::newRow("both") << 1
                          << QStringList{QStringLiteral("*数据库备份.mdb"),
                                         QStringLiteral("*数据库备份.zip")};
    QTest::newRow("archive") << 2 << QStringList{QStringLiteral("*数据库备份.zip")};
}

void TestBackup::menuWritesTheArchiveAsSet()
{
    QFETCH(int, kind);
    QFETCH(QStringList, patterns);
    SessionTestEnv env;
    env.signIn(QStringLiteral("clerk"), QStringLiteral("3"));
    if (kind >= 0)
        env.ctx.settings().write(QStringLiteral("BackupKind"), QString::number(kind));
    env.db.addEquip(QStringLiteral("1"), QStringLiteral("first"), 1);
    mdiFrm w(env.ctx);
    w.mnuCopyData_Click();
    QCOMPARE(DialogSeam::messages(), QStringList{QStringLiteral("备份成功!")});
    const QStringList made =
        QDir(env.db.folder())
            .entryList({QStringLiteral("*数据库备份.mdb"), QStringLiteral("*数据库备份.zip")}, QDir::Files);
    // The total must equal the number of patterns, and each pattern must match exactly one file.
    // Together these rule out an extra file of the kind that was not asked for: with 2, an .mdb
    // beside the .zip would make the total 2 instead of 1.
    QCOMPARE(made.size(), patterns.size());
    for (const QString& p : patterns)
        QCOMPARE(QDir(env.db.folder()).entryList({p}, QDir::Files).size(), 1);
    for (const QString& f : made) {
        if (f.endsWith(QStringLiteral(".zip"))) {
            const backup::VerifyReport v = backup::VerifyArchive(QDir(env.db.folder()).filePath(f));
            QVERIFY2(v.ok, qPrintable(v.text()));
            // The archive records who made it, here the name signed in at the time of the command.
            QCOMPARE(v.manifest.user, QStringLiteral("clerk"));
        }
    }
    QVERIFY(queryWorks(env.ctx));
}

void TestBackup::verifyMenu()
{
    SessionTestEnv env;
    env.signIn(QStringLiteral("clerk"), QStringLiteral("3"));
    const BackupOutcome r = BackupDatabase(env.ctx.db(), env.ctx.settings(), kWhen, {}, BackupKind::Archive);
    QVERIFY2(r.ok, qPrintable(r.error));
    mdiFrm w(env.ctx);
    // The answer is laid down before the command runs, because the command opens its file dialog
    // and carries on within the same call.
    DialogSeam::answerFile(r.archive);
    w.mnuVerifyBackup_Click();
    QCOMPARE(DialogSeam::messages().size(), 1);
    QVERIFY2(DialogSeam::messages().constFirst().contains(QStringLiteral("备份完好")),
             qPrintable(DialogSeam::messages().constFirst()));
    // Cancelling the file dialog does nothing.
    DialogSeam::clear();
    // No file has been answered since the clear, and the seam then acts as if the user had
    // cancelled the dialog.
    w.mnuVerifyBackup_Click();
    QVERIFY(DialogSeam::messages().isEmpty());
}

void TestBackup::restoreMenuRoundTrip()
{
    SessionTestEnv env;
    fill(env.db.conn(), 30);
    const BackupOutcome r = BackupDatabase(env.ctx.db(), env.ctx.settings(), kWhen, {}, BackupKind::Archive);
    QVERIFY2(r.ok, qPrintable(r.error));
    // Taken before the delete below, so it is the state the archive holds and the one the restore
    // has to bring back.
    const QStringList then = equipRows(env.db.conn());
    env.db.conn().execute(QStringLiteral("delete from tblEquip where 装备数量 < 10"));
    mdiFrm w(env.ctx);

    // Not a super administrator: refused before anything is asked.
    env.signIn(QStringLiteral("clerk"), QStringLiteral("3"));
    // No dialog answers are prepared here: the refusal has to be the only message, shown before a
    // file is asked for.
    w.mnuRestoreData_Click();
    QCOMPARE(DialogSeam::messages(), QStringList{mdiFrm::NoRightsMessage});

    // Answering No to the preview's question changes nothing.
    DialogSeam::clear();
    env.signIn(QStringLiteral("admin"), QStringLiteral("1"));
    // Only the file is answered, not the question, and an unanswered question must not count as
    // Yes.
    DialogSeam::answerFile(r.archive);
    w.mnuRestoreData_Click();
    QCOMPARE(DialogSeam::messages().size(), 1);
    // The preview compares the archive with the database in use: 30 rows against 20, so ten would
    // be added, none removed and none changed.
    QVERIFY2(DialogSeam::messages().constFirst().contains(QStringLiteral("tblEquip: 30/20 行, +10 -0 ~0")),
             qPrintable(DialogSeam::messages().constFirst()));
    QCOMPARE(equipRows(env.db.conn()).size(), 20);

    DialogSeam::clear();
    DialogSeam::answerFile(r.archive);
    DialogSeam::answerMessage(IdYes);
    w.mnuRestoreData_Click();
    QCOMPARE(DialogSeam::messages().size(), 2);
    QVERIFY2(DialogSeam::messages().constLast().startsWith(QStringLiteral("恢复成功!")),
             qPrintable(DialogSeam::messages().constLast()));
    QVERIFY(queryWorks(env.ctx));
    QCOMPARE(env.ctx.db().OpenRecordset(QStringLiteral("select count(1) from tblEquip"))->value(0).toInt(),
             30);
    // The file is read afresh by its path, not through env.db.conn(), which was opened before the
    // restore and may still refer to the file that was replaced.
    QCOMPARE(equipRows(env.ctx.db().path()), then);
    // One copy of the state before the restore, after three tries: the refused one and the one
    // answered No must not have made any.
    QCOMPARE(QDir(env.db.folder()).entryList({QStringLiteral("*恢复前数据库.mdb")}, QDir::Files).size(), 1);
}

void TestBackup::restoreMenuRefusedWhileAnotherCopyRuns()
{
    SessionTestEnv env;
    fill(env.db.conn(), 5);
    const BackupOutcome r = BackupDatabase(env.ctx.db(), env.ctx.settings(), kWhen, {}, BackupKind::Archive);
    QVERIFY2(r.ok, qPrintable(r.error));
    env.db.conn().execute(QStringLiteral("delete from tblEquip"));
    // Another copy of the program has the database open: its shared lock.
    std::unique_ptr<DatabaseLock> other;
    // This lock stands for a second running program. A restore needs the database to itself, so
    // one shared holder is enough to stop it; the test environment's own plain connection does
    // not, as restoreMenuRoundTrip shows.
    QCOMPARE(DatabaseLock::tryAcquire(env.db.path(), DatabaseLock::Mode::Shared, other),
             DatabaseLock::Result::Held);
    env.signIn(QStringLiteral("admin"), QStringLiteral("1"));
    mdiFrm w(env.ctx);
    DialogSeam::answerFile(r.archive);
    DialogSeam::answerMessage(IdYes);
    w.mnuRestoreData_Click();
    QCOMPARE(DialogSeam::messages().size(), 2);
    QVERIFY2(DialogSeam::messages().constLast().contains(QStringLiteral("正被其他运行中的程序")),
             qPrintable(DialogSeam::messages().constLast()));
    QVERIFY(queryWorks(env.ctx)); // the connection is open again on the same file
    // The five rows in the archive must not have come back, so the refused restore left the data
    // as it was.
    QCOMPARE(equipRows(env.db.conn()).size(), 0);
}

void TestBackup::backupAtExitKeepsN()
{
    SessionTestEnv env;
    env.signIn(QStringLiteral("clerk"), QStringLiteral("3"));
    const QDir dir(env.db.folder());
    for (int day = 1; day <= 4; ++day) {
        // The files are empty: a backup is recognised and dated by its name alone, so the content
        // plays no part in what is kept.
        QFile f(dir.filePath(BackupFileName(QDateTime(QDate(2020, 1, day), QTime(9, 0)))));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    BackupSettings s;
    s.kind = BackupKind::Snapshot;
    s.atExit = true;
    // Four old files and the one made at exit are five; keeping three leaves today's and those of
    // 4 and 3 January 2020.
    s.keep = 3;
    s.save(env.ctx.settings());
    QVERIFY(queryWorks(env.ctx));
    mdiFrm w(env.ctx);
    w.mnu_Exit_Click();
    // The environment records the program's end code instead of ending the test process, so the
    // folder can still be examined.
    QCOMPARE(env.endCodes, QList<int>{0});
    // The list comes newest first, so front is the backup just made and back is the oldest one
    // that survived.
    const auto left = backup::BackupsIn(dir.path());
    QCOMPARE(int(left.size()), 3);
    QCOMPARE(left.front().first.date(), QDate::currentDate()); // the one made at exit
    QCOMPARE(left.back().first.date(), QDate(2020, 1, 3));

    // Not set: the exit makes none.
    SessionTestEnv again;
    again.signIn(QStringLiteral("clerk"), QStringLiteral("3"));
    QVERIFY(queryWorks(again.ctx));
    mdiFrm w2(again.ctx);
    w2.mnu_Exit_Click();
    QVERIFY(backup::BackupsIn(again.db.folder()).empty());
}

void TestBackup::reminderWhenTheLastBackupIsOld()
{
    SessionTestEnv env;
    env.signIn(QStringLiteral("clerk"), QStringLiteral("3"));
    QVERIFY(queryWorks(env.ctx));
    mdiFrm w(env.ctx);
    w.CheckBackupAge(); // no reminder set: no question
    QVERIFY(DialogSeam::messages().isEmpty());

    env.ctx.settings().write(QStringLiteral("BackupRemindDays"), QStringLiteral("7"));
    env.ctx.settings().write(QStringLiteral("BackupKind"), QStringLiteral("0"));
    const QDir dir(env.db.folder());
    // The file is created now but named for ten days ago, so the age in the message can only come
    // from the name and not from the file's own time. Ten days is over the limit of seven, so the
    // question appears.
    QFile old(dir.filePath(BackupFileName(QDateTime::currentDateTime().addDays(-10))));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    DialogSeam::answerMessage(IdNo);
    w.CheckBackupAge();
    QCOMPARE(DialogSeam::messages().size(), 1);
    QVERIFY2(DialogSeam::messages().constFirst().contains(QStringLiteral("上次备份是 10 天前")),
             qPrintable(DialogSeam::messages().constFirst()));
    QCOMPARE(backup::BackupsIn(dir.path()).size(), size_t(1)); // No: none made

    DialogSeam::clear();
    DialogSeam::answerMessage(IdYes);
    w.CheckBackupAge();
    QCOMPARE(DialogSeam::messages().size(), 2);
    QCOMPARE(DialogSeam::messages().constLast(), QStringLiteral("备份成功!"));
    QCOMPARE(backup::BackupsIn(dir.path()).size(), size_t(2));

    // A recent backup: no question.
    DialogSeam::clear();
    // The backup made by the Yes above is now the newest and is zero days old, so the older file
    // beside it no longer matters.
    w.CheckBackupAge();
    QVERIFY(DialogSeam::messages().isEmpty());
}

// The archive cannot take its name (a folder has it): neither file stays, the snapshot included.
void TestBackup::archiveFailureLeavesNothing()
{
    SessionTestEnv env;
    env.db.addEquip(QStringLiteral("1"), QStringLiteral("first"), 1);
    QVERIFY(queryWorks(env.ctx));
    // Only the archive's name is blocked and the snapshot's is free, so the snapshot by itself
    // could succeed. The listing at the end shows that it does not outlive the archive's failure.
    QVERIFY(QDir(env.db.folder()).mkdir(backup::ArchiveFileName(kWhen)));
    const QStringList before = filesIn(env.db.folder());
    const BackupOutcome r =
        BackupDatabase(env.ctx.db(), env.ctx.settings(), kWhen, {}, BackupKind::SnapshotAndArchive);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.startsWith(QStringLiteral("备份失败")) &&
                 r.error.contains(backup::ArchiveFileName(kWhen)),
             qPrintable(r.error));
    QCOMPARE(filesIn(env.db.folder()), before);
    QVERIFY(queryWorks(env.ctx));
}

// A copy of the program that starts while a restore swaps the files waits for the swap, then opens.
void TestBackup::openWaitsForARestore()
{
    SessionTestEnv env;
    QVERIFY(queryWorks(env.ctx));
    const QString path = env.ctx.db().path();
    // The program has to let go of the database first; while it held it open, the exclusive lock
    // below could not be had. The path is copied beforehand because it is needed again for the
    // reopening.
    env.ctx.db().Class_Terminate();
    std::unique_ptr<DatabaseLock> restore;
    QCOMPARE(DatabaseLock::tryAcquire(path, DatabaseLock::Mode::Exclusive, restore),
             DatabaseLock::Result::Held);
    // The lock is released from another thread because openFile blocks this one. The thread refers
    // to a local variable, so it has to finish before the function returns.
    std::unique_ptr<QThread> releaser(QThread::create([&restore] {
        QThread::msleep(300);
        restore.reset();
    }));
    releaser->start();
    QElapsedTimer timer;
    timer.start();
    env.ctx.db().openFile(path);
    // Placed ahead of the checks because a failing one returns at once, while the thread might
    // still be using the lock variable.
    releaser->wait();
    QVERIFY2(env.ctx.db().isOpen(), qPrintable(env.ctx.db().lastError()));
    // The thread starts slightly before the timer and sleeps 300 ms, so the measured time can come
    // out a little shorter; 250 allows for that and still proves that the opening waited.
    QVERIFY(timer.elapsed() >= 250);
    QVERIFY(queryWorks(env.ctx));
}

// 备份设置 shows the stored settings, names each field by its label and stores what it shows.
void TestBackup::settingsDialog()
{
    SessionTestEnv env;
    BackupSettings stored;
    // Values that should stand out in the dialog: the archive kind must appear as index 2 and the
    // count as 4, while the exit box, left alone here, must show unchecked.
    stored.kind = BackupKind::Archive;
    stored.keep = 4;
    stored.save(env.ctx.settings());
    frmBackupSettings dialog(env.ctx.settings());
    auto* kind = dialog.findChild<QComboBox*>(QStringLiteral("cboBackupKind"));
    auto* atExit = dialog.findChild<QCheckBox*>(QStringLiteral("chkBackupAtExit"));
    auto* keep = dialog.findChild<QSpinBox*>(QStringLiteral("spnBackupKeep"));
    auto* remind = dialog.findChild<QSpinBox*>(QStringLiteral("spnRemindDays"));
    QVERIFY(kind && atExit && keep && remind);
    QCOMPARE(kind->currentIndex(), 2);
    QCOMPARE(keep->value(), 4);
    QVERIFY(!atExit->isChecked());
    // A label's buddy is the field its shortcut key jumps to. Screen readers should announce that
    // field by the label's text without the shortcut marker; labels without a buddy are passed
    // over.
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->buddy())
            QCOMPARE(label->buddy()->accessibleName(), label->text().remove(u'&'));
    }
    kind->setCurrentIndex(1);
    atExit->setChecked(true);
    keep->setValue(7);
    remind->setValue(14);
    // Calling accept directly confirms the dialog without opening it modally, so nothing has to
    // close it from outside.
    dialog.accept();
    const BackupSettings s = BackupSettings::load(env.ctx.settings());
    QCOMPARE(int(s.kind), 1);
    QVERIFY(s.atExit);
    QCOMPARE(s.keep, 7);
    QCOMPARE(s.remindDays, 14);
}

// Where the backups of a database lie: beside a file whatever the setting; for a server the folder set
// (cleaned, a relative one from the home folder) or the documents folder's "Vexholm 备份". Deciding makes
// nothing.
void TestBackup::backupFolder_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("setting");  // {tmp}: a folder of the test's own
    QTest::addColumn<QString>("expected"); // {beside}: the database file's folder; {home}: the home folder
    QTest::newRow("file") << Backend::Sqlite << ""
                          << "{beside}";
    QTest::newRow("file, a folder set") << Backend::Sqlite << "{tmp}/备份"
                                        << "{beside}";
    QTest::newRow("server, a folder set") << Backend::Postgres << "{tmp}/备份"
                                          << "{tmp}/备份";
    QTest::newRow("server, set with spaces and a slash") << Backend::Postgres << "  {tmp}/备份/ "
                                                         << "{tmp}/备份";
    QTest::newRow("server, a relative folder") << Backend::Postgres << "Vexholm 备份/服务器"
                                               << "{home}/Vexholm 备份/服务器";
    QTest::newRow("server, none set") << Backend::Postgres << ""
                                      << "{home}/Documents/Vexholm 备份";
}

void TestBackup::backupFolder()
{
    QFETCH(Backend, backend);
    QFETCH(QString, setting);
    QFETCH(QString, expected);
    VX_SKIP_UNAVAILABLE(backend);
    World env(World::Start::SignedIn, backend);
    QTemporaryDir tmp;
    // The temporary folder is known only at run time, so the rows carry placeholders that are
    // filled in here. The replacement changes this test's own copy of the value, not the data row.
    env.ctx.settings().write(QStringLiteral("ServerBackupFolder"),
                             setting.replace(QStringLiteral("{tmp}"), tmp.path()));
    expected.replace(QStringLiteral("{tmp}"), tmp.path())
        .replace(QStringLiteral("{beside}"), env.db.folder())
        .replace(QStringLiteral("{home}"), QDir::homePath());
    QCOMPARE(BackupFolder(env.ctx.db(), env.ctx.settings()), expected);
    // The rows that point into this folder name a subfolder; finding it empty shows that asking
    // for the place did not create it.
    QCOMPARE(filesIn(tmp.path()), QStringList());
}

// A server's backup, snapshot and archive, goes into the folder set, which is made; the snapshot opens as
// a program file with the server's rows, the archive verifies, no unfinished copy stays and nothing is
// made in the working folder (where a folder named after the connection string used to be tried).
void TestBackup::serverBackupLandsInItsFolder()
{
    VX_SKIP_UNAVAILABLE(Backend::Postgres);
    World env(World::Start::SignedIn, Backend::Postgres);
    env.db.addEquip(QStringLiteral("1"), QStringLiteral("电台"), 1);
    env.db.addEquip(QStringLiteral("2"), QStringLiteral("天线"), 3);
    QTemporaryDir home;
    // Neither 新建 nor 备份 exists yet, so the backup has to create both levels and not just the last
    // one.
    const QString folder = home.filePath(QStringLiteral("新建/备份"));
    env.ctx.settings().write(QStringLiteral("ServerBackupFolder"), folder);
    const QStringList workingBefore = filesIn(QDir::currentPath());
    const BackupOutcome r =
        BackupDatabase(env.ctx.db(), env.ctx.settings(), kWhen, {}, BackupKind::SnapshotAndArchive, "admin");
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.folder, folder);
    QCOMPARE(r.file, QDir(folder).filePath(BackupFileName(kWhen)));
    QCOMPARE(r.archive, QDir(folder).filePath(backup::ArchiveFileName(kWhen)));
    QCOMPARE(filesIn(folder), (QStringList{BackupFileName(kWhen), backup::ArchiveFileName(kWhen)}));
    QCOMPARE(filesIn(QDir::currentPath()), workingBefore);
    // The time found must match to the second, as the backup's name carries it: 17:08:09, not the
    // moment at which the test runs.
    QCOMPARE(LastBackupTime(env.ctx.db(), env.ctx.settings()), kWhen);

    // Declared before the database object that is built from it, so that it is destroyed after it.
    const DatabaseHooks hooks;
    clsCurrentDb copy(hooks, clsCurrentDb::Start::Closed);
    copy.openFile(r.file);
    QVERIFY2(copy.isOpen(), qPrintable(copy.lastError()));
    QVERIFY(!copy.isServer());
    // The snapshot is an SQLite file while the live rows come from the server, so each column must
    // read as the same text on both, not merely hold an equivalent value.
    QCOMPARE(equipRows(copy.connection()), equipRows(env.db.conn()));
    QCOMPARE(equipRows(copy.connection()).size(), 2);
    const backup::VerifyReport v = backup::VerifyArchive(r.archive);
    QVERIFY2(v.ok, qPrintable(v.text()));
    QCOMPARE(v.manifest.user, QStringLiteral("admin"));
    QVERIFY(queryWorks(env.ctx));
}

// A server's folder that cannot be made: the backup fails naming it, through the menu too, and writes
// nothing anywhere.
void TestBackup::serverFolderUnusable_data()
{
    QTest::addColumn<QString>("folder"); // below the test's folder, which holds the file "occupied"
    // The first row gives the wanted folder the name of an existing file; the second puts it below
    // that file, so creating the parent folders fails as well.
    QTest::newRow("a file has its name") << "occupied";
    QTest::newRow("below a file") << "occupied/备份";
}

void TestBackup::serverFolderUnusable()
{
    QFETCH(QString, folder);
    VX_SKIP_UNAVAILABLE(Backend::Postgres);
    World env(World::Start::SignedIn, Backend::Postgres);
    env.db.addEquip(QStringLiteral("1"), QStringLiteral("电台"), 1);
    QTemporaryDir home;
    {
        // The block closes the file, so its text is on disk before the backups run and can be
        // compared unchanged at the end.
        QFile occupied(home.filePath(QStringLiteral("occupied")));
        QVERIFY(occupied.open(QIODevice::WriteOnly));
        occupied.write("notes");
    }
    const QString path = home.filePath(folder);
    env.ctx.settings().write(QStringLiteral("ServerBackupFolder"), path);
    const QStringList workingBefore = filesIn(QDir::currentPath());
    const BackupOutcome r =
        BackupDatabase(env.ctx.db(), env.ctx.settings(), kWhen, {}, BackupKind::SnapshotAndArchive);
    QVERIFY(!r.ok);
    QVERIFY(!r.cancelled);
    QVERIFY2(r.error.startsWith(QStringLiteral("备份失败")), qPrintable(r.error));
    QVERIFY2(r.error.contains(QDir::toNativeSeparators(path)), qPrintable(r.error));

    mdiFrm w(env.ctx);
    w.mnuCopyData_Click();
    QCOMPARE(DialogSeam::messages().size(), 1);
    // The first backup used kWhen and this one the current time, yet the messages must be equal,
    // so the text names the folder and no file name that depends on the time.
    QCOMPARE(DialogSeam::messages().constFirst(), r.error);

    QCOMPARE(filesIn(home.path()), QStringList{QStringLiteral("occupied")});
    QFile occupied(home.filePath(QStringLiteral("occupied")));
    QVERIFY(occupied.open(QIODevice::ReadOnly));
    QCOMPARE(occupied.readAll(), QByteArray("notes"));
    QCOMPARE(filesIn(QDir::currentPath()), workingBefore);
    QVERIFY(queryWorks(env.ctx));
}

// On a server the menu's message says where the backup went; 验证备份 starts in that folder.
void TestBackup::serverMenuNamesTheFolder()
{
    VX_SKIP_UNAVAILABLE(Backend::Postgres);
    World env(World::Start::SignedIn, Backend::Postgres);
    env.signIn(QStringLiteral("clerk"), QStringLiteral("3"));
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("备份"));
    env.ctx.settings().write(QStringLiteral("ServerBackupFolder"), folder);
    env.ctx.settings().write(QStringLiteral("BackupKind"), QStringLiteral("1"));
    mdiFrm w(env.ctx);
    w.mnuCopyData_Click();
    // The names come from the clock, so they are read back from the folder. Sorting puts the .mdb
    // before the .zip, the order in which the message is expected to list them.
    const QStringList made = filesIn(folder);
    QCOMPARE(made.size(), 2);
    QVERIFY2(made.constFirst().endsWith(QStringLiteral("数据库备份.mdb")), qPrintable(made.join(u' ')));
    QCOMPARE(DialogSeam::messages(),
             QStringList{QStringLiteral("备份成功!\n备份文件保存在文件夹 %1:\n%2\n%3")
                             .arg(QDir::toNativeSeparators(folder), made.constFirst(), made.constLast())});

    DialogSeam::clear();
    // Left unanswered, the file dialog counts as cancelled but is still recorded, which is enough
    // to see the folder it proposed to start in.
    w.mnuVerifyBackup_Click();
    QCOMPARE(DialogSeam::shown().size(), 1);
    QCOMPARE(DialogSeam::shown().constFirst().kind, DialogSeam::Shown::OpenFile);
    QCOMPARE(DialogSeam::shown().constFirst().proposed, folder);
}

// The reminder finds a server's newest backup in its folder, and the backup at exit keeps the newest N
// there.
void TestBackup::serverReminderAndRetentionSeeTheFolder()
{
    VX_SKIP_UNAVAILABLE(Backend::Postgres);
    World env(World::Start::SignedIn, Backend::Postgres);
    env.signIn(QStringLiteral("clerk"), QStringLiteral("3"));
    QTemporaryDir home;
    const QDir dir(home.path());
    env.ctx.settings().write(QStringLiteral("ServerBackupFolder"), dir.path());
    // Creates an empty file named as a backup of the given time and returns whether that worked,
    // so that the caller can verify it.
    const auto place = [&](const QDateTime& when) {
        QFile f(dir.filePath(BackupFileName(when)));
        return f.open(QIODevice::WriteOnly);
    };
    QVERIFY(place(QDateTime::currentDateTime().addDays(-10)));
    BackupSettings s;
    s.kind = BackupKind::Snapshot;
    s.remindDays = 7;
    s.serverFolder = dir.path();
    s.save(env.ctx.settings());
    mdiFrm w(env.ctx);
    DialogSeam::answerMessage(IdNo);
    w.CheckBackupAge();
    QCOMPARE(DialogSeam::messages().size(), 1);
    QVERIFY2(DialogSeam::messages().constFirst().contains(QStringLiteral("上次备份是 10 天前")),
             qPrintable(DialogSeam::messages().constFirst()));

    for (int day = 1; day <= 3; ++day)
        QVERIFY(place(QDateTime(QDate(2020, 1, day), QTime(9, 0))));
    s.atExit = true;
    // Three files from 2020, the one from ten days ago and the one made at exit are five; keeping
    // two leaves today's and the ten-day-old one.
    s.keep = 2;
    s.save(env.ctx.settings());
    w.mnu_Exit_Click();
    QCOMPARE(env.endCodes, QList<int>{0});
    const auto left = backup::BackupsIn(dir.path());
    QCOMPARE(int(left.size()), 2);
    QCOMPARE(left.front().first.date(), QDate::currentDate()); // the one made at exit
    QCOMPARE(left.back().first.date(), QDate::currentDate().addDays(-10));
}

// 备份设置 shows the server's backup folder in use, the default too; left as shown nothing is stored for
// it, 浏览 fills the box with the folder chosen, and 确定 stores what the box shows.
void TestBackup::settingsDialogServerFolder()
{
    // The dialog works on the settings alone, so a file database is enough here and the test also
    // runs where no server is available.
    SessionTestEnv env;
    const QString key = QStringLiteral("ServerBackupFolder");
    const QString shownDefault =
        QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/Documents/Vexholm 备份"));
    {
        frmBackupSettings dialog(env.ctx.settings());
        auto* box = dialog.findChild<QLineEdit*>(QStringLiteral("txtServerBackupFolder"));
        QVERIFY(box);
        QCOMPARE(box->text(), shownDefault);
        QCOMPARE(box->accessibleName(), QStringLiteral("服务器数据库的备份文件夹(F)"));
        dialog.accept();
    }
    // The box showed a folder, but it was only the default. Storing it on confirmation would fix
    // that path as if the user had chosen it.
    QCOMPARE(env.ctx.settings().read(key), QString());

    QTemporaryDir chosen;
    {
        frmBackupSettings dialog(env.ctx.settings());
        auto* box = dialog.findChild<QLineEdit*>(QStringLiteral("txtServerBackupFolder"));
        auto* browse = dialog.findChild<QPushButton*>(QStringLiteral("cmdBrowseFolder"));
        QVERIFY(box && browse);
        browse->click(); // cancelled: the box keeps its text
        QCOMPARE(box->text(), shownDefault);
        DialogSeam::answerFile(chosen.path());
        browse->click();
        // Both clicks opened a folder dialog, the cancelled one and the answered one; the second
        // still proposed the default because the cancel had changed nothing.
        QCOMPARE(DialogSeam::shown().size(), 2);
        QCOMPARE(DialogSeam::shown().constLast().kind, DialogSeam::Shown::Folder);
        QCOMPARE(DialogSeam::shown().constLast().proposed, shownDefault);
        QCOMPARE(box->text(), QDir::toNativeSeparators(chosen.path()));
        dialog.accept();
    }
    QCOMPARE(env.ctx.settings().read(key), QDir::toNativeSeparators(chosen.path()));
    {
        frmBackupSettings dialog(env.ctx.settings());
        QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("txtServerBackupFolder"))->text(),
                 QDir::toNativeSeparators(chosen.path()));
        // Changes a different field, so that the confirmation does write something while the
        // folder, left as shown, has to keep its stored value.
        dialog.findChild<QSpinBox*>(QStringLiteral("spnBackupKeep"))->setValue(5);
        dialog.accept();
    }
    QCOMPARE(env.ctx.settings().read(key), QDir::toNativeSeparators(chosen.path()));
    QCOMPARE(BackupSettings::load(env.ctx.settings()).keep, 5);
}

// 备份设置 confirmed without a change leaves the settings file byte for byte as it was, defaults unwritten;
// one value changed adds that one key alone.
void TestBackup::settingsDialogWritesOnlyWhatChanged()
{
    SessionTestEnv env;
    Settings& settings = env.ctx.settings();
    // Writing one unrelated key makes sure that the settings file exists and has content to
    // compare with.
    QVERIFY(settings.write(QStringLiteral("DataBaseFilePath"), env.db.path()));
    const QString file = settings.besideProgram() ? settings.besideProgramFile() : settings.userFile();
    // Reads the file anew at each call. A file that cannot be opened gives an empty result, hence
    // the check that the first reading is not empty: two failed readings would otherwise pass as
    // equal.
    const auto bytes = [&file] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytes();
    QVERIFY(!before.isEmpty());
    {
        frmBackupSettings dialog(settings);
        dialog.accept();
    }
    QCOMPARE(bytes(), before);
    {
        frmBackupSettings dialog(settings);
        dialog.findChild<QSpinBox*>(QStringLiteral("spnBackupKeep"))->setValue(6);
        dialog.accept();
    }
    const QByteArray after = bytes();
    QVERIFY(after.contains("BackupKeep=6"));
    // The raw text is searched instead of reading the settings back, since a load would return
    // defaults for absent keys and could not tell them from stored ones.
    for (const char* untouched : {"BackupKind", "BackupAtExit", "BackupRemindDays", "ServerBackupFolder"})
        QVERIFY2(!after.contains(untouched), untouched);
}

// Supplies the main function and, with Qt Widgets in use, the QApplication that the window and
// dialogs of these tests need.
QTEST_MAIN(TestBackup)
#include "test_backup.moc"
