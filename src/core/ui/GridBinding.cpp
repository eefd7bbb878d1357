#include "core/ui/GridBinding.h"

#include "core/RecordsetModel.h"

#include <QItemSelectionModel>
#include <QTableView>

#include <memory>

namespace vx {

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
                         [model, removing](const QModelIndex& current, const QModelIndex&) {
                             RecordsetPtr rs = model->recordset();
                             if (*removing || !rs || !rs->isOpen() || !current.isValid() ||
                                 rs->position() == current.row())
                                 return;
                             try {
                                 rs->setPosition(current.row());
                             } catch (const DbError& e) {
                                 emit model->editFailed(e.message());
                             }
                         });
    };
    follow();
    QObject::connect(model, &RecordsetModel::currentRowChanged, view, [view, model](int row) {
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
    });
}

} // namespace vx
