#include "records/AttachmentStore.h"

#include "core/Database.h"
#include "core/Locate.h"
#include "core/ui/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace vx {

namespace {

const QString SelectOne =
    QStringLiteral("Select * from tblAttaachment where tblBaseID = ? and FileName = ? and frmName = ?");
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

// Removes a file even when it is read-only.
bool RemoveFile(const QString& path)
{
    QFile f(path);
    if (!f.exists())
        return true;
    f.setPermissions(f.permissions() | QFileDevice::WriteOwner | QFileDevice::WriteUser);
    return f.remove();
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
    while (QFileInfo::exists(folder + WithExtension(stamp, extension)))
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
    QString displayName = QFileInfo(sourcePath).fileName();
    const QString extension = ExtensionOf(displayName);
    storedName = FreeStoredName(folder, AttachmentStamp(moment), extension);
    const QString copy = folder + storedName;

    if (!QFileInfo(sourcePath).isFile())
        throw DbError(QStringLiteral("文件 %1 不存在或不可读").arg(QDir::toNativeSeparators(sourcePath)));
    RemoveFile(copy);
    QFile source(sourcePath);
    if (!source.copy(copy))
        throw DbError(QStringLiteral("文件 %1 未能复制到附件文件夹: %2")
                          .arg(QDir::toNativeSeparators(sourcePath), source.errorString()));

    try {
        for (;;) {
            RecordsetPtr rs = CurrentDb().OpenRecordset(SelectOne, {ownerId, displayName, formName}, 1, 3);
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
            displayName = WithExtension(*answer, extension);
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
        names << rs->textAt(p, 0);
    return names;
}

std::optional<QString> FindStoredName(qint64 ownerId, const QString& formName, const QString& fileName)
{
    RecordsetPtr rs =
        CurrentDb().OpenRecordset(SelectOne, {QString::number(ownerId), fileName, formName}, 1, 3);
    if (rs->recordCount() == 0)
        return std::nullopt;
    return rs->value(QStringLiteral("SaveFileName")).toText().trimmed();
}

QString StoredFilePath(const QString& storedName)
{
    const QString name = storedName.trimmed();
    return PlainFileName(name) ? Folder() + name : QString();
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

std::optional<QString> CopyForOpening(const QString& storedName)
{
    const QString stored = StoredFilePath(storedName);
    if (stored.isEmpty() || !QFileInfo(stored).isFile())
        return std::nullopt;
    const QString copy = OpenCopyFolder() + storedName.trimmed();
    if (!RemoveFile(copy))
        throw DbError(QStringLiteral("旧的副本 %1 正在使用,未能替换").arg(QDir::toNativeSeparators(copy)));
    QFile source(stored);
    if (!source.copy(copy))
        throw DbError(QStringLiteral("附件未能复制到临时文件夹: ") + source.errorString());
    return copy;
}

int DeleteAttachmentsNamed(qint64 ownerId, const QString& formName, const QString& selected)
{
    RecordsetPtr rs = CurrentDb().OpenRecordset(SelectOwner, {QString::number(ownerId), formName}, 1, 3);
    int deleted = 0;
    for (int p = 0; p < rs->recordCount();) {
        rs->setPosition(p);
        const QString name = rs->value(QStringLiteral("FileName")).toText().trimmed();
        if (name != selected) {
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
