#pragma once
// A record's change history: every change newest first (who, when, the action, old → new per column),
// the chosen change in full, and for equipment the item's past lendings as the history tells them.

#include "core/CoreContext.h"
#include "core/Recordset.h"

#include <QDialog>

class QPlainTextEdit;
class QTableView;
class QTableWidget;
class QTabWidget;

namespace vx {

class RecordsetModel;

class frmHistory : public QDialog, private UsesCoreContext
{
    Q_OBJECT
public:
    // The history of the record `recordId` of `table`, named `number` in the title.
    frmHistory(CoreContext& context, const QString& table, qint64 recordId, const QString& number,
               QWidget* parent = nullptr);
    ~frmHistory() override;

    RecordsetPtr recordset() const { return m_rs; }
    QTableView* changesGrid() const { return m_grid; }
    // Null for a record that is not an item of equipment.
    QTableWidget* lendingsTable() const { return m_lendings; }

private:
    void load(const QString& table, qint64 recordId);
    void showChosen();
    void fillLendings();

    QTabWidget* m_tabs = nullptr;
    QTableView* m_grid = nullptr;
    RecordsetModel* m_model = nullptr;
    QPlainTextEdit* m_detail = nullptr;
    QTableWidget* m_lendings = nullptr;
    RecordsetPtr m_rs;
};

} // namespace vx
