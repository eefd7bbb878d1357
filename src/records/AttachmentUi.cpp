#include "records/AttachmentUi.h"

#include "core/Engine.h"
#include "core/ui/Dialogs.h"
#include "core/ui/ShellOpen.h"
#include "records/AttachmentStore.h"

#include <QDir>
#include <QListWidget>

namespace vx {

namespace {

QString SelectedText(const QListWidget* list)
{
    const QListWidgetItem* item = list ? list->currentItem() : nullptr;
    return item && item->isSelected() ? item->text() : QString();
}

void Refill(QListWidget* list, qint64 ownerId, const QString& formName)
{
    try {
        ListAttachments(list, ownerId, formName);
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("附件列表未能读取: ") + e.message(), MbIconInformation);
    }
}

} // namespace

void ListAttachments(QListWidget* list, qint64 ownerId, const QString& formName)
{
    list->clear();
    list->addItems(AttachmentNames(ownerId, formName));
}

bool AttachFile(QWidget* form, QListWidget* list, qint64 ownerId, const QString& formName,
                QString* storedName, const QString& caption)
{
    const QString path = GetOpenFileName(form, caption, QString(), AttachmentFilter);
    if (path.isEmpty())
        return false;
    QString stored;
    bool done = false;
    try {
        done = ImportAttachment(path, QString::number(ownerId), formName, stored);
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("附件未能导入: ") + e.message(), MbIconInformation);
        return false;
    }
    if (storedName)
        *storedName = stored;
    if (done)
        Refill(list, ownerId, formName);
    return done;
}

void OpenAttachment(QListWidget* list, qint64 ownerId, const QString& formName)
{
    const QString selected = SelectedText(list);
    if (selected.isEmpty())
        return;
    try {
        const std::optional<QString> stored = FindStoredName(ownerId, formName, selected);
        if (!stored)
            return;
        const std::optional<QString> copy = CopyForOpening(*stored);
        if (!copy) {
            ShowMessage(MissingFileMessage, MbIconInformation);
            return;
        }
        if (!ShellOpen(*copy))
            ShowMessage(QStringLiteral("没有能打开此文件的程序。文件在: ") + QDir::toNativeSeparators(*copy),
                        MbIconInformation);
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("附件未能打开: ") + e.message(), MbIconInformation);
    }
}

void DeleteAttachment(QListWidget* list, qint64 ownerId, const QString& formName)
{
    const QString selected = SelectedText(list);
    try {
        if (!selected.isEmpty())
            DeleteAttachmentsNamed(ownerId, formName, selected);
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("附件未能删除: ") + e.message(), MbIconInformation);
    }
    Refill(list, ownerId, formName);
}

} // namespace vx
