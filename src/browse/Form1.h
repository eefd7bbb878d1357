#pragma once
// The operation log viewer: every row of the equipment log, newest first, in a read-only grid, as the
// log stood when the window opened.

#include "core/Recordset.h"
#include "session/AppContext.h"

#include <QWidget>

class QPushButton;
class QTableView;

namespace vx {

class RecordsetModel;

class Form1 : public QWidget, protected UsesAppContext
{
    Q_OBJECT
public:
    static inline const QString LogQuery = QStringLiteral("select * from tbllog  order by  istime desc");

    explicit Form1(AppContext& context, QWidget* parent = nullptr);
    ~Form1() override;

    RecordsetPtr recordset() const { return m_rs; }

private:
    void Form_Load();

    QTableView* DataGrid1 = nullptr;
    QPushButton* cmdPrintList = nullptr;
    RecordsetModel* m_model = nullptr;
    RecordsetPtr m_rs;
};

} // namespace vx
