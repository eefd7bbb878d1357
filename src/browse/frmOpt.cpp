/*
 * Builds a window of five rows, each pairing a lookup box with a button, and turns a button press
 * into a search on the equipment table. A handler names its box and column and passes them to run,
 * which settles the box's pending question and hands the text to openSearch. That packs a query
 * into a SearchRequest and opens frmInfo with it. The column names live in the handlers, apart
 * from the row table in the constructor, so a new row needs both.
 */
#include "browse/frmOpt.h"

#include "browse/OpenForm.h"
#include "controls/usrCombo.h"
#include "core/ui/Dialogs.h"
#include "session/Session.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace vx {

// Qt::Window makes this a window of its own even with a parent, which still owns it and serves as
// the anchor for centring in showEvent.
frmOpt::frmOpt(AppContext& context, QWidget* parent) : QWidget(parent, Qt::Window), UsesAppContext(context)
{
    setObjectName(QStringLiteral("frmOpt"));
    setWindowTitle(QStringLiteral("业务操作"));
    // Closing destroys the window, so it must be created with new, and no pointer to it may be
    // used after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);

    struct Row
    {
        const char* label;
        const char* labelName;
        const char* comboName;
        const char* query;
        const char* buttonName;
        // Address of the member that receives the new box, so the loop can fill the five members
        // the handlers read later.
        usrCombo** combo;
        void (frmOpt::*handler)();
    };
    const Row rows[] = {
        {"类  别", "Label5(0)", "usrCombo4", "Select [名 称] from 装备类别", "Command1", &usrCombo4,
         &frmOpt::Command1_Click},
        {"装备形式", "Label12", "UsrCombo2", "Select [名 称] from 装备形势", "Command2", &UsrCombo2,
         &frmOpt::Command2_Click},
        {"装备状态", "Label26", "UsrCombo1", "Select [名 称] from 装备状态", "Command3", &UsrCombo1,
         &frmOpt::Command3_Click},
        {"使用单位", "Label10", "usrCombo5", "Select [名 称] from 部门单位信息", "Command4", &usrCombo5,
         &frmOpt::Command4_Click},
        {"操作人员", "Label13", "usrCombo6", "Select  人员名称 from tblTureOver", "Command5", &usrCombo6,
         &frmOpt::Command5_Click},
    };
    int r = 0;
    for (const Row& row : rows) {
        auto* label = new QLabel(QString::fromUtf8(row.label), this);
        label->setObjectName(QString::fromUtf8(row.labelName));
        auto* combo = new usrCombo(m_ctx, this);
        combo->setObjectName(QString::fromLatin1(row.comboName));
        combo->setDataSource(QString::fromUtf8(row.query));
        combo->setText(QString());
        combo->setFixedWidth(113);
        combo->setAccessibleName(label->text());
        label->setBuddy(combo);
        *row.combo = combo;
        auto* button = new QPushButton(QStringLiteral("操作"), this);
        button->setObjectName(QString::fromLatin1(row.buttonName));
        button->setFixedSize(137, 20);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, row.handler);
        grid->addWidget(label, r, 0);
        grid->addWidget(combo, r, 1);
        grid->addWidget(button, r, 2);
        ++r;
    }
    grid->setColumnMinimumWidth(0, 64);
    // After the loop r is 5, the empty row below the last; it takes all spare height, so the rows
    // stay together at the top.
    grid->setRowStretch(r, 1);
    resize(355, 153);
}

void frmOpt::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_placed)
        return;
    // Set on the first show, so a later show leaves the window where the user moved it.
    m_placed = true;
    // Opened centred on the window that owns it.
    if (QWidget* owner = parentWidget()) {
        const QRect area = owner->frameGeometry();
        // With a frame of 355 by 153 and an owner centred on (499, 399), the corner goes to (322,
        // 323).
        move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
}

void frmOpt::openSearch(const QString& column, const QString& value)
{
    SearchRequest search;
    search.FormName = QStringLiteral("frmCommitteeman");
    // The column name becomes part of the SQL text, so it must be a real column of tblEquip; the
    // value goes separately, bound to the question mark.
    search.SourceSql = QStringLiteral("Select * from tblEquip Where [%1] = ?").arg(column);
    search.SourceValues = {value};
    search.Title = value + QStringLiteral(" 对应的信息");
    FormArguments arguments;
    arguments.search = std::move(search);
    if (!openNewForm(m_ctx, QStringLiteral("frmInfo"), arguments))
        ShowMessage(QStringLiteral("查询窗口不可用。"), MbIconInformation);
}

void frmOpt::run(usrCombo* box, const QString& column)
{
    // Leaving a box for its button may have left the box's question for a value missing from its list
    // waiting; it is answered before the search window opens.
    box->askPendingQuestion();
    // The text is read only after the question has returned, so the search uses what the box holds
    // by then.
    openSearch(column, box->text());
}

void frmOpt::Command1_Click()
{
    run(usrCombo4, QStringLiteral("装备类别"));
}

void frmOpt::Command2_Click()
{
    run(UsrCombo2, QStringLiteral("装备形式"));
}

void frmOpt::Command3_Click()
{
    run(UsrCombo1, QStringLiteral("装备状态"));
}

void frmOpt::Command4_Click()
{
    run(usrCombo5, QStringLiteral("相关单位"));
}

void frmOpt::Command5_Click()
{
    run(usrCombo6, QStringLiteral("操作人员"));
}

} // namespace vx
