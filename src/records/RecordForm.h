#pragma once
// What the equipment and the personnel forms share: the record set they work on (all rows of their table,
// or the one record a search grid asked for through RecordToOpen) bound to the grid `dg`, the editing
// toolbar `usrBar1`, the attachment list and buttons, `CurrentID` and `PendingNew`, and the delete, cancel
// and error paths. Each form builds its own fields and implements LoadData, ClearFields and the save.

#include "core/Recordset.h"

#include <QWidget>

class QListWidget;
class QPushButton;
class QTableView;

namespace vx {

class DbError;
class RecordsetModel;
class usrBar;

class RecordForm : public QWidget
{
    Q_OBJECT
public:
    // The ID of the record last shown in the fields; 0 until one is.
    qint64 CurrentID() const { return m_CurrentID; }
    bool PendingNew() const { return m_PendingNew; }
    RecordsetPtr recordset() const { return m_rs; }
    // Shows the record set's current row in the fields.
    virtual void LoadData() = 0;

protected:
    RecordForm(const QString& formName, const QString& table, QWidget* parent, Qt::WindowFlags flags = {});

    // Reads and empties RecordToOpen, opens the record set and gives it to the grid. A failure is reported
    // and leaves the form without rows.
    void openRecords();
    bool hasCurrentRow() const;
    // The record set's current row as the fields were loaded from, or -1.
    int currentPosition() const;

    // The toolbar events every form handles the same way.
    void usrBar1_Cancel();
    // The toolbar's Save: the required boxes, then the form's number check (a taken number is refused
    // naming `kind`, e.g. "装备"), then the form's own write; the toolbar hears whether it was written.
    void usrBar1_Save();
    // Whether `number` belongs to another record already, for the toolbar's state `state`.
    virtual bool numberTaken(const QString& number, int state) = 0;
    // Writes the fields into the record set (a new row when `pendingNew`); false after telling the user why.
    virtual bool SaveRecord(bool pendingNew) = 0;
    // The box holding the record's number and what the records are called in the refusal.
    virtual QWidget* numberBox() const = 0;
    virtual QString numberText() const = 0;
    virtual QString recordKind() const = 0;
    // Asks with `label` + the third grid column of the current row and deletes that row.
    void deleteCurrentRow(const QString& label);
    // What the user sees when a save or delete could not be written; nothing was written then.
    static void reportWriteError(const DbError& e, const QString& what);

    // Attachment buttons; they refuse while a new record has not been saved yet (it has no ID).
    bool attachmentTargetReady(const QString& what);
    void IsBAttachment_Click();
    void IsBOpen_Click();
    void IsBDel_Click();
    void lstAttachment_DblClick();
    void refillAttachments();

    // Builders for the shared controls; the forms place them.
    QPushButton* makeButton(const char* name, const QString& caption);
    void buildShared();

    virtual void ClearFields() = 0;
    // No row is left to show: the fields are emptied and no record is current any more.
    virtual void forgetRecord();

    const QString m_formName;
    const QString m_table;
    RecordsetPtr m_rs;
    RecordsetModel* m_model = nullptr;
    QTableView* m_dg = nullptr;
    usrBar* m_usrBar1 = nullptr;
    QListWidget* m_lstAttachment = nullptr;
    QPushButton* m_IsBAttachment = nullptr;
    QPushButton* m_IsBOpen = nullptr;
    QPushButton* m_IsBDel = nullptr;
    qint64 m_CurrentID = 0;
    bool m_PendingNew = false;
};

// Text of a cell as the fields show it: null gives empty text.
QString FieldText(const Value& v);
// A box's text as a number column takes it: digits as a whole number, a decimal as a real, empty as no
// value; anything else stays text, which the column then refuses with its own reason.
Value NumberValue(const QString& text);

} // namespace vx
