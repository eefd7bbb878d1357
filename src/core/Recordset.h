#pragma once
// A client-side recordset: the whole result of one query fetched into typed columns, with in-memory
// navigation, sort, find and filter, an edit buffer, and write-back by `ID` to the one table the rows come
// from, refusing changes to rows that another connection changed meanwhile (optimistic locking).

#include "core/Engine.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class RecordData;

class Recordset
{
public:
    enum class State
    {
        Closed,
        Open
    };
    enum class EditMode
    {
        None,
        Editing,
        Adding
    };
    enum class Direction
    {
        Forward,
        Backward
    };
    // What changed, for views over the recordset.
    // RowInserting / RowRemoving come just before the order changes, RowInserted / RowRemoved just after.
    enum class Change
    {
        Reset,
        RowInserting,
        RowInserted,
        RowRemoving,
        RowRemoved,
        RowChanged,
        CurrentMoved,
        // Rows read later were added at the end (a fetch that grows): `position` is the new row count;
        // RowsAppending comes before recordCount() changes, RowsAppended after.
        RowsAppending,
        RowsAppended
    };
    using Observer = std::function<void(Change, int position)>;
    using Bookmark = quint32;

    static constexpr int PosBOF = -2;
    static constexpr int PosEOF = -3;

    Recordset();
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // Runs `sql` with `values` bound on `c` and fetches every row. A statement that returns no rows runs
    // and leaves the recordset closed. Throws DbError. The recordset does not keep `c` open: once the
    // connection is gone, requery(), update() and deleteCurrent() throw DbError (Code::NotOpen).
    void open(const std::shared_ptr<Connection>& c, const QString& sql, const Values& values = {});
    // Told the number of rows fetched so far every 4096 rows while a query is read, and -1 once the
    // fetch has ended either way; returning false stops the fetch (open() then throws DbError with
    // Code::Cancelled and the recordset stays closed).
    using FetchProgress = std::function<bool(qint64 rows)>;
    void open(const std::shared_ptr<Connection>& c, const QString& sql, const Values& values,
              const FetchProgress& progress);
    void requery(const FetchProgress& progress = {});

    // A fetch that grows: open() over `st`, already prepared and bound on its own connection, reads no
    // rows; `c` is the connection edits are written through. The rows come in batches read by
    // readBatch() (on any one thread at a time) and added by appendBatch() on this recordset's thread.
    // Sort, find and filter see the rows added so far. Throws DbError; a statement without columns
    // runs to its end and leaves the recordset closed.
    void openGrowing(const std::shared_ptr<Connection>& c, const QString& sql, const Values& values,
                     Statement& st);
    // Up to `maxRows` further rows of `st` (fewer at its end: then the batch is the last). Throws DbError.
    static std::shared_ptr<RecordData> readBatch(Statement& st, quint32 maxRows, bool* ended);
    void appendBatch(const std::shared_ptr<RecordData>& batch);
    // Every row has been added (or the reading stopped): the columns are tightened.
    void endGrowing();
    void close();
    State state() const;
    bool isOpen() const { return state() == State::Open; }
    QString sql() const;

    // Fields. Names are matched ignoring letter case; -1 when absent.
    int fieldCount() const;
    QString fieldName(int field) const;
    int fieldIndex(const QString& name) const;
    ValueKind fieldKind(int field) const;
    const ColumnInfo& fieldInfo(int field) const;

    // Reading. value() is the current row (with its pending edits); valueAt() any row of the current order.
    Value value(int field) const;
    Value value(const QString& name) const;
    Value valueAt(int position, int field) const;
    // The position of the first row whose `field` holds `value`; -1 for none (and for a null value).
    int positionOf(int field, const Value& value) const;
    // Where a list read again puts the user back: the row whose `field` holds `value` (the record the user
    // stood on), else the row now at `position` (the last one when fewer are left); -1 when there are no
    // rows or `position` is negative.
    int positionAfterReread(int field, const Value& value, int position) const;
    // The cell as display text without building a Value where it can be avoided.
    QString textAt(int position, int field) const;
    // A cell as it is held, for readers that walk many cells (the export): `kind` Null for an empty cell;
    // whole numbers and dates in `number` (dates as seconds since 1970-01-01 on the zone-less calendar of
    // the file), `real`, or UTF-8 text and blob bytes in `bytes`, valid until the recordset changes.
    struct RawCell
    {
        ValueKind kind = ValueKind::Null;
        qint64 number = 0;
        double real = 0;
        QByteArrayView bytes;
    };
    // False when only valueAt() can give the cell (one being edited or changed since the fetch).
    bool rawAt(int position, int field, RawCell* out) const;

    // Navigation over the current order (after sort and filter). Positions are 0-based here;
    // absolutePosition() is ADO's 1-based one, PosBOF or PosEOF.
    qint64 recordCount() const;
    bool isBOF() const;
    bool isEOF() const;
    int position() const; // -1 before the first row, recordCount() after the last
    void setPosition(int position);
    int absolutePosition() const;
    void setAbsolutePosition(int oneBased);
    void moveFirst();
    void moveLast();
    void moveNext();
    void movePrevious();
    Bookmark bookmark() const; // identifies the current row, stable across sort and filter
    void setBookmark(Bookmark b);

    // "[col] ASC, [col2] DESC"; empty restores the query's order. Stable; text in Chinese (pinyin) order.
    // Throws DbError when a column is unknown.
    void setSort(const QString& spec);
    QString sort() const;
    // Does the slow part of setSort(spec) ahead (collating the texts of its columns), so that setSort is
    // then quick. May run on another thread while this recordset's own thread only reads rows (no edits,
    // no rows being added, no other sort). Throws DbError when a column is unknown.
    void prepareSort(const QString& spec) const;
    // Rows whose `field` text equals `value` ignoring letter case; a null Value clears the filter.
    void setFilter(int field, const Value& value);
    void clearFilter();
    bool filtered() const;
    // From the row after (Forward) or before (Backward) `start` (default: the current row), the first row
    // whose `field` contains `text` (ignoring case); it becomes current. Returns false when none does
    // (the position is then left unchanged).
    bool find(int field, const QString& text, Direction dir, int start = -100);

    // A second recordset over the same rows and edits, with its own position, order and filter.
    std::shared_ptr<Recordset> clone() const;

    // Editing. setValue() starts editing the current row (or the row being added); update() writes it.
    bool updatable() const;
    QString baseTable() const;
    EditMode editMode() const;
    void addNew();
    void setValue(int field, const Value& v);
    void setValue(const QString& name, const Value& v);
    // Writes the pending edit or new row in one transaction; throws DbError (the edit stays pending).
    void update();
    void cancelUpdate();
    // Deletes the current row in the database and here; throws DbError (nothing changes then).
    void deleteCurrent();
    // Reads the current row again from its table, so that it shows what is stored now (another window or
    // desktop may have saved it). False, changing nothing, when there is no such row any more, when an
    // edit is pending, or when the rows do not come from one table.
    bool resyncCurrent();
    // Writes every pending change (there is at most one: moving off an edited row writes it).
    void updateBatch();
    // Told of every row this recordset writes, inside the write's transaction on `c` and after the
    // write: the row's cells by field before (empty for a new row) and after (empty for a deleted row).
    // A throw undoes the write. Clones take the hook along.
    using WriteHook =
        std::function<void(Connection& c, const Recordset& rs, const Values& before, const Values& after)>;
    void setWriteHook(WriteHook hook) { m_writeHook = std::move(hook); }

    // Views register to hear of changes; returns a token for removeObserver.
    int addObserver(Observer o);
    void removeObserver(int token);

    // Approximate heap bytes held by the rows (for measurement).
    size_t memoryUsed() const;

private:
    friend class RecordData;
    void rebuildOrder();
    // Takes `data` as the recordset's rows, in the query's order, the first row current.
    void adopt(const std::shared_ptr<RecordData>& data);
    // Runs `change` (a new sort), then rebuilds the order keeping the current row, and tells the views.
    // `ready`, when given, is the new order already made (and is taken).
    void reorder(const std::function<void()>& change, std::vector<quint32>* ready = nullptr);
    // The current one-column sort turned the other way round into `out`, when the rows are still in that
    // sort's order; false otherwise (nothing else is changed then).
    bool turnedRound(std::vector<quint32>& out) const;
    void notify(Change c, int position);
    void rowsChanged(Change c, quint32 row); // from RecordData, when any recordset over it wrote
    void rowsAppended(quint32 first);        // rows from `first` on were added by a growing fetch
    void leaveRow();                         // writes a pending edit before the position moves, as ADO does
    quint32 currentRow() const;
    void checkOpen() const;
    void checkField(int field) const;

    std::shared_ptr<RecordData> m_data;
    std::vector<quint32> m_order; // stored row numbers in the order shown
    int m_pos = -1;
    QString m_sortSpec;
    struct SortKey
    {
        int field;
        bool desc;
    };
    std::vector<SortKey> m_sortKeys;
    int m_filterField = -1;
    Value m_filterValue;
    int m_observerToken = 0;
    std::vector<std::pair<int, Observer>> m_observers;
    // Pending edit of the current row (or the new row being added).
    EditMode m_editMode = EditMode::None;
    std::vector<Value> m_edit;
    std::vector<bool> m_editTouched;
    int m_addReturnPos = -1;
    WriteHook m_writeHook;
};

using RecordsetPtr = std::shared_ptr<Recordset>;

// Appends the current row's cell `col` of `st` to `out` as UTF-8 text, exactly as textAt() shows it once
// fetched into a recordset: for readers that print rows as they are stepped without keeping them.
// `declared` is the column's declared kind (ColumnInfo::declared).
void appendCellText(const Statement& st, int col, ValueKind declared, std::string& out);

} // namespace vx
