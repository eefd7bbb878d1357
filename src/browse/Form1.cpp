#include "browse/Form1.h"

#include "browse/ColumnCaptions.h"
#include "browse/ListPrint.h"
#include "core/Database.h"
#include "core/RecordsetModel.h"
#include "core/ui/Dialogs.h"
#include "core/ui/GridBinding.h"
#include "session/WindowPlacement.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

namespace vx {

Form1::Form1(AppContext& context, QWidget* parent) : QWidget(parent, Qt::Window), UsesAppContext(context)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("操作日志"));
    setAttribute(Qt::WA_DeleteOnClose);
    DataGrid1 = new QTableView(this);
    DataGrid1->setObjectName(QStringLiteral("DataGrid1"));
    DataGrid1->setAccessibleName(QStringLiteral("操作日志"));
    // The log is a record of what was saved: the viewer neither edits nor deletes it.
    DataGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DataGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DataGrid1->horizontalHeader()->setResizeContentsPrecision(50);
    DataGrid1->verticalHeader()->setDefaultSectionSize(20);
    // 打印预览 (Ctrl+P) prints the log as listed or writes it as a PDF.
    cmdPrintList = new QPushButton(QStringLiteral("打印预览"), this);
    cmdPrintList->setObjectName(QStringLiteral("cmdPrintList"));
    cmdPrintList->setAutoDefault(false);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 0);
    bar->addWidget(cmdPrintList);
    bar->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bar);
    layout->addWidget(DataGrid1);
    auto print = [this] { openPrintPreview(this, DataGrid1, windowTitle(), QString()); };
    connect(cmdPrintList, &QPushButton::clicked, this, print);
    connect(new QShortcut(QKeySequence::Print, this), &QShortcut::activated, this, print);
    m_model = new RecordsetModel(this);
    m_model->headerCaption = columnCaption;
    m_model->setEditable(false);
    bindGrid(DataGrid1, m_model);
    resize(706, 547);
    Form_Load();
}

Form1::~Form1()
{
    m_model->setRecordset(nullptr);
}

void Form1::Form_Load()
{
    try {
        m_rs = CurrentDb().OpenRecordset(LogQuery, 1, 3);
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("无法打开操作日志: ") + e.message(), MbIconInformation);
        return;
    }
    m_model->setRecordset(m_rs);
    // The widths this user gave the log's columns win over the measured ones.
    auto* widths = new ColumnWidths(DataGrid1->horizontalHeader(), QStringLiteral("Form1"), m_ctx.session);
    widths->measure([this] { DataGrid1->resizeColumnsToContents(); });
    widths->apply();
}

} // namespace vx
