#include "records/frmOverTrue.h"

#include "controls/LongTextEdit.h"
#include "controls/UsrText.h"
#include "controls/usrCombo.h"
#include "core/Database.h"
#include "core/ui/Dialogs.h"
#include "records/AttachmentStore.h"
#include "records/FormParts.h"
#include "records/usrBar.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>

namespace vx {

frmOverTrue::frmOverTrue(AppContext& context, std::optional<RecordToOpen> record, QWidget* parent)
    : RecordForm(context, record, PersonFormName, QStringLiteral("tblTureOver"), parent, Qt::Window)
{
    setWindowTitle(Caption);
    buildShared();
    buildFields();
    connect(m_usrBar1, &usrBar::AddNew, this, &frmOverTrue::usrBar1_AddNew);
    connect(m_usrBar1, &usrBar::Save, this, &frmOverTrue::usrBar1_Save);
    connect(m_usrBar1, &usrBar::DelData, this, &frmOverTrue::usrBar1_DelData);
    refreshLists();
    // Opening gives the grid its current row, which loads the fields.
    openRecords();
}

void frmOverTrue::buildFields()
{
    m_fraWork = Frame(this, "fraWork", QStringLiteral("人员信息"), 6375, 1095);
    m_UsrText1 = Text(m_fraWork, "UsrText1", true);
    m_UsrText2 = Text(m_fraWork, "UsrText2", true);
    m_usrCombo3 = Combo(m_ctx, m_fraWork, "usrCombo3", QStringLiteral("Select [名 称] from 部门单位信息"));
    auto* work = new QGridLayout(m_fraWork);
    FrameMargins(work);
    work->setColumnStretch(1, 1);
    work->setColumnStretch(3, 1);
    AddRow(work, 0, QStringLiteral("人员编号"), m_UsrText1);
    AddRow(work, 0, QStringLiteral("人员名称"), m_UsrText2, 1, 2);
    AddRow(work, 1, QStringLiteral("单位部门"), m_usrCombo3, 3);

    m_fraRemark = Frame(this, "fraRemark", QStringLiteral("备注"), 6375, 2055);
    m_Text2 = new LongTextEdit(m_fraRemark);
    m_Text2->setObjectName(QStringLiteral("Text2"));
    m_Text2->setAccessibleName(QStringLiteral("备注"));
    m_Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_Text2->setTabChangesFocus(true);
    auto* remark = new QVBoxLayout(m_fraRemark);
    FrameMargins(remark);
    remark->addWidget(m_Text2);

    auto* attachCaption = new QLabel(QStringLiteral("附件:"), this);
    attachCaption->setObjectName(QStringLiteral("lblAttachment"));
    attachCaption->setBuddy(m_lstAttachment);
    m_lstAttachment->setAccessibleName(QStringLiteral("附件:"));
    m_lstAttachment->setFixedSize(Px(1695), Px(2400));
    auto* attachColumn = new QVBoxLayout;
    attachColumn->setSpacing(3);
    for (QPushButton* b : {m_IsBAttachment, m_IsBOpen, m_IsBDel, m_IsBHistory})
        attachColumn->addWidget(b);
    attachColumn->addWidget(attachCaption);
    attachColumn->addWidget(m_lstAttachment);
    attachColumn->addStretch(1);

    // Upper part: the fields end where the toolbar starts (3480 twips); the grid takes what is left.
    auto* upper = new QWidget(this);
    upper->setFixedHeight(Px(3480) - 6);
    auto* upperLayout = new QHBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->setSpacing(Px(105));
    auto* left = new QVBoxLayout;
    left->setSpacing(3);
    left->addWidget(m_fraWork);
    left->addWidget(m_fraRemark);
    left->addStretch(1);
    upperLayout->addLayout(left);
    upperLayout->addLayout(attachColumn);
    upperLayout->addStretch(1);

    auto* page = new QVBoxLayout(this);
    PageMargins(page);
    page->addWidget(upper);
    page->addWidget(m_usrBar1, 0, Qt::AlignLeft);
    page->addWidget(m_dg, 1);
    resize(Px(8520), Px(6000));

    setFieldBindings({
        {QStringLiteral("人员编号"), m_UsrText1},
        {QStringLiteral("人员名称"), m_UsrText2},
        {QStringLiteral("单位"), m_usrCombo3},
        {QStringLiteral("备注"), m_Text2},
    });
}

void frmOverTrue::LoadData()
{
    if (!hasCurrentRow())
        return;
    const int p = m_rs->position();
    m_CurrentID = m_rs->valueAt(p, m_rs->fieldIndex(QStringLiteral("ID"))).toInt();
    refillAttachments();
    loadFields(p);
}

void frmOverTrue::ClearFields()
{
    m_lstAttachment->clear();
    clearFields();
}

void frmOverTrue::usrBar1_AddNew()
{
    ClearFields();
    m_PendingNew = true;
}

bool frmOverTrue::numberTaken(const QString& number, int state)
{
    if (state != usrBar::Adding && state != usrBar::Editing)
        return false;
    const bool editing = state == usrBar::Editing && !m_PendingNew && hasCurrentRow();
    // A person keeps the number the field was loaded with, even one that old data gives another person
    // too: only a number typed anew can clash.
    if (editing && !fieldEdited(m_UsrText1))
        return false;
    QString sql = QStringLiteral("Select ID from tblTureOver where 人员编号 = ?");
    Values values{number};
    // The row being changed may keep its own number; any other person's refuses it.
    if (editing) {
        sql += QStringLiteral(" and ID <> ?");
        values.push_back(m_rs->valueAt(m_rs->position(), m_rs->fieldIndex(QStringLiteral("ID"))));
    }
    return CurrentDb().OpenRecordset(sql, values, 1, 3)->recordCount() > 0;
}

QWidget* frmOverTrue::numberBox() const
{
    return m_UsrText1;
}

QString frmOverTrue::numberText() const
{
    return m_UsrText1->text();
}

QString frmOverTrue::recordKind() const
{
    return QStringLiteral("人员");
}

void frmOverTrue::SaveRecord(bool pendingNew)
{
    if (pendingNew)
        m_rs->addNew();
    copyFieldsToRow(pendingNew);
    m_rs->update();
}

void frmOverTrue::usrBar1_DelData()
{
    if (!hasCurrentRow()) {
        ShowMessage(QStringLiteral("没有选定要删除的记录"), MbIconInformation);
        return;
    }
    // The person the grid's current row holds is the one deleted, so that is the name looked for; the
    // name field is looked for too when it shows another one. An empty name names no one: an equipment
    // row with no operator or borrower does not use a person without a name.
    QStringList names;
    for (const QString& name :
         {FieldText(m_rs->valueAt(m_rs->position(), 2)).trimmed(), m_UsrText2->text().trimmed()}) {
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    const auto inUse = [this, &names] {
        for (const QString& name : names) {
            auto rs = CurrentDb().OpenRecordset(
                QStringLiteral("Select count(*) from tblEquip where 操作人员 = ? or 借出人 = ?"),
                {name, name}, 1, 3);
            if (rs->value(0).toInt() != 0)
                return true;
        }
        return false;
    };
    try {
        if (inUse()) {
            ShowMessage(InUseMessage, MbIconInformation);
            return;
        }
    } catch (const DbError& e) {
        reportWriteError(e, QStringLiteral("删除未能完成: "));
        return;
    }
    const QString label = FieldText(m_rs->valueAt(m_rs->position(), 2));
    if (!m_usrBar1->DelInfo(QStringLiteral("人员名称:") + label))
        return;
    // An equipment record saved elsewhere while the question was up may name the person now: the check
    // is made again under the write lock, together with the delete. The refusal waits for the lock to go.
    bool refused = false;
    try {
        Transaction tx(CurrentDb().connection());
        refused = inUse();
        if (!refused) {
            m_rs->deleteCurrent();
            tx.commit();
        }
    } catch (const DbError& e) {
        reportWriteError(e, QStringLiteral("删除未能完成: "));
        return;
    }
    if (refused) {
        ShowMessage(InUseMessage, MbIconInformation);
        return;
    }
    // The fields must not go on showing, and the attachment buttons acting on, a row that is gone.
    if (hasCurrentRow())
        LoadData();
    else
        forgetRecord();
}

} // namespace vx
