// The full backup at scale: a copy of DATABASE (200 000 rows in bench/run) with MB megabytes of attachment
// files made in a temporary folder (photos that do not compress and documents that do), then the time and
// size of the snapshot and archive, the verify and the restore. Everything it made is removed at the end.
//
//     backup_bench DATABASE [MB]

#include "core/BackupArchive.h"
#include "core/Engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

using namespace vx;

namespace {

double mb(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

// Counts the files directly in the folder and does not descend into subfolders.
qint64 folderBytes(const QString& folder)
{
    qint64 n = 0;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files))
        n += fi.size();
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: backup_bench DATABASE [MB]\n");
        return 2;
    }
    // An argument that is not a number becomes 0, which makes a backup without attachments.
    const int megabytes = args.size() > 1 ? args[1].toInt() : 1024;
    // The folder is deleted with its contents when dir goes out of scope, on the early returns
    // too.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vexholm-backup-bench-XXXXXX"));
    const QString db = dir.filePath(QStringLiteral("Data.mdb"));
    // All later work is done on this copy, so the inserted attachment rows and the restore do not
    // touch the database given.
    if (!QFile::copy(args[0], db)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(args[0]));
        return 1;
    }
    const QString attachments = dir.filePath(QStringLiteral("Attachment"));
    QDir().mkpath(attachments);
    qint64 rows = 0;
    {
        auto c = openSqliteDatabase(db);
        auto st = c->prepare(QStringLiteral("select count(*) from tblEquip"));
        rows = st->step() ? st->intAt(0) : 0;
        // Lets go of the finished count statement before a transaction is opened on the same
        // connection.
        st.reset();
        // One-megabyte files: seven in ten random (photos), the rest repetitive text (documents).
        Transaction t(*c);
        // One buffer serves every file. It can start uninitialized because both branches below
        // overwrite all of it.
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < megabytes; ++i) {
            // Of every ten files, numbers 0 to 6 are photos and 7 to 9 documents.
            const bool photo = i % 10 < 7;
            // The number is padded to six digits to keep names unique and equally long: i = 7
            // gives 2024010112000007.doc.
            const QString name =
                QStringLiteral("2024010112%1.%2").arg(i, 6, 10, QLatin1Char('0')).arg(photo ? "jpg" : "doc");
            if (photo) {
                // Fills by 32-bit words: 1048576 bytes are 262144 of them.
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()),
                                                      chunk.size() / 4);
            } else {
                const QByteArray line = QByteArrayLiteral("设备清单 inventory line 0123456789\n");
                for (qsizetype k = 0; k < chunk.size(); ++k)
                    chunk[k] = line[k % line.size()];
            }
            QFile f(QDir(attachments).filePath(name));
            if (!f.open(QIODevice::WriteOnly) || f.write(chunk) != chunk.size())
                return 1;
            // Spreads the attachments over the IDs 1 to rows and starts again after the last: with
            // 3 rows, files 0 to 4 go to 1, 2, 3, 1, 2. qMax keeps an empty table from causing a
            // modulo by zero.
            c->execute(
                QStringLiteral("insert into tblAttaachment (tblBaseID, frmName, FileName, SaveFileName) "
                               "values (?, 'frmCommitteeman', ?, ?)"),
                {QString::number(i % qMax<qint64>(rows, 1) + 1), name, name});
        }
        // All the rows go in with one commit, which avoids a separate commit for each insert.
        t.commit();
    }
    // Taken once, so the archive's file name and the time in the request agree.
    const QDateTime when = QDateTime::currentDateTime();
    const QString snapshot = dir.filePath(QStringLiteral("snapshot.mdb"));
    const QString archive = dir.filePath(backup::ArchiveFileName(when));

    QElapsedTimer timer;
    timer.start();
    // The snapshot time includes opening a new connection to the database.
    openSqliteDatabase(db)->backupTo(snapshot);
    const double snapshotSeconds = timer.elapsed() / 1000.0;
    backup::ArchiveRequest r;
    r.snapshot = snapshot;
    r.snapshotMember = QStringLiteral("snapshot.mdb");
    r.attachmentFolder = attachments;
    r.target = archive;
    r.when = when;
    // Restarted after the request is filled in, so only the writing is timed.
    timer.restart();
    const backup::ArchiveResult a = backup::WriteArchive(r);
    const double archiveSeconds = timer.elapsed() / 1000.0;
    // Verify and restore both read the archive, so there is no point in going on without it.
    if (!a.ok) {
        std::fprintf(stderr, "archive failed: %s\n", qPrintable(a.error));
        return 1;
    }
    timer.restart();
    const backup::VerifyReport v = backup::VerifyArchive(archive);
    const double verifySeconds = timer.elapsed() / 1000.0;
    timer.restart();
    // Restores over the working copy that the snapshot was taken from, passing a time one second
    // later than the backup's.
    const backup::RestoreOutcome restored = backup::RestoreArchive(archive, db, when.addSecs(1));
    const double restoreSeconds = timer.elapsed() / 1000.0;

    // The sizes are read only here, after the restore, so looking them up falls outside every
    // timed span.
    std::printf("backup of %lld rows (database %.0f MB) and %d attachments (%.0f MB):\n", qlonglong(rows),
                mb(QFileInfo(db).size()), megabytes, mb(folderBytes(attachments)));
    std::printf("  snapshot: %.1f s\n", snapshotSeconds);
    std::printf("  archive: %.1f s, %.0f MB\n", archiveSeconds, mb(QFileInfo(archive).size()));
    std::printf("  verify: %.1f s (%s)\n", verifySeconds, v.ok ? "ok" : qPrintable(v.problems.join(u"; ")));
    std::printf("  restore: %.1f s (%s)\n", restoreSeconds, restored.ok ? "ok" : qPrintable(restored.error));
    // A failed verify does not stop the restore from being timed and printed, but either failure
    // makes the exit status 1.
    return v.ok && restored.ok ? 0 : 1;
}
