#include "records/frmCommitteeman.h"

#include "controls/UsrText.h"
#include "controls/usrCombo.h"
#include "core/Database.h"
#include "core/Locate.h"
#include "core/RecordsetModel.h"
#include "core/ui/Dialogs.h"
#include "records/AttachmentStore.h"
#include "records/AttachmentUi.h"
#include "records/FormParts.h"
#include "records/usrBar.h"

#include <QDateTimeEdit>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>

namespace vx {

namespace {

const QString Lent = QStringLiteral("借出");
const QString UnderRepair = QStringLiteral("维修");
const QString PersonNames = QStringLiteral("Select  人员名称 from tblTureOver");

const QString LogInsert = QStringLiteral("insert into tblLog (装备ID, 装备名称, 装备数量, 装备类别, "
                                         "装备形式, 装备状态, 报废日期, 维修日期, 维修经费, "
                                         "借出日期, 预还日期, 借出人, 相关单位, 操作人员, 供应商名称, 电话, "
                                         "传真, 办公地, 通信地址, 邮编, 备注, 图片对应ID) "
                                         "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");

} // namespace

frmCommitteeman::frmCommitteeman(QWidget* parent)
    : RecordForm(EquipFormName, QStringLiteral("tblEquip"), parent)
{
    setWindowTitle(Caption);
    buildShared();
    buildFields();
    connect(m_usrBar1, &usrBar::AddNew, this, &frmCommitteeman::usrBar1_AddNew);
    connect(m_usrBar1, &usrBar::Save, this, &frmCommitteeman::usrBar1_Save);
    connect(m_usrBar1, &usrBar::DelData, this, &frmCommitteeman::usrBar1_DelData);
    connect(m_UsrCombo1, &usrCombo::Click, this, &frmCommitteeman::UsrCombo1_Click);
    connect(m_isButton1, &QPushButton::clicked, this, &frmCommitteeman::isButton1_Click);
    connect(m_dg, &QTableView::clicked, this, &frmCommitteeman::dg_Click);
    openRecords();
    LoadData();
}

void frmCommitteeman::buildFields()
{
    // 基本信息
    m_frabaseInfo = Frame(this, "frabaseInfo", QStringLiteral("基本信息"), 5655, 2895);
    m_UsrText1 = Text(m_frabaseInfo, "UsrText1", true);
    m_UsrText1->setEnabled(false); // proposed by 新增, never typed
    m_UsrText5 = Text(m_frabaseInfo, "UsrText5", true);
    m_usrCombo4 = Combo(m_frabaseInfo, "usrCombo4", QStringLiteral("Select [名 称] from 装备类别"));
    m_UsrCombo2 = Combo(m_frabaseInfo, "UsrCombo2", QStringLiteral("Select [名 称] from 装备形势"));
    m_UsrText2 = Text(m_frabaseInfo, "UsrText2", true);
    m_UsrText2->setIsNumber(true);
    m_UsrCombo1 = Combo(m_frabaseInfo, "UsrCombo1", QStringLiteral("Select [名 称] from 装备状态"));
    m_usrCombo5 = Combo(m_frabaseInfo, "usrCombo5", QStringLiteral("Select [名 称] from 部门单位信息"));
    m_usrCombo6 = Combo(m_frabaseInfo, "usrCombo6", PersonNames);
    m_DTPicker1 = Picker(m_frabaseInfo, "DTPicker1");
    auto* base = new QGridLayout(m_frabaseInfo);
    FrameMargins(base);
    base->setColumnStretch(1, 1);
    base->setColumnStretch(3, 1);
    AddRow(base, 0, QStringLiteral("装备编号"), m_UsrText1, 3);
    AddRow(base, 1, QStringLiteral("名  称"), m_UsrText5, 3);
    AddRow(base, 2, QStringLiteral("类  别"), m_usrCombo4);
    AddRow(base, 2, QStringLiteral("装备来源"), m_UsrCombo2, 1, 2);
    AddRow(base, 3, QStringLiteral("数  量"), m_UsrText2);
    AddRow(base, 3, QStringLiteral("装备状态"), m_UsrCombo1, 1, 2);
    AddRow(base, 4, QStringLiteral("相关单位"), m_usrCombo5, 3);
    AddRow(base, 5, QStringLiteral("操作人员"), m_usrCombo6, 3);
    AddRow(base, 6, QStringLiteral("报废日期"), m_DTPicker1);
    auto* note = new QLabel(QStringLiteral("距离报废日期1个月时开始报警"), m_frabaseInfo);
    note->setObjectName(QStringLiteral("lblScrapNote"));
    base->addWidget(note, 6, 2, 1, 2);

    // 装备供应商信息
    m_fracomInfo = Frame(this, "fracomInfo", QStringLiteral("装备供应商信息"), 5655, 2775);
    m_UsrText6 = Text(m_fracomInfo, "UsrText6");
    m_UsrText7 = Text(m_fracomInfo, "UsrText7");
    m_UsrText8 = Text(m_fracomInfo, "UsrText8");
    m_UsrText3 = Text(m_fracomInfo, "UsrText3");
    m_UsrText10 = Text(m_fracomInfo, "UsrText10");
    m_UsrText11 = Text(m_fracomInfo, "UsrText11");
    m_UsrText11->setIsNumber(true);
    auto* supplier = new QGridLayout(m_fracomInfo);
    FrameMargins(supplier);
    AddRow(supplier, 0, QStringLiteral("供应商名称"), m_UsrText6);
    AddRow(supplier, 1, QStringLiteral("电话"), m_UsrText7);
    AddRow(supplier, 2, QStringLiteral("传真"), m_UsrText8);
    AddRow(supplier, 3, QStringLiteral("办公地"), m_UsrText3);
    AddRow(supplier, 4, QStringLiteral("通讯地址"), m_UsrText10);
    AddRow(supplier, 5, QStringLiteral("邮编"), m_UsrText11);

    // Photo, and the attachment column beside it.
    m_Picture1 = new QFrame(this);
    m_Picture1->setObjectName(QStringLiteral("Picture1"));
    m_Picture1->setFrameShape(QFrame::Box);
    m_Picture1->setFrameShadow(QFrame::Sunken);
    m_Picture1->setFixedSize(Px(2175), Px(2775));
    m_Image1 = new QLabel(m_Picture1);
    m_Image1->setObjectName(QStringLiteral("Image1"));
    m_Image1->setAccessibleName(QStringLiteral("照片"));
    m_Image1->setAlignment(Qt::AlignCenter);
    auto* photoLayout = new QVBoxLayout(m_Picture1);
    photoLayout->setContentsMargins(2, 2, 2, 2);
    photoLayout->addWidget(m_Image1);
    m_isButton1 = makeButton("isButton1", QStringLiteral("导入照片"));
    auto* attachCaption = new QLabel(QStringLiteral("附件:(该装备的相关信息文件)"), this);
    attachCaption->setObjectName(QStringLiteral("lblAttachment"));
    attachCaption->setBuddy(m_lstAttachment);
    m_lstAttachment->setAccessibleName(attachCaption->text());
    auto* attachColumn = new QVBoxLayout;
    attachColumn->setSpacing(3);
    for (QPushButton* b : {m_isButton1, m_IsBAttachment, m_IsBOpen, m_IsBDel})
        attachColumn->addWidget(b);
    attachColumn->addWidget(attachCaption);
    attachColumn->addWidget(m_lstAttachment, 1);

    // The lend and the repair panel share one place under the photo, both hidden at start.
    m_FraFmGh = new QGroupBox(this);
    m_FraFmGh->setObjectName(QStringLiteral("FraFmGh"));
    m_DTPicker4 = Picker(m_FraFmGh, "DTPicker4");
    m_DTPicker3 = Picker(m_FraFmGh, "DTPicker3");
    m_usrCombo3 = Combo(m_FraFmGh, "usrCombo3", PersonNames);
    auto* lend = new QGridLayout(m_FraFmGh);
    FrameMargins(lend);
    AddRow(lend, 0, QStringLiteral("借出日期"), m_DTPicker4);
    AddRow(lend, 0, QStringLiteral("预还日期"), m_DTPicker3, 1, 2);
    AddRow(lend, 1, QStringLiteral("借出人"), m_usrCombo3, 3);
    lend->setColumnStretch(1, 1);
    lend->setColumnStretch(3, 1);
    m_FraWx = new QGroupBox(QStringLiteral("维修信息"), this);
    m_FraWx->setObjectName(QStringLiteral("FraWx"));
    m_DTPicker2 = Picker(m_FraWx, "DTPicker2");
    m_usrMoney = Text(m_FraWx, "usrMoney");
    m_usrMoney->setIsNumber(true);
    m_usrMoney->setText(QStringLiteral("0"));
    auto* repair = new QGridLayout(m_FraWx);
    FrameMargins(repair);
    AddRow(repair, 0, QStringLiteral("维修日期"), m_DTPicker2);
    AddRow(repair, 1, QStringLiteral("维修经费"), m_usrMoney);
    repair->setColumnStretch(2, 1);
    m_FraFmGh->hide();
    m_FraWx->hide();
    auto* panels = new QWidget(this);
    panels->setFixedHeight(Px(1300));
    auto* panelLayout = new QGridLayout(panels);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(m_FraFmGh, 0, 0);
    panelLayout->addWidget(m_FraWx, 0, 0);

    m_Text1 = new QPlainTextEdit(this);
    m_Text1->setObjectName(QStringLiteral("Text1"));
    m_Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_Text1->setTabChangesFocus(true);
    auto* remarkCaption = new QLabel(QStringLiteral("备注"), this);
    remarkCaption->setObjectName(QStringLiteral("lblRemark"));
    remarkCaption->setBuddy(m_Text1);
    m_Text1->setAccessibleName(remarkCaption->text());

    // Upper part: the fields end where the toolbar starts (5880 twips); the grid takes what is left.
    auto* upper = new QWidget(this);
    upper->setFixedHeight(Px(5880) - 6);
    auto* upperLayout = new QHBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->setSpacing(Px(105));
    auto* left = new QVBoxLayout;
    left->setSpacing(3);
    left->addWidget(m_frabaseInfo);
    left->addWidget(m_fracomInfo);
    left->addStretch(1);
    auto* photoRow = new QHBoxLayout;
    photoRow->setSpacing(Px(105));
    photoRow->addWidget(m_Picture1, 0, Qt::AlignTop);
    photoRow->addLayout(attachColumn, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(3);
    right->addLayout(photoRow);
    right->addWidget(panels);
    right->addWidget(remarkCaption);
    right->addWidget(m_Text1, 1);
    upperLayout->addLayout(left);
    upperLayout->addLayout(right, 1);

    auto* page = new QVBoxLayout(this);
    PageMargins(page);
    page->addWidget(upper);
    page->addWidget(m_usrBar1, 0, Qt::AlignLeft);
    page->addWidget(m_dg, 1);
    setMinimumSize(Px(11265) - 40, Px(7830) - 60);
    resize(Px(11265), Px(7830));
}

QList<usrCombo*> frmCommitteeman::combosInOrder() const
{
    return {m_usrCombo4, m_UsrCombo2, m_UsrCombo1, m_usrCombo5, m_usrCombo6, m_usrCombo3};
}

QDateTime frmCommitteeman::detailTime(const Value& value)
{
    if (value.toText().isEmpty())
        return QDateTime::currentDateTime();
    bool ok = false;
    const QDateTime dt = value.toDateTime(&ok);
    return ok ? dt : QDateTime::currentDateTime();
}

void frmCommitteeman::LoadData()
{
    clearPhoto();
    if (!hasCurrentRow())
        return;
    for (usrCombo* c : combosInOrder())
        c->DataShow();
    const int p = m_rs->position();
    auto cell = [&](const char* column) {
        return m_rs->valueAt(p, m_rs->fieldIndex(QString::fromUtf8(column)));
    };
    m_CurrentID = cell("ID").toInt();
    refillAttachments();
    m_UsrText1->setText(FieldText(cell("装备ID")));
    m_UsrText5->setText(FieldText(cell("装备名称")));
    m_usrCombo4->setText(FieldText(cell("装备类别")));
    m_UsrCombo2->setText(FieldText(cell("装备形式")));
    m_UsrText2->setText(FieldText(cell("装备数量")));
    m_UsrCombo1->setText(FieldText(cell("装备状态")));
    m_usrCombo5->setText(FieldText(cell("相关单位")));
    m_usrCombo6->setText(FieldText(cell("操作人员")));
    m_UsrText6->setText(FieldText(cell("供应商名称")));
    m_UsrText7->setText(FieldText(cell("电话")));
    m_UsrText8->setText(FieldText(cell("传真")));
    m_UsrText3->setText(FieldText(cell("办公地")));
    m_UsrText10->setText(FieldText(cell("通信地址")));
    m_UsrText11->setText(FieldText(cell("邮编")));
    m_Text1->setPlainText(FieldText(cell("备注")));
    m_DTPicker1->setDateTime(detailTime(cell("报废日期")));
    if (m_UsrCombo1->text() == Lent) {
        m_usrCombo3->setText(FieldText(cell("借出人")));
        m_DTPicker4->setDateTime(detailTime(cell("借出日期")));
        m_DTPicker3->setDateTime(detailTime(cell("预还日期")));
    }
    if (m_UsrCombo1->text() == UnderRepair) {
        m_usrMoney->setText(FieldText(cell("维修经费")));
        m_DTPicker2->setDateTime(detailTime(cell("维修日期")));
    }
    const QString photo = FieldText(cell("图片对应ID")).trimmed();
    if (!photo.isEmpty())
        showPhoto(photo);
}

void frmCommitteeman::ClearFields()
{
    m_lstAttachment->clear();
    for (UsrText* t : {m_UsrText1, m_UsrText5, m_UsrText2, m_UsrText6, m_UsrText7, m_UsrText8, m_UsrText3,
                       m_UsrText10, m_UsrText11})
        t->setText(QString());
    for (usrCombo* c : {m_usrCombo4, m_UsrCombo1, m_UsrCombo2, m_usrCombo6, m_usrCombo5})
        c->setText(QString());
    m_Text1->clear();
    m_DTPicker1->setDateTime(QDateTime::currentDateTime());
}

void frmCommitteeman::forgetRecord()
{
    RecordForm::forgetRecord();
    clearPhoto();
}

QString frmCommitteeman::ProposedNumber()
{
    // The numbers are text: compared as text "9" would beat "10" and the proposal would already exist.
    RecordsetPtr rs = CurrentDb().OpenRecordset(MaxNumberSql, 1, 3);
    qint64 largest = 0;
    for (int p = 0; p < rs->recordCount(); ++p) {
        bool ok = false;
        const qint64 n = rs->textAt(p, 0).trimmed().toLongLong(&ok);
        if (ok && n > largest)
            largest = n;
    }
    return QString::number(largest + 1);
}

void frmCommitteeman::usrBar1_AddNew()
{
    ClearFields();
    m_PendingNew = true;
    try {
        m_UsrText1->setText(ProposedNumber());
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("装备编号未能生成: ") + e.message(), MbIconInformation);
    }
}

bool frmCommitteeman::numberTaken(const QString& number, int state)
{
    // Only a new record can clash: an edited one keeps the number it was given.
    if (state != usrBar::Adding)
        return false;
    return CurrentDb()
               .OpenRecordset(QStringLiteral("Select * from tblEquip where 装备ID = ?"), {number}, 1, 3)
               ->recordCount() > 0;
}

QWidget* frmCommitteeman::numberBox() const
{
    return m_UsrText1;
}

QString frmCommitteeman::numberText() const
{
    return m_UsrText1->text();
}

QString frmCommitteeman::recordKind() const
{
    return QStringLiteral("装备");
}

bool frmCommitteeman::SaveRecord(bool pendingNew)
{
    if (!m_rs || !m_rs->isOpen() || (!pendingNew && !hasCurrentRow())) {
        ShowMessage(QStringLiteral("没有可以修改的记录;新记录请先按\"新增\""), MbIconInformation);
        return false;
    }
    bool rowWritten = false;
    try {
        Transaction tx(CurrentDb().connection());
        if (pendingNew)
            m_rs->addNew();
        auto set = [&](const char* column, const Value& v) { m_rs->setValue(QString::fromUtf8(column), v); };
        set("装备ID", m_UsrText1->text());
        set("装备名称", m_UsrText5->text());
        set("装备类别", m_usrCombo4->text());
        set("装备数量", NumberValue(m_UsrText2->text()));
        set("装备状态", m_UsrCombo1->text());
        set("装备形式", m_UsrCombo2->text());
        set("操作人员", m_usrCombo6->text());
        set("相关单位", m_usrCombo5->text());
        set("供应商名称", m_UsrText6->text());
        set("电话", m_UsrText7->text());
        set("传真", m_UsrText8->text());
        set("办公地", m_UsrText3->text());
        set("通信地址", m_UsrText10->text());
        set("邮编", m_UsrText11->text());
        set("备注", m_Text1->toPlainText());
        set("报废日期", m_DTPicker1->dateTime());
        set("借出人", m_usrCombo3->text());
        set("借出日期", m_DTPicker4->dateTime());
        set("预还日期", m_DTPicker3->dateTime());
        if (m_usrMoney->text().isEmpty())
            m_usrMoney->setText(QStringLiteral("0"));
        set("维修经费", NumberValue(m_usrMoney->text()));
        set("维修日期", m_DTPicker2->dateTime());
        ExeLog();
        m_rs->update();
        rowWritten = true;
        tx.commit();
    } catch (const DbError& e) {
        if (rowWritten) {
            // The row reached the record set but the transaction did not hold: read the table again.
            try {
                m_rs->requery();
            } catch (const DbError&) {
            }
        } else {
            m_rs->cancelUpdate();
        }
        reportWriteError(e, QStringLiteral("保存未能完成,记录和操作日志都没有写入: "));
        return false;
    }
    m_CurrentID = m_rs->value(QStringLiteral("ID")).toInt();
    return true;
}

void frmCommitteeman::ExeLog()
{
    // The log holds what the fields showed; the photo reference is the record's own.
    const Value photo =
        m_rs && m_rs->isOpen() && (hasCurrentRow() || m_rs->editMode() == Recordset::EditMode::Adding)
            ? m_rs->value(QStringLiteral("图片对应ID"))
            : Value();
    const Values values{
        m_UsrText1->text(),      m_UsrText5->text(),      NumberValue(m_UsrText2->text()),
        m_usrCombo4->text(),     m_UsrCombo2->text(),     m_UsrCombo1->text(),
        m_DTPicker1->dateTime(), m_DTPicker2->dateTime(), NumberValue(m_usrMoney->text()),
        m_DTPicker4->dateTime(), m_DTPicker3->dateTime(), m_usrCombo3->text(),
        m_usrCombo5->text(),     m_usrCombo6->text(),     m_UsrText6->text(),
        m_UsrText7->text(),      m_UsrText8->text(),      m_UsrText3->text(),
        m_UsrText10->text(),     m_UsrText11->text(),     m_Text1->toPlainText(),
        photo.toText(),
    };
    CurrentDb().connection().execute(LogInsert, values);
}

void frmCommitteeman::usrBar1_DelData()
{
    deleteCurrentRow(QStringLiteral("装备名称:"));
}

void frmCommitteeman::UsrCombo1_Click()
{
    // Showing the lend panel refills its borrower list, which empties the field; the borrower stays.
    const QString borrower = m_usrCombo3->text();
    m_FraFmGh->hide();
    m_FraWx->hide();
    if (m_UsrCombo1->text() == Lent) {
        m_FraFmGh->show();
        m_usrCombo3->setText(borrower);
    } else if (m_UsrCombo1->text() == UnderRepair) {
        m_FraWx->show();
    }
}

void frmCommitteeman::isButton1_Click()
{
    if (!attachmentTargetReady(QStringLiteral("导入照片")))
        return;
    m_PhotoImport = true;
    QString stored;
    const bool imported =
        AttachFile(this, m_lstAttachment, m_CurrentID, m_formName, &stored, QStringLiteral("导入照片"));
    m_PhotoImport = false;
    if (!imported)
        return;
    QImageReader reader(AttachmentFolder() + stored);
    if (reader.read().isNull()) {
        ShowMessage(QStringLiteral("所选文件不是可以显示的图片,照片没有更改(文件已作为附件保存)。"),
                    MbIconInformation);
        return;
    }
    if (!hasCurrentRow() || m_rs->value(QStringLiteral("ID")).toInt() != m_CurrentID) {
        ShowMessage(QStringLiteral("照片所属的记录已不在列表中,照片没有更改。"), MbIconInformation);
        return;
    }
    try {
        m_rs->setValue(QStringLiteral("图片对应ID"), stored);
        m_rs->update();
    } catch (const DbError& e) {
        m_rs->cancelUpdate();
        reportWriteError(e, QStringLiteral("照片未能写入记录: "));
        return;
    }
    showPhoto(stored);
}

void frmCommitteeman::dg_Click()
{
    LoadData();
}

void frmCommitteeman::showPhoto(const QString& storedName)
{
    // A missing or unreadable picture leaves the photo empty without a word.
    const QString path = StoredFilePath(storedName);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = path.isEmpty() ? QImage() : reader.read();
    if (image.isNull()) {
        clearPhoto();
        return;
    }
    m_Image1->setPixmap(QPixmap::fromImage(
        image.scaled(m_Picture1->size() - QSize(6, 6), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    m_photoName = storedName;
}

void frmCommitteeman::clearPhoto()
{
    m_Image1->clear();
    m_photoName.clear();
}

void frmCommitteeman::showEvent(QShowEvent* event)
{
    RecordForm::showEvent(event);
    if (event->spontaneous() || m_shownOnce)
        return;
    m_shownOnce = true;
    // Inside the main window: open maximized, and reload whenever the user comes back to this window.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        connect(sub, &QMdiSubWindow::aboutToActivate, this, &frmCommitteeman::LoadData);
        sub->showMaximized();
    }
    // The lookup lists refilled themselves as they were shown, which emptied their texts.
    LoadData();
}

} // namespace vx
