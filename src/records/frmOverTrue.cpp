#include "records/frmOverTrue.h"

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

frmOverTrue::frmOverTrue(QWidget* parent)
    : RecordForm(PersonFormName, QStringLiteral("tblTureOver"), parent, Qt::Window)
{
    setWindowTitle(Caption);
    buildShared();
    buildFields();
    connect(m_usrBar1, &usrBar::AddNew, this, &frmOverTrue::usrBar1_AddNew);
    connect(m_usrBar1, &usrBar::Save, this, &frmOverTrue::usrBar1_Save);
    connect(m_usrBar1, &usrBar::DelData, this, &frmOverTrue::usrBar1_DelData);
    openRecords();
    LoadData();
}

void frmOverTrue::buildFields()
{
    m_fraWork = Frame(this, "fraWork", QStringLiteral("人员信息"), 6375, 1095);
    m_UsrText1 = Text(m_fraWork, "UsrText1", true);
    m_UsrText2 = Text(m_fraWork, "UsrText2", true);
    m_usrCombo3 = Combo(m_fraWork, "usrCombo3", QStringLiteral("Select [名 称] from 部门单位信息"));
    auto* work = new QGridLayout(m_fraWork);
    FrameMargins(work);
    work->setColumnStretch(1, 1);
    work->setColumnStretch(3, 1);
    AddRow(work, 0, QStringLiteral("人员编号"), m_UsrText1);
    AddRow(work, 0, QStringLiteral("人员名称"), m_UsrText2, 1, 2);
    AddRow(work, 1, QStringLiteral("单位部门"), m_usrCombo3, 3);

    m_fraRemark = Frame(this, "fraRemark", QStringLiteral("备注"), 6375, 2055);
    m_Text2 = new QPlainTextEdit(m_fraRemark);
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
    for (QPushButton* b : {m_IsBAttachment, m_IsBOpen, m_IsBDel})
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
}

void frmOverTrue::LoadData()
{
    // A single person's window keeps what is being typed for a new person.
    if (m_PendingNew && m_rs && m_rs->isOpen() && m_rs->recordCount() == 1)
        return;
    m_usrCombo3->DataShow();
    if (!hasCurrentRow())
        return;
    const int p = m_rs->position();
    auto cell = [&](const char* column) {
        return m_rs->valueAt(p, m_rs->fieldIndex(QString::fromUtf8(column)));
    };
    m_CurrentID = cell("ID").toInt();
    refillAttachments();
    m_UsrText1->setText(FieldText(cell("人员编号")));
    m_UsrText2->setText(FieldText(cell("人员名称")));
    m_usrCombo3->setText(FieldText(cell("单位")));
    m_Text2->setPlainText(FieldText(cell("备注")));
}

void frmOverTrue::ClearFields()
{
    m_lstAttachment->clear();
    m_UsrText1->setText(QString());
    m_UsrText2->setText(QString());
    m_usrCombo3->setText(QString());
    m_Text2->clear();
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
    QString sql = QStringLiteral("Select ID from tblTureOver where 人员编号 = ?");
    Values values{number};
    // The row being changed may keep its own number; any other person's refuses it.
    if (state == usrBar::Editing && !m_PendingNew && hasCurrentRow()) {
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

bool frmOverTrue::SaveRecord(bool pendingNew)
{
    if (!m_rs || !m_rs->isOpen() || (!pendingNew && !hasCurrentRow())) {
        ShowMessage(QStringLiteral("没有可以修改的记录;新记录请先按\"新增\""), MbIconInformation);
        return false;
    }
    try {
        if (pendingNew)
            m_rs->addNew();
        m_rs->setValue(QStringLiteral("人员编号"), m_UsrText1->text());
        m_rs->setValue(QStringLiteral("人员名称"), m_UsrText2->text());
        m_rs->setValue(QStringLiteral("单位"), m_usrCombo3->text());
        m_rs->setValue(QStringLiteral("备注"), m_Text2->toPlainText());
        m_rs->update();
    } catch (const DbError& e) {
        m_rs->cancelUpdate();
        reportWriteError(e, QStringLiteral("保存未能完成,没有写入: "));
        return false;
    }
    m_CurrentID = m_rs->value(QStringLiteral("ID")).toInt();
    return true;
}

void frmOverTrue::usrBar1_DelData()
{
    if (!hasCurrentRow()) {
        ShowMessage(QStringLiteral("没有选定要删除的记录"), MbIconInformation);
        return;
    }
    // The person the grid's current row holds is the one deleted, so that is the name looked for; the
    // name field is looked for too when it shows another one.
    QStringList names{FieldText(m_rs->valueAt(m_rs->position(), 2)).trimmed()};
    const QString typed = m_UsrText2->text().trimmed();
    if (!names.contains(typed))
        names << typed;
    try {
        for (const QString& name : names) {
            auto rs = CurrentDb().OpenRecordset(
                QStringLiteral("Select count(*) from tblEquip where 操作人员 = ? or 借出人 = ?"),
                {name, name}, 1, 3);
            if (rs->value(0).toInt() != 0) {
                ShowMessage(InUseMessage, MbIconInformation);
                return;
            }
        }
    } catch (const DbError& e) {
        reportWriteError(e, QStringLiteral("删除未能完成: "));
        return;
    }
    deleteCurrentRow(QStringLiteral("人员名称:"));
}

void frmOverTrue::showEvent(QShowEvent* event)
{
    RecordForm::showEvent(event);
    if (event->spontaneous() || m_shownOnce)
        return;
    m_shownOnce = true;
    // The unit list refilled itself as it was shown, which emptied its text.
    LoadData();
}

} // namespace vx
