#include "browse/Reminders.h"

#include "core/Database.h"

namespace vx {

namespace {

const QString Lent = QStringLiteral("借出");
const QString UnderRepair = QStringLiteral("维修");

// Midnight at the start of `day`, as dates are stored: a bound below which every time of the day before
// falls and no time of `day` does.
Value startOf(const QDate& day)
{
    return Value(storedDateTime(day));
}

// The date column each group looks at, in the column order of tblEquip's statement below.
QString dateColumn(ReminderGroup group)
{
    switch (group) {
    case ReminderGroup::LentOverdue:
        return QStringLiteral("预还日期");
    case ReminderGroup::LongRepair:
        return QStringLiteral("维修日期");
    case ReminderGroup::Scrap:
        return QStringLiteral("报废日期");
    }
    return {};
}

} // namespace

BoundQuery reminderQuery(ReminderGroup group, const QDate& today, int repairDays)
{
    const QString columns = QStringLiteral("Select ID, 装备ID, 装备名称, 相关单位, %1 from tblEquip where ")
                                .arg(dateColumn(group));
    switch (group) {
    case ReminderGroup::LentOverdue:
        return {columns + QStringLiteral("装备状态 = ? and 预还日期 is not null and 预还日期 < ? "
                                         "order by 预还日期, ID"),
                {Lent, startOf(today)}};
    case ReminderGroup::LongRepair:
        // More than N whole days: the repair began before the day N days ago.
        return {columns + QStringLiteral("装备状态 = ? and 维修日期 is not null and 维修日期 < ? "
                                         "order by 维修日期, ID"),
                {UnderRepair, startOf(today.addDays(-qint64(repairDays)))}};
    case ReminderGroup::Scrap:
        // Up to and including the same day next month.
        return {columns + QStringLiteral("报废日期 is not null and 报废日期 < ? order by 报废日期, ID"),
                {startOf(today.addMonths(1).addDays(1))}};
    }
    return {};
}

QList<Reminder> collectReminders(clsCurrentDb& db, const QDate& today, int repairDays)
{
    QList<Reminder> out;
    for (const ReminderGroup group : AllReminderGroups) {
        const BoundQuery q = reminderQuery(group, today, repairDays);
        RecordsetPtr rs = db.OpenRecordset(q.sql, q.values, 1, 3);
        for (int p = 0; p < rs->recordCount(); ++p) {
            bool ok = false;
            const QDateTime when = rs->valueAt(p, 4).toDateTime(&ok);
            // An empty or unreadable date reminds of nothing.
            if (!ok || !when.isValid())
                continue;
            Reminder r;
            r.group = group;
            r.id = rs->valueAt(p, 0).toInt();
            r.number = rs->textAt(p, 1);
            r.name = rs->textAt(p, 2);
            r.unit = rs->textAt(p, 3);
            r.date = when.date();
            r.daysPast = r.date.daysTo(today);
            r.urgency = group == ReminderGroup::Scrap && r.date > today ? Urgency::Soon : Urgency::Overdue;
            out << r;
        }
    }
    return out;
}

QString reminderGroupTitle(ReminderGroup group, int repairDays)
{
    switch (group) {
    case ReminderGroup::LentOverdue:
        return QStringLiteral("借出逾期未还");
    case ReminderGroup::LongRepair:
        return QStringLiteral("维修超过 %1 天").arg(repairDays);
    case ReminderGroup::Scrap:
        return QStringLiteral("报废日期已到或一月内到期");
    }
    return {};
}

} // namespace vx
