// The one atomic file writer: a target gets the whole new content or keeps the old one, and whatever goes
// wrong (a read-only folder, a full disk, a target that must not be replaced, a writer dropped or killed
// before the rename) leaves nothing else in the folder.
#include "core/AtomicFile.h"
#include "core/PartialFiles.h"
#include "core/SystemError.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vx;

namespace {

enum class Trouble
{
    None,
    ExistingKept,
    ReadOnlyFolder,
    DiskFull,
    Dropped,
    Killed
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writePlain(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

unsigned modeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

// What a new file gets from this process's umask, learned without changing it.
unsigned newFileMode(const QString& folder)
{
    const QString probe = folder + QStringLiteral("/.mode-probe");
    const int fd = ::open(QFile::encodeName(probe).constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    const unsigned mode = modeOf(probe);
    ::close(fd);
    ::unlink(QFile::encodeName(probe).constData());
    return mode;
}

// A small file system of the test's own, so that a full disk or a read-only folder is real also for root.
class SmallDisk
{
public:
    SmallDisk() : m_where(QFile::encodeName(m_dir.path()))
    {
        m_mounted = ::mount("tmpfs", m_where.constData(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_where.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    bool makeReadOnly()
    {
        return ::mount("tmpfs", m_where.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_where;
    bool m_mounted = false;
};

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void writerByPath();
    void permissions();
    void renameFinished_data();
    void renameFinished();
};

void TestAtomicFile::outcomes_data()
{
    QTest::addColumn<Trouble>("trouble");
    QTest::addColumn<bool>("oldTarget");
    QTest::addColumn<bool>("committed");
    QTest::addColumn<int>("error");

    QTest::newRow("new target") << Trouble::None << false << true << 0;
    QTest::newRow("old target replaced") << Trouble::None << true << true << 0;
    QTest::newRow("old target kept") << Trouble::ExistingKept << true << false << EEXIST;
    QTest::newRow("read-only folder, new target") << Trouble::ReadOnlyFolder << false << false << EROFS;
    QTest::newRow("read-only folder, old target") << Trouble::ReadOnlyFolder << true << false << EROFS;
    QTest::newRow("disk full, new target") << Trouble::DiskFull << false << false << ENOSPC;
    QTest::newRow("disk full, old target") << Trouble::DiskFull << true << false << ENOSPC;
    QTest::newRow("dropped before commit") << Trouble::Dropped << true << false << 0;
    QTest::newRow("killed before rename") << Trouble::Killed << true << false << 0;
}

void TestAtomicFile::outcomes()
{
    QFETCH(Trouble, trouble);
    QFETCH(bool, oldTarget);
    QFETCH(bool, committed);
    QFETCH(int, error);

    QTemporaryDir plain;
    std::unique_ptr<SmallDisk> disk;
    QString folder = plain.path();
    if (trouble == Trouble::ReadOnlyFolder || trouble == Trouble::DiskFull) {
        if (geteuid() != 0 && trouble == Trouble::DiskFull)
            QSKIP("needs root to mount a small file system of its own");
        if (geteuid() == 0) {
            disk = std::make_unique<SmallDisk>();
            if (!disk->mounted())
                QSKIP(
                    qPrintable(QStringLiteral("no tmpfs could be mounted: %1").arg(systemErrorText(errno))));
            folder = disk->path();
        }
    }
    const QString target = folder + QStringLiteral("/设置.ini");
    const QByteArray oldBytes("[UserDefault]\nUserName=老\n");
    // Bigger than the small disk, so that a full disk shows while writing.
    const QByteArray newBytes = trouble == Trouble::DiskFull ? QByteArray(256 * 1024, 'x')
                                                             : QByteArray("[UserDefault]\nUserName=新\n");
    if (oldTarget)
        writePlain(target, oldBytes);
    if (trouble == Trouble::ReadOnlyFolder) {
        if (disk)
            QVERIFY(disk->makeReadOnly());
        else
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    const auto writable = qScopeGuard([&] {
        if (!disk)
            QFile::setPermissions(folder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    const QStringList before = entriesOf(folder);

    if (trouble == Trouble::Killed) {
        // The writer in a process of its own, killed after writing but before the rename.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            AtomicFile f(target);
            if (f.open())
                f.write(newBytes);
            ::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        QCOMPARE(readAll(target), oldBytes);
        // What it left carries a name the next start recognises as abandoned and removes.
        const QStringList left = entriesOf(folder);
        QCOMPARE(left.size(), before.size() + 1);
        for (const QString& name : left)
            QVERIFY2(before.contains(name) || IsUnfinishedName(name), qPrintable(name));
        QCOMPARE(RemoveAbandonedUnfinished(folder), 1);
        QCOMPARE(entriesOf(folder), before);
        return;
    }

    bool ok = false;
    int reported = 0;
    {
        AtomicFile f(target, trouble == Trouble::ExistingKept ? AtomicFile::Existing::Keep
                                                              : AtomicFile::Existing::Replace);
        QCOMPARE(f.target(), target);
        QVERIFY(IsUnfinishedName(QFileInfo(f.unfinishedPath()).fileName()));
        QCOMPARE(QFileInfo(f.unfinishedPath()).absolutePath(), folder);
        ok = f.open() && f.write(newBytes);
        if (ok && trouble != Trouble::Dropped)
            ok = f.commit();
        reported = f.error();
        if (error)
            QVERIFY(!f.errorString().isEmpty());
    }
    QCOMPARE(ok && trouble != Trouble::Dropped, committed);
    // As root a permission bit does not stop a write: only the read-only file system does.
    if (error == EROFS && !disk)
        QCOMPARE(reported, EACCES);
    else
        QCOMPARE(reported, error);
    if (committed) {
        QCOMPARE(readAll(target), newBytes);
        QCOMPARE(entriesOf(folder), QStringList{QFileInfo(target).fileName()});
    } else {
        QCOMPARE(readAll(target), oldTarget ? oldBytes : QByteArray());
        QCOMPARE(QFileInfo::exists(target), oldTarget);
        QCOMPARE(entriesOf(folder), before);
    }
}

// The engine's backup and the import fill the unfinished file by its path; a journal such a writer
// leaves beside it goes too when the file is dropped.
void TestAtomicFile::writerByPath()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Data.mdb"));
    {
        AtomicFile f(target, AtomicFile::Existing::Keep);
        writePlain(f.unfinishedPath(), "first");
        writePlain(f.unfinishedPath() + QStringLiteral("-journal"), "journal");
        QCOMPARE(entriesOf(dir.path()).size(), 2);
    }
    QCOMPARE(entriesOf(dir.path()), QStringList());
    AtomicFile f(target, AtomicFile::Existing::Keep);
    writePlain(f.unfinishedPath(), "second");
    QVERIFY2(f.commit(), qPrintable(f.errorString()));
    QCOMPARE(readAll(target), QByteArray("second"));
    QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("Data.mdb")});
    // Once committed, the object has nothing more to do: a second commit is refused and removes nothing.
    QVERIFY(!f.commit());
    QVERIFY(QFileInfo::exists(target));
}

// A replaced file keeps its permissions, a new one gets the umask's, and permissions set beforehand win;
// until the rename the content is this user's alone. A link (or a chain of them) at the target is
// written through.
void TestAtomicFile::permissions()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.ini"));
    {
        AtomicFile f(target);
        QVERIFY(f.open());
        QCOMPARE(modeOf(f.unfinishedPath()), 0600u);
        QVERIFY(f.write("1") && f.commit());
    }
    QCOMPARE(modeOf(target), newFileMode(dir.path()));
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
    QVERIFY(WriteFileAtomically(target, "2"));
    QCOMPARE(modeOf(target), 0640u);
    {
        AtomicFile f(target);
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        QVERIFY(f.open() && f.write("3") && f.commit());
    }
    QCOMPARE(modeOf(target), 0604u);

    const QString link = dir.filePath(QStringLiteral("link.ini"));
    QVERIFY(QFile::link(target, link));
    const QString linkToLink = dir.filePath(QStringLiteral("link2.ini"));
    QVERIFY(QFile::link(link, linkToLink));
    QVERIFY(WriteFileAtomically(link, "4"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(target), QByteArray("4"));
    QVERIFY(WriteFileAtomically(linkToLink, "4b"));
    QVERIFY(QFileInfo(linkToLink).isSymLink() && QFileInfo(link).isSymLink());
    QCOMPARE(readAll(target), QByteArray("4b"));

    QString why;
    QVERIFY(!WriteFileAtomically(dir.filePath(QStringLiteral("missing/x.ini")), "5", &why));
    QCOMPARE(why, systemErrorText(ENOENT));
}

void TestAtomicFile::renameFinished_data()
{
    QTest::addColumn<AtomicFile::Existing>("existing");
    QTest::addColumn<bool>("oldTarget");
    QTest::addColumn<bool>("sourceIsLink");
    QTest::addColumn<bool>("otherFolder");
    QTest::addColumn<bool>("renamed");

    const auto Replace = AtomicFile::Existing::Replace;
    const auto Keep = AtomicFile::Existing::Keep;
    QTest::newRow("replace, new name") << Replace << false << false << false << true;
    QTest::newRow("replace over an old file") << Replace << true << false << false << true;
    QTest::newRow("keep, new name") << Keep << false << false << false << true;
    QTest::newRow("keep refuses an old file") << Keep << true << false << false << false;
    QTest::newRow("moved aside into another folder") << Replace << false << false << true << true;
    QTest::newRow("a link moved aside, not followed") << Keep << false << true << true << true;
}

// A finished file gets its name in one step (over an old file or never) or, refused, leaves both names as
// they were.
void TestAtomicFile::renameFinished()
{
    QFETCH(AtomicFile::Existing, existing);
    QFETCH(bool, oldTarget);
    QFETCH(bool, sourceIsLink);
    QFETCH(bool, otherFolder);
    QFETCH(bool, renamed);
    QTemporaryDir dir;
    const QString elsewhere = dir.filePath(QStringLiteral("aside"));
    QVERIFY(QDir().mkdir(elsewhere));
    const QString from = dir.filePath(QStringLiteral("part"));
    const QString pointedAt = dir.filePath(QStringLiteral("pointed-at"));
    if (sourceIsLink) {
        writePlain(pointedAt, "linked");
        QVERIFY(QFile::link(pointedAt, from));
    } else {
        writePlain(from, "new");
    }
    const QString to = (otherFolder ? elsewhere : dir.path()) + QStringLiteral("/final");
    if (oldTarget)
        writePlain(to, "old");

    QString why;
    QCOMPARE(RenameFile(from, to, existing, &why), renamed);
    if (renamed) {
        QVERIFY(why.isEmpty());
        QVERIFY(!QFileInfo::exists(from) && !QFileInfo(from).isSymLink());
        QCOMPARE(QFileInfo(to).isSymLink(), sourceIsLink);
        QCOMPARE(readAll(to), QByteArray(sourceIsLink ? "linked" : "new"));
    } else {
        QCOMPARE(why, systemErrorText(EEXIST));
        QCOMPARE(readAll(from), QByteArray("new"));
        QCOMPARE(readAll(to), QByteArray("old"));
    }

    // A name that is not there is refused with its reason.
    QVERIFY(!RenameFile(dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("x")), existing,
                        &why));
    QCOMPARE(why, systemErrorText(ENOENT));
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "test_atomicfile.moc"
