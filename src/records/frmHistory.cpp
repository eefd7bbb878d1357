/*
 * Reads the change history of one record once, during construction, and presents it as a grid of
 * changes, the chosen change in full and, for equipment, a table of lendings. All three draw on
 * the same recordset, m_rs. A new current row in the grid reaches showChosen through the selection
 * model, while fillLendings works out the lendings a single time at the end of load. When the
 * history is absent or cannot be read, load stops early and the grid stays empty.
 */
#include "records/frmHistory.h"

#include "core/Database.h"
#include "core/History.h"
#include "core/RecordsetModel.h"
#include "core/Schema.h"
#include "core/ui/Dialogs.h"
#include "core/ui/GridBinding.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vx {

frmHistory::frmHistory(CoreContext& context, const QString& table, qint64 recordId, const QString& number,
                       QWidget* parent)
    : QDialog(parent), UsesCoreContext(context)
{
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(QStringLiteral("历史 - %1").arg(number));
    // Closing deletes the dialog, so it must be created with new, and a caller's pointer is no
    // longer valid after that.
    setAttribute(Qt::WA_DeleteOnClose);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabHistory"));

    auto* changesPage = new QWidget(m_tabs);
    m_grid = new QTableView(changesPage);
    m_grid->setObjectName(QStringLiteral("dgHistory"));
    m_grid->setAccessibleName(QStringLiteral("变更记录"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // Judged from the first rows only: an item with ten thousand changes still opens at once.
    m_grid->horizontalHeader()->setResizeContentsPrecision(50);
    m_model = new RecordsetModel(this);
    m_model->setEditable(false);
    bindGrid(m_grid, m_model);
    auto* detailLabel = new QLabel(QStringLiteral("所选变更:"), changesPage);
    m_detail = new QPlainTextEdit(changesPage);
    m_detail->setObjectName(QStringLiteral("txtChange"));
    m_detail->setReadOnly(true);
    m_detail->setAccessibleName(QStringLiteral("所选变更:"));
    m_detail->setMaximumHeight(120);
    detailLabel->setBuddy(m_detail);
    auto* changesLayout = new QVBoxLayout(changesPage);
    changesLayout->addWidget(m_grid, 1);
    changesLayout->addWidget(detailLabel);
    changesLayout->addWidget(m_detail);
    m_tabs->addTab(changesPage, QStringLiteral("变更记录"));

    // The case of the table name does not matter. For other tables m_lendings stays null, which
    // fillLendings tests for.
    if (table.compare(schema::Equip, Qt::CaseInsensitive) == 0) {
        m_lendings = new QTableWidget(0, 4, m_tabs);
        m_lendings->setObjectName(QStringLiteral("dgLendings"));
        m_lendings->setAccessibleName(QStringLiteral("借出记录"));
        m_lendings->setHorizontalHeaderLabels({QStringLiteral("借出人"), QStringLiteral("借出日期"),
                                               QStringLiteral("预还日期"), QStringLiteral("归还时间")});
        m_lendings->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_lendings->verticalHeader()->setDefaultSectionSize(20);
        m_lendings->horizontalHeader()->setStretchLastSection(true);
        m_tabs->addTab(m_lendings, QStringLiteral("借出记录"));
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("cmdClose"));
    // Close has the reject role in Qt, so its click arrives as rejected; changing the button's
    // text does not alter that.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(buttons);
    resize(760, 480);

    // Comes after bindGrid, because a view has no selection model until it has a model, and before
    // load, so that choosing the first row there already fills the detail box.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this, &frmHistory::showChosen);
    load(table, recordId);
}

frmHistory::~frmHistory()
{
    // The model is a child object and is destroyed after this class's own members, so it lets go
    // of the recordset before m_rs is released.
    m_model->setRecordset(nullptr);
}

void frmHistory::load(const QString& table, qint64 recordId)
{
    try {
        Connection& c = CurrentDb().connection();
        // Without the history the dialog still opens: the detail box explains why, and the other
        // views stay empty.
        if (!schema::hasHistory(c)) {
            m_detail->setPlainText(QStringLiteral("这个数据库还没有变更历史: 超级管理员登录一次即可建立。"));
            return;
        }
        m_rs = CurrentDb().OpenRecordset(history::recordQuery(c.backend()), {table, recordId});
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("历史未能读取: ") + e.message(), MbIconInformation);
        return;
    }
    // The field indexes used below double as grid columns, so the model needs its recordset before
    // columns can be hidden. ID and Changes disappear from view only; showChosen and fillLendings
    // still read Changes.
    m_model->setRecordset(m_rs);
    for (const char* hidden : {"ID", "Changes"})
        m_grid->setColumnHidden(m_rs->fieldIndex(QString::fromLatin1(hidden)), true);
    m_grid->resizeColumnsToContents();
    // Making the first row current triggers showChosen, so the newest change is shown in full at
    // once.
    if (m_rs->recordCount() > 0)
        m_grid->setCurrentIndex(m_model->index(0, m_rs->fieldIndex(QStringLiteral("时间"))));
    else
        m_detail->setPlainText(QStringLiteral("这条记录还没有变更历史。"));
    fillLendings();
}

// Takes the row from the recordset's position, not from the signal, and so depends on the grid
// keeping that position in step with its current row. The range test covers an empty history and a
// position before or after the rows.
void frmHistory::showChosen()
{
    if (!m_rs || m_rs->recordCount() == 0 || m_rs->position() < 0 || m_rs->position() >= m_rs->recordCount())
        return;
    const int p = m_rs->position();
    const QString head = QStringLiteral("%1  %2  %3")
                             .arg(m_rs->textAt(p, m_rs->fieldIndex(QStringLiteral("时间"))),
                                  m_rs->textAt(p, m_rs->fieldIndex(QStringLiteral("用户"))),
                                  m_rs->textAt(p, m_rs->fieldIndex(QStringLiteral("操作"))));
    m_detail->setPlainText(
        head + u'\n' + history::changesText(m_rs->textAt(p, m_rs->fieldIndex(QStringLiteral("Changes")))));
}

// Does nothing for records other than equipment or when load got no recordset.
void frmHistory::fillLendings()
{
    if (!m_lendings || !m_rs)
        return;
    std::vector<std::pair<QString, QString>> rows;
    const int time = m_rs->fieldIndex(QStringLiteral("时间"));
    const int changes = m_rs->fieldIndex(QStringLiteral("Changes"));
    rows.reserve(size_t(m_rs->recordCount()));
    // The history is listed newest first, so counting down gives history::lendings the changes
    // oldest first: rows 2, 1, 0 of three.
    for (int p = int(m_rs->recordCount()) - 1; p >= 0; --p)
        rows.emplace_back(m_rs->textAt(p, time), m_rs->textAt(p, changes));
    const std::vector<history::Lending> all = history::lendings(rows);
    // The rows have to exist before setItem can put cells into them.
    m_lendings->setRowCount(int(all.size()));
    // Newest first, as the changes are listed.
    for (size_t i = 0; i < all.size(); ++i) {
        // Reads the result from its end: with three lendings, table row 0 takes all[2]. The table
        // owns the items it is given.
        const history::Lending& l = all[all.size() - 1 - i];
        const QString returned = l.returnedAt.isEmpty() ? QStringLiteral("(未归还)") : l.returnedAt;
        const QString cells[] = {l.borrower, l.lentOn, l.dueOn, returned};
        for (int col = 0; col < 4; ++col)
            m_lendings->setItem(int(i), col, new QTableWidgetItem(cells[col]));
    }
    m_lendings->resizeColumnsToContents();
}

} // namespace vx
