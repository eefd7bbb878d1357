/*
 * Connects the attachment list of a record form to the attachment store: it turns the selected
 * entry into a display name, calls the store, and shows a DbError as a message box. An entry's
 * text is the only link between the list and the store, so each operation looks the row up again
 * by owner, form name and that text. Opening also arranges, once per context, that changed copies
 * are offered for import when the application quits.
 */
#include "records/AttachmentUi.h"

#include "core/Engine.h"
#include "core/ui/Dialogs.h"
#include "core/ui/ShellOpen.h"
#include "records/AttachmentStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QListWidget>

namespace vx {

namespace {

// A list's current item can be unselected, so both are tested; a null list or no selection gives
// an empty string, which the callers take as nothing to do.
QString SelectedText(const QListWidget* list)
{
    const QListWidgetItem* item = list ? list->currentItem() : nullptr;
    return item && item->isSelected() ? item->text() : QString();
}

// Catches the read error here, so a failed refresh doesn't alter the result of the import or
// deletion before it.
void Refill(CoreContext& context, QListWidget* list, qint64 ownerId, const QString& formName)
{
    try {
        ListAttachments(context, list, ownerId, formName);
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("附件列表未能读取: ") + e.message(), MbIconInformation);
    }
}

} // namespace

void ListAttachments(CoreContext& context, QListWidget* list, qint64 ownerId, const QString& formName)
{
    // Cleared before the query: if AttachmentNames throws, the list stays empty and the error goes
    // to the caller.
    list->clear();
    list->addItems(AttachmentNames(context, ownerId, formName));
}

bool AttachFile(CoreContext& context, QWidget* form, QListWidget* list, qint64 ownerId,
                const QString& formName, QString* storedName, const QString& caption, const QString& filter)
{
    const QString path = GetOpenFileName(form, caption, QString(), filter);
    if (path.isEmpty())
        return false;
    QString stored;
    bool done = false;
    try {
        done = ImportAttachment(context, path, QString::number(ownerId), formName, stored);
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("附件未能导入: ") + e.message(), MbIconInformation);
        return false;
    }
    // Written even when the import returned false, so the caller must go by the return value; a
    // cancelled dialog or a DbError leaves it untouched.
    if (storedName)
        *storedName = stored;
    if (done)
        Refill(context, list, ownerId, formName);
    return done;
}

void OpenAttachment(CoreContext& context, QListWidget* list, qint64 ownerId, const QString& formName)
{
    const QString selected = SelectedText(list);
    if (selected.isEmpty())
        return;
    try {
        const std::optional<QString> stored = FindStoredName(context, ownerId, formName, selected);
        if (!stored)
            return;
        const std::optional<QString> copy = CopyForOpening(context, *stored, selected, ownerId, formName);
        // A copy changed in the program that opened it is offered for storing back when this one ends.
        bool& offered = context.part<OpenedCopies>().offeredAtExit;
        // The flag lives in the context, so opening further attachments adds no second handler and
        // no repeated questions.
        if (!offered && QCoreApplication::instance()) {
            offered = true;
            // The context outlives the event loop (the start-up owns it), so it is there when this runs.
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             [&context] { OfferChangedCopies(context); });
        }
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

int OfferChangedCopies(CoreContext& context)
{
    int stored = 0;
    // The loop runs over a returned vector of its own, so ForgetOpenedCopy can drop entries
    // meanwhile.
    for (const OpenedCopy& c : ChangedOpenedCopies(context)) {
        const int answer = ShowMessage(QStringLiteral("打开的附件 %1 已被修改 (副本在 %2)。\r\n"
                                                      "是否把修改后的文件存为该记录的新附件?")
                                           .arg(c.displayName, QDir::toNativeSeparators(c.path)),
                                       MbYesNo | MbIconQuestion);
        if (answer == IdYes) {
            try {
                QString storedName;
                if (ImportAttachment(context, c.path, QString::number(c.ownerId), c.formName, storedName))
                    ++stored;
            } catch (const DbError& e) {
                ShowMessage(QStringLiteral("附件未能存回: ") + e.message(), MbIconInformation);
                continue; // the copy stays where it is
            }
        }
        // Reached after a No or a cancelled rename too, so that copy is not offered again; only a
        // failed import skips this.
        ForgetOpenedCopy(context, c.path);
    }
    return stored;
}

void DeleteAttachment(CoreContext& context, QListWidget* list, qint64 ownerId, const QString& formName)
{
    const QString selected = SelectedText(list);
    try {
        if (!selected.isEmpty())
            DeleteAttachmentsNamed(context, ownerId, formName, selected);
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("附件未能删除: ") + e.message(), MbIconInformation);
    }
    // Needed after an error as well, since rows deleted before it stay deleted.
    Refill(context, list, ownerId, formName);
}

} // namespace vx
