#include "records/RecordForm.h"

#include "controls/DatePicker.h"
#include "controls/LongTextEdit.h"
#include "controls/UsrText.h"
#include "controls/usrCombo.h"
#include "core/Database.h"
#include "core/DateText.h"
#include "core/History.h"
#include "core/RecordsetModel.h"
#include "core/ui/ComingBack.h"
#include "core/ui/Dialogs.h"
#include "core/ui/GridBinding.h"
#include "records/AttachmentUi.h"
#include "records/frmHistory.h"
#include "records/usrBar.h"
#include "session/Session.h"
#include "session/WindowPlacement.h"

#include <optional>
#include <utility>

#include <QCloseEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QTableView>
#include <QTimer>

namespace vx {

QString FieldText(const Value& v)
{
    return v.toText();
}

Value NumberValue(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    bool ok = false;
    const qint64 whole = t.toLongLong(&ok);
    if (ok)
        return whole;
    const double real = t.toDouble(&ok);
    if (ok)
        return real;
    return text;
}

namespace {

QString widgetText(const QWidget* w)
{
    if (auto* t = qobject_cast<const UsrText*>(w))
        return t->text();
    if (auto* c = qobject_cast<const usrCombo*>(w))
        return c->text();
    if (auto* l = qobject_cast<const LongTextEdit*>(w))
        return l->fullText();
    if (auto* m = qobject_cast<const QPlainTextEdit*>(w))
        return m->toPlainText();
    return {};
}

void setWidgetText(QWidget* w, const QString& text)
{
    if (auto* t = qobject_cast<UsrText*>(w))
        t->setText(text);
    else if (auto* c = qobject_cast<usrCombo*>(w))
        c->setText(text);
    else if (auto* l = qobject_cast<LongTextEdit*>(w))
        l->setFullText(text);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setPlainText(text);
}

// Puts back text that FieldShownText gave for the same field.
void setFieldShownText(const FieldBinding& f, const QString& text)
{
    if (f.kind != FieldBinding::Kind::Date) {
        setWidgetText(f.widget, text);
        return;
    }
    auto* picker = static_cast<DatePicker*>(f.widget);
    if (text.isEmpty())
        picker->clear();
    else
        // Stored dates are wall-clock values: read back without a zone, so no clock change can drop one.
        picker->setDateTime(parseFieldDateText(text));
}

// The caption a field is known by: its label's text.
QString fieldCaption(const FieldBinding& f)
{
    const QString name = f.widget->accessibleName();
    if (!name.isEmpty())
        return name;
    return f.column;
}

} // namespace

QString FieldShownText(const FieldBinding& field)
{
    if (field.kind == FieldBinding::Kind::Date) {
        const auto* picker = static_cast<const DatePicker*>(field.widget);
        return picker->isNull() ? QString() : shownFieldDateText(picker->dateTime());
    }
    return widgetText(field.widget);
}

Value FieldValue(const FieldBinding& field)
{
    switch (field.kind) {
    case FieldBinding::Kind::Date:
        return static_cast<const DatePicker*>(field.widget)->value();
    case FieldBinding::Kind::Number:
        return NumberValue(widgetText(field.widget));
    case FieldBinding::Kind::Text:
        break;
    }
    return widgetText(field.widget);
}

void ShowInField(const FieldBinding& field, const Value& value)
{
    if (field.kind == FieldBinding::Kind::Date)
        static_cast<DatePicker*>(field.widget)->setValue(value);
    else
        setWidgetText(field.widget, FieldText(value));
}

RecordForm::RecordForm(AppContext& context, std::optional<RecordToOpen> record, const QString& formName,
                       const QString& table, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), UsesAppContext(context), m_formName(formName), m_table(table),
      m_recordToOpen(record)
{
    setObjectName(formName);
    setAttribute(Qt::WA_DeleteOnClose);
    // The window's first showing and activation come right after the record was read: no reason to
    // read it again then.
    QTimer::singleShot(0, this, [this] { m_opening = false; });
}

QPushButton* RecordForm::makeButton(const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(caption);
    b->setAutoDefault(false);
    b->setFixedSize(975 / 15, 300 / 15);
    return b;
}

void RecordForm::buildShared()
{
    m_usrBar1 = new usrBar(m_ctx, this);
    m_IsBAttachment = makeButton("IsBAttachment", QStringLiteral("导入附件"));
    m_IsBOpen = makeButton("IsBOpen", QStringLiteral("打开附件"));
    m_IsBDel = makeButton("IsBDel", QStringLiteral("删除附件"));
    m_IsBHistory = makeButton("IsBHistory", QStringLiteral("历史"));
    m_lstAttachment = new QListWidget(this);
    m_lstAttachment->setObjectName(QStringLiteral("lstAttachment"));

    m_dg = new QTableView(this);
    m_dg->setObjectName(QStringLiteral("dg"));
    m_dg->setAccessibleName(QStringLiteral("记录列表"));
    // Columns are sized to what they hold, judged from the first rows, as in the search windows.
    m_dg->horizontalHeader()->setResizeContentsPrecision(50);
    // The fields edit the record; the grid only shows and chooses rows.
    m_dg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_dg->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_dg->setSelectionMode(QAbstractItemView::SingleSelection);
    m_dg->verticalHeader()->setDefaultSectionSize(20);
    m_model = new RecordsetModel(this);
    bindGrid(m_dg, m_model);
    // Connected after the binding, so the record set has moved before the fields are loaded.
    connect(m_dg->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (current.isValid())
                    rowChosen();
            });
    connect(m_model, &RecordsetModel::editFailed, this,
            [](const QString& reason) { ShowMessage(reason, MbIconInformation); });

    connect(m_usrBar1, &usrBar::Cancel, this, &RecordForm::usrBar1_Cancel);
    // 新增 empties the fields: what was typed into the record shown is asked about first.
    m_usrBar1->setAddNewCheck([this] { return mayReplaceTyped(QStringLiteral("新增")); });
    // While an edit is under way the grid cannot move to another row: the fields keep what was typed.
    connect(m_usrBar1, &usrBar::editingChanged, m_dg, [this](bool underWay) { m_dg->setEnabled(!underWay); });
    connect(m_IsBAttachment, &QPushButton::clicked, this, &RecordForm::IsBAttachment_Click);
    connect(m_IsBOpen, &QPushButton::clicked, this, &RecordForm::IsBOpen_Click);
    connect(m_IsBDel, &QPushButton::clicked, this, &RecordForm::IsBDel_Click);
    connect(m_IsBHistory, &QPushButton::clicked, this, &RecordForm::IsBHistory_Click);
    connect(m_lstAttachment, &QListWidget::itemDoubleClicked, this, &RecordForm::lstAttachment_DblClick);
}

void RecordForm::rowChosen()
{
    if (m_steering)
        return;
    // During an add or edit the fields keep what the user typed; the save goes to the record shown.
    if (editUnderWay())
        return;
    if (hasCurrentRow() && fieldsChanged()) {
        // A click on the row already shown is no move: what the user typed into its fields stays.
        if (m_rs->valueAt(m_rs->position(), m_rs->fieldIndex(QStringLiteral("ID"))).toInt() == m_CurrentID)
            return;
        // Typed before 编辑: the user is asked before another record replaces it, once the press or key
        // that moved has been handled (a box in the middle of it would swallow its release).
        if (!std::exchange(m_moveAsked, true))
            QTimer::singleShot(0, this, &RecordForm::askBeforeMove);
        return;
    }
    LoadData();
}

void RecordForm::steerGrid(int position, int column)
{
    // Undone however the steering ends, a failed read included.
    const QScopedValueRollback steering(m_steering, true);
    m_rs->setPosition(position);
    m_dg->setCurrentIndex(m_model->index(position, qMax(0, column)));
}

void RecordForm::askBeforeMove()
{
    m_moveAsked = false;
    if (!hasCurrentRow())
        return;
    const int idField = m_rs->fieldIndex(QStringLiteral("ID"));
    const Value target = m_rs->valueAt(m_rs->position(), idField);
    const int column = m_dg->currentIndex().column();
    // While the user decides, the list shows the record the fields hold.
    const int chosen = m_rs->position();
    if (moveToShownRecord())
        steerGrid(m_rs->position(), column);
    if (!mayReplaceTyped(QStringLiteral("转到所选的记录"))) {
        if (hasCurrentRow())
            steerGrid(m_rs->position(), column);
        return;
    }
    // The rows may have been read again by the save: the chosen record is found by its ID.
    const int position = m_rs->positionAfterReread(idField, target, chosen);
    if (position < 0)
        return;
    steerGrid(position, column);
    LoadData();
}

bool RecordForm::mayReplaceTyped(const QString& then)
{
    if (!fieldsChanged())
        return true;
    const int answer =
        ShowMessage(QStringLiteral("记录的修改还没有保存,是否保存?\n是: 保存后") + then +
                        QStringLiteral(";否: 不保存,") + then + QStringLiteral(";取消: 继续编辑。"),
                    MbYesNoCancel | MbIconQuestion);
    if (answer == IdNo)
        return true;
    if (answer != IdYes)
        return false;
    // Typed before 编辑: saved as 编辑 and 保存 would, so the rights rule applies as it does there.
    if (!editUnderWay()) {
        m_usrBar1->button("IsBEdit")->click();
        if (!editUnderWay())
            return false;
    }
    m_usrBar1->button("IsBSave")->click();
    // A refused or failed save has told the user why and keeps the edit under way.
    return !editUnderWay();
}

bool RecordForm::moveToShownRecord()
{
    const int idField = m_rs->fieldIndex(QStringLiteral("ID"));
    if (hasCurrentRow() && m_rs->valueAt(m_rs->position(), idField).toInt() == m_CurrentID)
        return true;
    for (int p = 0; p < m_rs->recordCount(); ++p) {
        if (m_rs->valueAt(p, idField).toInt() == m_CurrentID) {
            m_rs->setPosition(p);
            return true;
        }
    }
    return false;
}

void RecordForm::refreshLists()
{
    // Refilling a list keeps the text its field shows. The first list that cannot be read ends the
    // refill: the database is not reachable now, and one box says so.
    for (const FieldBinding& f : m_fields) {
        if (auto* c = qobject_cast<usrCombo*>(f.widget); c && !c->DataShow())
            return;
    }
}

void RecordForm::openRecords()
{
    QString sql = QStringLiteral("Select * From ") + m_table;
    Values values;
    if (m_recordToOpen) {
        sql += QStringLiteral(" where ID = ?");
        values.emplace_back(m_recordToOpen->ID);
    }
    m_recordToOpen.reset();
    try {
        m_rs = CurrentDb().OpenRecordset(sql, values, 1, 3);
        // Every add, change and delete of the record leaves its row in the change history.
        m_rs->setWriteHook(history::recordsetHook(m_table, history::numberColumn(m_table),
                                                  [ctx = &m_ctx] { return ctx->session.userName; }));
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("记录未能读取: ") + e.message(), MbIconInformation);
        m_rs = std::make_shared<Recordset>();
    }
    m_model->setRecordset(m_rs);
    // The widths this user gave the columns of this form's list win over the measured ones.
    if (!m_widths)
        m_widths =
            new ColumnWidths(m_dg->horizontalHeader(), QStringLiteral("form_") + m_table, m_ctx.session);
    m_widths->measure([this] { m_dg->resizeColumnsToContents(); });
    m_widths->apply();
    if (hasCurrentRow())
        m_dg->setCurrentIndex(m_model->index(m_rs->position(), 0));
}

bool RecordForm::hasCurrentRow() const
{
    return m_rs && m_rs->isOpen() && m_rs->recordCount() > 0 && !m_rs->isBOF() && !m_rs->isEOF();
}

int RecordForm::currentPosition() const
{
    return hasCurrentRow() ? m_rs->position() : -1;
}

void RecordForm::usrBar1_Save()
{
    // The press on 保存 took the focus from a lookup field holding a value its list lacks: the question
    // that leaving asks comes before the save, as it would have had the user left the field first, and
    // never while the save holds the write lock or after the value was written.
    for (const FieldBinding& f : m_fields) {
        if (auto* c = qobject_cast<usrCombo*>(f.widget))
            c->askPendingQuestion();
    }
    if (!CheckRequired(this)) {
        m_usrBar1->SaveStatic(false);
        return;
    }
    if (!m_rs || !m_rs->isOpen() || (!m_PendingNew && !hasCurrentRow())) {
        m_usrBar1->SaveStatic(false);
        ShowMessage(QStringLiteral("没有可以修改的记录;新记录请先按\"新增\""), MbIconInformation);
        return;
    }
    if (!fieldsAcceptable()) {
        m_usrBar1->SaveStatic(false);
        return;
    }
    if (!m_PendingNew && !moveToShownRecord()) {
        m_usrBar1->SaveStatic(false);
        ShowMessage(QStringLiteral("正在编辑的记录已不在列表中,无法保存。"), MbIconInformation);
        return;
    }
    const QString number = numberText();
    bool taken = false;
    bool written = false;
    try {
        // The number check and the write are one transaction, begun before the check: another desktop
        // cannot take the number between the two. No box is shown while it holds the write lock.
        Transaction tx(CurrentDb().connection());
        taken = numberTaken(number, m_usrBar1->CurrentSate());
        if (!taken) {
            SaveRecord(m_PendingNew);
            written = true;
            tx.commit();
        }
    } catch (const DbError& e) {
        // On a server another desktop may save the same new number between the check and the write (rows
        // are locked, not the database); its unique index refuses this save, which is the number taken.
        if (!written && e.code() == DbError::Code::Constraint) {
            try {
                taken = numberTaken(number, m_usrBar1->CurrentSate());
            } catch (const DbError&) {
            }
        }
        if (written) {
            // The record set took the row but the transaction did not hold: read the rows again.
            try {
                m_rs->requery();
            } catch (const DbError&) {
            }
        } else {
            m_rs->cancelUpdate();
        }
        if (!taken) {
            m_usrBar1->SaveStatic(false);
            reportWriteError(e, QStringLiteral("保存未能完成,没有写入: "));
            return;
        }
    }
    if (taken) {
        m_usrBar1->SaveStatic(false);
        ShowMessage(QStringLiteral("库中已经存在 ") + number + QStringLiteral(" ") + recordKind() +
                        QStringLiteral("的信息! 无法保存..."),
                    MbIconInformation);
        focusAfterNumberRefusal();
        return;
    }
    m_usrBar1->SaveStatic(true);
    m_PendingNew = false;
    m_CurrentID = m_rs->value(QStringLiteral("ID")).toInt();
    // The fields now show the row as written (an empty cost as 0, a date as stored).
    LoadData();
}

bool RecordForm::fieldsAcceptable()
{
    return true;
}

void RecordForm::focusAfterNumberRefusal()
{
    // The number box may be one the user cannot enter (a proposed number); then the first field that
    // takes the focus gets it, so the user can go on.
    QWidget* box = numberBox();
    if (box->isEnabled() && box->focusPolicy() != Qt::NoFocus) {
        box->setFocus();
        return;
    }
    for (const FieldBinding& f : m_fields) {
        if (f.widget->isEnabled() && f.widget->isVisibleTo(this) && f.widget->focusPolicy() != Qt::NoFocus) {
            f.widget->setFocus();
            return;
        }
    }
}

void RecordForm::usrBar1_Cancel()
{
    // Leaving the new record: a later 编辑 and 保存 changes the shown row instead of appending a copy.
    m_PendingNew = false;
    if (m_rs && m_rs->isOpen())
        m_rs->cancelUpdate();
    if (hasCurrentRow()) {
        LoadData();
    } else {
        forgetRecord();
    }
}

void RecordForm::deleteCurrentRow(const QString& label)
{
    if (!hasCurrentRow()) {
        ShowMessage(QStringLiteral("没有选定要删除的记录"), MbIconInformation);
        return;
    }
    const QString name = FieldText(m_rs->valueAt(m_rs->position(), 2));
    if (!m_usrBar1->DelInfo(label + name))
        return;
    try {
        m_rs->deleteCurrent();
    } catch (const DbError& e) {
        reportWriteError(e, QStringLiteral("删除未能完成: "));
        return;
    }
    // The fields must not go on showing, and the attachment buttons acting on, a row that is gone.
    if (hasCurrentRow()) {
        LoadData();
    } else {
        forgetRecord();
    }
}

void RecordForm::forgetRecord()
{
    ClearFields();
    m_CurrentID = 0;
}

void RecordForm::reportWriteError(const DbError& e, const QString& what)
{
    if (e.code() != DbError::Code::Conflict) {
        ShowMessage(what + e.message(), MbIconInformation);
        return;
    }
    const int answer =
        ShowMessage(e.message() + QStringLiteral("\n\n是否现在重新读取该记录?\n"
                                                 "是: 读取其他用户保存的内容,您改过的栏目保持您的输入;"
                                                 "否: 继续编辑。"),
                    MbYesNo | MbIconQuestion);
    if (answer == IdYes)
        reloadAfterConflict();
}

void RecordForm::reloadAfterConflict()
{
    if (!m_rs || !m_rs->isOpen())
        return;
    // What the user changed stays typed; everything else shows what is stored now.
    std::vector<std::optional<QString>> typed(m_fields.size());
    for (size_t i = 0; i < m_fields.size() && i < m_shown.size(); ++i) {
        const QString now = FieldShownText(m_fields[i]);
        if (now != m_shown[i])
            typed[i] = now;
    }
    std::vector<QString> before = m_shown;
    m_rs->cancelUpdate();
    if (m_PendingNew || !hasCurrentRow())
        return;
    bool present = false;
    try {
        present = m_rs->resyncCurrent();
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("记录未能重新读取: ") + e.message(), MbIconInformation);
        return;
    }
    if (!present) {
        ShowMessage(QStringLiteral("该记录已被其他用户删除。"), MbIconInformation);
        return;
    }
    LoadData();
    QStringList changedElsewhere;
    for (size_t i = 0; i < m_fields.size() && i < m_shown.size() && i < before.size(); ++i) {
        if (m_shown[i] != before[i])
            changedElsewhere << fieldCaption(m_fields[i]).remove(u' ');
    }
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (typed[i])
            setFieldShownText(m_fields[i], *typed[i]);
    }
    ShowMessage(changedElsewhere.isEmpty()
                    ? QStringLiteral("已重新读取该记录,其他用户没有改动各栏的内容。")
                    : QStringLiteral("已重新读取该记录。其他用户改动了: ") + changedElsewhere.join(u'、') +
                          QStringLiteral("。\n您改过的栏目仍是您的输入,请检查后再保存。"),
                MbIconInformation);
}

void RecordForm::setFieldBindings(std::vector<FieldBinding> fields)
{
    m_fields = std::move(fields);
    m_shown.assign(m_fields.size(), QString());
}

void RecordForm::loadFields(int position)
{
    for (const FieldBinding& f : m_fields)
        ShowInField(f, m_rs->valueAt(position, m_rs->fieldIndex(f.column)));
    rememberShownFields();
}

void RecordForm::clearFields()
{
    for (const FieldBinding& f : m_fields)
        ShowInField(f, Value());
    rememberShownFields();
}

void RecordForm::rememberShownFields()
{
    m_shown.resize(m_fields.size());
    for (size_t i = 0; i < m_fields.size(); ++i)
        m_shown[i] = FieldShownText(m_fields[i]);
}

void RecordForm::copyFieldsToRow(bool newRow)
{
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const FieldBinding& f = m_fields[i];
        if (f.panel && !f.panel->isVisibleTo(this))
            continue;
        // A new row takes every field the user sees; a stored row only what the user changed, so that
        // a value is never rewritten in another form than it was stored in.
        if (!newRow && i < m_shown.size() && FieldShownText(f) == m_shown[i])
            continue;
        m_rs->setValue(f.column, FieldValue(f));
    }
}

bool RecordForm::fieldEdited(const QWidget* widget) const
{
    for (size_t i = 0; i < m_fields.size() && i < m_shown.size(); ++i) {
        if (m_fields[i].widget == widget)
            return FieldShownText(m_fields[i]) != m_shown[i];
    }
    return false;
}

bool RecordForm::editUnderWay() const
{
    return m_usrBar1 && m_usrBar1->editUnderWay();
}

bool RecordForm::fieldsChanged() const
{
    for (size_t i = 0; i < m_fields.size() && i < m_shown.size(); ++i) {
        const FieldBinding& f = m_fields[i];
        if (f.panel && !f.panel->isVisibleTo(this))
            continue;
        if (FieldShownText(f) != m_shown[i])
            return true;
    }
    return false;
}

void RecordForm::cameBack()
{
    if (m_opening)
        return;
    // The lists take in what was added to them meanwhile.
    refreshLists();
    // What the user typed stays, also before 编辑 was pressed: the row is read again only while every
    // field shows what it was loaded with (a later save of the typed fields then meets the row as it was
    // read, and a change made elsewhere meanwhile is refused as a conflict rather than saved over).
    if (editUnderWay() || fieldsChanged() || !hasCurrentRow())
        return;
    try {
        m_rs->resyncCurrent();
    } catch (const DbError&) {
        // The stored row could not be read now: the fields show it as the window last read it.
    }
    LoadData();
}

void RecordForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Inside the main window the frame is what the user activates, minimises and restores.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()); sub && !m_subWindowHooked) {
        m_subWindowHooked = true;
        connect(sub, &QMdiSubWindow::aboutToActivate, this, &RecordForm::cameBack);
    }
    cameBack();
}

bool RecordForm::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (ComesBackToFront(*this, *event))
        cameBack();
    return handled;
}

void RecordForm::closeEvent(QCloseEvent* event)
{
    // Unsaved changes are asked about, typed during an edit or before 编辑 was pressed.
    if (!mayReplaceTyped(QStringLiteral("关闭"))) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool RecordForm::attachmentTargetReady(const QString& what)
{
    if (m_PendingNew) {
        ShowMessage(QStringLiteral("新记录还没有保存,请先保存,再") + what, MbIconInformation);
        return false;
    }
    if (m_CurrentID == 0) {
        ShowMessage(QStringLiteral("没有选定的记录,无法") + what, MbIconInformation);
        return false;
    }
    return true;
}

void RecordForm::IsBAttachment_Click()
{
    if (attachmentTargetReady(QStringLiteral("导入附件")))
        AttachFile(m_ctx, this, m_lstAttachment, m_CurrentID, m_formName);
}

void RecordForm::IsBOpen_Click()
{
    OpenAttachment(m_ctx, m_lstAttachment, m_CurrentID, m_formName);
}

void RecordForm::IsBDel_Click()
{
    DeleteAttachment(m_ctx, m_lstAttachment, m_CurrentID, m_formName);
}

void RecordForm::IsBHistory_Click()
{
    if (!attachmentTargetReady(QStringLiteral("查看历史")))
        return;
    // The number the record is stored under, whatever the field shows typed over it.
    QString number;
    if (hasCurrentRow() && m_rs->value(QStringLiteral("ID")).toInt() == m_CurrentID)
        number = m_rs->value(history::numberColumn(m_table)).toText();
    if (m_history)
        m_history->close();
    m_history = new frmHistory(m_ctx, m_table, m_CurrentID, number, this);
    m_history->show();
}

void RecordForm::lstAttachment_DblClick()
{
    OpenAttachment(m_ctx, m_lstAttachment, m_CurrentID, m_formName);
}

void RecordForm::refillAttachments()
{
    try {
        ListAttachments(m_ctx, m_lstAttachment, m_CurrentID, m_formName);
    } catch (const DbError& e) {
        m_lstAttachment->clear();
        ShowMessage(QStringLiteral("附件列表未能读取: ") + e.message(), MbIconInformation);
    }
}

} // namespace vx
