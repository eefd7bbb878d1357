#include "browse/Form1.h"

#include "browse/ColumnCaptions.h"
#include "browse/ListPrint.h"
#include "browse/uctlGrid.h"
#include "controls/DatePicker.h"
#include "core/Database.h"
#include "core/History.h"
#include "core/RecordsetModel.h"
#include "core/Schema.h"
#include "core/ui/Dialogs.h"
#include "core/ui/GridBinding.h"
#include "session/WindowPlacement.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace vx {

// The order of the steps matters: buildHistoryTab creates its page under m_tabs, Form_Load needs
// m_model and the bound grid, and cmdQuery_Click uses the filter fields and m_history that
// buildHistoryTab has made.
Form1::Form1(AppContext& context, QWidget* parent) : QWidget(parent, Qt::Window), UsesAppContext(context)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("操作日志"));
    // The window deletes itself when closed, so it has to be created with new, and a plain pointer
    // to it is invalid after that.
    setAttribute(Qt::WA_DeleteOnClose);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabLog"));
    DataGrid1 = new QTableView(m_tabs);
    DataGrid1->setObjectName(QStringLiteral("DataGrid1"));
    DataGrid1->setAccessibleName(QStringLiteral("操作日志"));
    // The log is a record of what was saved: the viewer neither edits nor deletes it.
    DataGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DataGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Bounds the work of resizeColumnsToContents in Form_Load: a width is judged from a limited
    // number of rows, not from the whole log.
    DataGrid1->horizontalHeader()->setResizeContentsPrecision(50);
    DataGrid1->verticalHeader()->setDefaultSectionSize(20);
    // 打印预览 (Ctrl+P) prints the log as listed or writes it as a PDF; the history's list prints itself.
    auto* logPage = new QWidget(m_tabs);
    cmdPrintList = new QPushButton(QStringLiteral("打印预览"), logPage);
    cmdPrintList->setObjectName(QStringLiteral("cmdPrintList"));
    cmdPrintList->setAutoDefault(false);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 0);
    bar->addWidget(cmdPrintList);
    bar->addStretch(1);
    auto* logLayout = new QVBoxLayout(logPage);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->addLayout(bar);
    logLayout->addWidget(DataGrid1);
    m_tabs->addTab(logPage, QStringLiteral("操作日志"));
    m_tabs->addTab(buildHistoryTab(), QStringLiteral("变更历史"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    auto print = [this] { openPrintPreview(this, DataGrid1, windowTitle(), QString()); };
    connect(cmdPrintList, &QPushButton::clicked, this, print);
    auto* printKey = new QShortcut(QKeySequence::Print, logPage);
    // The shortcut works while the focus is in the log page, so Ctrl+P pressed on the history tab
    // does not print the log.
    printKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(printKey, &QShortcut::activated, this, print);
    m_model = new RecordsetModel(this);
    m_model->headerCaption = columnCaption;
    m_model->setEditable(false);
    bindGrid(DataGrid1, m_model);
    resize(706, 547);
    Form_Load();
    // The history's list reads its first rows at once and the rest meanwhile. A file that has no history
    // yet keeps the tab closed: its list would have nothing to read.
    bool present = false;
    // A check that fails counts as no history: present stays false and the window still opens,
    // with the tab closed.
    try {
        present = schema::hasHistory(CurrentDb().connection());
    } catch (const DbError&) {
    }
    if (present) {
        cmdQuery_Click();
    } else {
        // Index 1 is the history page because it is added second above; a tab inserted before it
        // would shift the number here and in the next line.
        m_tabs->setTabEnabled(1, false);
        m_tabs->setTabToolTip(1, QStringLiteral("这个数据库还没有变更历史: 超级管理员登录一次即可建立。"));
    }
}

Form1::~Form1()
{
    // m_rs is released with the members, before QWidget's destructor deletes the child m_model;
    // clearing the model first keeps it from referring to the recordset in between.
    m_model->setRecordset(nullptr);
}

QWidget* Form1::buildHistoryTab()
{
    auto* page = new QWidget(m_tabs);
    page->setObjectName(QStringLiteral("pageHistory"));
    // The blank first entry stands for "no condition", and the editable field accepts a value that
    // is not in the list.
    const auto combo = [page](const char* name, const QStringList& items) {
        auto* c = new QComboBox(page);
        c->setObjectName(QString::fromLatin1(name));
        c->setEditable(true);
        c->addItems(QStringList{QString()} + items);
        c->setMinimumContentsLength(8);
        return c;
    };
    m_cboUser = combo("cboUser", {});
    m_cboTable = combo("cboTable", {schema::Equip, schema::Person, schema::User, schema::Category,
                                    schema::Source, schema::Status, schema::Department});
    m_cboAction = combo("cboAction", {history::Added, history::Modified, history::Deleted, history::Imported,
                                      history::Restored});
    m_dtpFrom = new DatePicker(page);
    m_dtpFrom->setObjectName(QStringLiteral("dtpFrom"));
    m_dtpFrom->clear();
    m_dtpTo = new DatePicker(page);
    m_dtpTo->setObjectName(QStringLiteral("dtpTo"));
    m_dtpTo->clear();
    m_cmdQuery = new QPushButton(QStringLiteral("查询"), page);
    m_cmdQuery->setObjectName(QStringLiteral("cmdQuery"));
    m_cmdQuery->setAutoDefault(false);
    connect(m_cmdQuery, &QPushButton::clicked, this, &Form1::cmdQuery_Click);

    auto* filters = new QHBoxLayout;
    // A field lands in the row in the order of these calls. A DatePicker takes its caption itself
    // and offers its editor as the label's buddy.
    const auto labelled = [&](const QString& caption, QWidget* field) {
        auto* label = new QLabel(caption, page);
        if (auto* picker = qobject_cast<DatePicker*>(field)) {
            picker->setCaption(caption);
            label->setBuddy(picker->editor());
        } else {
            field->setAccessibleName(caption);
            label->setBuddy(field);
        }
        filters->addWidget(label);
        filters->addWidget(field);
    };
    labelled(QStringLiteral("用户"), m_cboUser);
    labelled(QStringLiteral("表"), m_cboTable);
    labelled(QStringLiteral("操作"), m_cboAction);
    labelled(QStringLiteral("从"), m_dtpFrom);
    labelled(QStringLiteral("到"), m_dtpTo);
    filters->addWidget(m_cmdQuery);
    filters->addStretch(1);

    m_history = new uctlGrid(m_ctx, page);
    m_history->setObjectName(QStringLiteral("ugHistory"));
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(filters);
    layout->addWidget(m_history, 1);
    return page;
}

// Conditions and values are appended in pairs, so the n-th "?" belongs to the n-th value. User
// "li" and a start of 2024-03-01 give "h.UserName = ? AND h.ChangeTime >= ?" with "li" and
// "2024-03-01 00:00:00"; blank fields give an empty text and no values. The statement that takes
// the text must name the table h.
std::pair<QString, Values> Form1::historyFilter() const
{
    QStringList where;
    Values values;
    const auto text = [&](QComboBox* box, const char* column) {
        const QString t = box->currentText().trimmed();
        if (t.isEmpty())
            return;
        where << QStringLiteral("h.%1 = ?").arg(QString::fromLatin1(column));
        values.emplace_back(t);
    };
    text(m_cboUser, "UserName");
    text(m_cboTable, "TableName");
    text(m_cboAction, "Action");
    // Times are stored as "yyyy-MM-dd HH:mm:ss" text, which compares in time order; a range takes whole days.
    if (!m_dtpFrom->isNull()) {
        where << QStringLiteral("h.ChangeTime >= ?");
        values.emplace_back(m_dtpFrom->date().toString(Qt::ISODate) + QStringLiteral(" 00:00:00"));
    }
    if (!m_dtpTo->isNull()) {
        where << QStringLiteral("h.ChangeTime <= ?");
        // The last second of the day is included, so the same date in both fields lists that whole
        // day.
        values.emplace_back(m_dtpTo->date().toString(Qt::ISODate) + QStringLiteral(" 23:59:59"));
    }
    return {where.join(QStringLiteral(" AND ")), values};
}

void Form1::cmdQuery_Click()
{
    try {
        Connection& c = CurrentDb().connection();
        if (!schema::hasHistory(c)) {
            ShowMessage(QStringLiteral("这个数据库还没有变更历史: 超级管理员登录一次即可建立。"),
                        MbIconInformation);
            return;
        }
        // The users who appear in the history, for the filter's list; what is typed stays.
        const QString typed = m_cboUser->currentText();
        // Read before the box is emptied: if this throws, the user list stays as it was.
        RecordsetPtr users = CurrentDb().OpenRecordset(
            QStringLiteral("SELECT DISTINCT UserName FROM tblHistory ORDER BY UserName"));
        // Clearing an editable box also clears its text, so the typed name is put back below,
        // before historyFilter reads the field.
        m_cboUser->clear();
        m_cboUser->addItem(QString());
        for (int p = 0; p < users->recordCount(); ++p)
            m_cboUser->addItem(users->textAt(p, 0));
        m_cboUser->setCurrentText(typed);
        const auto [where, values] = historyFilter();
        m_history->setDataSource(history::listQuery(c.backend(), where), values);
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("无法读取变更历史: ") + e.message(), MbIconInformation);
    }
}

void Form1::Form_Load()
{
    const quint64 changeCount = CurrentDb().changeCount();
    try {
        m_rs = CurrentDb().OpenRecordset(LogQuery, 1, 3);
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("无法打开操作日志: ") + e.message(), MbIconInformation);
        return;
    }
    m_changeCount = changeCount;
    m_model->setRecordset(m_rs);
    // The widths this user gave the log's columns win over the measured ones.
    auto* widths = new ColumnWidths(DataGrid1->horizontalHeader(), QStringLiteral("Form1"), m_ctx.session);
    widths->measure([this] { DataGrid1->resizeColumnsToContents(); });
    widths->apply();
}

bool Form1::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // Back from another window of the program, or from a message box over this one.
    if (event->type() == QEvent::WindowActivate)
        cameBack();
    return handled;
}

void Form1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    cameBack();
}

void Form1::cameBack()
{
    if (m_tabs->isTabEnabled(1))
        m_history->refreshIfStale();
    if (!m_rs || !m_rs->isOpen() || !CurrentDb().isOpen())
        return;
    // Taken before the reading: an entry written while it runs brings the next return to read again.
    const quint64 changeCount = CurrentDb().changeCount();
    if (changeCount == m_changeCount)
        return;
    const int idField = m_rs->fieldIndex(QStringLiteral("ID"));
    const Value id = idField >= 0 && !m_rs->isBOF() && !m_rs->isEOF() ? m_rs->value(idField) : Value();
    const int position = m_rs->position();
    // Taken now: the reading resets the model, which forgets the grid's current cell.
    const int column = qMax(0, DataGrid1->currentIndex().column());
    // Taken as read also when the reading fails: the failure is told once, not at every return.
    m_changeCount = changeCount;
    try {
        m_rs->requery();
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("操作日志未能重新读取: ") + e.message(), MbIconInformation);
        return;
    }
    // New entries come first: the entry the user stood on is looked for by its ID.
    const int target = m_rs->positionAfterReread(idField, id, position);
    if (target >= 0) {
        m_rs->setPosition(target);
        DataGrid1->setCurrentIndex(m_model->index(target, column));
    }
}

} // namespace vx
