#include "core/ui/GridBinding.h"

#include "core/RecordsetModel.h"

#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>

#include <memory>

namespace vx {

namespace {

// Makes the view's current row the recordset's one (none when it stands before the first or after the last).
void showRow(QTableView* view, RecordsetModel* model, int row)
{
    QItemSelectionModel* sel = view->selectionModel();
    if (!sel)
        return;
    if (row < 0 || row >= model->rowCount()) {
        sel->clearCurrentIndex();
        return;
    }
    const int col = sel->currentIndex().isValid() ? sel->currentIndex().column() : 0;
    const QModelIndex idx = model->index(row, col);
    if (sel->currentIndex() != idx) {
        sel->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->scrollTo(idx);
    }
}

} // namespace

void bindGrid(QTableView* view, RecordsetModel* model)
{
    // The model reports a removed row after the recordset dropped it; the selection model meanwhile moves
    // its current index by the old row numbers. That move must not move the recordset: the recordset
    // says where it stands itself (currentRowChanged). Connected before the view's own handlers.
    auto removing = std::make_shared<bool>(false);
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, view,
                     [removing] { *removing = true; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, view, [removing] { *removing = false; });
    view->setModel(model);
    auto follow = [view, model, removing] {
        QItemSelectionModel* sel = view->selectionModel();
        QObject::connect(sel, &QItemSelectionModel::currentChanged, model,
                         [view, model, removing](const QModelIndex& current, const QModelIndex&) {
                             RecordsetPtr rs = model->recordset();
                             if (*removing || !rs || !rs->isOpen() || !current.isValid() ||
                                 rs->position() == current.row())
                                 return;
                             try {
                                 rs->setPosition(current.row());
                             } catch (const DbError& e) {
                                 model->reportEditFailure(e);
                                 // The recordset stayed on its row (the edit there could not be
                                 // written): so does the grid once the view is done with the click, so
                                 // that the row highlighted is the one the boxes show and the next
                                 // command acts on.
                                 QMetaObject::invokeMethod(
                                     view,
                                     [view, still = QPointer<RecordsetModel>(model)] {
                                         RecordsetPtr now = still ? still->recordset() : nullptr;
                                         if (now && now->isOpen())
                                             showRow(view, still, now->position());
                                     },
                                     Qt::QueuedConnection);
                             }
                         });
    };
    follow();
    QObject::connect(model, &RecordsetModel::currentRowChanged, view,
                     [view, model](int row) { showRow(view, model, row); });
}

} // namespace vx
