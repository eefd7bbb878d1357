#include "records/AttachmentStore.h"

#include "core/Database.h"
#include "core/History.h"
#include "core/Locate.h"
#include "core/Schema.h"
#include "core/ui/Dialogs.h"
#include "session/Session.h"

#include <QCryptographicHash>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

QString Folder()
{
    if (AttachmentFolder().isEmpty())
        LocateDatabase(AskDatabasePathByInputBox);
    const QString folder = AttachmentFolder();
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
// link planted there is not followed either). On failure nothing is left at `to`.
bool CopyNoFollow(const QString& from, const QString& to, QString* why)
{
    const auto error = [why] {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    };
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return error();
    struct stat st
    {
    };
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        *why = QStringLiteral("不是普通文件");
        return false;
    }
    const QByteArray target = QFile::encodeName(to);
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        const bool ok = error();
        ::close(in);
        return ok;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = error();
            break;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = error();
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ::close(in);
    if (::close(out) != 0 && ok)
        ok = error();
    if (!ok)
        ::unlink(target.constData());
    return ok;
}

// Whether an equipment record shows the stored file as its photo.
// The table of the records a form's attachments belong to.
QString OwnerTable(const QString& formName)
{
    return formName == EquipFormName ? schema::Equip : schema::Person;
}

// What the history keeps of a stored attachment: its name, size and SHA-256, so that a file swapped in
// the folder later shows.
Value AttachmentDescription(const QString& displayName, const QString& storedName)
{
    QFile f(Folder() + storedName.trimmed());
    if (!PlainFileName(storedName.trimmed()) || !f.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 (文件不在附件文件夹中)").arg(displayName.trimmed());
    QCryptographicHash sha(QCryptographicHash::Sha256);
    sha.addData(&f);
    return QStringLiteral("%1 (%2 字节, SHA-256 %3)")
        .arg(displayName.trimmed())
        .arg(f.size())
        .arg(QString::fromLatin1(sha.result().toHex()));
}

QString OwnerNumber(Connection& c, const QString& table, qint64 ownerId)
{
    auto st = c.prepare(
        QStringLiteral("SELECT \"%1\" FROM %2 WHERE ID = ?").arg(history::numberColumn(table), table));
    st->bind(0, Value(ownerId));
    return st->step() ? st->valueAt(0).toText() : QString();
}

// One history row on the owning record for the attachment `before` became `after` (null: none).
void WriteAttachmentHistory(Connection& c, const QString& formName, qint64 ownerId, const Value& before,
                            const Value& after)
{
    const QString table = OwnerTable(formName);
    history::write(c, SessionUserName,
                   {history::Modified,
                    table,
                    ownerId,
                    OwnerNumber(c, table, ownerId),
                    {{QStringLiteral("附件"), before, after}}});
}

// Every attachment row added, pointed at a new copy or deleted is in its owner's history.
void RecordInHistory(const RecordsetPtr& rs)
{
    rs->setWriteHook([](Connection& c, const Recordset& set, const Values& before, const Values& after) {
        const Values& row = after.empty() ? before : after;
        const auto cell = [&set](const Values& r, const char* name) {
            const int f = set.fieldIndex(QString::fromLatin1(name));
            return f >= 0 && size_t(f) < r.size() ? r[size_t(f)].toText() : QString();
        };
        const auto described = [&](const Values& r) {
            return r.empty() ? Value() : AttachmentDescription(cell(r, "FileName"), cell(r, "SaveFileName"));
        };
        WriteAttachmentHistory(c, cell(row, "frmName"), cell(row, "tblBaseID").toLongLong(),
                               described(before), described(after));
    });
}

bool IsPhotoFile(const QString& storedName)
{
    RecordsetPtr rs = CurrentDb().OpenRecordset(
        QStringLiteral("Select count(*) from tblEquip where trim(图片对应ID) = ?"), {storedName}, 1, 3);
    return rs->isOpen() && !rs->isEOF() && rs->value(0).toInt() > 0;
}

// The attachment shown as `fileName`, compared as every lookup compares it: blanks around it ignored.
RecordsetPtr OwnerRowsNamed(const QString& ownerId, const QString& fileName, const QString& formName)
{
    RecordsetPtr rs = CurrentDb().OpenRecordset(SelectOne, {ownerId, fileName.trimmed(), formName}, 1, 3);
    RecordInHistory(rs);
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
    return moment.toString(QStringLiteral("yyyyMMddHHmmss")) + QString::number(d.month()) +
           QString::number(t.second());
}

QString FreeStoredName(const QString& folder, QString stamp, const QString& extension)
{
    // A link planted under a name takes that name too, even one that points nowhere.
    while (EntryAt(folder + WithExtension(stamp, extension)) != Entry::Missing)
        stamp += u'1';
    return WithExtension(stamp, extension);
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

bool ImportAttachment(const QString& sourcePath, const QString& ownerId, const QString& formName,
                      QString& storedName, const QDateTime& moment)
{
    const QString folder = Folder();
    // The name is stored as every lookup compares it, so that it can always be opened and deleted.
    QString displayName = QFileInfo(sourcePath).fileName().trimmed();
    const QString extension = ExtensionOf(displayName);
    storedName = FreeStoredName(folder, AttachmentStamp(moment), extension);
    const QString copy = folder + storedName;

    if (!QFileInfo(sourcePath).isFile())
        throw DbError(QStringLiteral("文件 %1 不存在或不可读").arg(QDir::toNativeSeparators(sourcePath)));
    QString why;
    if (!CopyNoFollow(sourcePath, copy, &why))
        throw DbError(QStringLiteral("文件 %1 未能复制到附件文件夹: %2")
                          .arg(QDir::toNativeSeparators(sourcePath), why));

    try {
        for (;;) {
            RecordsetPtr rs = OwnerRowsNamed(ownerId, displayName, formName);
            if (rs->recordCount() == 0) {
                rs->addNew();
                rs->setValue(QStringLiteral("tblBaseID"), ownerId);
                rs->setValue(QStringLiteral("FileName"), displayName);
                rs->setValue(QStringLiteral("SaveFileName"), storedName);
                rs->setValue(QStringLiteral("frmName"), formName);
                rs->update();
                return true;
            }
            if (ShowMessage(ClashQuestionStart + displayName + ClashQuestionEnd, MbYesNo | MbIconQuestion) ==
                IdYes) {
                const QString old = rs->value(QStringLiteral("SaveFileName")).toText().trimmed();
                if (PlainFileName(old) && old != storedName && IsPhotoFile(old)) {
                    // A record shows this file as its photo: the new content takes the old name, so the
                    // photo's reference stays valid. A rename replaces the name itself, never what a link
                    // there points at. The history tells the old content from the new by their hashes.
                    Connection& c = CurrentDb().connection();
                    Transaction tx(c);
                    const Value before = AttachmentDescription(displayName, old);
                    if (::rename(QFile::encodeName(copy).constData(),
                                 QFile::encodeName(folder + old).constData()) != 0)
                        throw DbError(QStringLiteral("附件 %1 是装备的照片, 未能替换: %2")
                                          .arg(displayName, QString::fromLocal8Bit(std::strerror(errno))));
                    storedName = old;
                    WriteAttachmentHistory(c, formName, ownerId.toLongLong(), before,
                                           AttachmentDescription(displayName, old));
                    tx.commit();
                    return true;
                }
                rs->setValue(QStringLiteral("SaveFileName"), storedName);
                rs->update();
                // The row points at the new copy before the old one goes, so a failed write loses nothing.
                if (PlainFileName(old) && old != storedName)
                    RemoveFile(folder + old);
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
                RemoveFile(copy);
                return false;
            }
            displayName = WithExtension(answer->trimmed(), extension);
        }
    } catch (...) {
        RemoveFile(copy);
        throw;
    }
}

QStringList AttachmentNames(qint64 ownerId, const QString& formName)
{
    RecordsetPtr rs = CurrentDb().OpenRecordset(
        QStringLiteral("Select FileName from tblAttaachment where tblBaseID = ? and frmName = ?"),
        {QString::number(ownerId), formName}, 1, 3);
    QStringList names;
    for (int p = 0; p < rs->recordCount(); ++p)
        names << rs->textAt(p, 0).trimmed();
    return names;
}

std::optional<QString> FindStoredName(qint64 ownerId, const QString& formName, const QString& fileName)
{
    RecordsetPtr rs = OwnerRowsNamed(QString::number(ownerId), fileName, formName);
    if (rs->recordCount() == 0)
        return std::nullopt;
    return rs->value(QStringLiteral("SaveFileName")).toText().trimmed();
}

QString StoredFilePath(const QString& storedName)
{
    const QString name = storedName.trimmed();
    if (!PlainFileName(name))
        return {};
    // A link in the folder could point anywhere: it is no stored file.
    const QString path = Folder() + name;
    return EntryAt(path) == Entry::Other ? QString() : path;
}

QString OpenCopyFolder()
{
    static std::unique_ptr<QTemporaryDir> dir;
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

// Copies handed to other programs in this run, to notice which of them the user changed.
std::vector<OpenedCopy>& OpenedCopies()
{
    static std::vector<OpenedCopy> copies;
    return copies;
}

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

std::optional<QString> CopyForOpening(const QString& storedName, const QString& displayName, qint64 ownerId,
                                      const QString& formName)
{
    const QString stored = StoredFilePath(storedName);
    // Only a plain file of the folder itself is copied: a link there may point anywhere.
    if (stored.isEmpty() || EntryAt(stored) != Entry::Regular)
        return std::nullopt;
    const QString folder = OpenCopyFolder();
    // The copy carries the document's own name, so the program that opens it shows that name.
    const QString shown = displayName.trimmed();
    const QString name =
        PlainFileName(shown) && RenameProblem(shown).isEmpty() ? shown : storedName.trimmed();
    auto& copies = OpenedCopies();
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
    if (!CopyNoFollow(stored, copy, &why))
        throw DbError(QStringLiteral("附件未能复制到临时文件夹: ") + why);
    OpenedCopy c{copy, ownerId, formName, name, 0, {}};
    Stamp(c);
    copies.push_back(c);
    return copy;
}

std::vector<OpenedCopy> ChangedOpenedCopies()
{
    std::vector<OpenedCopy> r;
    for (const OpenedCopy& c : OpenedCopies())
        if (Changed(c))
            r.push_back(c);
    return r;
}

void ForgetOpenedCopy(const QString& path)
{
    std::erase_if(OpenedCopies(), [&path](const OpenedCopy& c) { return c.path == path; });
}

int DeleteAttachmentsNamed(qint64 ownerId, const QString& formName, const QString& selected)
{
    RecordsetPtr rs = CurrentDb().OpenRecordset(SelectOwner, {QString::number(ownerId), formName}, 1, 3);
    RecordInHistory(rs);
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
            RemoveFile(Folder() + stored);
    }
    return deleted;
}

} // namespace vx
