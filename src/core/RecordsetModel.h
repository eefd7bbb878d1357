#pragma once
// A thin table model over a recordset: rows in the recordset's current order, headers = column names.
// Cells are read from the recordset's typed columns on demand; nothing is copied per cell.

#include "core/Recordset.h"

#include <QAbstractTableModel>

namespace vx {

class RecordsetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // How many characters of a cell the grids show; longer text ends in "…".
    static constexpr int MaxShownCharacters = 2000;
    static QString shownText(const QString& text);

    explicit RecordsetModel(QObject* parent = nullptr);
    ~RecordsetModel() override;

    void setRecordset(RecordsetPtr rs);
    RecordsetPtr recordset() const { return m_rs; }
    // Grids over the program's forms are read-only; the account grid edits its cells through the model.
    void setEditable(bool editable) { m_editable = editable; }
    // Columns whose cells the grid must not change even when the model is editable.
    void setReadOnlyColumns(const QStringList& names) { m_readOnly = names; }
    // Shown instead of the stored value in a column (the account grid's password column).
    void setMaskedColumn(const QString& name, const QString& mask);
    QString lastError() const { return m_lastError; }
    // What kind of failure the last one was: a window tells a conflict (the row changed elsewhere since it
    // was read) from other refusals, and reads its rows again after one.
    DbError::Code lastErrorCode() const { return m_lastErrorCode; }
    // Records a write-back that failed while the grid moved the recordset (see bindGrid) and tells the
    // listeners, as a failed cell edit does.
    void reportEditFailure(const DbError& e);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Lets a host change what is written for a typed cell (e.g. hash a password); returns the value to store.
    std::function<Value(int field, const Value& typed)> transformEdit;
    // The heading shown for a stored column name (the name itself when unset); the name stays the tooltip.
    std::function<QString(const QString& name)> headerCaption;

signals:
    // The recordset's current row moved (by code or by another view); -1 when there is none.
    void currentRowChanged(int row);
    // A write-back failed; the reason is also in lastError().
    void editFailed(const QString& reason);

private:
    void onChange(Recordset::Change c, int position);
    void syncCounts();

    RecordsetPtr m_rs;
    int m_token = 0;
    bool m_editable = false;
    QStringList m_readOnly;
    int m_maskedField = -1;
    QString m_maskName;
    QString m_mask;
    QString m_lastError;
    DbError::Code m_lastErrorCode = DbError::Code::General;
    int m_rows = 0;
    int m_columns = 0;
};

} // namespace vx
