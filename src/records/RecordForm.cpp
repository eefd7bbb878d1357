#include "records/RecordForm.h"

#include "core/Database.h"
#include "core/RecordsetModel.h"
#include "core/ui/Dialogs.h"
#include "core/ui/GridBinding.h"
#include "records/AttachmentUi.h"
#include "records/usrBar.h"
#include "session/Session.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>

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

RecordForm::RecordForm(const QString& formName, const QString& table, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_formName(formName), m_table(table)
{
    setObjectName(formName);
    setAttribute(Qt::WA_DeleteOnClose);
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
    m_usrBar1 = new usrBar(this);
    m_IsBAttachment = makeButton("IsBAttachment", QStringLiteral("导入附件"));
    m_IsBOpen = makeButton("IsBOpen", QStringLiteral("打开附件"));
    m_IsBDel = makeButton("IsBDel", QStringLiteral("删除附件"));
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
                    LoadData();
            });
    connect(m_model, &RecordsetModel::editFailed, this,
            [](const QString& reason) { ShowMessage(reason, MbIconInformation); });

    connect(m_usrBar1, &usrBar::Cancel, this, &RecordForm::usrBar1_Cancel);
    connect(m_IsBAttachment, &QPushButton::clicked, this, &RecordForm::IsBAttachment_Click);
    connect(m_IsBOpen, &QPushButton::clicked, this, &RecordForm::IsBOpen_Click);
    connect(m_IsBDel, &QPushButton::clicked, this, &RecordForm::IsBDel_Click);
    connect(m_lstAttachment, &QListWidget::itemDoubleClicked, this, &RecordForm::lstAttachment_DblClick);
}

void RecordForm::openRecords()
{
    QString sql = QStringLiteral("Select * From ") + m_table;
    Values values;
    if (RecordToOpen) {
        sql += QStringLiteral(" where ID = ?");
        values.emplace_back(RecordToOpen.value());
    }
    RecordToOpen.reset();
    try {
        m_rs = CurrentDb().OpenRecordset(sql, values, 1, 3);
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("记录未能读取: ") + e.message(), MbIconInformation);
        m_rs = std::make_shared<Recordset>();
    }
    m_model->setRecordset(m_rs);
    m_dg->resizeColumnsToContents();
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
    if (!CheckRequired(this)) {
        m_usrBar1->SaveStatic(false);
        return;
    }
    const QString number = numberText();
    bool taken = false;
    try {
        taken = numberTaken(number, m_usrBar1->CurrentSate());
    } catch (const DbError& e) {
        m_usrBar1->SaveStatic(false);
        reportWriteError(e, QStringLiteral("保存未能完成: "));
        return;
    }
    if (taken) {
        m_usrBar1->SaveStatic(false);
        ShowMessage(QStringLiteral("库中已经存在 ") + number + QStringLiteral(" ") + recordKind() +
                        QStringLiteral("的信息! 无法保存..."),
                    MbIconInformation);
        numberBox()->setFocus();
        return;
    }
    // The toolbar goes back to browsing only when everything the save writes is written.
    const bool saved = SaveRecord(m_PendingNew);
    m_usrBar1->SaveStatic(saved);
    if (saved)
        m_PendingNew = false;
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
    if (e.code() == DbError::Code::Conflict)
        ShowMessage(e.message(), MbIconInformation);
    else
        ShowMessage(what + e.message(), MbIconInformation);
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
        AttachFile(this, m_lstAttachment, m_CurrentID, m_formName);
}

void RecordForm::IsBOpen_Click()
{
    OpenAttachment(m_lstAttachment, m_CurrentID, m_formName);
}

void RecordForm::IsBDel_Click()
{
    DeleteAttachment(m_lstAttachment, m_CurrentID, m_formName);
}

void RecordForm::lstAttachment_DblClick()
{
    OpenAttachment(m_lstAttachment, m_CurrentID, m_formName);
}

void RecordForm::refillAttachments()
{
    try {
        ListAttachments(m_lstAttachment, m_CurrentID, m_formName);
    } catch (const DbError& e) {
        m_lstAttachment->clear();
        ShowMessage(QStringLiteral("附件列表未能读取: ") + e.message(), MbIconInformation);
    }
}

} // namespace vx
