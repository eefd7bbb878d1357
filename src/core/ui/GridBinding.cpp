#include "core/ui/GridBinding.h"

#include "core/RecordsetModel.h"

#include <QItemSelectionModel>
#include <QTableView>

namespace vx {

void bindGrid(QTableView* view, RecordsetModel* model)
{
    view->setModel(model);
    auto follow = [view, model] {
        QItemSelectionModel* sel = view->selectionModel();
        QObject::connect(sel, &QItemSelectionModel::currentChanged, model,
                         [model](const QModelIndex& current, const QModelIndex&) {
                             RecordsetPtr rs = model->recordset();
                             if (!rs || !rs->isOpen() || !current.isValid() || rs->position() == current.row())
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
