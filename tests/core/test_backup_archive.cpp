// The full backup archive: a round trip (backup, change, restore: the same rows and attachment bytes), a
// damaged archive refused by verify and restore with the member named, the restore refused while another
// process has the database open, cancelling leaves nothing, and retention keeps exactly N.

#include "core/BackupArchive.h"
#include "core/DatabaseLock.h"
#include "core/History.h"
#include "core/PartialFiles.h"
#include "core/Schema.h"
#include "support/TestDb.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <zip.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace vx;
using namespace vx::backup;
using vx::test::TestDb;

namespace {

// Every backup in these tests is made at this one moment, so names and manifest fields can be
// compared literally: it gives the stamp 20240305170809, and restores run at kWhen.addDays(1),
// which gives 20240306170809 for what they set aside.
const QDateTime kWhen(QDate(2024, 3, 5), QTime(17, 8, 9));

// Every row of every table, as text, table by table in ID order.
QStringList allRows(const QString& file)
{
    OpenOptions o;
    o.readOnly = true;
    auto c = openSqliteDatabase(file, o);
    QStringList rows;
    for (const QString& t : c->tables()) {
        auto st = c->prepare(QStringLiteral("select * from \"%1\" order by 1").arg(t));
        while (st->step()) {
            QStringList cells{t};
            // The kind goes in front of the text, so two cells that read the same but are stored
            // as different kinds still compare as different.
            for (int i = 0; i < st->columnCount(); ++i)
                cells << QString::number(int(st->cellAt(i).kind)) + u':' + st->valueAt(i).toText();
            // The table name is the first cell of the row, which lets roundTrip() recognise a
            // history row by its start, "tblHistory|".
            rows << cells.join(u'|');
        }
    }
    return rows;
}

// A file that is missing or cannot be opened gives empty bytes, so a comparison with the expected
// content fails instead of the read itself.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because the Qt Test checks inside it leave the function with a plain return when
// they fail.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Folders are listed too, so a set-aside attachment folder would show up; hidden entries are not.
// The order by name makes two listings of one folder comparable with ==.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// A database with equipment, people and attachments whose files lie in the Attachment folder: a photo
// stored as it is (its bytes can be found in the archive), a binary document, one file of a name shared
// by two rows, and one referenced file that is missing.
class World
{
public:
    World()
    {
        attachments = QDir(db.folder()).filePath(QStringLiteral("Attachment"));
        QDir().mkpath(attachments);
        Connection& c = db.conn();
        Transaction t(c);
        for (int i = 0; i < 50; ++i)
            c.execute(
                QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量, 备注) values (?,?,?,?)"),
                {QStringLiteral("E%1").arg(i), QStringLiteral("装备%1").arg(i), qint64(i),
                 QString(i, u'注')});
        for (int i = 0; i < 20; ++i)
            c.execute(QStringLiteral("insert into tblTureOver (人员编号, 人员名称) values (?,?)"),
                      {QStringLiteral("P%1").arg(i), QStringLiteral("人员%1").arg(i)});
        // The photo is referenced twice, by this field of E1 and by an attachment row below, and
        // still has to appear in the archive once.
        c.execute(QStringLiteral("update tblEquip set 图片对应ID = ? where 装备ID = 'E1'"), {photoName});
        // `shown` is the name the user sees, `stored` the name of the file in the Attachment
        // folder; the archive's members go by the stored one.
        const auto attach = [&](qint64 owner, const QString& shown, const QString& stored) {
            c.execute(
                QStringLiteral("insert into tblAttaachment (tblBaseID, frmName, FileName, SaveFileName) "
                               "values (?,?,?,?)"),
                {QString::number(owner), QStringLiteral("frmCommitteeman"), shown, stored});
        };
        attach(2, QStringLiteral("照片.jpg"), photoName);
        attach(2, QStringLiteral("说明.doc"), docName);
        attach(3, QStringLiteral("说明.doc"), docName);
        // No file of this name is ever written: this is the reference that the manifest has to
        // list as missing.
        attach(4, QStringLiteral("丢了.txt"), QStringLiteral("2024030517080939.txt"));
        t.commit();
        writeFile(file(photoName), photoBytes());
        // 300000 bytes that run through the values 0 to 250 and repeat every 251 bytes, so the
        // content is binary and the same in every run.
        QByteArray doc;
        for (int i = 0; i < 300000; ++i)
            doc.append(char(i * 7 % 251));
        writeFile(file(docName), doc);
    }
    QString file(const QString& name) const { return QDir(attachments).filePath(name); }
    // The marker at the start lets damagedArchiveIsRefused() find these bytes inside the archive.
    // At least one digit follows for each of the 5000 rounds, so an offset of 500 from the marker
    // is still well inside the photo.
    static QByteArray photoBytes()
    {
        QByteArray b("PHOTO-START-");
        // The product wraps at 32 bits, which is well defined for unsigned numbers. The first
        // rounds append "0", "427799" and "901187": digits without an obvious pattern, yet equal
        // on every call, so the content can be compared later.
        for (int i = 0; i < 5000; ++i)
            b.append(QByteArray::number(i * 2654435761u % 1000003));
        return b;
    }

    // Snapshot and archive as the program makes them.
    QString backUp(const Progress& progress = {}, ArchiveResult* result = nullptr)
    {
        // The snapshot exists only for the length of this call. It is removed before, in case an
        // earlier call left one, and again after WriteArchive() whether that succeeded or not, so
        // a listing of the folder afterwards shows only what the archive writer itself left there.
        const QString snapshot = QDir(db.folder()).filePath(QStringLiteral("snap.mdb"));
        QFile::remove(snapshot);
        db.conn().backupTo(snapshot);
        ArchiveRequest r;
        r.snapshot = snapshot;
        r.snapshotMember = QStringLiteral("20240305170809数据库备份.mdb");
        r.attachmentFolder = attachments;
        // The name depends on kWhen alone, so a second call on the same World writes to the same
        // path.
        r.target = QDir(db.folder()).filePath(ArchiveFileName(kWhen));
        r.when = kWhen;
        r.user = QStringLiteral("管理员");
        const ArchiveResult a = WriteArchive(r, progress);
        QFile::remove(snapshot);
        if (result)
            *result = a;
        // An empty path stands for failure or cancelling; a caller that needs to know which of
        // them passes `result`.
        return a.ok ? r.target : QString();
    }

    TestDb db;
    QString attachments;
    // Both names are set by their initialisers here, before the constructor's body runs, so the
    // body can already use them although they are declared last.
    const QString photoName = QStringLiteral("2024030517080939.jpg");
    const QString docName = QStringLiteral("2024030517081039.doc");
};

// Takes one member out and leaves a well-formed zip behind, so that only a comparison with the
// manifest can tell that something is gone.
bool deleteMember(const QString& archive, const QString& member)
{
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), 0, &code);
    if (!za)
        return false;
    const zip_int64_t i = zip_name_locate(za, member.toUtf8().constData(), 0);
    // zip_name_locate gives -1 for a name that is not there. zip_delete only marks the member; the
    // archive on disk changes in zip_close.
    const bool ok = i >= 0 && zip_delete(za, zip_uint64_t(i)) == 0;
    // zip_close stands first in the condition so that it runs even when the member was not found.
    return zip_close(za) == 0 && ok;
}

} // namespace

// Each test builds its own World or temporary folder, so the tests share no state and can run
// singly or in any order.
class TestBackupArchive : public QObject
{
    Q_OBJECT

private slots:
    void manifestDescribesTheBackup();
    void roundTrip();
    void damagedArchiveIsRefused_data();
    void damagedArchiveIsRefused();
    void cancelLeavesNothing();
    void restoreRefusedWhileAnotherProcessHasTheDatabase();
    void locksOfOneFile();
    void retentionKeepsExactlyN_data();
    void retentionKeepsExactlyN();
};

void TestBackupArchive::manifestDescribesTheBackup()
{
    World w;
    // The change history's hash chain: its head goes into the manifest.
    for (int i = 1; i <= 2; ++i)
        history::write(w.db.conn(), QStringLiteral("u"),
                       {history::Added, QStringLiteral("tblEquip"), i, "E", {}});
    auto head = w.db.conn().prepare(QStringLiteral("select Hash from tblHistory where ID = 2"));
    QVERIFY(head->step());
    const QString headHash = head->valueAt(0).toText();
    // The statement has been stepped but not run to its end, so it is released before the same
    // connection makes the backup.
    head.reset();
    ArchiveResult a;
    const QString archive = w.backUp({}, &a);
    QVERIFY2(a.ok, qPrintable(a.error));
    const Manifest& m = a.manifest;
    QCOMPARE(m.user, QStringLiteral("管理员"));
    QCOMPARE(m.created, QStringLiteral("2024-03-05 17:08:09"));
    QCOMPARE(m.version, QStringLiteral(VX_VERSION));
    QCOMPARE(m.rows.at(QStringLiteral("tblEquip")), 50);
    QCOMPARE(m.rows.at(QStringLiteral("tblTureOver")), 20);
    QCOMPARE(m.rows.at(QStringLiteral("tblAttaachment")), 4);
    QCOMPARE(m.historyHead, headHash);
    QCOMPARE(m.historyId, 2);
    // This is the stored name, not the shown one (丢了.txt).
    QCOMPARE(m.missingAttachments, QStringList{QStringLiteral("2024030517080939.txt")});
    // The snapshot and each referenced file once (the shared one too), with the hash of its bytes.
    QCOMPARE(m.members.size(), size_t(3));
    // Only attachments are compared with files on disk: the snapshot's own file was already
    // removed by backUp().
    for (const ManifestMemberInfo& mi : m.members) {
        if (!mi.name.startsWith(AttachmentPrefix))
            continue;
        const QByteArray bytes = readAll(w.file(mi.name.mid(AttachmentPrefix.size())));
        QCOMPARE(mi.size, bytes.size());
        QCOMPARE(mi.sha256,
                 QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    }
    // A reference that was already missing when the backup was made is a note and not a problem,
    // so the archive still verifies as good.
    const VerifyReport v = VerifyArchive(archive);
    QVERIFY2(v.ok, qPrintable(v.text()));
    QVERIFY2(v.notes.join(u'\n').contains(QStringLiteral("2024030517080939.txt")), qPrintable(v.text()));
    QVERIFY(v.text().contains(headHash));
}

void TestBackupArchive::roundTrip()
{
    World w;
    const QString archive = w.backUp();
    QVERIFY(!archive.isEmpty());
    // A second snapshot, taken before anything changes, holds the same rows as the one in the
    // archive and serves as the expected result of the restore.
    const QString before = QDir(w.db.folder()).filePath(QStringLiteral("before.mdb"));
    w.db.conn().backupTo(before);
    const QStringList rowsThen = allRows(before);
    const QByteArray photoThen = readAll(w.file(w.photoName));
    const QByteArray docThen = readAll(w.file(w.docName));

    // Changes after the backup: one row changed, one deleted, one added, a file overwritten, one removed.
    Connection& c = w.db.conn();
    c.execute(QStringLiteral("update tblEquip set 装备名称 = '改了' where 装备ID = 'E5'"));
    c.execute(QStringLiteral("delete from tblEquip where 装备ID = 'E6'"));
    c.execute(QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量) values ('NEW', '新的', 1)"));
    c.execute(QStringLiteral("delete from tblTureOver"));
    writeFile(w.file(w.photoName), "overwritten");
    QVERIFY(QFile::remove(w.file(w.docName)));
    const QStringList rowsNow = allRows(w.db.path());
    // The test's own connection is closed before the restore, which puts another file in the place
    // of this database.
    w.db.close();

    const RestorePreview p = PreviewRestore(archive, w.db.path());
    QVERIFY2(p.verify.ok, qPrintable(p.verify.text()));
    // Gives a default TableChange when the preview does not list the table.
    const auto table = [&p](const QString& name) {
        for (const TableChange& t : p.tables) {
            if (t.table == name)
                return t;
        }
        return TableChange{};
    };
    // The counts are seen from the restore: E6 comes back (+1), NEW goes away (-1) and E5 gets its
    // old name (~1). One row deleted and one added leave 50 rows on both sides, hence the 50/50 in
    // the text below.
    QCOMPARE(table(QStringLiteral("tblEquip")).added, 1);
    QCOMPARE(table(QStringLiteral("tblEquip")).removed, 1);
    QCOMPARE(table(QStringLiteral("tblEquip")).changed, 1);
    QCOMPARE(table(QStringLiteral("tblTureOver")).added, 20);
    QCOMPARE(table(QStringLiteral("tblUser")).changed, 0);
    QCOMPARE(p.attachments, 2);
    // The document was deleted, so the restore would add it; the photo was overwritten, so the
    // restore would change it.
    QCOMPARE(p.attachmentsNew, 1);
    QCOMPARE(p.attachmentsChanged, 1);
    QVERIFY(p.text().contains(QStringLiteral("tblEquip: 50/50 行, +1 -1 ~1")));
    QCOMPARE(allRows(w.db.path()), rowsNow); // a preview changes nothing

    const RestoreOutcome r =
        RestoreArchive(archive, w.db.path(), kWhen.addDays(1), {}, QStringLiteral("管理员"));
    QVERIFY2(r.ok, qPrintable(r.error));
    // Every row as backed up, and one more: the history's own note of the restore, on the backup's chain.
    QStringList rowsAfter = allRows(w.db.path());
    const QStringList added = [&] {
        QStringList a;
        for (const QString& row : rowsAfter)
            if (!rowsThen.contains(row))
                a << row;
        return a;
    }();
    QCOMPARE(added.size(), 1);
    QVERIFY2(added[0].startsWith(QStringLiteral("tblHistory|")) &&
                 added[0].contains(QStringLiteral("恢复")) && added[0].contains(QStringLiteral("管理员")) &&
                 added[0].contains(QFileInfo(archive).fileName()),
             qPrintable(added[0]));
    // With the note taken out, the lists must match in order as well as in content.
    rowsAfter.removeOne(added[0]);
    QCOMPARE(rowsAfter, rowsThen);
    // The note was added after the backed-up entries, so the hash chain must still hold across the
    // restore.
    QVERIFY(history::verify(*openSqliteDatabase(w.db.path())).ok());
    QCOMPARE(readAll(w.file(w.photoName)), photoThen);
    QCOMPARE(readAll(w.file(w.docName)), docThen);
    QCOMPARE(r.attachmentsWritten, 2);
    // What was replaced is kept under time-stamped names.
    QCOMPARE(QFileInfo(r.replacedDatabase).fileName(), QStringLiteral("20240306170809恢复前数据库.mdb"));
    QCOMPARE(allRows(r.replacedDatabase), rowsNow);
    // Only the photo is looked for here: the document was already gone at the time of the restore,
    // so there was nothing of it to keep.
    QCOMPARE(readAll(QDir(r.replacedAttachments).filePath(w.photoName)), QByteArray("overwritten"));
    QCOMPARE(QFileInfo(r.replacedAttachments).fileName(), QStringLiteral("20240306170809恢复前附件"));
    for (const QString& f : filesIn(w.db.folder()) + filesIn(w.attachments))
        QVERIFY2(!IsUnfinishedName(f), qPrintable(f));
    // The restored file is a working database again.
    OpenOptions o;
    QCOMPARE(openSqliteDatabase(w.db.path(), o)->integrityCheck(), QStringLiteral("ok"));
}

void TestBackupArchive::damagedArchiveIsRefused_data()
{
    // `damage` picks the branch that spoils the archive, `named` is the text that the report and
    // the restore's error must contain. For the two missing-member cases that handle a file of the
    // backup, `named` is also the member to delete.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("named");
    QTest::newRow("flipped byte") << "flip"
                                  << "Attachment/2024030517080939.jpg";
    QTest::newRow("missing member") << "missing"
                                    << "Attachment/2024030517081039.doc";
    QTest::newRow("missing database") << "missingdb"
                                      << "20240305170809数据库备份.mdb";
    // Here the message has to say 截断 (cut off) rather than name a member: a zip keeps its
    // directory at the end, so a cut takes the list of members with it.
    QTest::newRow("truncated") << "truncate"
                               << "截断";
    QTest::newRow("manifest gone") << "nomanifest"
                                   << "manifest.json";
}

void TestBackupArchive::damagedArchiveIsRefused()
{
    QFETCH(QString, damage);
    QFETCH(QString, named);
    World w;
    const QString archive = w.backUp();
    QVERIFY(!archive.isEmpty());
    QByteArray bytes = readAll(archive);
    if (damage == u"flip") {
        // This works because the photo is stored uncompressed. A zip starts with a header, so
        // content can never be found at 0, and -1 means that the marker is not there.
        const qsizetype at = bytes.indexOf("PHOTO-START-");
        QVERIFY(at > 0);
        // One bit inside the photo's content, past the 12 bytes of the marker. All names and sizes
        // stay as they were, so only a check of the content can notice it.
        bytes[at + 500] = char(bytes[at + 500] ^ 0x01);
        writeFile(archive, bytes);
    } else if (damage == u"missing") {
        QVERIFY(deleteMember(archive, named));
    } else if (damage == u"missingdb") {
        QVERIFY(deleteMember(archive, named));
    } else if (damage == u"nomanifest") {
        QVERIFY(deleteMember(archive, ManifestMember));
    } else {
        writeFile(archive, bytes.left(bytes.size() * 2 / 3));
    }

    const VerifyReport v = VerifyArchive(archive);
    QVERIFY(!v.ok);
    QVERIFY2(v.problems.join(u'\n').contains(named), qPrintable(v.text()));

    // The database must differ from the backup, or a restore that went ahead in spite of the
    // damage would leave the same rows and go unnoticed.
    w.db.conn().execute(QStringLiteral("update tblEquip set 装备名称 = '之后' where 装备ID = 'E1'"));
    w.db.close();
    const QStringList rowsNow = allRows(w.db.path());
    // Taken with the damaged archive already in the folder, so the comparison after the refusal
    // shows whether the restore left a set-aside copy or an unfinished file behind.
    const QStringList filesBefore = filesIn(w.db.folder()) + filesIn(w.attachments);
    const RestoreOutcome r = RestoreArchive(archive, w.db.path(), kWhen.addDays(1));
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(named), qPrintable(r.error));
    QCOMPARE(allRows(w.db.path()), rowsNow);
    QCOMPARE(filesIn(w.db.folder()) + filesIn(w.attachments), filesBefore);
    const RestorePreview p = PreviewRestore(archive, w.db.path());
    QVERIFY(!p.verify.ok);
}

void TestBackupArchive::cancelLeavesNothing()
{
    World w;
    const QStringList before = filesIn(w.db.folder());
    int calls = 0;
    ArchiveResult a;
    // Cancelled while hashing, and while the archive is being written (past the first half).
    for (const int stopAt : {1, 0}) {
        calls = 0;
        const QString archive = w.backUp(
            [&](qint64 done, qint64 total) {
                ++calls;
                // Returning false cancels. With stopAt 1 the first call goes on and the second one
                // stops. With stopAt 0 the work goes on while done is below five eighths of the
                // total: for a total of 1000 the limit is 1250, so it stops once done reaches 625.
                return stopAt == 1 ? calls < 2 : done * 2 < total + total / 4;
            },
            &a);
        QVERIFY(archive.isEmpty());
        QVERIFY(a.cancelled);
        // backUp() has removed the snapshot by now, so an extra name here could only be a partly
        // written archive.
        QCOMPARE(filesIn(w.db.folder()), before);
    }
}

void TestBackupArchive::restoreRefusedWhileAnotherProcessHasTheDatabase()
{
    World w;
    const QString archive = w.backUp();
    w.db.conn().execute(QStringLiteral("update tblEquip set 装备名称 = '之后' where 装备ID = 'E1'"));
    // Closed before the fork, because an open SQLite connection must not be carried over into a
    // child process.
    w.db.close();
    const QStringList rowsNow = allRows(w.db.path());

    // Another copy of the program: a process that holds the database's shared lock until told to end.
    int ready[2], quit[2];
    // Through `ready` the child reports whether it got the lock, through `quit` the parent tells
    // it to end; the order of steps thus depends on no waiting time.
    QCOMPARE(::pipe(ready), 0);
    QCOMPARE(::pipe(quit), 0);
    const pid_t child = ::fork();
    // The child never returns into the test. It ends with _exit, which runs no destructors, so its
    // copy of World does not delete the temporary folder that the parent still uses. Its lock goes
    // with the process.
    if (child == 0) {
        std::unique_ptr<DatabaseLock> lock;
        const bool held = DatabaseLock::tryAcquire(w.db.path(), DatabaseLock::Mode::Shared, lock) ==
                          DatabaseLock::Result::Held;
        char c = held ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(quit[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child has tried for the lock, so the restore below cannot start too early.
    QCOMPARE(::read(ready[0], &c, 1), 1);
    QCOMPARE(c, 'y');
    // The outcome is only stored here and checked after the child has been told to end and waited
    // for: a check that fails leaves the test at once and would leave the child behind. The wait
    // also makes sure that the lock is gone before the second restore.
    const RestoreOutcome refused = RestoreArchive(archive, w.db.path(), kWhen.addDays(1));
    (void)!::write(quit[1], "q", 1);
    ::waitpid(child, nullptr, 0);
    QVERIFY(!refused.ok);
    QVERIFY2(refused.error.contains(QStringLiteral("正被其他运行中的程序")), qPrintable(refused.error));
    QCOMPARE(allRows(w.db.path()), rowsNow);

    // Once it has ended, the restore goes ahead.
    const RestoreOutcome r = RestoreArchive(archive, w.db.path(), kWhen.addDays(1));
    QVERIFY2(r.ok, qPrintable(r.error));
    // E1 has its backed-up name again, so the rows must differ from those read before.
    QVERIFY(allRows(w.db.path()) != rowsNow);
}

// All locks are taken within one process, so they have to conflict between holders in the same
// program too, which classic POSIX record locks do not do.
void TestBackupArchive::locksOfOneFile()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Data.mdb"));
    // The content plays no part: the lock needs a path, not a working database.
    writeFile(db, "x");
    std::unique_ptr<DatabaseLock> a, b, x;
    using R = DatabaseLock::Result;
    QCOMPARE(DatabaseLock::tryAcquire(db, DatabaseLock::Mode::Shared, a), R::Held);
    QCOMPARE(DatabaseLock::tryAcquire(db, DatabaseLock::Mode::Shared, b), R::Held);
    QCOMPARE(DatabaseLock::tryAcquire(db, DatabaseLock::Mode::Exclusive, x), R::Busy);
    // A refused attempt leaves the caller's pointer empty.
    QVERIFY(!x);
    a.reset();
    // One shared holder is left, and a single one is enough to keep an exclusive lock out.
    QCOMPARE(DatabaseLock::tryAcquire(db, DatabaseLock::Mode::Exclusive, x), R::Busy);
    b.reset();
    QCOMPARE(DatabaseLock::tryAcquire(db, DatabaseLock::Mode::Exclusive, x), R::Held);
    // It works the other way round too: while the exclusive lock is held, no shared one is given.
    QCOMPARE(DatabaseLock::tryAcquire(db, DatabaseLock::Mode::Shared, a), R::Busy);
    // The lock file is hidden beside the database, not in its listing.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Data.mdb")});
}

void TestBackupArchive::retentionKeepsExactlyN_data()
{
    QTest::addColumn<int>("keep");
    QTest::newRow("one") << 1;
    QTest::newRow("three") << 3;
    QTest::newRow("all there are") << 6;
    QTest::newRow("more than there are") << 9;
}

void TestBackupArchive::retentionKeepsExactlyN()
{
    QFETCH(int, keep);
    QTemporaryDir dir;
    const QDir d(dir.path());
    // Six backups (some as .mdb and .zip, some as one of them), written in no particular order.
    const QList<int> days{3, 1, 6, 2, 5, 4};
    for (const int day : days) {
        // The day is also used as the second, so day 1 becomes 20240101080001 and the stamps sort
        // as the days do.
        const QString stamp =
            QDateTime(QDate(2024, 1, day), QTime(8, 0, day)).toString(QStringLiteral("yyyyMMddHHmmss"));
        // Each day gets an .mdb and the even days a .zip as well: nine files, but six backups,
        // since files with the same stamp count as one.
        writeFile(d.filePath(stamp + QStringLiteral("数据库备份.mdb")), "m");
        if (day % 2 == 0)
            writeFile(d.filePath(stamp + QStringLiteral("数据库备份.zip")), "z");
    }
    // Names that come close to a backup's and must survive: the database itself, a name with day
    // 1's stamp but a further ending, and a .zip without a stamp.
    const QStringList others{QStringLiteral("Data.mdb"), QStringLiteral("20240101080001数据库备份.mdb.txt"),
                             QStringLiteral("备份说明.zip")};
    for (const QString& f : others)
        writeFile(d.filePath(f), "o");
    RemoveOldBackups(dir.path(), keep);
    const auto left = BackupsIn(dir.path());
    // Asking for more than there are keeps them all: with 9 to keep, 6 are left.
    QCOMPARE(int(left.size()), std::min(keep, 6));
    // BackupsIn() lists the newest first. With 3 to keep, the days left are 6, 5 and 4, at the
    // indexes 0, 1 and 2.
    for (size_t i = 0; i < left.size(); ++i)
        QCOMPARE(left[i].first.date().day(), 6 - int(i)); // the newest stay
    for (const QString& f : others)
        QVERIFY(QFileInfo::exists(d.filePath(f)));
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestBackupArchive)
#include "test_backup_archive.moc"
