#pragma once
// The figures of the statistics window's charts: for each chart its bars, and for each bar the count and
// the query of exactly the equipment it counts, so that a click on the bar lists those rows.

#include "browse/FilterBuilder.h"

#include <QDate>
#include <QList>
#include <QString>

namespace vx {

class clsCurrentDb;

struct DashboardBar
{
    QString label;
    qint64 count = 0;
    // "Select * from tblEquip where …" with its bound values: the rows the bar counts.
    BoundQuery subset;
};

struct DashboardChart
{
    QString name;    // objectName of its view: "chart" (status), "chartDepartment", …
    QString caption; // what it counts by: "状态", "部门", "类别", "来源", "报废月份"
    QString title;   // the chart's heading
    QList<DashboardBar> bars;
};

// The bars of the status chart: one per row of the status table, in its order (a status without a name
// counts the equipment without a status).
DashboardChart statusChart(clsCurrentDb& db);
// One bar per value stored in `column` of tblEquip (NULL and the empty text each a bar of their own),
// in the order of the values.
DashboardChart valueChart(clsCurrentDb& db, const QString& name, const QString& column,
                          const QString& caption, const QString& title);
// Twelve bars, the month of `today` and the eleven after it: the equipment whose scrap date falls in it.
DashboardChart scrapMonthChart(clsCurrentDb& db, const QDate& today);
// Every chart of the window, status first. Throws DbError.
QList<DashboardChart> dashboardCharts(clsCurrentDb& db, const QDate& today);

// The search window's title for a bar: "状态: 在用".
QString subsetTitle(const DashboardChart& chart, const DashboardBar& bar);

} // namespace vx
