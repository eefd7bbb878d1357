#pragma once
// The operation log viewer: every row of the equipment log, newest first, in a read-only grid, read again
// when the user comes back to the window after the program wrote meanwhile; and on a second tab the whole
// change history, filtered by user, table, action and date range, listed and exported like any search list.

#include "core/Recordset.h"
#include "session/AppContext.h"

#include <QWidget>

class QComboBox;
class QPushButton;
class QTabWidget;
class QTableView;

namespace vx {

class DatePicker;
class RecordsetModel;
class uctlGrid;

class Form1 : public QWidget, protected UsesAppContext
{
    Q_OBJECT
public:
    static inline const QString LogQuery = QStringLiteral("select * from tbllog  order by  istime desc");

    explicit Form1(AppContext& context, QWidget* parent = nullptr);
    ~Form1() override;

    RecordsetPtr recordset() const { return m_rs; }
    QTabWidget* tabs() const { return m_tabs; }
    // The change history's list, read as the window opens and again at 查询.
    uctlGrid* historyGrid() const { return m_history; }
    // The condition and values the history is listed with now (from the filter fields).
    std::pair<QString, Values> historyFilter() const;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load();
    // The user came back to the window: when anything was written through the connection since the log
    // was read (an equipment save in another window writes an entry), it is read again on the same entry;
    // the history's list does the same.
    void cameBack();
    QWidget* buildHistoryTab();
    void cmdQuery_Click();

    QTabWidget* m_tabs = nullptr;
    QTableView* DataGrid1 = nullptr;
    QPushButton* cmdPrintList = nullptr;
    RecordsetModel* m_model = nullptr;
    RecordsetPtr m_rs;
    quint64 m_changeCount = 0; // the connection's change count when the log was read
    QComboBox* m_cboUser = nullptr;
    QComboBox* m_cboTable = nullptr;
    QComboBox* m_cboAction = nullptr;
    DatePicker* m_dtpFrom = nullptr;
    DatePicker* m_dtpTo = nullptr;
    QPushButton* m_cmdQuery = nullptr;
    uctlGrid* m_history = nullptr;
};

} // namespace vx
