/*
 * Imports rows of a table file into the equipment or person table in two steps, a dry run and then
 * an apply. A chosen file is read into m_sheet, which feeds the preview, the column mapping and
 * both steps, so the file is not read again between them. Changing the sheet, table, key, a mapped
 * column or the lookup option goes through invalidate(), which drops the dry run's report and
 * disables the import button until the next dry run. m_filling is raised while code fills the
 * combo boxes, so that their signals are not taken for the user's choices.
 */
#include "browse/frmImportSheet.h"

#include "core/Database.h"
#include "core/DateText.h"
#include "core/Schema.h"
#include "core/ui/Dialogs.h"
#include "session/Session.h"
#include "sheet/MappingStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

namespace vx {

namespace {

// Limits the preview alone; the dry run and the import get all of m_sheet. The caption over the
// preview states the same number, so the two change together.
constexpr int PreviewRows = 20;
const QString NotImported = QStringLiteral("(不导入)");

// The field needs its object name before this call, because the label's name is built from it:
// txtFile gives lbltxtFile. The caption also becomes the field's accessible name.
QLabel* labelFor(QWidget* field, const QString& caption, QWidget* parent)
{
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QStringLiteral("lbl") + field->objectName());
    l->setBuddy(field);
    field->setAccessibleName(caption);
    return l;
}

// Fifteen significant digits hide the binary rounding of a double: 0.1 + 0.2 is shown as 0.3,
// where seventeen digits would give 0.30000000000000004. This affects the preview text and not the
// value that is imported.
QString previewText(const Value& v)
{
    if (v.kind() == ValueKind::DateTime)
        return shownDateText(v.toDateTime());
    if (v.kind() == ValueKind::Real)
        return QString::number(v.toReal(), 'g', 15);
    return v.toText();
}

// The wait cursor while a dry run or an apply reads and writes (a second or two for ten thousand rows).
class BusyCursor
{
public:
    // The cursor lasts as long as the object's scope. When a guarded call throws, unwinding
    // restores the cursor before the catch block runs, so the message box there appears with the
    // normal one.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // Override cursors are stacked, and a copy would pop one that it never pushed.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

sheet::MappingStore store(clsCurrentDb& db)
{
    return sheet::MappingStore::besideDatabase(db.connection());
}

} // namespace

// Builds the widgets, then the layouts, and makes the connections last, so that adding the first
// entries to the table box triggers no handler. The mapping grid stays empty until a file is
// opened; the key box is filled at once for the first table.
frmImportSheet::frmImportSheet(AppContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window), UsesAppContext(context)
{
    setObjectName(QStringLiteral("frmImportSheet"));
    setWindowTitle(QStringLiteral("导入表格"));
    // Closing the window destroys it, so it must be created with new and a pointer to it must not
    // be used after closing.
    setAttribute(Qt::WA_DeleteOnClose);

    m_txtFile = new QLineEdit(this);
    m_txtFile->setObjectName(QStringLiteral("txtFile"));
    m_txtFile->setReadOnly(true);
    m_cmdOpen = new QPushButton(QStringLiteral("选择文件..."), this);
    m_cmdOpen->setObjectName(QStringLiteral("cmdOpen"));
    m_cboSheet = new QComboBox(this);
    m_cboSheet->setObjectName(QStringLiteral("cboSheet"));
    m_cboTable = new QComboBox(this);
    m_cboTable->setObjectName(QStringLiteral("cboTable"));
    // The caption is for the user; the item data carries the table name that table() hands to the
    // mapping and import functions.
    m_cboTable->addItem(QStringLiteral("装备信息 (tblEquip)"), schema::Equip);
    m_cboTable->addItem(QStringLiteral("人员信息 (tblTureOver)"), schema::Person);
    m_cboKey = new QComboBox(this);
    m_cboKey->setObjectName(QStringLiteral("cboKey"));

    m_tblPreview = new QTableWidget(this);
    m_tblPreview->setObjectName(QStringLiteral("tblPreview"));
    m_tblPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tblMapping = new QTableWidget(0, 2, this);
    m_tblMapping->setObjectName(QStringLiteral("tblMapping"));
    m_tblMapping->setHorizontalHeaderLabels({QStringLiteral("表格列"), QStringLiteral("导入到")});
    m_tblMapping->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tblMapping->horizontalHeader()->setStretchLastSection(true);
    m_tblMapping->verticalHeader()->hide();

    m_chkAddLookups = new QCheckBox(QStringLiteral("把参考列表中没有的值加入列表"), this);
    m_chkAddLookups->setObjectName(QStringLiteral("chkAddLookups"));
    m_cmdDryRun = new QPushButton(QStringLiteral("试运行"), this);
    m_cmdDryRun->setObjectName(QStringLiteral("cmdDryRun"));
    m_cmdApply = new QPushButton(QStringLiteral("导入"), this);
    m_cmdApply->setObjectName(QStringLiteral("cmdApply"));
    m_cmdClose = new QPushButton(QStringLiteral("关闭"), this);
    m_cmdClose->setObjectName(QStringLiteral("cmdClose"));
    m_lblSummary = new QLabel(QStringLiteral("选择文件后先试运行; 试运行之前不会写入任何数据。"), this);
    m_lblSummary->setObjectName(QStringLiteral("lblSummary"));
    m_lblSummary->setWordWrap(true);
    m_txtReport = new QPlainTextEdit(this);
    m_txtReport->setObjectName(QStringLiteral("txtReport"));
    m_txtReport->setReadOnly(true);
    m_txtReport->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* top = new QGridLayout;
    top->addWidget(labelFor(m_txtFile, QStringLiteral("表格文件"), this), 0, 0);
    top->addWidget(m_txtFile, 0, 1, 1, 4);
    top->addWidget(m_cmdOpen, 0, 5);
    top->addWidget(labelFor(m_cboSheet, QStringLiteral("工作表"), this), 1, 0);
    top->addWidget(m_cboSheet, 1, 1);
    top->addWidget(labelFor(m_cboTable, QStringLiteral("导入到"), this), 1, 2);
    top->addWidget(m_cboTable, 1, 3);
    top->addWidget(labelFor(m_cboKey, QStringLiteral("对应已有记录的列"), this), 1, 4);
    top->addWidget(m_cboKey, 1, 5);
    top->setColumnStretch(1, 1);
    top->setColumnStretch(3, 1);

    auto* middle = new QGridLayout;
    middle->addWidget(labelFor(m_tblPreview, QStringLiteral("预览 (前 20 行)"), this), 0, 0);
    middle->addWidget(labelFor(m_tblMapping, QStringLiteral("列的对应"), this), 0, 1);
    middle->addWidget(m_tblPreview, 1, 0);
    middle->addWidget(m_tblMapping, 1, 1);
    middle->setColumnStretch(0, 3);
    middle->setColumnStretch(1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_chkAddLookups);
    buttons->addStretch(1);
    buttons->addWidget(m_cmdDryRun);
    buttons->addWidget(m_cmdApply);
    buttons->addWidget(m_cmdClose);

    auto* page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addLayout(middle, 3);
    page->addLayout(buttons);
    page->addWidget(m_lblSummary);
    page->addWidget(labelFor(m_txtReport, QStringLiteral("试运行结果"), this));
    page->addWidget(m_txtReport, 2);

    connect(m_cmdOpen, &QPushButton::clicked, this, &frmImportSheet::cmdOpen_Click);
    connect(m_cmdDryRun, &QPushButton::clicked, this, &frmImportSheet::cmdDryRun_Click);
    connect(m_cmdApply, &QPushButton::clicked, this, &frmImportSheet::cmdApply_Click);
    connect(m_cmdClose, &QPushButton::clicked, this, &QWidget::close);
    connect(m_cboSheet, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            loadSheet();
    });
    connect(m_cboTable, &QComboBox::currentIndexChanged, this, [this] {
        if (m_filling)
            return;
        // The target fields and keys differ by table, so the mapping is rebuilt for the same
        // headers. The explicit invalidate() afterwards is needed because the rebuild may leave
        // the key's index unchanged, and then no signal arrives.
        fillMapping();
        invalidate();
    });
    connect(m_cboKey, &QComboBox::currentIndexChanged, this, &frmImportSheet::invalidate);
    connect(m_chkAddLookups, &QCheckBox::toggled, this, &frmImportSheet::invalidate);
    fillKeys();
    // No headers are loaded yet, so this starts the window with both the dry run and the import
    // button disabled.
    invalidate();
    resize(900, 640);
}

QString frmImportSheet::table() const
{
    return m_cboTable->currentData().toString();
}

// Read from the widgets on each call. The dry run and the apply still get the same choices, since
// changing one of them in between discards the report.
sheet::ImportOptions frmImportSheet::options() const
{
    return {table(), m_cboKey->currentText(), m_chkAddLookups->isChecked(), m_ctx.session.userName};
}

void frmImportSheet::cmdOpen_Click()
{
    const QString path = GetOpenFileName(this, QStringLiteral("选择要导入的表格"), QString(),
                                         QStringLiteral("表格文件 (*.xlsx *.csv *.tsv *.txt);;所有文件 (*)"));
    if (!path.isEmpty())
        openSheetFile(path);
}

// Reads into locals first: if the file cannot be read, the sheet, mapping and report of the file
// opened before stay as they were. Returns true when the sheet shown has a header row.
bool frmImportSheet::openSheetFile(const QString& path)
{
    QStringList sheets;
    sheet::SheetTable first;
    try {
        sheets = sheet::sheetNames(path);
        // The reader starts with the first sheet that has a header row.
        first = sheet::readSheet(path);
    } catch (const sheet::SheetError& e) {
        ShowMessage(e.message(), MbIconInformation);
        return false;
    }
    m_path = path;
    m_txtFile->setText(path);
    // Clearing and refilling the box changes its index; without the flag each change would call
    // loadSheet() and read the file again.
    m_filling = true;
    m_cboSheet->clear();
    m_cboSheet->addItems(sheets);
    // indexOf gives -1 for a name that is not in the list, and max turns that into the first
    // entry. This must come before `first` is moved from below.
    m_cboSheet->setCurrentIndex(std::max(0, int(sheets.indexOf(first.sheetName))));
    m_filling = false;
    m_sheet = std::move(first);
    showSheet();
    return !m_sheet.headers.isEmpty();
}

// Unlike openSheetFile(), a failure here empties m_sheet, because the box already names the new
// sheet. showSheet() then clears the preview and the mapping and leaves the dry run disabled.
void frmImportSheet::loadSheet()
{
    try {
        m_sheet = sheet::readSheet(m_path, m_cboSheet->currentText());
    } catch (const sheet::SheetError& e) {
        m_sheet = {};
        ShowMessage(e.message(), MbIconInformation);
    }
    showSheet();
}

void frmImportSheet::showSheet()
{
    fillPreview();
    fillMapping();
    invalidate();
}

void frmImportSheet::fillPreview()
{
    // clear() drops the cells and header labels but keeps the table's size, so the column and row
    // counts are set afresh for the new sheet.
    m_tblPreview->clear();
    m_tblPreview->setColumnCount(int(m_sheet.headers.size()));
    m_tblPreview->setHorizontalHeaderLabels(m_sheet.headers);
    const int rows = int(std::min<size_t>(m_sheet.rows.size(), PreviewRows));
    m_tblPreview->setRowCount(rows);
    QStringList lineLabels;
    for (int r = 0; r < rows; ++r) {
        // The row is labelled with its entry in m_sheet.lines, which runs parallel to rows, and
        // not with its position in the preview.
        lineLabels << QString::number(m_sheet.lines[size_t(r)]);
        for (int c = 0; c < m_sheet.headers.size(); ++c)
            m_tblPreview->setItem(r, c, new QTableWidgetItem(previewText(m_sheet.cell(size_t(r), c))));
    }
    m_tblPreview->setVerticalHeaderLabels(lineLabels);
    m_tblPreview->resizeColumnsToContents();
}

void frmImportSheet::fillMapping()
{
    // The mapping saved for this layout, else the one proposed from the headers.
    std::optional<sheet::Mapping> saved;
    // A saved mapping is a convenience: if the store cannot be read, the proposed mapping is used
    // and the import goes on.
    try {
        saved = store(CurrentDb()).find(table(), m_sheet.headers);
    } catch (const std::exception&) {
    }
    const sheet::Mapping m = saved ? *saved : sheet::proposeMapping(table(), m_sheet.headers);
    m_filling = true;
    m_tblMapping->setRowCount(int(m_sheet.headers.size()));
    const auto& fields = sheet::targetFields(table());
    for (int i = 0; i < m_sheet.headers.size(); ++i) {
        const QString& header = m_sheet.headers[i];
        m_tblMapping->setItem(i, 0, new QTableWidgetItem(header));
        auto* box = new QComboBox(m_tblMapping);
        box->setObjectName(QStringLiteral("cboMap%1").arg(i));
        box->setAccessibleName(header);
        box->addItem(NotImported, QString());
        for (const sheet::TargetField& f : fields) {
            QString caption = f.column;
            // Spaces are taken out before comparing, so a label that differs from the column name
            // just by its spacing is not repeated in brackets.
            const QString label = QString(f.label).remove(u' ');
            if (label != f.column)
                caption += QStringLiteral(" (%1)").arg(label);
            box->addItem(caption, f.column);
        }
        // A header without a mapping, or one mapped to a column this table does not offer, falls
        // to index 0, the entry for not importing.
        box->setCurrentIndex(std::max(0, box->findData(m.columns.value(header))));
        connect(box, &QComboBox::currentIndexChanged, this, &frmImportSheet::invalidate);
        m_tblMapping->setCellWidget(i, 1, box);
    }
    m_tblMapping->resizeColumnToContents(0);
    m_filling = false;
    fillKeys();
    // fillKeys() has just selected the first key; a key from the mapping replaces it if this table
    // still offers it.
    if (const int k = m_cboKey->findText(m.key); k >= 0)
        m_cboKey->setCurrentIndex(k);
}

void frmImportSheet::fillKeys()
{
    // Restores the earlier value instead of writing false, so a call made during a larger fill
    // does not lift the caller's guard.
    const bool was = m_filling;
    m_filling = true;
    m_cboKey->clear();
    m_cboKey->addItems(sheet::keyColumns(table()));
    m_filling = was;
}

// Reads the grid back, keyed by header text. A column left at not importing is recorded with an
// empty target.
sheet::Mapping frmImportSheet::mapping() const
{
    sheet::Mapping m;
    m.table = table();
    m.key = m_cboKey->currentText();
    for (int i = 0; i < m_tblMapping->rowCount(); ++i) {
        const auto* box = qobject_cast<QComboBox*>(m_tblMapping->cellWidget(i, 1));
        const QString column = box ? box->currentData().toString() : QString();
        m.columns.insert(m_tblMapping->item(i, 0)->text(), column);
    }
    return m;
}

void frmImportSheet::invalidate()
{
    if (m_filling)
        return;
    // Any change of file, sheet, table, key or mapping needs a new dry run before anything is written.
    m_report = {};
    m_cmdApply->setEnabled(false);
    m_cmdDryRun->setEnabled(!m_sheet.headers.isEmpty());
    m_txtReport->clear();
}

void frmImportSheet::cmdDryRun_Click()
{
    // Clears the old result first, so that a dry run that throws leaves no report and the import
    // button disabled.
    invalidate();
    const sheet::Mapping m = mapping();
    try {
        const BusyCursor busy;
        m_report = sheet::dryRun(CurrentDb().connection(), m_sheet, m, options());
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("试运行未能完成: ") + e.message(), MbIconInformation);
        return;
    }
    // Kept even when rows were rejected, so that after the file is corrected, fillMapping() finds
    // the same choices by its headers.
    try {
        store(CurrentDb()).save(m_sheet.headers, m);
    } catch (const sheet::SheetError&) {
        // A mapping that cannot be kept is chosen again next time; the import itself is not affected.
    }
    m_txtReport->setPlainText(m_report.text());
    m_lblSummary->setText(m_report.canApply()
                              ? QStringLiteral("试运行完成, 没有被拒绝的行; 按\"导入\"写入。")
                              : QStringLiteral("有被拒绝的行或无法导入: 改正文件或对应关系后再试运行。"));
    // Needs both a report without obstacles and something to write: with 0 rows to add and 0 to
    // change the sum is 0, and the button stays disabled.
    m_cmdApply->setEnabled(m_report.canApply() && m_report.count(sheet::RowOutcome::Add) +
                                                          m_report.count(sheet::RowOutcome::Change) >
                                                      0);
}

void frmImportSheet::cmdApply_Click()
{
    if (!IsSuperAdmin()) {
        ShowMessage(QStringLiteral("你没有权限查看"), MbIconInformation);
        return;
    }
    if (!m_report.canApply())
        return;
    const QString question =
        QStringLiteral("确定导入吗? 新增 %1 行, 修改 %2 行; 全部写入, 或出错时全不写入。")
            .arg(m_report.count(sheet::RowOutcome::Add))
            .arg(m_report.count(sheet::RowOutcome::Change));
    if (ShowMessage(question, MbYesNo | MbIconQuestion) != IdYes)
        return;
    // Held apart from m_report, so that an exception leaves the dry run's report and the enabled
    // button in place for another attempt.
    sheet::ImportReport done;
    try {
        const BusyCursor busy;
        done = sheet::apply(CurrentDb().connection(), m_sheet, mapping(), options());
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("导入未能完成, 没有写入任何数据: ") + e.message(), MbIconInformation);
        return;
    }
    m_report = done;
    m_txtReport->setPlainText(done.text());
    // Disabled whether or not the rows were written: after a success this keeps the same rows from
    // being imported twice, and after a refusal the changed data calls for a new dry run.
    m_cmdApply->setEnabled(false);
    if (done.applied) {
        m_lblSummary->setText(QStringLiteral("已导入。"));
        ShowMessage(QStringLiteral("导入完成: 新增 %1 行, 修改 %2 行。")
                        .arg(done.count(sheet::RowOutcome::Add))
                        .arg(done.count(sheet::RowOutcome::Change)),
                    MbIconInformation);
    } else {
        ShowMessage(QStringLiteral("数据在试运行之后有了变化, 现在有被拒绝的行; 没有写入任何数据。"),
                    MbIconInformation);
    }
}

} // namespace vx
