// The program under crashes, concurrency and hostile input, through helper processes that use its own
// code (vexholm-stress) and the built vexholm-admin:
//   - saves killed with SIGKILL at random moments: the file is intact, every acknowledged save is there,
//     and each record has its log row or neither is there;
//   - several desktops saving at once: exact totals and no number given twice; on a server too, with a
//     shared record changed by several at once (every conflict reported, nothing lost);
//   - two administrators deleting the two super administrators at once: one always remains;
//   - backups while another desktop writes: each backup is whole and consistent;
//   - saves on a disk that fills up (as root, on a small file system of its own);
//   - links planted in the attachment folder: nothing outside it is reached, copied or changed;
//   - mutated Access files imported: no hang, no crash of vexholm-admin, no file left behind.
// The sizes fit CI; VEXHOLM_RELIABILITY_LARGE=1 runs the large version (see README).

#include "core/Database.h"
#include "core/Engine.h"
#include "core/Locate.h"
#include "core/Schema.h"
#include "core/Settings.h"
#include "core/ui/Dialogs.h"
#include "records/AttachmentStore.h"
#include "records/AttachmentUi.h"
#include "session/Backup.h"
#include "session/frmUser.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

using namespace vx;

namespace {

// The helper comes from the build tree through the path compiled in as VX_BINARY_DIR, so it has to
// be built before these tests run; initTestCase checks that.
const QString kStress = QStringLiteral(VX_BINARY_DIR "/tests/vexholm-stress");
const QString kAdmin = QStringLiteral(VX_BINARY_DIR "/bin/vexholm-admin");

// Unset, empty or not a number reads as 0, which means the small run.
bool large()
{
    return qEnvironmentVariableIntValue("VEXHOLM_RELIABILITY_LARGE") != 0;
}

// A positive number in the variable wins over both built-in sizes, even in the large run. Anything
// else, 0 and negative numbers included, falls back: VEXHOLM_KILL_RUNS=50 gives 50 runs, while
// VEXHOLM_KILL_RUNS=0 gives 12, or 200 when large.
int sized(const char* variable, int ci, int big)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(variable, &ok);
    return ok && v > 0 ? v : (large() ? big : ci);
}

QString accessFolder()
{
    const QString env = qEnvironmentVariable("VEXHOLM_ACCESS_TESTDATA");
    return env.isEmpty() ? QStringLiteral(VX_SOURCE_DIR "/../shared/testdata/access") : env;
}

// The connection is local, so this process has let go of the file before a helper opens it. The
// path is handed back so that a caller can create and name the file in one expression.
QString makeDatabase(const QString& path)
{
    auto c = openSqliteDatabase(path, {.create = true});
    schema::create(*c);
    return path;
}

// No row gives -1, which no count can equal, so a query that returns nothing fails a comparison
// instead of passing as zero.
qint64 scalar(Connection& c, const QString& sql)
{
    auto st = c.prepare(sql);
    return st->step() ? st->intAt(0) : -1;
}

// The set folds repeated numbers into one; consistent() relies on that to notice a number given
// twice. The table name is pasted into the text because SQL cannot bind an identifier.
QSet<qint64> numbers(Connection& c, const QString& table)
{
    QSet<qint64> r;
    auto st = c.prepare(QStringLiteral("select cast(装备ID as integer) from %1").arg(table));
    while (st->step())
        r.insert(st->intAt(0));
    return r;
}

// What a killed or finished saving process acknowledged.
QSet<qint64> acks(const QByteArray& output)
{
    // Only lines that start with "ack " count; the "conflict" and "done" lines are passed over.
    // The helper prints and flushes an ack after its commit, so a number found here must be in the
    // file whatever happened to the process later.
    QSet<qint64> r;
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith("ack "))
            r.insert(line.mid(4).toLongLong());
    return r;
}

// The file is whole, holds every acknowledged save, and each record has its log row and the other way
// round. Returns a reason, or empty when all holds.
QString consistent(const QString& path, const QSet<qint64>& acknowledged)
{
    // A database error becomes a reason like the others, so a file that cannot even be opened is
    // reported by the caller's check with its message.
    try {
        auto c = openSqliteDatabase(path); // writing, so that a crash's journal is rolled back
        const QString integrity = c->integrityCheck();
        if (integrity != u"ok")
            return QStringLiteral("integrity: ") + integrity;
        const QSet<qint64> equip = numbers(*c, schema::Equip);
        const QSet<qint64> log = numbers(*c, schema::Log);
        // Rows 1, 2, 2 count as three but make a set of two, so any difference means a repeated
        // number.
        if (scalar(*c, QStringLiteral("select count(*) from tblEquip")) != equip.size())
            return QStringLiteral("a number was given twice");
        // The helper writes a record and its log row in one transaction, so a number found in only
        // one of the two tables means that half a transaction survived.
        if (equip != log)
            return QStringLiteral("%1 records but %2 log rows").arg(equip.size()).arg(log.size());
        // Checked in this direction only: a kill can fall between the commit and the printing of
        // the ack, so the file may rightly hold more saves than were acknowledged.
        for (qint64 n : acknowledged)
            if (!equip.contains(n))
                return QStringLiteral("acknowledged save %1 is missing").arg(n);
    } catch (const DbError& e) {
        return e.message();
    }
    return {};
}

// Hidden files are listed too, so a leftover with a dot name does not escape the checks. Sorting
// by name lets the result be compared with a fixed list.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Each test works in temporary folders or a test database of its own, so none builds on another's
// data. The tests judge the helper by its exit code and by the lines it prints, so the wording of
// "ack", "conflict" and "done" must stay in step with the driver.
class TestReliability : public QObject
{
    Q_OBJECT

    QList<QUrl> m_opened;

public slots:
    // QDesktopServices calls this by name, so it has to be a slot. It is public because Qt Test
    // runs private slots as tests.
    void opened(const QUrl& url) { m_opened << url; }

private slots:
    // Qt Test runs this first and skips the tests if it fails, so an unbuilt program shows up
    // once, with its path, rather than as many failed starts.
    void initTestCase()
    {
        QVERIFY2(QFileInfo(kStress).isExecutable(), qPrintable(kStress));
        QVERIFY2(QFileInfo(kAdmin).isExecutable(), qPrintable(kAdmin));
    }

    // One file is carried through all the runs: each run starts from what the last kill left
    // behind, and the check covers the acknowledged saves of every run so far. A recovery that
    // dropped an older save would therefore be noticed too.
    void killedSavesLoseNothingAcknowledged()
    {
        const int runs = sized("VEXHOLM_KILL_RUNS", 12, 200);
        // The fixed seed repeats the same series of waits; where in a save each kill falls still
        // depends on the machine.
        QRandomGenerator rng(20261222);
        QTemporaryDir dir;
        const QString db = makeDatabase(dir.filePath(QStringLiteral("kill.db")));
        QSet<qint64> acknowledged;
        for (int run = 0; run < runs; ++run) {
            QProcess p;
            // The count is far more than the helper can save before it is killed. If it ended by
            // itself, the exit status check below would fail.
            p.start(kStress, {QStringLiteral("save"), db, QStringLiteral("1000000")});
            QVERIFY(p.waitForStarted());
            // Wait for the first commit of this run, then let it go on for a random while.
            QByteArray out;
            // Waiting for an ack makes the kill hit a process that is saving, not one still
            // starting. The state check ends the loop if the helper stops early.
            while (!out.contains("ack ") && p.state() == QProcess::Running) {
                p.waitForReadyRead(10000);
                out += p.readAllStandardOutput();
            }
            // From 5 to 249 ms, as the upper bound is not included.
            QTest::qSleep(int(rng.bounded(5, 250)));
            ::kill(pid_t(p.processId()), SIGKILL);
            QVERIFY(p.waitForFinished(30000));
            // Acks written just before the kill may still be in the pipe, so the rest is read
            // after the process has ended; without this, those saves would go unchecked.
            out += p.readAllStandardOutput();
            // On Unix a process ended by a signal reports CrashExit, which confirms that the kill
            // came while the helper was still running.
            QCOMPARE(p.exitStatus(), QProcess::CrashExit);
            acknowledged += acks(out);
            const QString problem = consistent(db, acknowledged);
            QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("run %1: %2").arg(run).arg(problem)));
        }
        qInfo("%d kills, %lld acknowledged saves, all present", runs, qint64(acknowledged.size()));
    }

    void concurrentSavesGiveEveryNumberOnce()
    {
        const int writers = large() ? 8 : 4;
        const int each = sized("VEXHOLM_SAVES_EACH", 60, 400);
        QTemporaryDir dir;
        const QString db = makeDatabase(dir.filePath(QStringLiteral("many.db")));
        // A QProcess can be neither copied nor moved, so the vector holds pointers. All are
        // started before any is waited for, which makes the saves overlap.
        std::vector<std::unique_ptr<QProcess>> ps;
        for (int i = 0; i < writers; ++i) {
            ps.push_back(std::make_unique<QProcess>());
            ps.back()->start(kStress, {QStringLiteral("save"), db, QString::number(each)});
        }
        QSet<qint64> acknowledged;
        for (auto& p : ps) {
            QVERIFY(p->waitForFinished(300000));
            const QByteArray out = p->readAllStandardOutput();
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
            // This matches the start of the "done" line, the saves and the errors; the conflicts
            // that follow are left open.
            QVERIFY2(out.contains(QStringLiteral("done %1 0").arg(each).toLatin1()),
                     out.right(200).constData());
            const QSet<qint64> mine = acks(out);
            // The acks are a set, so a size equal to the number of saves also shows that this
            // helper never acknowledged a number twice.
            QCOMPARE(mine.size(), each);
            QVERIFY(!mine.intersects(acknowledged)); // no number acknowledged to two desktops
            acknowledged += mine;
        }
        QCOMPARE(consistent(db, acknowledged), QString());
        auto c = openSqliteDatabase(db, {.readOnly = true});
        // With 4 writers and 60 saves each, both tables must hold exactly 240 rows. Counting the
        // log rows themselves also catches a number logged twice, which the sets in consistent()
        // would fold together.
        QCOMPARE(scalar(*c, QStringLiteral("select count(*) from tblEquip")), qint64(writers) * each);
        QCOMPARE(scalar(*c, QStringLiteral("select count(*) from tblLog")), qint64(writers) * each);
    }

    // Four desktops saving new records on one server, each proposing the next free number, while four
    // more change one shared record's quantity: every save is there once with its log row, every change
    // is counted, and each write another desktop got in first is reported as a conflict, never lost.
    void concurrentSavesOnTheServer()
    {
        if (!vx::test::TestDb::available(Backend::Postgres))
            QSKIP("VX_TEST_PG is not set: no PostgreSQL server to test against (./test starts one)");
        const int writers = 4;
        const int each = sized("VEXHOLM_SAVES_EACH", 60, 400);
        vx::test::TestDb server(Backend::Postgres);
        // Number 0 makes the savers begin at 1, and quantity 0 makes the final quantity equal to
        // the number of edits. This record has no log row, so at 60 saves each the totals below
        // are 241 records but 240 log rows.
        const qint64 shared = server.addEquip(QStringLiteral("0"), QStringLiteral("共用"), 0);
        std::vector<std::unique_ptr<QProcess>> savers, editors;
        for (int i = 0; i < writers; ++i) {
            savers.push_back(std::make_unique<QProcess>());
            savers.back()->start(kStress, {QStringLiteral("save"), server.path(), QString::number(each)});
            editors.push_back(std::make_unique<QProcess>());
            editors.back()->start(kStress, {QStringLiteral("edit"), server.path(), QString::number(shared),
                                            QString::number(each)});
        }
        // "done N ERRORS CONFLICTS" with no errors; returns the conflicts, each also on a line of its own.
        const auto finished = [&](QProcess& p) -> qint64 {
            // The test macros return without a value, so they cannot be used in a lambda that
            // returns a number. Any failure gives -1 instead, and the caller checks for it.
            if (!p.waitForFinished(300000))
                return -1;
            const QByteArray out = p.readAllStandardOutput();
            const QByteArray errors = p.readAllStandardError();
            const QList<QByteArray> lines = out.trimmed().split('\n');
            // "done 60 0 3" splits into four parts: the word, 60 done, 0 errors and 3 conflicts.
            const QList<QByteArray> last = lines.constLast().split(' ');
            if (p.exitCode() != 0 || last.size() != 4 || last[0] != "done" || last[1].toInt() != each ||
                last[2] != "0") {
                qWarning("%s\n%s", out.right(300).constData(), errors.constData());
                return -1;
            }
            // Only the start of the line is matched, since a saver puts the database's message
            // after the word while an editor prints the word alone. The lines counted must agree
            // with the helper's own total, so that no conflict went unreported.
            const qint64 reported = std::count_if(
                lines.begin(), lines.end(), [](const QByteArray& l) { return l.startsWith("conflict"); });
            return reported == last[3].toLongLong() ? reported : -1;
        };
        qint64 saveConflicts = 0, editConflicts = 0;
        for (auto& p : savers) {
            const qint64 conflicts = finished(*p);
            QVERIFY(conflicts >= 0);
            saveConflicts += conflicts;
        }
        for (auto& p : editors) {
            const qint64 conflicts = finished(*p);
            QVERIFY(conflicts >= 0);
            editConflicts += conflicts;
        }
        Connection& c = server.conn();
        QCOMPARE(scalar(c, QStringLiteral("select count(*) from tblEquip")), qint64(writers) * each + 1);
        QCOMPARE(scalar(c, QStringLiteral("select count(*) from tblLog")), qint64(writers) * each);
        QCOMPARE(scalar(c, QStringLiteral("select count(distinct 装备ID) from tblEquip")),
                 qint64(writers) * each + 1);
        // Each record has its log row and the other way round.
        QCOMPARE(
            scalar(c, QStringLiteral("select count(*) from tblEquip e join tblLog l on l.装备ID = e.装备ID")),
            qint64(writers) * each);
        // No change was lost: the shared quantity counts every one acknowledged.
        QCOMPARE(scalar(c, QStringLiteral("select 装备数量 from tblEquip where ID = %1").arg(shared)),
                 qint64(writers) * each);
        qInfo("%d desktops: %d saves each (%lld refused as taken numbers), %d changes each of one record "
              "(%lld conflicts)",
              writers, each, saveConflicts, each, editConflicts);
    }

    // Each helper deletes a different one of the two level 1 users. Either delete alone would
    // leave one, so only a check that holds against the other desktop's delete can stop both from
    // going through.
    void racingDeletesKeepASuperAdministrator()
    {
        const int rounds = sized("VEXHOLM_DELETE_ROUNDS", 4, 40);
        QTemporaryDir dir;
        int refused = 0;
        for (int round = 0; round < rounds; ++round) {
            const QString db = makeDatabase(dir.filePath(QStringLiteral("users%1.db").arg(round)));
            {
                // The inner block closes this connection before the helpers open the file.
                auto c = openSqliteDatabase(db);
                for (const char* name : {"root1", "root2"})
                    c->execute(QStringLiteral("insert into tblUser (UserName, Password, UserID, UserLevel) "
                                              "values (?, 'x', 1, 1)"),
                               {QString::fromLatin1(name)});
            }
            QProcess a, b;
            a.start(kStress, {QStringLiteral("delete-user"), db, QStringLiteral("root1")});
            b.start(kStress, {QStringLiteral("delete-user"), db, QStringLiteral("root2")});
            QVERIFY(a.waitForFinished(120000) && b.waitForFinished(120000));
            // The helper also exits with 0 when the delete is refused; 2 means that it could not
            // open the database or find the user. Who was refused shows only in the messages it
            // prints.
            QCOMPARE(a.exitCode(), 0);
            QCOMPARE(b.exitCode(), 0);
            const QString said = QString::fromUtf8(a.readAllStandardOutput() + b.readAllStandardOutput());
            auto c = openSqliteDatabase(db, {.readOnly = true});
            QCOMPARE(scalar(*c, QStringLiteral("select count(*) from tblUser where UserLevel = 1")), 1);
            // One user left and one refusal printed between the two helpers: one delete went
            // through and the other was told why it did not.
            QCOMPARE(said.count(frmUser::LastSuperAdminMessage), 1);
            // The checks above return from the test when they fail, so this counts the rounds that
            // passed.
            ++refused;
        }
        qInfo("%d races, one super administrator left each time", refused);
    }

    void backupsWhileAnotherDesktopWrites()
    {
        QTemporaryDir dir;
        const QString db = makeDatabase(dir.filePath(QStringLiteral("Data.mdb")));
        {
            // These saves are finished before the first backup, which gives the later count a
            // known floor of 1500.
            QProcess fill;
            fill.start(kStress, {QStringLiteral("save"), db, QStringLiteral("1500")});
            QVERIFY(fill.waitForFinished(300000));
            QCOMPARE(fill.exitCode(), 0);
        }
        QProcess writer;
        writer.start(kStress, {QStringLiteral("save"), db, QStringLiteral("1000000")});
        QVERIFY(writer.waitForStarted());
        CoreContext ctx;
        // A failed check returns early, so the endless writer is stopped by a guard. Declared
        // after the writer and the context, it runs before they are destroyed and before the
        // temporary folder is removed.
        const auto stop = qScopeGuard([&] {
            writer.kill();
            writer.waitForFinished(30000);
            ctx.releaseDb();
        });
        ctx.openDatabase(db);
        QVERIFY(ctx.db().isOpen());
        const int backups = large() ? 10 : 3;
        const QDateTime base(QDate(2026, 1, 1), QTime(8, 0, 0));
        for (int i = 0; i < backups; ++i) {
            // Each backup is given a time one second later than the last, so no two carry the same
            // one.
            const BackupOutcome r = BackupDatabase(ctx.db(), ctx.settings(), base.addSecs(i));
            QVERIFY2(r.ok, qPrintable(r.error));
            // No acknowledged numbers are passed because the writer's output is not read here.
            // What is tested is the copy itself: a record whose log row was not yet in it would
            // show a backup taken in the middle of a transaction.
            QCOMPARE(consistent(r.file, {}), QString());
            auto copy = openSqliteDatabase(r.file, {.readOnly = true});
            // At least, not exactly, since the writer keeps adding records between backups.
            QVERIFY(scalar(*copy, QStringLiteral("select count(*) from tblEquip")) >= 1500);
        }
        QVERIFY(writer.state() == QProcess::Running); // the writer was never stopped by a backup
        for (const QString& f : filesIn(dir.path()))
            QVERIFY2(!f.contains(QStringLiteral("unfinished")), qPrintable(f));
    }

    void savesOnAFullDisk()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to mount a small file system of its own");
        QTemporaryDir mountPoint;
        const QByteArray where = QFile::encodeName(mountPoint.path());
        // The small size lets a few hundred kilobytes fill the disk, without touching the space of
        // the machine's own. Root alone may not be enough, for example in a container, so a
        // refused mount skips the test.
        if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=768k") != 0)
            QSKIP(qPrintable(QStringLiteral("no tmpfs could be mounted: %1")
                                 .arg(QString::fromLocal8Bit(strerror(errno)))));
        // MNT_DETACH unmounts even if something still holds a file open. The guard runs before
        // mountPoint is destroyed, so the folder is no longer a mount when it is removed.
        const auto unmount = qScopeGuard([&] { ::umount2(where.constData(), MNT_DETACH); });
        const QString db = makeDatabase(mountPoint.filePath(QStringLiteral("full.db")));
        QProcess p;
        p.start(kStress, {QStringLiteral("save"), db, QStringLiteral("1000000")});
        QVERIFY(p.waitForFinished(300000));
        const QByteArray out = p.readAllStandardOutput();
        // The helper gives up once it has counted more than 100 errors and then returns 1;
        // reaching the full count without errors would return 0.
        QCOMPARE(p.exitCode(), 1); // it stopped on errors, not by itself
        QVERIFY2(p.readAllStandardError().contains("磁盘"), "the disk-full reason is reported");
        const QSet<qint64> saved = acks(out);
        // Enough saves must fit first, so that the disk fills up while saving and not while the
        // tables are being created.
        QVERIFY(saved.size() > 100);
        QCOMPARE(consistent(db, saved), QString());
        qInfo("%lld saves before the disk was full, all intact", qint64(saved.size()));
    }

    // Links planted in place of every stored attachment, each pointing at a file outside the folder:
    // opening, replacing and deleting them all reaches, copies or changes none of those files.
    void plantedLinksInTheAttachmentFolder()
    {
        QTemporaryDir app;
        const QString db = makeDatabase(app.filePath(QStringLiteral("Data.mdb")));
        CoreContext ctx;
        ctx.placeSettings(Settings(app.path(), Settings::Place::BesideProgram));
        // The dialog answers and messages are shared by the whole process, so they are cleared on
        // every way out, early returns included.
        const auto reset = qScopeGuard([&ctx] {
            DialogSeam::clear();
            ctx.releaseDb();
        });
        ctx.locateDatabase({});
        ctx.openDatabase(db);
        DialogSeam::enable();
        DialogSeam::clear();
        // While this handler is set, an attempt to open a local file ends up in m_opened and no
        // program is started. The guard below removes it, so no later call reaches this object.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "opened");
        const auto unhandle = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
        QTemporaryDir outside;
        const int count = large() ? 200 : 20;
        QStringList names;
        for (int i = 0; i < count; ++i) {
            const QString doc = outside.filePath(QStringLiteral("文档%1.doc").arg(i));
            QFile f(doc);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("document");
            f.close();
            QString stored;
            // The call fills in the name under which the file was stored, which is needed below to
            // swap exactly that file for a link.
            QVERIFY(ImportAttachment(ctx, doc, QStringLiteral("1"), EquipFormName, stored,
                                     QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(i)));
            const QString secret = outside.filePath(QStringLiteral("secret%1").arg(i));
            QFile s(secret);
            QVERIFY(s.open(QIODevice::WriteOnly));
            s.write("secret");
            s.close();
            // Made read-only for its owner, so that a change of permissions made through the link
            // would show in the check at the end.
            QVERIFY(QFile::setPermissions(secret, QFile::ReadOwner));
            // QFile::link does not replace an existing file, so the stored one has to go first.
            QVERIFY(QFile::remove(ctx.attachmentFolder() + stored));
            QVERIFY(QFile::link(secret, ctx.attachmentFolder() + stored));
            names << QFileInfo(doc).fileName();
        }
        QListWidget list;
        ListAttachments(ctx, &list, 1, EquipFormName);
        for (int i = 0; i < count; ++i) {
            list.setCurrentRow(i);
            list.currentItem()->setSelected(true);
            OpenAttachment(ctx, &list, 1, EquipFormName);
        }
        // Every row was opened above, and none of the links may have been passed on to the
        // desktop.
        QVERIFY(m_opened.isEmpty());
        // The attachments are split in two: of 20, numbers 0 to 9 are imported again under the
        // same name and 10 to 19 are deleted. The answer is set before each call because the
        // question is asked inside it.
        for (int i = 0; i < count / 2; ++i) { // replaced on the clash question
            DialogSeam::answerMessage(IdYes);
            QString stored;
            QVERIFY(ImportAttachment(ctx, outside.filePath(names[i]), QStringLiteral("1"), EquipFormName,
                                     stored));
        }
        for (int i = count / 2; i < count; ++i) {
            // Listed afresh each time, so the item picked comes from what is stored after the
            // previous delete.
            ListAttachments(ctx, &list, 1, EquipFormName);
            const auto found = list.findItems(names[i], Qt::MatchExactly);
            QCOMPARE(found.size(), 1);
            list.setCurrentItem(found.first());
            found.first()->setSelected(true);
            DialogSeam::answerMessage(IdYes);
            DeleteAttachment(ctx, &list, 1, EquipFormName);
        }
        for (int i = 0; i < count; ++i) {
            const QString secret = outside.filePath(QStringLiteral("secret%1").arg(i));
            QFile s(secret);
            QVERIFY(s.open(QIODevice::ReadOnly));
            QCOMPARE(s.readAll(), QByteArray("secret"));
            // Qt reports the owner's rights and those of the current user separately. The latter
            // depend on who runs the test, root for example, so they are masked out and only the
            // owner's read right may remain.
            QCOMPARE(QFile::permissions(secret) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                     QFile::ReadOwner);
        }
        // Nor may opening have left a copy under the name of a link's target.
        for (const QString& f : filesIn(OpenCopyFolder(ctx)))
            QVERIFY(!f.startsWith(QStringLiteral("secret")));
        // The replaced half is still listed and the deleted half is gone: 10 of 20.
        QCOMPARE(AttachmentNames(ctx, 1, EquipFormName).size(), count / 2);
    }

    void mutatedAccessFilesEndCleanly()
    {
        const QString source = accessFolder();
        const QStringList originals =
            QDir(source).entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name);
        if (originals.isEmpty())
            QSKIP(qPrintable(
                QStringLiteral("no Access test files in %1 (set VEXHOLM_ACCESS_TESTDATA)").arg(source)));
        const int files = sized("VEXHOLM_FUZZ_FILES", 40, 3000);
        const int limit = 10; // seconds one import may take
        QList<QByteArray> bytes;
        for (const QString& f : originals) {
            QFile in(QDir(source).filePath(f));
            QVERIFY(in.open(QIODevice::ReadOnly));
            bytes << in.readAll();
        }
        // A fixed seed, so that a file number named in a failure leads to the same mutation again,
        // given the same originals and file count.
        QRandomGenerator rng(4711);
        // A few imports at a time, each in a folder of its own; the mutations come from the one generator
        // in file order, so a run is the same whatever the machine.
        const int parallel = std::clamp(QThread::idealThreadCount() / 2, 1, 4);
        // One folder for each place in a batch, used again by the next batch. Imports that run
        // together therefore never share mutated.mdb or new.db.
        std::vector<std::unique_ptr<QTemporaryDir>> dirs;
        for (int k = 0; k < parallel; ++k)
            dirs.push_back(std::make_unique<QTemporaryDir>());
        int imported = 0, refused = 0, stopped = 0;
        qint64 slowest = 0;
        QElapsedTimer all;
        all.start();
        for (int first = 0; first < files; first += parallel) {
            // The last batch may be smaller: 10 files at 4 a time run as 4, 4 and 2.
            const int batch = std::min(parallel, files - first);
            std::vector<std::unique_ptr<QProcess>> ps;
            std::vector<QElapsedTimer> clocks(static_cast<size_t>(batch));
            for (int k = 0; k < batch; ++k) {
                QByteArray b = bytes[int(rng.bounded(int(bytes.size())))];
                // Of eight equally likely kinds, one cuts the file short, one overwrites a whole
                // block and the other six scatter single bytes, which leave most of the structure
                // readable and so get deeper into the import.
                const int kind = int(rng.bounded(8));
                if (kind == 0) {
                    // The new length is between 0 and one less than the old, so an empty file can
                    // come up too.
                    b.truncate(int(rng.bounded(b.size())));
                } else if (kind == 1) {
                    // Picks the start of a 4096-byte block: 10000 bytes hold two whole ones, so
                    // the start is 0 or 4096. The max keeps the bound at 1 for a file shorter than
                    // a block, and the loop then stops at the end of the file.
                    const int page = int(rng.bounded(std::max<qsizetype>(1, b.size() / 4096))) * 4096;
                    for (int at = page; at < std::min<qsizetype>(b.size(), page + 4096); ++at)
                        b[at] = char(rng.bounded(256));
                } else {
                    const int changes = 1 + int(rng.bounded(32));
                    for (int c = 0; c < changes; ++c)
                        b[int(rng.bounded(b.size()))] = char(rng.bounded(256));
                }
                const QString mutated = dirs[size_t(k)]->filePath(QStringLiteral("mutated.mdb"));
                // Truncated because the folder is used again: a shorter mutation must not keep the
                // tail of the one before it.
                QFile out(mutated);
                QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                out.write(b);
                out.close();
                ps.push_back(std::make_unique<QProcess>());
                clocks[size_t(k)].start();
                ps.back()->start(kAdmin, {QStringLiteral("import"), mutated,
                                          dirs[size_t(k)]->filePath(QStringLiteral("new.db")),
                                          QStringLiteral("--time-limit"), QString::number(limit),
                                          QStringLiteral("--memory-limit"), QStringLiteral("2048")});
            }
            for (int k = 0; k < batch; ++k) {
                QProcess& p = *ps[size_t(k)];
                const int i = first + k;
                // The import is told to stop after 10 seconds, and the wait allows 60, so a busy
                // machine is not taken for a hang.
                const bool finished = p.waitForFinished((limit + 50) * 1000);
                if (!finished)
                    p.kill();
                // Checked only after the kill, because a failure returns at once and would leave
                // the stuck import running.
                QVERIFY2(finished, qPrintable(QStringLiteral("file %1 hung the import").arg(i)));
                slowest = std::max(slowest, clocks[size_t(k)].elapsed());
                const QString err = QString::fromUtf8(p.readAllStandardError());
                QVERIFY2(p.exitStatus() == QProcess::NormalExit,
                         qPrintable(QStringLiteral("file %1: vexholm-admin crashed").arg(i)));
                // 0 is an import and 1 a refusal; any other code fails the test, even on a normal
                // exit.
                QVERIFY2(p.exitCode() == 0 || p.exitCode() == 1,
                         qPrintable(QStringLiteral("file %1: exit %2").arg(i).arg(p.exitCode())));
                // Damaged data must not set off a flood of messages, for example one for each bad
                // row.
                QVERIFY2(
                    err.size() < 20000,
                    qPrintable(QStringLiteral("file %1: %2 characters of messages").arg(i).arg(err.size())));
                const QString target = dirs[size_t(k)]->filePath(QStringLiteral("new.db"));
                if (p.exitCode() == 0) {
                    ++imported;
                    // A mutated file may still import, but what comes out must be a whole
                    // database. It is closed and removed so that the next import in this folder
                    // finds the name free.
                    auto c = openSqliteDatabase(target, {.readOnly = true});
                    QCOMPARE(c->integrityCheck(), QStringLiteral("ok"));
                    c.reset();
                    QVERIFY(QFile::remove(target));
                } else {
                    ++refused;
                    if (err.contains(QStringLiteral("已中止")))
                        ++stopped;
                }
                // After a refusal the import must have removed its own target, and after a success
                // new.db was removed just above, so only the input may be left, with no journal or
                // partial file beside it.
                QCOMPARE(filesIn(dirs[size_t(k)]->path()), QStringList{QStringLiteral("mutated.mdb")});
            }
        }
        qInfo("%d mutated files, %d at a time: %d imported, %d refused (%d stopped by a limit); slowest %lld "
              "ms, "
              "all in %lld s",
              files, parallel, imported, refused, stopped, slowest, all.elapsed() / 1000);
    }
};

// Written out rather than left to a Qt Test macro, so that the time limit is in the environment
// before the tests start. A limit that the caller has set is kept; otherwise the large run gets
// 7200000 ms, two hours a function.
int main(int argc, char** argv)
{
    // The large run's loops take longer than the test library's five minutes a function.
    if (large() && qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "7200000");
    // A full QApplication, because the attachment test creates a list widget.
    QApplication app(argc, argv);
    TestReliability test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_reliability.moc"
