#pragma once
// Search-grid figures that the file and the server benchmarks share: the grid's filter driver with the
// three stacked filters, the export against a plain libxlsxwriter program, and the scrap-date query.

#include <QString>

namespace vx {
class Connection;
class clsCurrentDb;
class uctlGrid;
} // namespace vx

namespace vx::bench {

// Filters the grid as a user does: field, value, then 筛选 (or the popup's 排除 when `exclude`).
void filterThroughGrid(uctlGrid& g, const QString& field, const QString& value, bool exclude);
// Shows the whole list again (取消筛选) and waits until it is read.
void clearFilters(uctlGrid& g);
// The i-th (0, 1, 2) of three stacked filters: text contains, a number excluded, a date excluded.
void stackedFilter(uctlGrid& g, int i);

// Export of the first 100 000 rows, every column, against a program writing the same prepared cells with
// libxlsxwriter alone (goal 1.2x), and the memory the first export in the process grows by (goal 50 MB).
// `prefix` starts each figure's name. False (with the reason on stderr) when the export fails.
bool exportFigures(clsCurrentDb& db, const QString& prefix = {});

// The scrap-date query (DateDiff on every row) against a plain comparison with the same boundary over
// `plainFrom` (the table, made to read every row as the function does), both through `c` (goal 1.5x).
// False when the two give different rows.
bool scrapFigure(Connection& c, const QString& plainFrom, const QString& prefix = {});

} // namespace vx::bench
