#pragma once
// The one way the program makes a file appear complete or not at all: it is written under an unfinished
// name beside its target (core/PartialFiles.h), flushed to disk and only then renamed to the target. On
// any failure, or when dropped without commit(), the unfinished file (and a SQLite journal of it) is
// removed and the target is as it was; one left by a killed process is found by RemoveAbandonedUnfinished.

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace vx {

class AtomicFile
{
public:
    // What commit() does when the target exists: replace it in one step, or refuse and keep it.
    enum class Existing
    {
        Replace,
        Keep
    };

    // Reserves a free unfinished name beside `target`; nothing is created yet.
    explicit AtomicFile(const QString& target, Existing existing = Existing::Replace);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const QString& target() const { return m_target; }
    // Where the content goes until commit(). A writer that takes a path (the engine's backup, the
    // import) may create and fill it itself instead of calling open() and write().
    const QString& unfinishedPath() const { return m_unfinished; }

    // Creates the unfinished file, readable by this user only until commit().
    bool open();
    // Appends `bytes` to the file open()ed.
    bool write(QByteArrayView bytes);
    // The permissions the target gets. Without it a replaced target keeps its own and a new one gets the
    // usual ones for a new file (or those of a file a writer made by path).
    void setPermissions(QFileDevice::Permissions permissions);
    // Flushes the content to disk, renames it to the target and makes the rename durable.
    bool commit();
    // Removes the unfinished file; the target stays as it was.
    void cancel();

    // The system's error number of the first failure (EEXIST when Keep found the target), and its reason
    // in words (systemErrorText).
    int error() const { return m_error; }
    QString errorString() const;

private:
    bool fail(int error);
    bool renameToTarget();

    QString m_target;
    QString m_unfinished;
    Existing m_existing;
    int m_fd = -1;
    int m_error = 0;
    std::optional<unsigned> m_mode;
    std::optional<unsigned> m_newFileMode;
    bool m_done = false;
};

// Gives the complete file `from` the name `to` as a commit() does: `from` is flushed to disk first, the
// rename replaces a file at `to` in one step (Replace) or refuses when one is there (Keep, EEXIST), and the
// folders of both names are flushed after it. For a file a writer finished under an unfinished name of
// its own (a library's archive, an extracted member) and for moving a finished file aside. False with the
// reason in *why when given.
bool RenameFile(const QString& from, const QString& to, AtomicFile::Existing existing,
                QString* why = nullptr);

// Writes `bytes` as the whole content of `target` through an AtomicFile, replacing what was there; a
// symbolic link at `target` gets its file written, as an editor saving through it would. False with the
// reason in *why when given.
bool WriteFileAtomically(const QString& target, QByteArrayView bytes, QString* why = nullptr);

} // namespace vx
