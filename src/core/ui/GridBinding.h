#pragma once
// Binds a table view to a recordset model so that both share one current row: moving in the grid moves
// the recordset, and moving the recordset (find, navigation, another view) moves the grid.

class QTableView;

namespace vx {

class RecordsetModel;

void bindGrid(QTableView* view, RecordsetModel* model);

} // namespace vx
