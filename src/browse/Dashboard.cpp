/*
 * Builds the statistics charts by querying tblEquip through the one database connection passed in.
 * A bar pairs a count with a query for the rows behind it, so the condition in the query and the
 * condition that was counted must change together. The status and month charts count each bar with
 * its own query, while valueChart reads its counts from a single grouped query. dashboardCharts
 * runs the builders one after another and returns the charts in display order.
 */
#include "browse/Dashboard.h"

#include "core/Database.h"
#include "core/DateText.h"

namespace vx {

namespace {

const QString SelectAll = QStringLiteral("Select * from tblEquip where ");
const QString NoValue = QStringLiteral("(无)");
const QString EmptyText = QStringLiteral("(空白)");

// `where` needs one "?" for each entry of `values`, in the same order.
qint64 countOf(clsCurrentDb& db, const QString& where, const Values& values)
{
    RecordsetPtr rs =
        db.OpenRecordset(QStringLiteral("select count(1) from tblEquip where ") + where, values, 1, 3);
    return rs->recordCount() ? rs->valueAt(0, 0).toInt() : 0;
}

// The bar of the rows whose `column` holds `value`: "= NULL" is never true, so a NULL asks "is null".
DashboardBar valueBar(const QString& column, const Value& value, const QString& label)
{
    // The count stays 0 here; the caller fills it in.
    DashboardBar bar;
    bar.label = label;
    const QString quoted = u'[' + column + u']';
    if (value.isNull())
        bar.subset = {SelectAll + quoted + QStringLiteral(" is null"), {}};
    else
        bar.subset = {SelectAll + quoted + QStringLiteral(" = ?"), {value}};
    return bar;
}

QString labelOf(const Value& v, const QString& text)
{
    // NULL is tested before the text, so that it and a stored empty text get different labels.
    if (v.isNull())
        return NoValue;
    return text.isEmpty() ? EmptyText : text;
}

} // namespace

DashboardChart statusChart(clsCurrentDb& db)
{
    DashboardChart chart{
        QStringLiteral("chart"), QStringLiteral("状态"), QStringLiteral("各状态的装备数量"), {}};
    RecordsetPtr rs = db.OpenRecordset(QStringLiteral("select [名 称] from 装备状态"), 1, 3);
    // Bars come from the status table, so equipment whose status is not listed there appears in no
    // bar, and the bars need not add up to the whole table.
    for (int p = 0; p < rs->recordCount(); ++p) {
        const Value status = rs->valueAt(p, 0);
        // The status table's own spelling is the label, as the text above the chart shows it.
        DashboardBar bar = valueBar(QStringLiteral("装备状态"), status, rs->textAt(p, 0));
        // Makes the same NULL choice as valueBar.
        bar.count = status.isNull() ? countOf(db, QStringLiteral("装备状态 is null"), {})
                                    : countOf(db, QStringLiteral("装备状态 = ?"), {status});
        chart.bars << bar;
    }
    return chart;
}

DashboardChart valueChart(clsCurrentDb& db, const QString& name, const QString& column,
                          const QString& caption, const QString& title)
{
    DashboardChart chart{name, caption, title, {}};
    const QString quoted = u'[' + column + u']';
    // A column name cannot be bound as a parameter, so it becomes part of the SQL text. Grouping
    // gathers all NULLs into one row, hence one bar.
    RecordsetPtr rs = db.OpenRecordset(QStringLiteral("select %1, count(1) from tblEquip group by %1 "
                                                      "order by %1")
                                           .arg(quoted),
                                       1, 3);
    for (int p = 0; p < rs->recordCount(); ++p) {
        const Value v = rs->valueAt(p, 0);
        DashboardBar bar = valueBar(column, v, labelOf(v, rs->textAt(p, 0)));
        bar.count = rs->valueAt(p, 1).toInt();
        chart.bars << bar;
    }
    return chart;
}

DashboardChart scrapMonthChart(clsCurrentDb& db, const QDate& today)
{
    DashboardChart chart{QStringLiteral("chartScrap"),
                         QStringLiteral("报废月份"),
                         QStringLiteral("今后 12 个月每月到达报废日期的装备"),
                         {}};
    // Starting from day 1 keeps addMonths exact; from the 31st it would fall back to the last day
    // of shorter months.
    const QDate first(today.year(), today.month(), 1);
    // The upper bound is excluded, so a time on a month's last day still counts there and no row
    // falls in two months. For a `today` of 2026-12-22 the first bar runs from 2026-12-01 up to
    // 2027-01-01, and the last covers November 2027.
    const QString where = QStringLiteral("报废日期 >= ? and 报废日期 < ?");
    for (int m = 0; m < 12; ++m) {
        const QDate from = first.addMonths(m);
        const Values range{Value(storedDateTime(from)), Value(storedDateTime(from.addMonths(1)))};
        DashboardBar bar;
        bar.label = shownMonthText(from);
        bar.subset = {SelectAll + where, range};
        bar.count = countOf(db, where, range);
        chart.bars << bar;
    }
    return chart;
}

QList<DashboardChart> dashboardCharts(clsCurrentDb& db, const QDate& today)
{
    return {statusChart(db),
            valueChart(db, QStringLiteral("chartDepartment"), QStringLiteral("相关单位"),
                       QStringLiteral("部门"), QStringLiteral("各部门的装备数量")),
            valueChart(db, QStringLiteral("chartCategory"), QStringLiteral("装备类别"),
                       QStringLiteral("类别"), QStringLiteral("各类别的装备数量")),
            valueChart(db, QStringLiteral("chartSource"), QStringLiteral("装备形式"), QStringLiteral("来源"),
                       QStringLiteral("各来源的装备数量")),
            scrapMonthChart(db, today)};
}

QString subsetTitle(const DashboardChart& chart, const DashboardBar& bar)
{
    return chart.caption + QStringLiteral(": ") + bar.label;
}

} // namespace vx
