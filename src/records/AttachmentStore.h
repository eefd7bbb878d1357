#pragma once
// Attached documents of equipment and personnel records: copies in the attachment folder beside the
// database under time-stamped names, one row of tblAttaachment each, owned by (form name, record ID).
// A database on a server keeps the copies in the database itself (tblAttachmentFile: bytes, size,
// SHA-256), under the same names; every function below works the same on both.
// No widgets here: the questions go through the shared message and input boxes, the list box and the
// file dialog belong to the forms (AttachmentUi.h).

#include "core/CoreContext.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace vx {

inline const QString EquipFormName = QStringLiteral("frmCommitteeman");
inline const QString PersonFormName = QStringLiteral("frmOverTrue");

inline const QString ClashQuestionStart = QStringLiteral("库里已经有同名文件 ");
inline const QString ClashQuestionEnd = QStringLiteral(" 是否覆盖原文件 ?");
inline const QString RenamePrompt = QStringLiteral("请输入新名...");
inline const QString RenameRefusal = QStringLiteral(
    "新名不能含有路径分隔符 / \\、\"..\" 或字符 : * ? \" < > | 及控制字符,也不能以点或空格结尾,请重新输入。");
inline const QString MissingFileMessage = QStringLiteral("您打开的文件不存在!");

// The stored name's stamp "YYYYmmddhhmmssms": year, month, day, hour, minute, second, each with leading
// zeros, then the month and the second again without them (2008-03-05 14:07:09 gives 2008030514070939).
QString AttachmentStamp(const QDateTime& moment);
// stamp + "." + extension (just the stamp for a file without extension), with "1" appended to the stamp
// while `folder` already holds a file of that name.
QString FreeStoredName(const QString& folder, QString stamp, const QString& extension);
// Why a name typed at the rename prompt cannot be used (RenameRefusal), or empty when it can.
QString RenameProblem(const QString& name);

// Copies `sourcePath` into the attachment folder and records it for (formName, ownerId). A display name
// that the owner already has asks whether to replace it, and on No asks for a new name (again until one is
// free or the prompt is left empty). `storedName` receives the copy's name before any question is asked.
// Replacing the file an equipment record shows as its photo keeps the photo's stored name (the new
// content takes it, and `storedName` receives it). The display name is stored without blanks around it.
// True when a row was added or changed; false when the rename was cancelled (the copy is removed then).
// Throws DbError for an unreadable source, an unwritable folder or a database error; nothing is left
// half-written then.
bool ImportAttachment(CoreContext& context, const QString& sourcePath, const QString& ownerId,
                      const QString& formName, QString& storedName,
                      const QDateTime& moment = QDateTime::currentDateTime());

// The display names of the owner's attachments, in the order the database returns them.
QStringList AttachmentNames(CoreContext& context, qint64 ownerId, const QString& formName);

// The trimmed stored name of the owner's attachment shown as `fileName`; nullopt when there is none.
std::optional<QString> FindStoredName(CoreContext& context, qint64 ownerId, const QString& formName,
                                      const QString& fileName);
// Full path of a stored file, or empty when the name could point outside the attachment folder (a path,
// or a symbolic link or anything else that is not a plain file there) and when the database in use keeps
// its attachments itself.
QString StoredFilePath(CoreContext& context, const QString& storedName);
// The content of a stored copy, wherever it is kept; nullopt when there is none (or the name is no plain
// stored name). Throws DbError when it cannot be read (a copy on the server found damaged).
std::optional<QByteArray> StoredFileBytes(CoreContext& context, const QString& storedName);

// The folder that receives copies opened for viewing: private to this user (mode 0700), made on first use
// and removed with the context. Ends with "/".
QString OpenCopyFolder(CoreContext& context);
// Copies the stored file into OpenCopyFolder() under the attachment's display name (its stored name
// when the display name cannot name a file), replacing an older copy unless the user changed that one
// ("计划 (2).doc" then); returns the copy's path, or nullopt when the stored file is not there or is not a
// plain file of the folder (a link is never followed). Throws DbError when the copy fails.
std::optional<QString> CopyForOpening(CoreContext& context, const QString& storedName,
                                      const QString& displayName, qint64 ownerId, const QString& formName);

// A copy handed to another program, as it was when made.
struct OpenedCopy
{
    QString path;
    qint64 ownerId = 0;
    QString formName;
    QString displayName;
    qint64 size = 0;
    QDateTime modified;
};
// What the store keeps for one running program (CoreContext::part): the private folder of opened copies
// and the copies handed to other programs in this run, to notice which of them the user changed.
struct OpenedCopies
{
    std::unique_ptr<QTemporaryDir> folder;
    std::vector<OpenedCopy> copies;
    bool offeredAtExit = false; // the offer to store changed copies back is set up
};

// The copies of this run that have been changed since they were made.
std::vector<OpenedCopy> ChangedOpenedCopies(CoreContext& context);
void ForgetOpenedCopy(CoreContext& context, const QString& path);

// The delete loop: for each of the owner's rows whose trimmed FileName equals `selected`, asks
// "您确定要删除库里存储的  <name> ?"; any answer but Yes stops. Deletes the row and its stored file
// (read-only included). Returns how many were deleted. Throws DbError (rows deleted before stay deleted).
int DeleteAttachmentsNamed(CoreContext& context, qint64 ownerId, const QString& formName,
                           const QString& selected);

} // namespace vx
