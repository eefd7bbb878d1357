/*
 * Lists due equipment in a tree, one heading per reminder group, and keeps two choices in the
 * user's preferences. Both the login check and the window get their rows from collectReminders,
 * the first with the stored number of days, the second with the number in the spin box. The
 * constructor sets the controls from the preferences, connects them and then calls refresh.
 * Changing the days saves the number and lists again for the same day, while a double-click uses
 * the id kept in the row to open its record.
 */
#include "browse/frmRemind.h"

#include "browse/ListPrint.h"
#include "browse/OpenForm.h"
#include "browse/uctlGrid.h"
#include "core/Database.h"
#include "core/DateText.h"
#include "core/UserPrefs.h"
#include "core/ui/Dialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vx {

namespace {

// Holds the record id on column 0 of a reminder row; headings carry none.
constexpr int IdRole = Qt::UserRole + 1;

// A stored value that is zero, negative or not a number gives the default: the text "abc" becomes
// 0 in toInt and is replaced.
int storedRepairDays(const SessionState& session)
{
    const int days =
        UserPrefs(session.userName).value(UserPrefs::RepairDays, UserPrefs::DefaultRepairDays).toInt();
    return days > 0 ? days : UserPrefs::DefaultRepairDays;
}

QString note(const Reminder& r)
{
    // Days still to go are counted as negative, so -3 reads "还有 3 天" whatever the group.
    if (r.daysPast < 0)
        return QStringLiteral("还有 %1 天").arg(-r.daysPast);
    switch (r.group) {
    case ReminderGroup::LentOverdue:
        return QStringLiteral("逾期 %1 天").arg(r.daysPast);
    case ReminderGroup::LongRepair:
        return QStringLiteral("已维修 %1 天").arg(r.daysPast);
    case ReminderGroup::Scrap:
        return r.daysPast == 0 ? QStringLiteral("今天到期") : QStringLiteral("已过 %1 天").arg(r.daysPast);
    }
    // Reached only by a group value outside the three cases.
    return {};
}

} // namespace

frmRemind::frmRemind(AppContext& context, QWidget* parent) : QWidget(parent), UsesAppContext(context)
{
    setObjectName(QStringLiteral("frmRemind"));
    setWindowTitle(QStringLiteral("提醒"));
    setMinimumSize(760, 420);
    resize(800, 480);

    m_atLogin = new QCheckBox(QStringLiteral("登录时显示提醒"), this);
    m_atLogin->setObjectName(QStringLiteral("chkAtLogin"));
    m_atLogin->setAccessibleName(QStringLiteral("登录时显示提醒"));
    m_atLogin->setChecked(UserPrefs(m_ctx.session.userName).value(UserPrefs::RemindAtLogin, true).toBool());
    m_repairLabel = new QLabel(QStringLiteral("维修超过天数"), this);
    m_repairDays = new QSpinBox(this);
    m_repairDays->setObjectName(QStringLiteral("txtRepairDays"));
    m_repairDays->setRange(1, 3650);
    // Set before valueChanged is connected below, so loading the stored number neither writes it
    // back nor starts a listing while m_today is still unset.
    m_repairDays->setValue(storedRepairDays(m_ctx.session));
    m_repairLabel->setBuddy(m_repairDays);
    m_repairDays->setAccessibleName(m_repairLabel->text());

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("lstRemind"));
    m_tree->setAccessibleName(QStringLiteral("提醒"));
    m_tree->setHeaderLabels({QStringLiteral("装备ID"), QStringLiteral("装备名称"), QStringLiteral("相关单位"),
                             QStringLiteral("日期"), QStringLiteral("说明")});
    m_tree->setRootIsDecorated(true);
    m_tree->setUniformRowHeights(true);
    m_tree->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_tree->setColumnWidth(0, 130);
    m_tree->setColumnWidth(1, 210);
    m_tree->setColumnWidth(2, 120);
    m_tree->setColumnWidth(3, 90);

    // 打印预览 (Ctrl+P): the groups and their rows, printed or written as a PDF.
    auto* print = new QPushButton(QStringLiteral("打印预览"), this);
    print->setObjectName(QStringLiteral("cmdPrintList"));
    print->setAutoDefault(false);
    auto printList = [this] { openPrintPreview(this, m_tree, windowTitle(), QString()); };
    connect(print, &QPushButton::clicked, this, printList);
    connect(new QShortcut(QKeySequence::Print, this), &QShortcut::activated, this, printList);

    auto* top = new QHBoxLayout;
    top->addWidget(m_atLogin);
    top->addStretch();
    top->addWidget(print);
    top->addWidget(m_repairLabel);
    top->addWidget(m_repairDays);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_tree, 1);

    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &frmRemind::openRecord);
    connect(m_repairDays, &QSpinBox::valueChanged, this, &frmRemind::repairDaysChanged);
    connect(m_atLogin, &QCheckBox::toggled, this, &frmRemind::atLoginToggled);

    refresh(QDate::currentDate());
}

// Needs no window, and does not look at the RemindAtLogin choice; a caller that honours it must
// read it separately.
bool frmRemind::anythingDue(AppContext& context)
{
    try {
        return !collectReminders(context.db(), QDate::currentDate(), storedRepairDays(context.session))
                    .isEmpty();
    } catch (const DbError&) {
        return false; // the scrap question before has told of a database that cannot be read
    }
}

void frmRemind::refresh(const QDate& today)
{
    // Kept so that a change of the days lists again for this day, not for the current date.
    m_today = today;
    m_tree->clear();
    const int days = m_repairDays->value();
    try {
        m_reminders = collectReminders(CurrentDb(), today, days);
    } catch (const DbError& e) {
        // After a failed read the old rows must not stay in reminders(); the headings are still
        // built below, each with a count of 0.
        m_reminders.clear();
        ShowMessage(QStringLiteral("无法读取提醒: ") + e.message(), MbIconInformation);
    }
    // The whole list is walked once per group, so rows keep their order from collectReminders
    // within a group, and a group without rows still shows its heading.
    for (const ReminderGroup group : AllReminderGroups) {
        auto* head = new QTreeWidgetItem(m_tree);
        int count = 0;
        for (const Reminder& r : std::as_const(m_reminders)) {
            if (r.group != group)
                continue;
            ++count;
            // The texts follow the order of the five header labels set in the constructor.
            auto* item = new QTreeWidgetItem(head, {r.number, r.name, r.unit, shownDayText(r.date), note(r)});
            item->setData(0, IdRole, r.id);
            const QColor colour = r.urgency == Urgency::Overdue ? OverdueColor : SoonColor;
            // A background belongs to a single cell, so the whole row is coloured column by
            // column.
            for (int c = 0; c < m_tree->columnCount(); ++c)
                item->setBackground(c, colour);
        }
        // Written after the rows because the count is known only then; three rows end the heading
        // in "(3)".
        head->setText(0, QStringLiteral("%1 (%2)").arg(reminderGroupTitle(group, days)).arg(count));
        // Spanning and expanding act through the tree, so they need the heading to be in it
        // already, as its construction with m_tree ensures.
        head->setFirstColumnSpanned(true);
        QFont bold = head->font(0);
        bold.setBold(true);
        head->setFont(0, bold);
        head->setExpanded(true);
    }
}

void frmRemind::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The list is what the window is for: the keys go to it, not to the number of days.
    if (!m_shown) {
        m_shown = true;
        m_tree->setFocus();
    }
}

// The id is read from column 0 whichever column was double-clicked. The list is not read again
// after the record opens, so edits made there appear only at the next refresh.
void frmRemind::openRecord(QTreeWidgetItem* item)
{
    if (!item || !item->parent())
        return; // a group's heading
    const QString window = uctlGrid::windowForSubForm(m_ctx.forms, QStringLiteral("frmCommitteeman"));
    FormArguments arguments;
    arguments.record = RecordToOpen{item->data(0, IdRole).toLongLong()};
    QWidget* form = openNewForm(m_ctx, window, arguments);
    if (!form)
        ShowMessage(QStringLiteral("记录窗体 %1 不可用,无法打开记录!").arg(window), MbIconInformation);
}

// Runs for each change of the box, including while typing: entering 120 into an empty box saves
// and lists for 1, 12 and 120 in turn.
void frmRemind::repairDaysChanged(int days)
{
    UserPrefs(m_ctx.session.userName).setValue(UserPrefs::RepairDays, days);
    refresh(m_today);
}

// Only stores the choice, at once; the rows shown do not depend on it.
void frmRemind::atLoginToggled(bool on)
{
    UserPrefs(m_ctx.session.userName).setValue(UserPrefs::RemindAtLogin, on);
}

} // namespace vx
