#pragma once
// The attachment controls of the record forms: the list of a record's attachments and the three
// operations behind 导入附件, 打开附件 (also a double-click in the list) and 删除附件. Each reports its
// own failures in a message box; none applies a rights test.

#include "core/CoreContext.h"

#include <QString>

class QListWidget;
class QWidget;

namespace vx {

// The filter of the file dialog: Word documents, then all files.
inline const QString AttachmentFilter = QStringLiteral("(*.Doc) (*.Doc *.doc *.DOC);;(*.*) (*)");

// The filter of the photo's file dialog: pictures, then all files.
inline const QString PictureFilter =
    QStringLiteral("图片 (*.jpg *.jpeg *.png *.bmp *.gif *.JPG *.JPEG *.PNG *.BMP *.GIF);;(*.*) (*)");

// Empties `list` and adds the display name of every attachment of (formName, ownerId).
void ListAttachments(CoreContext& context, QListWidget* list, qint64 ownerId, const QString& formName);

// 导入附件: asks for a file and imports it for `ownerId`; refills `list` when a row was stored.
// `storedName` (when given) receives the stored file's name. True when a row was added or changed.
bool AttachFile(CoreContext& context, QWidget* form, QListWidget* list, qint64 ownerId,
                const QString& formName, QString* storedName = nullptr,
                const QString& caption = QStringLiteral("导入附件"),
                const QString& filter = AttachmentFilter);
// 打开附件: copies the selected entry's stored file into the private folder and opens it with its program.
void OpenAttachment(CoreContext& context, QListWidget* list, qint64 ownerId, const QString& formName);
// Asks, for each opened copy changed since it was made, whether to store it back as a new attachment of
// its record (the usual clash question follows when the name is taken); run when the program ends.
// Returns how many were stored.
int OfferChangedCopies(CoreContext& context);
// 删除附件: the delete loop for the selected entry, then the list is refilled whatever happened.
void DeleteAttachment(CoreContext& context, QListWidget* list, qint64 ownerId, const QString& formName);

} // namespace vx
