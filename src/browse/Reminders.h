#pragma once
// What the reminders window lists: equipment lent out past its return date, equipment in repair for
// longer than a number of days, and equipment whose scrap date has come or comes within a month, each
// chosen for a given day so that the choice can be checked for any date.

#include "browse/FilterBuilder.h"

#include <QDate>
#include <QList>
#include <QString>

namespace vx {

class clsCurrentDb;

enum class ReminderGroup
{
    LentOverdue, // 借出, 预还日期 before the day
    LongRepair,  // 维修, 维修日期 more than the set number of days before the day
    Scrap,       // 报废日期 on or before the day, or within a month after it
};
inline constexpr ReminderGroup AllReminderGroups[] = {ReminderGroup::LentOverdue, ReminderGroup::LongRepair,
                                                      ReminderGroup::Scrap};

enum class Urgency
{
    Soon,    // amber: the date comes within the month
    Overdue, // red: the date has passed (or is today, for a scrap date)
};

struct Reminder
{
    ReminderGroup group;
    qint64 id = 0;
    QString number, name, unit;
    QDate date;
    Urgency urgency = Urgency::Overdue;
    // Days past the date (positive) or until it (negative).
    qint64 daysPast = 0;
};

// The statement choosing the rows of `group` on the day `today`; `repairDays` for LongRepair.
BoundQuery reminderQuery(ReminderGroup group, const QDate& today, int repairDays);
// Every reminder of the day, grouped in the order of AllReminderGroups, each group by date. Rows whose
// date is empty or cannot be read are left out. Throws DbError.
QList<Reminder> collectReminders(clsCurrentDb& db, const QDate& today, int repairDays);
// The group's heading, without its count: "借出逾期未还", "维修超过 30 天", "报废日期已到或一月内到期".
QString reminderGroupTitle(ReminderGroup group, int repairDays);

} // namespace vx
