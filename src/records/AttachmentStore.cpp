#include "records/AttachmentStore.h"

#include "core/AtomicFile.h"
#include "core/Database.h"
#include "core/DateText.h"
#include "core/History.h"
#include "core/Locate.h"
#include "core/Schema.h"
#include "core/WriteGuard.h"
#include "core/ui/Dialogs.h"
#include "session/Session.h"

#include <QCryptographicHash>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

const QString SelectOne =
    QStringLiteral("Select * from tblAttaachment where tblBaseID = ? and trim(FileName) = ? and frmName = ?");
const QString SelectOwner =
    QStringLiteral("Select * from tblAttaachment where tblBaseID = ? and frmName = ?");

QString Folder(CoreContext& context)
{
    if (context.attachmentFolder().isEmpty())
        context.locateDatabase(AskDatabasePathByInputBox);
    const QString folder = context.attachmentFolder();
    if (folder.isEmpty())
        throw DbError(QStringLiteral("附件文件夹未能确定:没有找到数据库文件"));
    if (!QDir(folder).exists() && !QDir().mkpath(folder))
        throw DbError(QStringLiteral("附件文件夹 %1 未能建立").arg(QDir::toNativeSeparators(folder)));
    return folder;
}

// A stored name read from the table is used only when it names a file directly inside the folder.
bool PlainFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && name != u"." && name != u"..";
}

// What a name in the attachment folder is, looked at without following a symbolic link.
enum class Entry
{
    Missing,
    Regular, // a plain file of the folder itself
    Other    // a link (to a file elsewhere, perhaps), a folder, a device: never opened, changed or copied
};

Entry EntryAt(const QString& path)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return Entry::Missing;
    return S_ISREG(st.st_mode) ? Entry::Regular : Entry::Other;
}

// Removes a stored file. A read-only one goes as well: removing a name needs no right on the file, so
// no permission is ever changed, and a link or anything else that is not a plain file is left alone.
bool RemoveFile(const QString& path)
{
    switch (EntryAt(path)) {
    case Entry::Missing:
        return true;
    case Entry::Other:
        return false;
    case Entry::Regular:
        break;
    }
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

// Copies `from` (a plain file, not followed if a link) to the new name `to`, which must not exist (a
// link planted there is not followed either). The copy gets the name only once complete and on disk; on
// failure nothing is left at `to`.
bool CopyNoFollow(const QString& from, const QString& to, QString* why)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const auto closeIn = qScopeGuard([in] { ::close(in); });
    struct stat st
    {
    };
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = QStringLiteral("不是普通文件");
        return false;
    }
    AtomicFile out(to, AtomicFile::Existing::Keep);
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                       QFileDevice::ReadOther);
    const auto failed = [&] {
        *why = out.error() ? out.errorString() : QString::fromLocal8Bit(std::strerror(errno));
        out.cancel();
        return false;
    };
    if (!out.open())
        return failed();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed();
        if (n == 0)
            break;
        if (!out.write(QByteArrayView(buf, n)))
            return failed();
    }
    return out.commit() || failed();
}

// The whole of a plain file (a link is not followed); nullopt with the reason when it cannot be read.
std::optional<QByteArray> ReadNoFollow(const QString& path, QString* why)
{
    const int in = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    struct stat st
    {
    };
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        *why = QStringLiteral("不是普通文件");
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = QString::fromLocal8Bit(std::strerror(errno));
            ::close(in);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buf, n);
    }
    ::close(in);
    return bytes;
}

// Writes `bytes` as the new file `to` (never through a link planted there); on failure nothing is left.
bool WriteNew(const QString& to, const QByteArray& bytes, QString* why)
{
    const QByteArray target = QFile::encodeName(to);
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    bool ok = true;
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t w = ::write(out, bytes.constData() + done, size_t(bytes.size() - done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            *why = QString::fromLocal8Bit(std::strerror(errno));
            ok = false;
            break;
        }
        done += w;
    }
    if (::close(out) != 0 && ok) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    if (!ok)
        ::unlink(target.constData());
    return ok;
}

// Where the stored copies live: files in the attachment folder beside a database file, or rows of
// tblAttachmentFile in a server database, which has no folder beside it that every desktop sees. Both
// keep the same names, so the rows of tblAttaachment and the photo's reference read alike.
class StoredFiles
{
public:
    virtual ~StoredFiles() = default;
    virtual Entry entry(const QString& name) = 0;
    // Stores the plain file `source` under the new name `name`. Throws DbError.
    virtual void put(const QString& source, const QString& name, const QString& ownerId,
                     const QString& formName) = 0;
    // The content stored under `from` goes to the name `to`, replacing what `to` held. Throws DbError.
    virtual void replace(const QString& from, const QString& to) = 0;
    // Removes a stored copy (nothing when missing); false when it could not.
    virtual bool remove(const QString& name) = 0;
    virtual std::optional<QByteArray> read(const QString& name) = 0;
    // Writes the stored copy as the new file `to`.
    virtual bool copyOut(const QString& name, const QString& to, QString* why) = 0;

    QString freeName(QString stamp, const QString& extension)
    {
        // A link planted under a name takes that name too, even one that points nowhere.
        while (entry(WithExtensionOf(stamp, extension)) != Entry::Missing)
            stamp += u'1';
        return WithExtensionOf(stamp, extension);
    }
    static QString WithExtensionOf(const QString& base, const QString& extension)
    {
        return extension.isEmpty() ? base : base + u'.' + extension;
    }
    StoredFiles() = default;
    StoredFiles(const StoredFiles&) = delete;
    StoredFiles& operator=(const StoredFiles&) = delete;
};

class FolderFiles final : public StoredFiles
{
public:
    explicit FolderFiles(QString folder) : m_folder(std::move(folder)) {}
    Entry entry(const QString& name) override { return EntryAt(m_folder + name); }
    void put(const QString& source, const QString& name, const QString&, const QString&) override
    {
        QString why;
        if (!CopyNoFollow(source, m_folder + name, &why))
            throw DbError(QStringLiteral("文件 %1 未能复制到附件文件夹: %2")
                              .arg(QDir::toNativeSeparators(source), why));
    }
    void replace(const QString& from, const QString& to) override
    {
        // A rename replaces the name itself, never what a link there points at.
        if (::rename(QFile::encodeName(m_folder + from).constData(),
                     QFile::encodeName(m_folder + to).constData()) != 0)
            throw DbError(QString::fromLocal8Bit(std::strerror(errno)));
    }
    bool remove(const QString& name) override { return RemoveFile(m_folder + name); }
    std::optional<QByteArray> read(const QString& name) override
    {
        QString why;
        return entry(name) == Entry::Regular ? ReadNoFollow(m_folder + name, &why) : std::nullopt;
    }
    bool copyOut(const QString& name, const QString& to, QString* why) override
    {
        return CopyNoFollow(m_folder + name, to, why);
    }

private:
    QString m_folder;
};

class DatabaseFiles final : public StoredFiles
{
public:
    explicit DatabaseFiles(Connection& c) : m_c(c) {}
    Entry entry(const QString& name) override
    {
        auto st = m_c.prepare(
            QStringLiteral("select count(*) from %1 where SaveFileName = ?").arg(schema::AttachmentFile));
        st->bind(0, name);
        return st->step() && st->intAt(0) > 0 ? Entry::Regular : Entry::Missing;
    }
    void put(const QString& source, const QString& name, const QString& ownerId,
             const QString& formName) override
    {
        QString why;
        const std::optional<QByteArray> bytes = ReadNoFollow(source, &why);
        if (!bytes)
            throw DbError(QStringLiteral("文件 %1 未能读取: %2").arg(QDir::toNativeSeparators(source), why));
        m_c.execute(QStringLiteral("insert into %1 (tblBaseID, frmName, SaveFileName, Content, FileSize, "
                                   "Sha256) values (?, ?, ?, ?, ?, ?)")
                        .arg(schema::AttachmentFile),
                    {ownerId, formName, name, Value::blob(*bytes), qint64(bytes->size()), Sha256(*bytes)});
    }
    void replace(const QString& from, const QString& to) override
    {
        Transaction t(m_c);
        m_c.execute(QStringLiteral("delete from %1 where SaveFileName = ?").arg(schema::AttachmentFile),
                    {to});
        m_c.execute(QStringLiteral("update %1 set SaveFileName = ? where SaveFileName = ?")
                        .arg(schema::AttachmentFile),
                    {to, from});
        t.commit();
    }
    bool remove(const QString& name) override
    {
        m_c.execute(QStringLiteral("delete from %1 where SaveFileName = ?").arg(schema::AttachmentFile),
                    {name});
        return true;
    }
    std::optional<QByteArray> read(const QString& name) override
    {
        auto st = m_c.prepare(QStringLiteral("select Content, Sha256 from %1 where SaveFileName = ?")
                                  .arg(schema::AttachmentFile));
        st->bind(0, name);
        if (!st->step())
            return std::nullopt;
        QByteArray bytes = st->bytesAt(0).toByteArray();
        // The hash stored with the bytes tells a damaged copy from the document.
        if (Sha256(bytes) != st->valueAt(1).toText())
            throw DbError(QStringLiteral("附件 %1 在数据库中的内容已损坏 (校验值不符)").arg(name));
        return bytes;
    }
    bool copyOut(const QString& name, const QString& to, QString* why) override
    {
        const std::optional<QByteArray> bytes = read(name);
        if (!bytes) {
            *why = QStringLiteral("数据库中没有该附件的内容");
            return false;
        }
        return WriteNew(to, *bytes, why);
    }

private:
    static QString Sha256(const QByteArray& bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }
    Connection& m_c;
};

// The store the database in use keeps its attachments in.
std::unique_ptr<StoredFiles> Store(CoreContext& context)
{
    clsCurrentDb& db = context.db();
    if (db.isOpen() && schema::holdsAttachmentFiles(db.connection()))
        return std::make_unique<DatabaseFiles>(db.connection());
    return std::make_unique<FolderFiles>(Folder(context));
}

// Whether an equipment record shows the stored file as its photo.
// The table of the records a form's attachments belong to.
QString OwnerTable(const QString& formName)
{
    return formName == EquipFormName ? schema::Equip : schema::Person;
}

// What the history keeps of a stored attachment: its name, size and SHA-256, so that a file swapped in
// the folder later shows.
Value AttachmentDescription(CoreContext& context, const QString& displayName, const QString& storedName)
{
    const QString name = storedName.trimmed();
    const std::optional<QByteArray> bytes = PlainFileName(name) ? Store(context)->read(name) : std::nullopt;
    if (!bytes)
        return QStringLiteral("%1 (文件不在附件文件夹中)").arg(displayName.trimmed());
    return QStringLiteral("%1 (%2 字节, SHA-256 %3)")
        .arg(displayName.trimmed())
        .arg(bytes->size())
        .arg(QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex()));
}

QString OwnerNumber(Connection& c, const QString& table, qint64 ownerId)
{
    auto st = c.prepare(
        QStringLiteral("SELECT \"%1\" FROM %2 WHERE ID = ?").arg(history::numberColumn(table), table));
    st->bind(0, Value(ownerId));
    return st->step() ? st->valueAt(0).toText() : QString();
}

// One history row on the owning record for the attachment `before` became `after` (null: none).
void WriteAttachmentHistory(Connection& c, const QString& user, const QString& formName, qint64 ownerId,
                            const Value& before, const Value& after)
{
    const QString table = OwnerTable(formName);
    history::write(c, user,
                   {history::Modified,
                    table,
                    ownerId,
                    OwnerNumber(c, table, ownerId),
                    {{QStringLiteral("附件"), before, after}}});
}

// Every attachment row added, pointed at a new copy or deleted is in its owner's history.
void RecordInHistory(CoreContext& context, const RecordsetPtr& rs)
{
    rs->setWriteHook([&context](Connection& c, const Recordset& set, const Values& before,
                                const Values& after) {
        const Values& row = after.empty() ? before : after;
        const auto cell = [&set](const Values& r, const char* name) {
            const int f = set.fieldIndex(QString::fromLatin1(name));
            return f >= 0 && size_t(f) < r.size() ? r[size_t(f)].toText() : QString();
        };
        const auto described = [&](const Values& r) {
            return r.empty() ? Value()
                             : AttachmentDescription(context, cell(r, "FileName"), cell(r, "SaveFileName"));
        };
        WriteAttachmentHistory(c, context.signedInUser(), cell(row, "frmName"),
                               cell(row, "tblBaseID").toLongLong(), described(before), described(after));
    });
}

bool IsPhotoFile(CoreContext& context, const QString& storedName)
{
    RecordsetPtr rs = context.db().OpenRecordset(
        QStringLiteral("Select count(*) from tblEquip where trim(图片对应ID) = ?"), {storedName}, 1, 3);
    return rs->isOpen() && !rs->isEOF() && rs->value(0).toInt() > 0;
}

// The attachment shown as `fileName`, compared as every lookup compares it: blanks around it ignored.
RecordsetPtr OwnerRowsNamed(CoreContext& context, const QString& ownerId, const QString& fileName,
                            const QString& formName)
{
    RecordsetPtr rs = context.db().OpenRecordset(SelectOne, {ownerId, fileName.trimmed(), formName}, 1, 3);
    RecordInHistory(context, rs);
    return rs;
}

QString ExtensionOf(const QString& displayName)
{
    const qsizetype dot = displayName.lastIndexOf(u'.');
    return dot < 0 ? QString() : displayName.mid(dot + 1);
}

QString WithExtension(const QString& base, const QString& extension)
{
    return extension.isEmpty() ? base : base + u'.' + extension;
}

} // namespace

QString AttachmentStamp(const QDateTime& moment)
{
    const QDate d = moment.date();
    const QTime t = moment.time();
    return fileStampText(moment) + QString::number(d.month()) + QString::number(t.second());
}

QString FreeStoredName(const QString& folder, QString stamp, const QString& extension)
{
    return FolderFiles(folder).freeName(std::move(stamp), extension);
}

QString RenameProblem(const QString& name)
{
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    for (QChar c : name)
        if (refused.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return RenameRefusal;
    if (name.contains(QStringLiteral("..")) || name.endsWith(u'.') || name.endsWith(u' '))
        return RenameRefusal;
    return {};
}

bool ImportAttachment(CoreContext& context, const QString& sourcePath, const QString& ownerId,
                      const QString& formName, QString& storedName, const QDateTime& moment)
{
    const std::unique_ptr<StoredFiles> store = Store(context);
    // The name is stored as every lookup compares it, so that it can always be opened and deleted.
    QString displayName = QFileInfo(sourcePath).fileName().trimmed();
    const QString extension = ExtensionOf(displayName);
    storedName = store->freeName(AttachmentStamp(moment), extension);

    if (!QFileInfo(sourcePath).isFile())
        throw DbError(QStringLiteral("文件 %1 不存在或不可读").arg(QDir::toNativeSeparators(sourcePath)));
    store->put(sourcePath, storedName, ownerId, formName);
    const QString copy = storedName;

    try {
        for (;;) {
            // Whether the record has a file of that name, and the new row when it has none, under one
            // write lock: a file of the same name attached meanwhile on another desktop is seen and asked
            // about, never listed twice. The lock is let go before any question.
            RecordsetPtr rs;
            {
                Connection& c = context.db().connection();
                Transaction tx(c);
                GuardTables(c, {schema::Attachment});
                rs = OwnerRowsNamed(context, ownerId, displayName, formName);
                if (rs->recordCount() == 0) {
                    rs->addNew();
                    rs->setValue(QStringLiteral("tblBaseID"), ownerId);
                    rs->setValue(QStringLiteral("FileName"), displayName);
                    rs->setValue(QStringLiteral("SaveFileName"), storedName);
                    rs->setValue(QStringLiteral("frmName"), formName);
                    rs->update();
                    tx.commit();
                    return true;
                }
            }
            if (ShowMessage(ClashQuestionStart + displayName + ClashQuestionEnd, MbYesNo | MbIconQuestion) ==
                IdYes) {
                const QString old = rs->value(QStringLiteral("SaveFileName")).toText().trimmed();
                if (PlainFileName(old) && old != storedName && IsPhotoFile(context, old)) {
                    // A record shows this file as its photo: the new content takes the old name, so the
                    // photo's reference stays valid. The history tells the old content from the new by
                    // their hashes.
                    Connection& c = context.db().connection();
                    Transaction tx(c);
                    const Value before = AttachmentDescription(context, displayName, old);
                    try {
                        store->replace(copy, old);
                    } catch (const DbError& e) {
                        throw DbError(QStringLiteral("附件 %1 是装备的照片, 未能替换: %2")
                                          .arg(displayName, e.message()));
                    }
                    storedName = old;
                    WriteAttachmentHistory(c, context.signedInUser(), formName, ownerId.toLongLong(), before,
                                           AttachmentDescription(context, displayName, old));
                    tx.commit();
                    return true;
                }
                rs->setValue(QStringLiteral("SaveFileName"), storedName);
                rs->update();
                // The row points at the new copy before the old one goes, so a failed write loses nothing.
                if (PlainFileName(old) && old != storedName)
                    store->remove(old);
                return true;
            }
            QString proposed = displayName;
            if (!extension.isEmpty())
                proposed.remove(u'.' + extension, Qt::CaseSensitive);
            std::optional<QString> answer;
            for (;;) {
                answer = InputBox(RenamePrompt, QStringLiteral("Vexholm"), proposed);
                if (!answer || answer->isEmpty() || RenameProblem(*answer).isEmpty())
                    break;
                ShowMessage(RenameProblem(*answer), MbIconInformation);
                proposed = *answer;
            }
            if (!answer || answer->isEmpty()) {
                store->remove(copy);
                return false;
            }
            displayName = WithExtension(answer->trimmed(), extension);
        }
    } catch (...) {
        try {
            store->remove(copy);
        } catch (const DbError&) {
            // The first failure is the one to report; a copy left over takes no name a user sees.
        }
        throw;
    }
}

QStringList AttachmentNames(CoreContext& context, qint64 ownerId, const QString& formName)
{
    RecordsetPtr rs = context.db().OpenRecordset(
        QStringLiteral("Select FileName from tblAttaachment where tblBaseID = ? and frmName = ?"),
        {QString::number(ownerId), formName}, 1, 3);
    QStringList names;
    for (int p = 0; p < rs->recordCount(); ++p)
        names << rs->textAt(p, 0).trimmed();
    return names;
}

std::optional<QString> FindStoredName(CoreContext& context, qint64 ownerId, const QString& formName,
                                      const QString& fileName)
{
    RecordsetPtr rs = OwnerRowsNamed(context, QString::number(ownerId), fileName, formName);
    if (rs->recordCount() == 0)
        return std::nullopt;
    return rs->value(QStringLiteral("SaveFileName")).toText().trimmed();
}

QString StoredFilePath(CoreContext& context, const QString& storedName)
{
    const QString name = storedName.trimmed();
    if (!PlainFileName(name))
        return {};
    // A database that keeps its attachments itself (a server, a file copied from one) has no folder
    // for them, whether or not one lies beside it.
    clsCurrentDb& db = context.db();
    if (db.isOpen() && schema::holdsAttachmentFiles(db.connection()))
        return {};
    // A link in the folder could point anywhere: it is no stored file.
    const QString path = Folder(context) + name;
    return EntryAt(path) == Entry::Other ? QString() : path;
}

std::optional<QByteArray> StoredFileBytes(CoreContext& context, const QString& storedName)
{
    const QString name = storedName.trimmed();
    if (!PlainFileName(name))
        return std::nullopt;
    return Store(context)->read(name);
}

QString OpenCopyFolder(CoreContext& context)
{
    std::unique_ptr<QTemporaryDir>& dir = context.part<OpenedCopies>().folder;
    if (!dir || !dir->isValid() || !QDir(dir->path()).exists()) {
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/Vexholm-XXXXXX"));
        if (!dir->isValid())
            throw DbError(QStringLiteral("临时文件夹未能建立: ") + dir->errorString());
    }
    // QTemporaryDir makes it for the owner alone; said again so that a umask cannot widen it.
    QFile::setPermissions(dir->path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir->path() + u'/';
}

namespace {

void Stamp(OpenedCopy& c)
{
    const QFileInfo fi(c.path);
    c.size = fi.size();
    c.modified = fi.lastModified();
}

bool Changed(const OpenedCopy& c)
{
    if (EntryAt(c.path) != Entry::Regular)
        return false;
    const QFileInfo fi(c.path);
    return fi.size() != c.size || fi.lastModified() != c.modified;
}

// "计划二 (2).doc" and so on: a free name for a copy when the one of that name was changed by the user.
QString NumberedName(const QString& name, int n)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 ? QStringLiteral("%1 (%2)").arg(name).arg(n)
                    : QStringLiteral("%1 (%2)%3").arg(name.left(dot)).arg(n).arg(name.mid(dot));
}

} // namespace

std::optional<QString> CopyForOpening(CoreContext& context, const QString& storedName,
                                      const QString& displayName, qint64 ownerId, const QString& formName)
{
    const std::unique_ptr<StoredFiles> store = Store(context);
    const QString stored = storedName.trimmed();
    // Only a plain file of the folder itself is copied: a link there may point anywhere.
    if (!PlainFileName(stored) || store->entry(stored) != Entry::Regular)
        return std::nullopt;
    const QString folder = OpenCopyFolder(context);
    // The copy carries the document's own name, so the program that opens it shows that name.
    const QString shown = displayName.trimmed();
    const QString name =
        PlainFileName(shown) && RenameProblem(shown).isEmpty() ? shown : storedName.trimmed();
    auto& copies = context.part<OpenedCopies>().copies;
    QString copy = folder + name;
    for (int n = 2;; ++n) {
        const auto known = std::find_if(copies.begin(), copies.end(),
                                        [&copy](const OpenedCopy& c) { return c.path == copy; });
        // A copy the user changed is never replaced: it waits to be offered for storing back.
        if (known != copies.end() && Changed(*known)) {
            copy = folder + NumberedName(name, n);
            continue;
        }
        if (!RemoveFile(copy))
            throw DbError(
                QStringLiteral("旧的副本 %1 正在使用,未能替换").arg(QDir::toNativeSeparators(copy)));
        if (known != copies.end())
            copies.erase(known);
        break;
    }
    QString why;
    if (!store->copyOut(stored, copy, &why))
        throw DbError(QStringLiteral("附件未能复制到临时文件夹: ") + why);
    OpenedCopy c{copy, ownerId, formName, name, 0, {}};
    Stamp(c);
    copies.push_back(c);
    return copy;
}

std::vector<OpenedCopy> ChangedOpenedCopies(CoreContext& context)
{
    std::vector<OpenedCopy> r;
    for (const OpenedCopy& c : context.part<OpenedCopies>().copies)
        if (Changed(c))
            r.push_back(c);
    return r;
}

void ForgetOpenedCopy(CoreContext& context, const QString& path)
{
    std::erase_if(context.part<OpenedCopies>().copies,
                  [&path](const OpenedCopy& c) { return c.path == path; });
}

int DeleteAttachmentsNamed(CoreContext& context, qint64 ownerId, const QString& formName,
                           const QString& selected)
{
    RecordsetPtr rs = context.db().OpenRecordset(SelectOwner, {QString::number(ownerId), formName}, 1, 3);
    RecordInHistory(context, rs);
    int deleted = 0;
    for (int p = 0; p < rs->recordCount();) {
        rs->setPosition(p);
        const QString name = rs->value(QStringLiteral("FileName")).toText().trimmed();
        if (name != selected.trimmed()) {
            ++p;
            continue;
        }
        if (ShowMessage(QStringLiteral("您确定要删除库里存储的  ") + name + QStringLiteral(" ?"),
                        MbYesNo | MbIconQuestion) != IdYes)
            break;
        const QString stored = rs->value(QStringLiteral("SaveFileName")).toText().trimmed();
        rs->deleteCurrent();
        ++deleted;
        // The row goes first: a file that cannot be removed is left over, but no row points at nothing.
        if (PlainFileName(stored))
            Store(context)->remove(stored);
    }
    return deleted;
}

} // namespace vx
