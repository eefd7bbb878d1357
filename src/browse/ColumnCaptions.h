#pragma once
// Readable headings for the stored column names that are technical (ID, istime, …). The grids and the
// printed lists show these; the data, the field box's filters and the spreadsheet export keep the
// stored names.

#include <QString>
#include <QStringList>

namespace vx {

// The heading shown for the stored column `name`; a name that reads well is its own heading.
QString columnCaption(const QString& name);
// The index in `fields` of the column that `typed` names, by stored name or by heading; -1 for none.
int columnByNameOrCaption(const QStringList& fields, const QString& typed);

} // namespace vx
