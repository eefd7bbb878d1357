#pragma once
// The maintenance window of one reference table (categories, sources, statuses, departments and units):
// two bound boxes over the current row, a grid of every row, the command buttons with their browse and
// add/edit states, and a navigation bar. One class serves all four tables; a ReferenceTable says which.

#include "core/Recordset.h"
#include "session/AppContext.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;

namespace vx {

class RecordsetModel;

// What tells the four windows apart.
struct ReferenceTable
{
    QString windowName; // "frm装备类别": the objectName and the name the main window opens it by
    QString caption;
    QString table;
    // Departments and units: refuse to delete a name that equipment or personnel still carry.
    bool guardUnitInUse = false;

    QString query() const { return QStringLiteral("select ID,[名 称] from ") + table; }
};

class ReferenceForm : public QDialog, protected UsesAppContext
{
    Q_OBJECT

public:
    static inline const QString AddingText = QStringLiteral("添加记录");
    static inline const QString EditingText = QStringLiteral("编辑记录");
    static inline const QString UnitInUseMessage = QStringLiteral("该单位企业已经被使用不得删除");

    // The window loads its rows each time it is shown and unloads them when it closes, so one instance
    // may be opened again; it does not delete itself.
    ReferenceForm(AppContext& context, const ReferenceTable& table, QWidget* parent = nullptr);
    ~ReferenceForm() override;

    const ReferenceTable& table() const { return m_table; }
    bool editMode() const { return m_editMode; }
    bool addMode() const { return m_addMode; }
    std::optional<Recordset::Bookmark> savedPosition() const { return m_savedPosition; }
    // The open rows (adoPrimaryRS); null while the window is not loaded.
    RecordsetPtr recordset() const { return m_rs; }

public slots:
    void cmdAdd_Click();
    void cmdEdit_Click();
    void cmdUpdate_Click();
    void cmdCancel_Click();
    void cmdDelete_Click();
    void cmdRefresh_Click();
    void cmdClose_Click();
    void cmdFirst_Click();
    void cmdLast_Click();
    void cmdNext_Click();
    void cmdPrevious_Click();

signals:
    // The system beep sounded (Next past the last row, Previous before the first).
    void beeped();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

public:
    void done(int result) override;

private:
    void Form_Load();
    void Form_Unload();
    void Form_Resize();
    // Returns true when the key must go no further (the grid would repeat the move it stands for).
    bool Form_KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void adoPrimaryRS_MoveComplete();
    void SetBrowseMode(bool browse);
    void showFields();
    void fieldEdited(int field, const QString& text);
    // Whether equipment or personnel rows name the current row's department (or the name typed over it).
    bool unitInUse();
    void beep();
    // Runs a command's steps under the error trap: a failure shows its reason in a plain box and ends it.
    // A conflict (the row changed or deleted elsewhere since it was read) is told by conflictMet;
    // `deleting` says the command was a delete.
    template <class Steps> void trapped(Steps steps, bool deleting = false);
    // After a write refused as a conflict on the current row: one plain box with `reason`, what the row
    // holds now and what of the user's typing was not saved; then the rows are read again (at once, or
    // from the event loop when `later`: the grid is still moving when its move met the conflict).
    void conflictMet(const QString& reason, bool deleting, bool later);
    // Reads the rows again and stands on the row `id` (else near `position`); `typed`, over a row still
    // there, goes back into its name as the user's unsaved typing. An edit whose row is gone ends.
    void rereadRows(const Value& id, int position, const std::optional<QString>& typed);
    // The user came back to the window: when anything was written through the connection since the rows
    // were read and no edit or typing is under way, the rows are read again on the same record.
    void cameBack();
    // After the window's own write: the rows show it already, so the change count it made is taken as
    // read, unless something else was written before it (then the next return still reads again).
    void wroteOwnChange(quint64 countBefore);
    // The current row's ID; null when the recordset stands before the first or after the last row.
    Value currentId() const;

    ReferenceTable m_table;
    RecordsetPtr m_rs;
    int m_observer = 0;
    bool m_loaded = false;
    quint64 m_changeCount = 0; // the connection's change count when the rows were read
    bool m_editMode = false;
    bool m_addMode = false;
    std::optional<Recordset::Bookmark> m_savedPosition;

    QLabel* m_labels[2] = {};
    QLineEdit* m_fields[2] = {};
    QTableView* m_grid = nullptr;
    RecordsetModel* m_model = nullptr;
    QWidget* m_picButtons = nullptr;
    QWidget* m_picStatBox = nullptr;
    QPushButton* m_cmdAdd = nullptr;
    QPushButton* m_cmdUpdate = nullptr;
    QPushButton* m_cmdEdit = nullptr;
    QPushButton* m_cmdCancel = nullptr;
    QPushButton* m_cmdDelete = nullptr;
    QPushButton* m_cmdRefresh = nullptr;
    QPushButton* m_cmdClose = nullptr;
    QToolButton* m_cmdFirst = nullptr;
    QToolButton* m_cmdPrevious = nullptr;
    QToolButton* m_cmdNext = nullptr;
    QToolButton* m_cmdLast = nullptr;
    QLabel* m_lblStatus = nullptr;
};

} // namespace vx
