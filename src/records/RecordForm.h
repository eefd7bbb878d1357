#pragma once
// What the equipment and the personnel forms share: the record set they work on (all rows of their table,
// or the one record a search grid asked for through RecordToOpen) bound to the grid `dg`, the editing
// toolbar `usrBar1`, the attachment list and buttons, `CurrentID` and `PendingNew`, and the delete, cancel
// and error paths. Each form lays out its own fields and describes them in one table of FieldBindings,
// from which the fields are loaded, cleared and written back; a save writes only the fields the user can
// see and has changed. What the user typed is never replaced without a question, typed during an edit or
// before 编辑 was pressed.

#include "core/Recordset.h"
#include "records/frmHistory.h"
#include "session/AppContext.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QListWidget;
class QPushButton;
class QTableView;

namespace vx {

class ColumnWidths;
class DbError;
class RecordsetModel;

class usrBar;

// One field of a record form: the column it shows and the control that shows it (a UsrText, usrCombo,
// QPlainTextEdit or DatePicker). A field on a panel that only some records show is written only while
// that panel is shown.
struct FieldBinding
{
    enum class Kind
    {
        Text,   // the text as typed
        Number, // a number column: digits as a whole number, a decimal as a real, empty as no value
        Date    // a DatePicker: no date, or the date and time shown
    };
    QString column;
    QWidget* widget = nullptr;
    Kind kind = Kind::Text;
    QWidget* panel = nullptr;
};

class RecordForm : public QWidget, protected UsesAppContext
{
    Q_OBJECT
public:
    // The ID of the record last shown in the fields; 0 until one is.
    qint64 CurrentID() const { return m_CurrentID; }
    bool PendingNew() const { return m_PendingNew; }
    RecordsetPtr recordset() const { return m_rs; }
    // Shows the record set's current row in the fields.
    virtual void LoadData() = 0;
    // Whether the fields hold an add or edit that has not been saved, and whether any field the user can
    // see differs from what was loaded into it (or from the empty new record).
    bool editUnderWay() const;
    bool fieldsChanged() const;
    // Whether the field shown by `widget` differs from what was loaded into it.
    bool fieldEdited(const QWidget* widget) const;
    const std::vector<FieldBinding>& fieldBindings() const { return m_fields; }
    // The history window the 历史 button opened last, while it is open.
    frmHistory* historyWindow() const { return m_history; }

protected:
    RecordForm(AppContext& context, std::optional<RecordToOpen> record, const QString& formName,
               const QString& table, QWidget* parent, Qt::WindowFlags flags = {});

    // Reads and empties the RecordToOpen the form was made with, opens the record set and gives it to the
    // grid. A failure is reported and leaves the form without rows.
    void openRecords();
    bool hasCurrentRow() const;
    // The grid's current row changed or was clicked.
    void rowChosen();
    // Before the fields show something else (`then`: what follows, as the question names it): what the
    // user typed into them and has not saved, also before 编辑 was pressed, is asked about; 是 saves it
    // (as 编辑 and 保存 would, the rights rule included), 否 lets it go. False when the fields must stay as
    // they are: the user chose to go on, or the save was refused or failed (the user has been told why).
    bool mayReplaceTyped(const QString& then);
    // Makes the record shown in the fields (CurrentID) the record set's current row; false when it is
    // not among the rows any more.
    bool moveToShownRecord();
    // Refills every lookup list of the fields from its query, up to the first that cannot be read.
    void refreshLists();
    // The record set's current row as the fields were loaded from, or -1.
    int currentPosition() const;

    // The form's fields, in tab order; set once by the form after it built them.
    void setFieldBindings(std::vector<FieldBinding> fields);
    // Shows the values of the record set's row `position` in every field (a null cell gives an empty
    // field) and remembers what each field shows, the yardstick of a later save.
    void loadFields(int position);
    // Empties every field, and takes the empty fields as what the new record starts from.
    void clearFields();
    // Takes what the fields show now as what they were loaded with (after a form sets a field itself).
    void rememberShownFields();
    // Puts into the row being edited (or added, when `newRow`) the value of every field that the user
    // can see and that differs from what it was loaded with; hidden and unchanged fields keep the row's
    // own values (a new row: no value).
    void copyFieldsToRow(bool newRow);
    // The user comes back to the window (shown again, restored, activated, the main window activated
    // around it): with no edit under way and nothing typed the fields show the current row as it is
    // stored now. An edit under way, or a field the user changed, keeps every field as it is.
    void cameBack();

    // The toolbar events every form handles the same way.
    void usrBar1_Cancel();
    // The toolbar's Save: the required boxes, then the form's number check (a taken number is refused
    // naming `kind`, e.g. "装备"), then the form's own write; the toolbar hears whether it was written.
    void usrBar1_Save();
    // Whether `number` belongs to another record already, for the toolbar's state `state`; only a new
    // record's number or one the user changed is looked up, so a record that old data gives the same number
    // as another can still be edited.
    virtual bool numberTaken(const QString& number, int state) = 0;
    // Writes the fields into the record set (a new row when `pendingNew`) and the database, inside the
    // save's transaction; throws DbError, showing nothing.
    virtual void SaveRecord(bool pendingNew) = 0;
    // Checks of the fields' values before anything is written; false after telling the user why.
    virtual bool fieldsAcceptable();
    // The box holding the record's number and what the records are called in the refusal.
    virtual QWidget* numberBox() const = 0;
    virtual QString numberText() const = 0;
    virtual QString recordKind() const = 0;
    // After a refused number: the focus goes where the user can act.
    void focusAfterNumberRefusal();
    // After a conflict: reads the row again, keeps what the user changed in the fields, says what
    // another user changed.
    void reloadAfterConflict();
    // Asks with `label` + the third grid column of the current row and deletes that row.
    void deleteCurrentRow(const QString& label);
    // What the user sees when a save or delete could not be written; nothing was written then. A
    // conflict offers to read the record again.
    void reportWriteError(const DbError& e, const QString& what);

    // Attachment buttons; they refuse while a new record has not been saved yet (it has no ID).
    bool attachmentTargetReady(const QString& what);
    void IsBAttachment_Click();
    void IsBOpen_Click();
    void IsBDel_Click();
    // Opens the record's change history (its lendings too, for equipment).
    void IsBHistory_Click();
    void lstAttachment_DblClick();
    void refillAttachments();

    // Builders for the shared controls; the forms place them.
    QPushButton* makeButton(const char* name, const QString& caption);
    void buildShared();

    virtual void ClearFields() = 0;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // No row is left to show: the fields are emptied and no record is current any more.
    virtual void forgetRecord();

    const QString m_formName;
    const QString m_table;
    RecordsetPtr m_rs;
    RecordsetModel* m_model = nullptr;
    QTableView* m_dg = nullptr;
    ColumnWidths* m_widths = nullptr; // owned by the list's header
    usrBar* m_usrBar1 = nullptr;
    QListWidget* m_lstAttachment = nullptr;
    QPushButton* m_IsBAttachment = nullptr;
    QPushButton* m_IsBOpen = nullptr;
    QPushButton* m_IsBDel = nullptr;
    QPushButton* m_IsBHistory = nullptr;
    QPointer<frmHistory> m_history;
    qint64 m_CurrentID = 0;
    bool m_PendingNew = false;

private:
    // A move in the grid away from a record whose fields hold typed changes: the list shows the record
    // again, the user is asked, and the move goes on unless the user chose to stay.
    void askBeforeMove();
    // Makes `position` the grid's current row without loading the fields from it.
    void steerGrid(int position, int column);

    std::optional<RecordToOpen> m_recordToOpen; // until the first load
    std::vector<FieldBinding> m_fields;
    std::vector<QString> m_shown; // what each field showed when it was loaded
    bool m_subWindowHooked = false;
    bool m_opening = true;    // until the event loop runs after the form was made
    bool m_moveAsked = false; // a move's question waits for the event loop
    bool m_steering = false;  // the form itself moves the grid
};

// A field's content as comparable text (a date as "yyyy-MM-dd HH:mm:ss", no date as ""), its value as
// its column takes it, and showing a stored value in it.
QString FieldShownText(const FieldBinding& field);
Value FieldValue(const FieldBinding& field);
void ShowInField(const FieldBinding& field, const Value& value);

// Text of a cell as the fields show it: null gives empty text.
QString FieldText(const Value& v);
// A box's text as a number column takes it: digits as a whole number, a decimal as a real, empty as no
// value; anything else stays text, which the column then refuses with its own reason.
Value NumberValue(const QString& text);

} // namespace vx
