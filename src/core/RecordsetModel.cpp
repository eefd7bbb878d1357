/*
 * Presents a recordset to Qt views as a flat table. Cell text is read from the recordset on
 * demand, while row and column counts are cached and change only between a begin and end
 * notification, so views never see a count they were not told of. The recordset's change notices
 * arrive through an observer and become Qt model signals. Edits run the other way: a cell edit is
 * transformed, written to the recordset's current row and updated, and a failure is kept and
 * signalled.
 */
#include "core/RecordsetModel.h"

namespace vx {

RecordsetModel::RecordsetModel(QObject* parent) : QAbstractTableModel(parent) {}

// The observer captures this model, so it is removed before the model goes; a recordset still held
// elsewhere would otherwise call a dead object.
RecordsetModel::~RecordsetModel()
{
    if (m_rs)
        m_rs->removeObserver(m_token);
}

void RecordsetModel::setRecordset(RecordsetPtr rs)
{
    beginResetModel();
    // The token belongs to the old recordset, so it has to be used before m_rs is replaced.
    if (m_rs)
        m_rs->removeObserver(m_token);
    m_rs = std::move(rs);
    if (m_rs)
        m_token = m_rs->addObserver([this](Recordset::Change c, int p) { onChange(c, p); });
    // The name may sit at another index in the new recordset, so it is looked up again. -1 matches
    // no cell, as valid indexes start at 0.
    m_maskedField = m_rs && !m_maskName.isEmpty() ? m_rs->fieldIndex(m_maskName) : -1;
    syncCounts();
    endResetModel();
    // Sent after the reset has ended, so listeners can already look up rows in the new contents.
    emit currentRowChanged(m_rs && m_rs->isOpen() && !m_rs->isBOF() && !m_rs->isEOF() ? m_rs->position()
                                                                                      : -1);
}

void RecordsetModel::syncCounts()
{
    const bool open = m_rs && m_rs->isOpen();
    m_rows = open ? int(m_rs->recordCount()) : 0;
    m_columns = open ? m_rs->fieldCount() : 0;
}

void RecordsetModel::setMaskedColumn(const QString& name, const QString& mask)
{
    m_maskName = name;
    m_mask = mask;
    // The name is kept even with no recordset yet; setRecordset resolves it later.
    m_maskedField = m_rs ? m_rs->fieldIndex(name) : -1;
}

void RecordsetModel::onChange(Recordset::Change c, int position)
{
    switch (c) {
    case Recordset::Change::Reset:
        beginResetModel();
        syncCounts();
        endResetModel();
        emit currentRowChanged(position);
        break;
    case Recordset::Change::RowInserting:
        // Only announced here: m_rows must stay at the old count until RowInserted arrives, as Qt
        // requires the change between begin and end.
        beginInsertRows({}, position, position);
        break;
    case Recordset::Change::RowInserted:
        ++m_rows;
        endInsertRows();
        break;
    case Recordset::Change::RowRemoving:
        beginRemoveRows({}, position, position);
        break;
    case Recordset::Change::RowRemoved:
        --m_rows;
        endRemoveRows();
        break;
    case Recordset::Change::RowChanged:
        if (position >= 0 && position < rowCount())
            emit dataChanged(index(position, 0), index(position, columnCount() - 1));
        break;
    case Recordset::Change::CurrentMoved:
        emit currentRowChanged(position);
        break;
    case Recordset::Change::RowsAppending:
        // Here position is the new total, not a row: with 100 rows and position 150, rows 100 to
        // 149 are announced and m_rows then becomes 150.
        beginInsertRows({}, m_rows, position - 1);
        break;
    case Recordset::Change::RowsAppended:
        m_rows = position;
        endInsertRows();
        break;
    }
}

int RecordsetModel::rowCount(const QModelIndex& parent) const
{
    // Cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : m_rows;
}

int RecordsetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant RecordsetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_rs || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == m_maskedField)
            return m_mask;
        {
            // A long text is decoded only as far as the cell shows it: a grid asks for its cells at every
            // paint and measure.
            Recordset::RawCell raw;
            // A UTF-8 character takes at most 4 bytes, so the first 8004 bytes always decode to
            // more than 2000 characters. The ellipsis is therefore still added, and a character
            // split at the cut falls in the part shownText drops.
            if (m_rs->rawAt(index.row(), index.column(), &raw) && raw.kind == ValueKind::Text &&
                raw.bytes.size() > qsizetype(MaxShownCharacters) * 4 + 4)
                return shownText(QString::fromUtf8(raw.bytes.first(qsizetype(MaxShownCharacters) * 4 + 4)));
            return shownText(m_rs->textAt(index.row(), index.column()));
        }
    case Qt::EditRole:
        // The editor opens empty, so neither the mask nor the stored value can be written back as
        // typed text.
        if (index.column() == m_maskedField)
            return QString();
        if (const Value v = m_rs->valueAt(index.row(), index.column()); v.kind() == ValueKind::DateTime) {
            // A date editor works in local time: it gets the stored wall clock as a local time.
            const QDateTime d = v.toDateTime();
            return QDateTime(d.date(), d.time());
        } else {
            return v.toVariant();
        }
    case Qt::TextAlignmentRole: {
        const ValueKind k = m_rs->fieldKind(index.column());
        if (k == ValueKind::Integer || k == ValueKind::Real)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

QString RecordsetModel::shownText(const QString& text)
{
    // A cell shows one short line of its text; laying out a whole book of it to show its first words
    // (and to measure the column) would take seconds. The field of a record form shows it all.
    if (text.size() <= MaxShownCharacters)
        return text;
    return text.left(MaxShownCharacters) + QChar(0x2026);
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !m_rs || !m_rs->isOpen())
        return {};
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= m_rs->fieldCount())
            return {};
        const QString name = m_rs->fieldName(section);
        const QString caption = headerCaption ? headerCaption(name) : name;
        // The tooltip appears only where the caption hides a different stored name.
        if (role == Qt::ToolTipRole)
            return caption != name ? QVariant(name) : QVariant();
        return caption;
    }
    if (role == Qt::ToolTipRole)
        return {};
    return section + 1;
}

Qt::ItemFlags RecordsetModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_editable && m_rs && m_rs->updatable() &&
        !m_readOnly.contains(m_rs->fieldName(index.column()), Qt::CaseInsensitive))
        f |= Qt::ItemIsEditable;
    return f;
}

bool RecordsetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // An editable flag also proves that the index is valid and m_rs is set, which the lines below
    // rely on.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    try {
        Value v = Value::fromVariant(value);
        if (transformEdit)
            v = transformEdit(index.column(), v);
        // setValue takes no row and writes to the current one, so the move must come first.
        m_rs->setPosition(index.row());
        m_rs->setValue(index.column(), v);
        m_rs->update();
        m_lastError.clear();
        return true;
    } catch (const DbError& e) {
        // The pending edit is dropped before listeners hear of the failure, since they may read
        // the rows again.
        m_rs->cancelUpdate();
        reportEditFailure(e);
        return false;
    }
}

void RecordsetModel::reportEditFailure(const DbError& e)
{
    // Text and code are both stored before the signal, so a slot can query them.
    m_lastError = e.message();
    m_lastErrorCode = e.code();
    emit editFailed(m_lastError);
}

} // namespace vx
