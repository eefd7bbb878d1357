/*
 * Builds and drives the equipment form on top of RecordForm, which supplies the recordset, the
 * toolbar, the grid, the attachment list and the field bindings. The constructor creates the
 * widgets and connects the signals before it opens the records, so the first row finds widgets to
 * fill. LoadData brings a row to the screen: ID, attachments, bound fields, then the photo.
 * SaveRecord goes the other way: fields into the row, the row's values into tblLog, then the
 * update. The status text decides which of the lend and repair panels is visible, and so which of
 * their fields are saved.
 */
#include "records/frmCommitteeman.h"

#include "controls/DatePicker.h"
#include "controls/LongTextEdit.h"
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

#include <QBuffer>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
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

// showStatusPanel compares the status with these two texts exactly. Renaming a status in the table
// 装备状态 means changing it here too, or its panel no longer appears.
const QString Lent = QStringLiteral("借出");
const QString UnderRepair = QStringLiteral("维修");
// Fills both the operator list and the borrower list, so the two offer the same names.
const QString PersonNames = QStringLiteral("Select  人员名称 from tblTureOver");

// The columns of a log row, in the order the insert below names them.
const char* const LogColumns[] = {"装备ID",   "装备名称", "装备数量",   "装备类别",  "装备形式", "装备状态",
                                  "报废日期", "维修日期", "维修经费",   "借出日期",  "预还日期", "借出人",
                                  "相关单位", "操作人员", "供应商名称", "电话",      "传真",     "办公地",
                                  "通信地址", "邮编",     "备注",       "图片对应ID"};

// The values are bound by position. The 22 names here and the 22 entries of LogColumns must stay
// in the same order, with one placeholder each, or values land in the wrong columns.
const QString LogInsert = QStringLiteral("insert into tblLog (装备ID, 装备名称, 装备数量, 装备类别, "
                                         "装备形式, 装备状态, 报废日期, 维修日期, 维修经费, "
                                         "借出日期, 预还日期, 借出人, 相关单位, 操作人员, 供应商名称, 电话, "
                                         "传真, 办公地, 通信地址, 邮编, 备注, 图片对应ID) "
                                         "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");

} // namespace

frmCommitteeman::frmCommitteeman(AppContext& context, std::optional<RecordToOpen> record, QWidget* parent)
    : RecordForm(context, record, EquipFormName, QStringLiteral("tblEquip"), parent)
{
    setWindowTitle(Caption);
    // buildFields lays out the toolbar, the grid and the attachment widgets but does not create
    // them, so buildShared has to run first.
    buildShared();
    buildFields();
    connect(m_usrBar1, &usrBar::AddNew, this, &frmCommitteeman::usrBar1_AddNew);
    // The save handler is inherited; this class adds its own part through overrides such as
    // fieldsAcceptable, numberTaken and SaveRecord.
    connect(m_usrBar1, &usrBar::Save, this, &frmCommitteeman::usrBar1_Save);
    connect(m_usrBar1, &usrBar::DelData, this, &frmCommitteeman::usrBar1_DelData);
    connect(m_UsrCombo1, &usrCombo::Click, this, &frmCommitteeman::UsrCombo1_Click);
    // Typed, picked or loaded: the panel follows the status shown.
    connect(m_UsrCombo1, &QComboBox::editTextChanged, this, &frmCommitteeman::showStatusPanel);
    connect(m_isButton1, &QPushButton::clicked, this, &frmCommitteeman::isButton1_Click);
    connect(m_dg, &QTableView::clicked, this, &frmCommitteeman::dg_Click);
    refreshLists();
    // Opening gives the grid its current row, which loads the fields.
    openRecords();
}

// Creates the widgets group by group, nests them into the page and binds the columns last, because
// the bindings take the finished pointers. The widget members have no initial value, so none may
// be used before its line here has run.
void frmCommitteeman::buildFields()
{
    // 基本信息
    m_frabaseInfo = Frame(this, "frabaseInfo", QStringLiteral("基本信息"), 5655, 2895);
    m_UsrText1 = Text(m_frabaseInfo, "UsrText1", true);
    m_UsrText1->setReadOnly(true); // proposed by 新增, never typed; still selectable and focusable
    m_UsrText5 = Text(m_frabaseInfo, "UsrText5", true);
    m_usrCombo4 = Combo(m_ctx, m_frabaseInfo, "usrCombo4", QStringLiteral("Select [名 称] from 装备类别"));
    m_UsrCombo2 = Combo(m_ctx, m_frabaseInfo, "UsrCombo2", QStringLiteral("Select [名 称] from 装备形势"));
    m_UsrText2 = Text(m_frabaseInfo, "UsrText2", true);
    // Number mode is not the whole check: the range 0 to MaxQuantity is tested in
    // fieldsAcceptable.
    m_UsrText2->setIsNumber(true);
    m_UsrCombo1 = Combo(m_ctx, m_frabaseInfo, "UsrCombo1", QStringLiteral("Select [名 称] from 装备状态"));
    m_usrCombo5 =
        Combo(m_ctx, m_frabaseInfo, "usrCombo5", QStringLiteral("Select [名 称] from 部门单位信息"));
    m_usrCombo6 = Combo(m_ctx, m_frabaseInfo, "usrCombo6", PersonNames);
    m_DTPicker1 = Picker(m_frabaseInfo, "DTPicker1");
    auto* base = new QGridLayout(m_frabaseInfo);
    FrameMargins(base);
    // The grid has room for two pairs of caption and field side by side. The fields sit in columns
    // 1 and 3, so these two share the spare width.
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
    // The fixed size keeps a loaded picture from pushing the layout about, and showPhoto scales
    // its picture to it.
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
    for (QPushButton* b : {m_isButton1, m_IsBAttachment, m_IsBOpen, m_IsBDel, m_IsBHistory})
        attachColumn->addWidget(b);
    attachColumn->addWidget(attachCaption);
    attachColumn->addWidget(m_lstAttachment, 1);

    // The lend and the repair panel share one place under the photo, both hidden at start.
    m_FraFmGh = new QGroupBox(this);
    m_FraFmGh->setObjectName(QStringLiteral("FraFmGh"));
    m_DTPicker4 = Picker(m_FraFmGh, "DTPicker4");
    m_DTPicker3 = Picker(m_FraFmGh, "DTPicker3");
    m_usrCombo3 = Combo(m_ctx, m_FraFmGh, "usrCombo3", PersonNames);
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
    m_usrMoney->setDecimals(2); // yuan and fen
    m_usrMoney->setText(QStringLiteral("0"));
    auto* repair = new QGridLayout(m_FraWx);
    FrameMargins(repair);
    AddRow(repair, 0, QStringLiteral("维修日期"), m_DTPicker2);
    AddRow(repair, 1, QStringLiteral("维修经费"), m_usrMoney);
    repair->setColumnStretch(2, 1);
    m_FraFmGh->hide();
    m_FraWx->hide();
    // Both panels sit in the same cell of a container with a fixed height, so switching them or
    // hiding both does not move the remark field below. This relies on showStatusPanel never
    // showing the two together.
    auto* panels = new QWidget(this);
    panels->setFixedHeight(Px(1300));
    auto* panelLayout = new QGridLayout(panels);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(m_FraFmGh, 0, 0);
    panelLayout->addWidget(m_FraWx, 0, 0);

    m_Text1 = new LongTextEdit(this);
    m_Text1->setObjectName(QStringLiteral("Text1"));
    m_Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The Tab key moves on to the next widget instead of putting a tab character into the remark.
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

    using K = FieldBinding::Kind;
    // A lambda, not the string prefix of the same spelling. It decodes narrow literals as UTF-8,
    // so the compiler must also encode them as UTF-8 for the column names to match.
    auto u8 = [](const char* s) { return QString::fromUtf8(s); };
    // Captions and column names can differ: the field captioned 装备来源 is bound to 装备形式, and 通讯地址 to
    // 通信地址. Where a fourth element is given, it is the panel whose visibility decides whether the
    // field is written. A new field needs an entry here and, to be logged, one in LogColumns and
    // LogInsert.
    setFieldBindings({
        {u8("装备ID"), m_UsrText1},
        {u8("装备名称"), m_UsrText5},
        {u8("装备类别"), m_usrCombo4},
        {u8("装备形式"), m_UsrCombo2},
        {u8("装备数量"), m_UsrText2, K::Number},
        {u8("装备状态"), m_UsrCombo1},
        {u8("相关单位"), m_usrCombo5},
        {u8("操作人员"), m_usrCombo6},
        {u8("报废日期"), m_DTPicker1, K::Date},
        {u8("供应商名称"), m_UsrText6},
        {u8("电话"), m_UsrText7},
        {u8("传真"), m_UsrText8},
        {u8("办公地"), m_UsrText3},
        {u8("通信地址"), m_UsrText10},
        {u8("邮编"), m_UsrText11},
        {u8("备注"), m_Text1},
        {u8("借出日期"), m_DTPicker4, K::Date, m_FraFmGh},
        {u8("预还日期"), m_DTPicker3, K::Date, m_FraFmGh},
        {u8("借出人"), m_usrCombo3, K::Text, m_FraFmGh},
        {u8("维修日期"), m_DTPicker2, K::Date, m_FraWx},
        {u8("维修经费"), m_usrMoney, K::Number, m_FraWx},
    });
}

void frmCommitteeman::LoadData()
{
    // Done before the row test, so that neither an empty list nor a row without a photo keeps the
    // previous record's picture.
    clearPhoto();
    if (!hasCurrentRow())
        return;
    const int p = m_rs->position();
    // This is the row's database ID, not its position. The photo import compares it with the
    // current row later to be sure it still has the same record.
    m_CurrentID = m_rs->valueAt(p, m_rs->fieldIndex(QStringLiteral("ID"))).toInt();
    refillAttachments();
    // Every field shows the row's own value, the lend and repair details too; the status shown decides
    // which of their panels is visible, and only a visible panel's fields are ever written.
    loadFields(p);
    // Despite its name the column holds a stored file name, written by isButton1_Click. Blank text
    // counts as no photo.
    const QString photo =
        FieldText(m_rs->valueAt(p, m_rs->fieldIndex(QStringLiteral("图片对应ID")))).trimmed();
    if (!photo.isEmpty())
        showPhoto(photo);
}

// Not to be confused with the inherited clearFields, which it calls for the bound fields after
// emptying the attachment list. The photo is left alone, so a caller that needs it gone calls
// clearPhoto as well, as usrBar1_AddNew does.
void frmCommitteeman::ClearFields()
{
    m_lstAttachment->clear();
    clearFields();
}

// Extends the inherited step to the photo, so no picture stays behind from a record the form has
// let go.
void frmCommitteeman::forgetRecord()
{
    RecordForm::forgetRecord();
    clearPhoto();
}

// Reads every stored number and finds the maximum in code. With "9", "10" and "A7" stored it
// returns "11": "A7" does not parse and is skipped. The number is not reserved, so two windows can
// propose the same one; numberTaken looks for that clash. A DbError passes to the caller.
QString frmCommitteeman::ProposedNumber()
{
    // The numbers are text: compared as text "9" would beat "10" and the proposal would already exist.
    RecordsetPtr rs = CurrentDb().OpenRecordset(MaxNumberSql, 1, 3);
    // Starting from 0 also leaves negative numbers out: if "-5" is the only one stored, the
    // proposal is 1.
    qint64 largest = 0;
    for (int p = 0; p < rs->recordCount(); ++p) {
        bool ok = false;
        const qint64 n = rs->textAt(p, 0).trimmed().toLongLong(&ok);
        if (ok && n > largest)
            largest = n;
    }
    return QString::number(largest + 1);
}

// Prepares the screen and nothing more. The recordset gets no new row until SaveRecord runs with
// pendingNew set, so giving up at this point leaves nothing to undo in the table.
void frmCommitteeman::usrBar1_AddNew()
{
    ClearFields();
    // The photo belongs to the record shown before; the new record has none until one is imported.
    clearPhoto();
    m_PendingNew = true;
    // A database error costs only the proposal: the message appears and the form stays ready for a
    // new record.
    try {
        m_UsrText1->setText(ProposedNumber());
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("装备编号未能生成: ") + e.message(), MbIconInformation);
    }
    // The proposed number is the program's; what the user types from here on is the new record.
    rememberShownFields();
}

bool frmCommitteeman::numberTaken(const QString& number, int state)
{
    // Only a new record can clash: an edited one keeps the number it was given.
    if (state != usrBar::Adding)
        return false;
    // One matching row is enough for a clash. The number is bound as a parameter, so its text
    // needs no quoting.
    return CurrentDb()
               .OpenRecordset(QStringLiteral("Select * from tblEquip where 装备ID = ?"), {number}, 1, 3)
               ->recordCount() > 0;
}

// This and the next two overrides hand the shared form code the number field, its text and the
// word for this kind of record.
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

// Returns false after telling the user why and moving the focus to the quantity. An empty quantity
// passes, since the field is optional.
bool frmCommitteeman::fieldsAcceptable()
{
    // The quantity is a whole number a Long column holds; the column refuses anything else too.
    const QString quantity = m_UsrText2->text().trimmed();
    bool ok = quantity.isEmpty();
    if (!ok) {
        // Parsing in 64 bits lets the range test see values just past the limit: "2147483647"
        // passes, while "2147483648" parses but is refused. "1.5" and longer overflows fail to
        // parse, and "-1" fails the lower bound.
        const qint64 n = quantity.toLongLong(&ok);
        ok = ok && n >= 0 && n <= MaxQuantity;
    }
    if (!ok) {
        ShowMessage(QuantityMessage, MbIconInformation);
        m_UsrText2->setFocus();
        return false;
    }
    return true;
}

// The order matters: the fields are copied into the row, ExeLog reads them back from it, and
// update writes the row last. Nothing is caught and no transaction is opened here, so a DbError
// from either write reaches the caller, who has to undo the other one.
void frmCommitteeman::SaveRecord(bool pendingNew)
{
    // A repair cost the user left empty is saved as 0, which the field then shows: on a new record, or
    // when the user emptied the field. A stored record without a cost that the user did not touch keeps
    // none.
    if (m_FraWx->isVisibleTo(this) && m_usrMoney->text().isEmpty() && (pendingNew || fieldEdited(m_usrMoney)))
        m_usrMoney->setText(QStringLiteral("0"));
    // For a new record this comes before the copying, so that the fields go into the new row and
    // not over the current one.
    if (pendingNew)
        m_rs->addNew();
    copyFieldsToRow(pendingNew);
    ExeLog();
    m_rs->update();
}

// Reads the recordset rather than the widgets, so it has to run after copyFieldsToRow and before
// the edit is finished by update.
void frmCommitteeman::ExeLog()
{
    // The log holds the row as it is being saved: what the user sees and changed, and for everything else
    // (a hidden panel's fields, the photo reference) the record's own values.
    Values values;
    // A row started by addNew counts as well as a current one, because a new row need not be
    // current yet. With neither, the insert still runs, with a default Value for each column.
    const bool haveRow =
        m_rs && m_rs->isOpen() && (hasCurrentRow() || m_rs->editMode() == Recordset::EditMode::Adding);
    for (const char* column : LogColumns)
        values.push_back(haveRow ? m_rs->value(QString::fromUtf8(column)) : Value());
    // The first value goes to 装备ID and the last to 图片对应ID, following the order of LogColumns.
    CurrentDb().connection().execute(LogInsert, values);
}

void frmCommitteeman::usrBar1_DelData()
{
    deleteCurrentRow(QStringLiteral("装备名称:"));
}

// A pick can also arrive through editTextChanged. Running twice does no harm, because the panels
// are set from the current text and not toggled.
void frmCommitteeman::UsrCombo1_Click()
{
    showStatusPanel();
}

// Changes visibility, never the contents of the fields. While a status is being typed, "借" shows
// no panel and "借出" shows the lend panel. Going from 借出 to 维修 hides the lend fields, so a save
// leaves their stored values in the row as they were.
void frmCommitteeman::showStatusPanel()
{
    const QString status = m_UsrCombo1->text();
    m_FraFmGh->setVisible(status == Lent);
    m_FraWx->setVisible(status == UnderRepair);
}

// Works in two stages: the chosen file is stored as an attachment of the record, then its stored
// name is written to the row as the photo. A failure in the second stage leaves the attachment in
// place and the photo as it was.
void frmCommitteeman::isButton1_Click()
{
    if (!attachmentTargetReady(QStringLiteral("导入照片")))
        return;
    m_PhotoImport = true;
    QString stored;
    const bool imported = AttachFile(m_ctx, this, m_lstAttachment, m_CurrentID, m_formName, &stored,
                                     QStringLiteral("导入照片"), PictureFilter);
    m_PhotoImport = false;
    if (!imported)
        return;
    // The file is read back from the store, not from where the user picked it, so the test covers
    // the same bytes showPhoto will load. A DbError leaves this empty, which is treated like a
    // file that is no picture.
    std::optional<QByteArray> bytes;
    try {
        bytes = StoredFileBytes(m_ctx, stored);
    } catch (const DbError&) {
    }
    if (!bytes || QImage::fromData(*bytes).isNull()) {
        ShowMessage(QStringLiteral("所选文件不是可以显示的图片,照片没有更改(文件已作为附件保存)。"),
                    MbIconInformation);
        return;
    }
    // The current row is checked again just before the write. If it is no longer the record the
    // file was attached to, the name would go into another item's row.
    if (!hasCurrentRow() || m_rs->value(QStringLiteral("ID")).toInt() != m_CurrentID) {
        ShowMessage(QStringLiteral("照片所属的记录已不在列表中,照片没有更改。"), MbIconInformation);
        return;
    }
    // The row is updated directly and not through SaveRecord, so a photo change adds no row to
    // tblLog.
    try {
        m_rs->setValue(QStringLiteral("图片对应ID"), stored);
        m_rs->update();
    } catch (const DbError& e) {
        // Drops the pending value, so that a later update does not carry the photo name that
        // failed here.
        m_rs->cancelUpdate();
        reportWriteError(e, QStringLiteral("照片未能写入记录: "));
        return;
    }
    // Reached only after the update succeeded, so the picture on screen matches the row.
    showPhoto(stored);
}

void frmCommitteeman::dg_Click()
{
    rowChosen();
}

void frmCommitteeman::showPhoto(const QString& storedName)
{
    // A missing or unreadable picture leaves the photo empty without a word.
    std::optional<QByteArray> bytes;
    try {
        bytes = StoredFileBytes(m_ctx, storedName);
    } catch (const DbError&) {
    }
    // Filled while still closed, because QBuffer ignores setData once it is open. QImageReader
    // opens it for reading by itself.
    QBuffer buffer;
    if (bytes)
        buffer.setData(*bytes);
    QImageReader reader(&buffer);
    // Has to be set before read. It applies the orientation stored in the picture, so a photo
    // taken with the camera turned appears upright.
    reader.setAutoTransform(true);
    const QImage image = bytes ? reader.read() : QImage();
    if (image.isNull()) {
        clearPhoto();
        return;
    }
    // The 6 pixels leave room for the border and the layout margins. In a frame of 145 by 185 the
    // limit is 139 by 179, so a picture of 1390 by 1000 becomes 139 by 100. Smaller pictures are
    // enlarged the same way.
    m_Image1->setPixmap(QPixmap::fromImage(
        image.scaled(m_Picture1->size() - QSize(6, 6), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    m_photoName = storedName;
}

// The picture and m_photoName change together, here and at the end of showPhoto, so an empty name
// means that no photo is shown.
void frmCommitteeman::clearPhoto()
{
    m_Image1->clear();
    m_photoName.clear();
}

void frmCommitteeman::showEvent(QShowEvent* event)
{
    // Spontaneous events come from the window system, for example when a minimized window returns.
    // Skipping them and later shows keeps the size the user has chosen since.
    if (!event->spontaneous() && !m_shownOnce) {
        // Set before showMaximized, so a show event caused by that call does not enter this branch
        // again.
        m_shownOnce = true;
        // Inside the main window the form opens maximized.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
            sub->showMaximized();
    }
    RecordForm::showEvent(event);
}

} // namespace vx
