#pragma once
// The reminders window (提醒): the equipment lent out past its return date, in repair for too long, and
// reaching its scrap date, one group each with its count, overdue rows red and those due soon amber. A
// double-click opens the record as a search grid does. The user's choices (reminders at login, the days
// in repair) are kept per user.

#include "browse/Reminders.h"
#include "session/AppContext.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace vx {

class frmRemind : public QWidget, protected UsesAppContext
{
    Q_OBJECT
public:
    static inline const QColor OverdueColor = QColor(255, 200, 200);
    static inline const QColor SoonColor = QColor(255, 224, 160);

    explicit frmRemind(AppContext& context, QWidget* parent = nullptr);

    // Lists the reminders as they stand on `today`.
    void refresh(const QDate& today);
    QTreeWidget* tree() const { return m_tree; }
    // What was listed by the last refresh.
    const QList<Reminder>& reminders() const { return m_reminders; }

    // Whether the user signed in to `context` has anything to be reminded of today (at login); false on a
    // failure.
    static bool anythingDue(AppContext& context);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void openRecord(QTreeWidgetItem* item);
    void repairDaysChanged(int days);
    void atLoginToggled(bool on);

    QCheckBox* m_atLogin = nullptr;
    QSpinBox* m_repairDays = nullptr;
    QLabel* m_repairLabel = nullptr;
    QTreeWidget* m_tree = nullptr;
    QDate m_today;
    bool m_shown = false;
    QList<Reminder> m_reminders;
};

} // namespace vx
