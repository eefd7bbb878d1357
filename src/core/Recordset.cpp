/*
 * Keeps the rows of a query in memory, column by column, and lets recordsets browse, sort, filter,
 * search and edit them. RecordData holds the typed columns and the numbers of the live rows; a
 * Recordset adds its own order of those numbers, a position and one pending edit. Clones share one
 * RecordData, and a change saved through one is broadcast to the others. A deleted row's number is
 * not given out again, so row numbers serve as bookmarks. Edits go to the database in a
 * transaction first; the stored cells follow once the commit has returned.
 */
#include "core/Recordset.h"

#include "core/Collation.h"
#include "core/DateText.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vx {

namespace {

// Raised when a guarded UPDATE or DELETE does not hit exactly one row, or when the row just
// updated cannot be read back.
const QString ConflictMessage = QStringLiteral("该记录已被其他用户修改或删除,请刷新后再试");

// Lists at least this long hand the memory freed while they grew back to the system once read.
constexpr quint32 TrimAfterRows = 4096;

// Makes an SQL identifier: the name goes in double quotes and a quote inside it is doubled, so a"b
// becomes "a""b". Table and column names are put into statements through this, while values are
// bound.
QString quoteName(const QString& name)
{
    QString n = name;
    n.replace(u'"', QStringLiteral("\"\""));
    return u'"' + n + u'"';
}

// A cell as grids show it and find compares it.
QString displayText(const Value& v)
{
    return v.kind() == ValueKind::DateTime ? shownDateText(v.toDateTime()) : v.toText();
}

} // namespace

// One column of stored rows, kept in a typed array of its own kind.
struct StoredColumn
{
    ValueKind kind = ValueKind::Null; // Null: not known yet (every cell so far was null)
    // Counts rows while the kind is unknown. settle() turns them into real null cells, so that row
    // numbers and array indexes agree from then on.
    quint32 leadingNulls = 0;
    std::vector<qint64> ints; // Integer and DateTime
    std::vector<double> reals;
    // A null row still takes a 0 in ints or reals, which keeps the arrays indexed by row number;
    // this flag alone tells it from a stored 0.
    std::vector<bool> nulls; // for ints and reals
    // Text and Blob: the cells one after the other, each a varint of (length + 1), 0 for null, then its
    // bytes. Cells are kept in chunks of about 1 MiB so that a large result is never copied to grow;
    // a group of 16 rows always lies in one chunk, and marks[k] is (chunk << 32 | offset) of row 16k.
    // Cells changed later live in `odd`.
    struct Chunk
    {
        std::unique_ptr<char[]> data;
        size_t size = 0;
        size_t cap = 0;
        // The buffer is not initialised; only its first `size` bytes hold cells.
        static Chunk make(size_t cap)
        {
            Chunk c;
            c.data.reset(new char[cap]);
            c.cap = cap;
            return c;
        }
        // Moves the bytes to a buffer of newCap, which must be at least `size`. finish() uses it
        // to shrink as well. Views into the old buffer dangle afterwards.
        void grow(size_t newCap)
        {
            std::unique_ptr<char[]> d(new char[newCap]);
            std::memcpy(d.get(), data.get(), size);
            data = std::move(d);
            cap = newCap;
        }
    };
    std::vector<Chunk> chunks;
    std::vector<quint64> marks;
    // Cells written to the chunks, nulls included. Its low four bits tell where in a group of 16
    // the next cell falls.
    quint32 textRows = 0;
    // Readers look here before the typed store. Besides cells of another kind it holds text and
    // blob cells changed later, even of the column's own kind, because chunk bytes are not
    // rewritten.
    std::unordered_map<quint32, Value> odd; // cells whose kind differs from the column's

    // Fixes the kind of a column that has held only nulls and writes the cells owed for them.
    // After three nulls, an Integer column starts with ints {0, 0, 0} and three null flags, so the
    // next value lands at index 3. Calling it on a column that already has a kind would wipe its
    // numbers.
    void settle(ValueKind k)
    {
        kind = k;
        switch (k) {
        case ValueKind::Integer:
        case ValueKind::DateTime:
            ints.assign(leadingNulls, 0);
            nulls.assign(leadingNulls, true);
            break;
        case ValueKind::Real:
            reals.assign(leadingNulls, 0);
            nulls.assign(leadingNulls, true);
            break;
        default:
            for (quint32 i = 0; i < leadingNulls; ++i)
                appendText(nullptr);
            break;
        }
    }

    // Adds one null row. While the kind is unknown this only counts, since there is no array to
    // extend yet.
    void appendNull()
    {
        switch (kind) {
        case ValueKind::Null:
            ++leadingNulls;
            break;
        case ValueKind::Integer:
        case ValueKind::DateTime:
            ints.push_back(0);
            nulls.push_back(true);
            break;
        case ValueKind::Real:
            reals.push_back(0);
            nulls.push_back(true);
            break;
        default:
            appendText(nullptr);
            break;
        }
    }

    // Appends the next row's text or blob cell; null when `b` is null.
    void appendText(const QByteArrayView* b)
    {
        // An empty text and a null both have length 0 here; the prefix written below tells them
        // apart.
        const size_t len = b ? size_t(b->size()) : 0;
        // A new chunk can begin only at the start of a group. That lets cellBytes() find a cell
        // with one mark and one pointer, without checking for a chunk's end on the way.
        if ((textRows & 15) == 0) {
            constexpr size_t Target = size_t(1) << 20;
            const size_t want = std::min(Target, size_t(4096) << chunks.size());
            // A little room beyond the target for the rest of the group; a group that needs more grows
            // its chunk. Small results stay small: the first chunks are a few KiB.
            if (chunks.empty() || chunks.back().size >= want)
                chunks.push_back(Chunk::make(want + want / 16));
            // Taken after a new chunk may have been added, so it names the chunk that receives
            // this cell. If row 32 starts at byte 300 of chunk 1, marks[2] is (1 << 32) | 300.
            marks.push_back(quint64(chunks.size() - 1) << 32 | quint64(chunks.back().size));
        }
        ++textRows;
        Chunk& c = chunks.back();
        // Ten bytes is the longest a 64-bit varint can be at seven bits per byte, so the prefix
        // and the text fit after this check.
        if (c.size + len + 10 > c.cap)
            c.grow(std::max(c.cap * 2, c.size + len + 10));
        char* p = c.data.get() + c.size;
        // Length plus one leaves 0 free for null and makes an empty text 1. A text of 300 bytes
        // gives 301, written low bits first as AD 02.
        quint64 v = b ? quint64(len) + 1 : 0;
        while (v > 0x7f) {
            *p++ = char((v & 0x7f) | 0x80);
            v >>= 7;
        }
        *p++ = char(v);
        // An empty view may carry a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (len)
            std::memcpy(p, b->data(), len);
        c.size = size_t(p - c.data.get()) + len;
    }

    // Moves the `n` rows of `other` (a column of the same query read apart) after this column's rows,
    // the first of them numbered `first`. Text chunks move without copying their bytes while this
    // column's text rows end a group of 16; otherwise, and when the two kinds differ, cell by cell.
    void appendFrom(StoredColumn& other, quint32 first, quint32 n)
    {
        // The batch column never got a kind, so its rows are nulls and this column keeps whatever
        // kind it has.
        if (other.kind == ValueKind::Null) {
            for (quint32 i = 0; i < n; ++i)
                appendNull();
            return;
        }
        // Writes out the nulls counted so far, so that the two columns can be joined as the same
        // kind. Twenty leading nulls in a text column leave textRows at 20, which sends the cells
        // through the one-by-one path below.
        if (kind == ValueKind::Null)
            settle(other.kind);
        const bool texts = kind == ValueKind::Text || kind == ValueKind::Blob;
        // put() replaces a row that exists, so a null is appended first. It then converts an
        // Integer for a Real column or keeps the value in odd.
        if (kind != other.kind) {
            for (quint32 i = 0; i < n; ++i) {
                const Value v = other.get(i);
                appendNull();
                if (!v.isNull())
                    put(first + i, v);
            }
            return;
        }
        if (texts && (textRows & 15) != 0) {
            // Marks count groups from row 0. Appended in the middle of a group, the batch's marks
            // would point 16-row steps at the wrong rows, so the cells are written again.
            other.forEachStored([this](quint32, const QByteArrayView* b) { appendText(b); });
            // Row numbers in the batch start at 0: its row 5 becomes 1005 when `first` is 1000.
            for (auto& [row, v] : other.odd)
                odd[first + row] = std::move(v);
            return;
        }
        switch (kind) {
        case ValueKind::Integer:
        case ValueKind::DateTime:
            ints.insert(ints.end(), other.ints.begin(), other.ints.end());
            nulls.insert(nulls.end(), other.nulls.begin(), other.nulls.end());
            break;
        case ValueKind::Real:
            reals.insert(reals.end(), other.reals.begin(), other.reals.end());
            nulls.insert(nulls.end(), other.nulls.begin(), other.nulls.end());
            break;
        default: {
            // Must be taken before the chunks are moved in. With three chunks here, a mark (1,
            // 500) of the batch becomes (4, 500): the chunk number is shifted and the offset
            // stays.
            const quint64 shift = quint64(chunks.size()) << 32;
            for (quint64 m : other.marks)
                marks.push_back(m + shift);
            for (Chunk& c : other.chunks)
                chunks.push_back(std::move(c));
            // The next batch can move whole only if this sum is again a multiple of 16.
            textRows += other.textRows;
            break;
        }
        }
        for (auto& [row, v] : other.odd)
            odd[first + row] = std::move(v);
    }

    // Reads the prefix appendText() wrote, lowest seven bits first, and leaves p on the cell's
    // first byte. AD 02 gives 45 + (2 << 7) = 301, a text of 300 bytes.
    static quint64 readVarint(const char*& p)
    {
        quint64 v = 0;
        int shift = 0;
        for (;;) {
            const quint8 c = quint8(*p++);
            v |= quint64(c & 0x7f) << shift;
            if (!(c & 0x80))
                return v;
            shift += 7;
        }
    }

    // The stored cell of `row`: false when it is null.
    bool cellBytes(quint32 row, QByteArrayView* out) const
    {
        // Row 37 lies in group 2, so the walk starts at marks[2] and skips 37 & 15 = 5 cells. The
        // edits in odd are not looked at: callers check those first. The view points into the
        // chunk and lasts until that buffer is replaced.
        const quint64 m = marks[row >> 4];
        const char* p = chunks[size_t(m >> 32)].data.get() + (m & 0xffffffffu);
        for (quint32 skip = row & 15; skip; --skip) {
            const quint64 v = readVarint(p);
            // A null cell has no bytes after its prefix, so there is nothing to step over.
            if (v)
                p += v - 1;
        }
        const quint64 v = readVarint(p);
        if (!v)
            return false;
        *out = QByteArrayView(p, qsizetype(v - 1));
        return true;
    }

    // Calls fn(row, bytes) for every stored row in order, bytes null for a null cell: one pass over the
    // chunks, where cellBytes() per row would skip over up to 15 cells each time.
    template <typename Fn> void forEachStored(Fn&& fn) const
    {
        const char* p = nullptr;
        for (quint32 row = 0; row < textRows; ++row) {
            // The next group may lie in another chunk, so the pointer is set anew from its mark.
            if ((row & 15) == 0) {
                const quint64 m = marks[row >> 4];
                p = chunks[size_t(m >> 32)].data.get() + (m & 0xffffffffu);
            }
            const quint64 v = readVarint(p);
            if (!v) {
                fn(row, nullptr);
                continue;
            }
            const QByteArrayView b(p, qsizetype(v - 1));
            p += v - 1;
            fn(row, &b);
        }
    }

    // Null and empty both give an empty view; callers that must tell them apart use cellBytes().
    QByteArrayView bytes(quint32 row) const
    {
        QByteArrayView b;
        cellBytes(row, &b);
        return b;
    }

    // Gives back the spare room once the rows are read. Appending afterwards still works, as the
    // last chunk grows again when needed, and so does a second call.
    void finish()
    {
        // A remainder of up to 64 bytes is left, being too little to pay for copying the chunk.
        if (!chunks.empty() && chunks.back().cap > chunks.back().size + 64)
            chunks.back().grow(chunks.back().size);
        marks.shrink_to_fit();
        ints.shrink_to_fit();
        reals.shrink_to_fit();
        nulls.shrink_to_fit();
    }

    // An edited cell is answered from odd, since the typed store still has the old or placeholder
    // cell beneath it.
    bool isNull(quint32 row) const
    {
        if (!odd.empty() && odd.count(row))
            return odd.at(row).isNull();
        switch (kind) {
        case ValueKind::Null:
            return true;
        case ValueKind::Integer:
        case ValueKind::DateTime:
        case ValueKind::Real:
            return nulls[row];
        default: {
            QByteArrayView b;
            return !cellBytes(row, &b);
        }
        }
    }

    // Builds a new Value at each call, decoding UTF-8 or rebuilding a date from its seconds. Loops
    // over many rows do better with the typed arrays or cellBytes().
    Value get(quint32 row) const
    {
        if (!odd.empty()) {
            auto it = odd.find(row);
            if (it != odd.end())
                return it->second;
        }
        switch (kind) {
        case ValueKind::Null:
            return {};
        case ValueKind::Integer:
            return nulls[row] ? Value() : Value(ints[row]);
        case ValueKind::DateTime:
            return nulls[row] ? Value() : Value(fromWallSeconds(ints[row]));
        case ValueKind::Real:
            return nulls[row] ? Value() : Value(reals[row]);
        case ValueKind::Text: {
            QByteArrayView b;
            return cellBytes(row, &b) ? Value(QString::fromUtf8(b)) : Value();
        }
        case ValueKind::Blob: {
            QByteArrayView b;
            return cellBytes(row, &b) ? Value::blob(b.toByteArray()) : Value();
        }
        }
        return {};
    }

    // Replaces the value of an existing row.
    void put(quint32 row, const Value& v)
    {
        // An earlier override has to go first, or it would go on hiding a value written to the
        // typed arrays.
        odd.erase(row);
        if (v.isNull()) {
            setNull(row);
            return;
        }
        if (kind == ValueKind::Null) // a column of nulls so far takes the kind of its first value
            settle(v.kind());
        if (v.kind() == kind) {
            switch (kind) {
            case ValueKind::Integer:
                ints[row] = v.toInt();
                nulls[row] = false;
                return;
            case ValueKind::DateTime:
                ints[row] = wallSeconds(v.toDateTime());
                nulls[row] = false;
                return;
            case ValueKind::Real:
                reals[row] = v.toReal();
                nulls[row] = false;
                return;
            default:
                break; // texts and blobs are not rewritten in place
            }
        }
        // The same conversion as on reading: an integer 3 in a Real column is kept as 3.0 and
        // needs no entry in odd.
        if (kind == ValueKind::Real && v.kind() == ValueKind::Integer) {
            reals[row] = double(v.toInt());
            nulls[row] = false;
            return;
        }
        // Reached by a text, a blob or a value of another kind. The cell beneath is marked null
        // and the value itself lives in odd, where readers find it first.
        setNull(row);
        odd[row] = v;
    }

    // A text or blob cell becomes null through a null Value in odd, because its bytes stay in the
    // chunk. A column without a kind is null already.
    void setNull(quint32 row)
    {
        switch (kind) {
        case ValueKind::Null:
            break;
        case ValueKind::Integer:
        case ValueKind::DateTime:
        case ValueKind::Real:
            nulls[row] = true;
            break;
        default:
            odd[row] = Value();
            break;
        }
    }

    // An estimate from capacities. vector<bool> takes one bit per flag, and each entry in odd
    // counts as a flat 64 bytes, whatever its text takes.
    size_t memory() const
    {
        size_t n = ints.capacity() * 8 + reals.capacity() * 8 + nulls.capacity() / 8 + marks.capacity() * 8 +
                   chunks.capacity() * sizeof(Chunk);
        for (const Chunk& c : chunks)
            n += c.cap;
        n += odd.size() * 64;
        return n;
    }
};

// The rows of one query, shared by a recordset and its clones.
class RecordData
{
public:
    // The connection the rows came from. Not owned: a recordset that outlives it (the session ended)
    // refuses to go back to the database instead of using a closed connection.
    std::weak_ptr<Connection> conn;
    // Kept with params so that requery() can run the same statement again.
    QString sql;
    Values params;
    std::vector<ColumnInfo> info;
    std::vector<StoredColumn> cols;
    // Rows stored, deleted ones included, and so also the number the next row will get. The live
    // rows are those listed in `base`.
    quint32 rows = 0;
    std::vector<quint32> base; // live stored rows in the query's order
    // Empty unless the rows can be written back.
    QString baseTable;
    // Index of the column whose origin is named ID, which writes use to find the row; -1 when
    // there is none.
    int idField = -1;
    bool updatable = false;
    // Plain pointers: a recordset takes itself out when it closes, requeries or is destroyed.
    std::vector<Recordset*> members;
    std::vector<std::vector<quint32>> ranks; // per field, sort rank of every stored row; empty = not made

    bool fetch(const std::shared_ptr<Connection>& c, const QString& text, const Values& values,
               const Recordset::FetchProgress& progress);
    // The returned pointer keeps the connection alive while the caller holds it, so hold on to it
    // for the whole operation.
    std::shared_ptr<Connection> connection() const
    {
        auto c = conn.lock();
        if (!c)
            throw DbError(QStringLiteral("数据库连接已关闭, 无法再读写这些记录"), DbError::Code::NotOpen);
        return c;
    }
    void prepareColumns(Statement& st);
    void finishColumns();
    void findBaseTable();
    // Moves the rows of `batch` (read over a statement with the same columns) to the end.
    void appendRows(RecordData& batch);
    void appendFromStatement(Statement& st);
    Value cell(quint32 row, int field) const { return cols[size_t(field)].get(row); }
    // Must follow each change of stored values or added rows. Ranks are relative to one another,
    // so a single new value can shift the ranks of many rows. Removing a row needs no call, as the
    // remaining ranks keep their order.
    void invalidateRanks()
    {
        for (auto& r : ranks)
            r.clear();
    }
    const std::vector<quint32>& rankOf(int field);
    // Tells the other recordsets over these rows; `from` has already brought itself up to date.
    // `row` is the stored row number, which each of them looks up in its own order.
    void broadcast(Recordset* from, Recordset::Change c, quint32 row)
    {
        for (Recordset* m : members)
            if (m != from)
                m->rowsChanged(c, row);
    }
};

// Adds the row the statement stands on. Each column must gain exactly one cell per call, if need
// be a null with the real value in odd; otherwise its arrays fall out of step with the row
// numbers.
void RecordData::appendFromStatement(Statement& st)
{
    const int n = int(cols.size());
    for (int f = 0; f < n; ++f) {
        StoredColumn& col = cols[size_t(f)];
        const Statement::Cell cell = st.cellAt(f);
        const ValueKind sk = cell.kind;
        if (sk == ValueKind::Null) {
            col.appendNull();
            continue;
        }
        if (col.kind == ValueKind::Null) {
            // The declaration goes before the first value seen: a column declared Real whose first
            // cell is the integer 3 becomes a Real column and stores 3.0.
            const ValueKind declared = info[size_t(f)].declared;
            col.settle(declared != ValueKind::Null ? declared : sk);
        }
        const quint32 row = rows;
        switch (col.kind) {
        case ValueKind::Integer:
            if (sk == ValueKind::Integer) {
                col.ints.push_back(cell.integer);
                col.nulls.push_back(false);
                continue;
            }
            break;
        case ValueKind::Real:
            if (sk == ValueKind::Real || sk == ValueKind::Integer) {
                col.reals.push_back(sk == ValueKind::Real ? cell.real : double(cell.integer));
                col.nulls.push_back(false);
                continue;
            }
            break;
        case ValueKind::DateTime:
            // Dates come as text and are kept as seconds. A text that does not parse leaves the
            // switch and is kept in odd as it is.
            if (sk == ValueKind::Text) {
                qint64 s;
                if (parseStoredSeconds(cell.bytes, &s)) {
                    col.ints.push_back(s);
                    col.nulls.push_back(false);
                    continue;
                }
            }
            break;
        case ValueKind::Text:
        case ValueKind::Blob:
            if (sk == col.kind) {
                col.appendText(&cell.bytes);
                continue;
            }
            if (col.kind == ValueKind::Text && (sk == ValueKind::Integer || sk == ValueKind::Real)) {
                // A number in a text column reads as its text, as Jet returns it.
                const QByteArray t = st.valueAt(f).toText().toUtf8();
                const QByteArrayView b(t);
                col.appendText(&b);
                continue;
            }
            break;
        default:
            break;
        }
        // The cell does not fit the column's kind: keep it as it is.
        col.appendNull();
        Value v = st.valueAt(f);
        if (sk == ValueKind::Text && v.kind() == ValueKind::DateTime) // unreadable date stays text
            v = Value(QString::fromUtf8(cell.bytes));
        col.odd[row] = v;
    }
    // Raised after the loop, because the cells above use `rows` as the number of the row being
    // added.
    ++rows;
}

// Runs the statement and reads its rows to the end. False means it has no columns: it ran, but
// there is nothing to show.
bool RecordData::fetch(const std::shared_ptr<Connection>& c, const QString& text, const Values& values,
                       const Recordset::FetchProgress& progress)
{
    if (!c)
        throw DbError(QStringLiteral("数据库连接已关闭"), DbError::Code::NotOpen);
    conn = c;
    sql = text;
    params = values;
    auto st = c->prepare(text);
    st->bindAll(values);
    const int n = st->columnCount();
    if (n == 0) {
        // Stepping to the end is what carries the statement out.
        while (st->step()) {
        }
        return false;
    }
    prepareColumns(*st);
    // Sends -1 however fetch() is left from here on: at the end, on a cancel or on a database
    // error. The callback must not throw on that call, since an exception that escapes a
    // destructor ends the program.
    struct Ended
    {
        const Recordset::FetchProgress& p;
        ~Ended()
        {
            if (p)
                p(-1);
        }
    } ended{progress};
    while (st->step()) {
        appendFromStatement(*st);
        // Called at rows 4096, 8192 and so on, so a shorter result gets only the closing -1.
        // Returning false cancels the read.
        if (progress && (rows & 4095) == 0 && !progress(rows))
            throw DbError(QStringLiteral("读取已取消"), DbError::Code::Cancelled);
    }
    // At first the live rows are simply all stored rows, in the order they were read.
    base.resize(rows);
    for (quint32 r = 0; r < rows; ++r)
        base[r] = r;
    finishColumns();
    findBaseTable();
#ifdef __GLIBC__
    // Growing the columns freed their smaller earlier buffers; a long list gives those pages back rather
    // than keep them resident for lists that may never come.
    if (rows >= TrimAfterRows)
        malloc_trim(0);
#endif
    return true;
}

// Takes the columns from the statement and drops earlier rows. `ranks` gets one empty entry per
// column, which rankOf() reads as not made yet.
void RecordData::prepareColumns(Statement& st)
{
    const int n = st.columnCount();
    info.clear();
    for (int f = 0; f < n; ++f)
        info.push_back(st.columnInfo(f));
    cols.clear();
    cols.resize(size_t(n));
    rows = 0;
    base.clear();
    ranks.assign(size_t(n), {});
}

void RecordData::finishColumns()
{
    // Fill the kind of columns that were null throughout from their declaration.
    for (size_t f = 0; f < cols.size(); ++f) {
        StoredColumn& col = cols[f];
        // Without this an all-null date column would stay without a kind, although its declaration
        // names one.
        if (col.kind == ValueKind::Null && info[f].declared != ValueKind::Null)
            col.settle(info[f].declared);
        col.finish();
    }
}

void RecordData::appendRows(RecordData& batch)
{
    // Taken before `rows` moves on: it is the number of the batch's first row in this store. The
    // batch's text chunks may be moved out, so it is not to be read afterwards.
    const quint32 first = rows;
    for (size_t f = 0; f < cols.size(); ++f)
        cols[f].appendFrom(batch.cols[f], first, batch.rows);
    rows += batch.rows;
    base.reserve(rows);
    for (quint32 r = first; r < rows; ++r)
        base.push_back(r);
    // The ranks made so far cover only the earlier rows.
    invalidateRanks();
}

// Decides whether edits can be written back. One column without an origin table, or from a second
// table, makes the whole recordset read-only, and so does a missing ID.
void RecordData::findBaseTable()
{
    const int n = int(info.size());
    // Writable when every column comes from one table and its ID is among them.
    baseTable.clear();
    idField = -1;
    updatable = n > 0;
    for (int f = 0; f < n; ++f) {
        const ColumnInfo& ci = info[size_t(f)];
        // Table names match whatever their letter case, so "Orders" and "orders" count as one
        // table.
        if (ci.originTable.isEmpty() ||
            (!baseTable.isEmpty() && ci.originTable.compare(baseTable, Qt::CaseInsensitive) != 0)) {
            updatable = false;
            break;
        }
        baseTable = ci.originTable;
        // If the ID was selected twice, the first of them is used.
        if (idField < 0 && ci.originColumn.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
            idField = f;
    }
    if (idField < 0)
        updatable = false;
    if (!updatable)
        baseTable.clear();
}

// Gives the sort rank of each stored row in one column, made on first use. Null is 0 and equal
// values share a rank: 5, null, 3, 5 give 2, 0, 1, 2. The result is indexed by row number, deleted
// rows included, and holds until invalidateRanks().
const std::vector<quint32>& RecordData::rankOf(int field)
{
    std::vector<quint32>& rank = ranks[size_t(field)];
    if (!rank.empty() || rows == 0)
        return rank;
    rank.assign(rows, 0);
    const StoredColumn& col = cols[size_t(field)];
    // Nulls rank 0, before every value, as the engine orders them.
    if (col.kind == ValueKind::Text) {
        // Collate each distinct text once: lists repeat names, units and statuses many times over. The
        // distinct texts are found in one open table of indexes (linear probing, each slot holding the
        // text's number and its hash), not a node per text: at a million names the nodes alone cost more
        // than collating.
        constexpr quint32 NullText = std::numeric_limits<quint32>::max();
        // Views into the chunks or into `changed`; both must stay put until the texts are
        // collated.
        std::vector<std::string_view> texts;
        // For each row the number of its text in `texts`; NullText marks a null cell.
        std::vector<quint32> textOf(rows, NullText);
        std::vector<std::string> changed; // texts of cells edited since the fetch
        // Growing later would move the strings, and a short string may keep its characters inside
        // the object itself, leaving the views on freed memory.
        changed.reserve(col.odd.size());
        size_t tableSize = 16;
        // A power of two, at least twice the row count: 100 rows give 256 slots. The table is then
        // at most half full, so probing reaches an empty slot and ends, and `mask` can stand in
        // for a division.
        while (tableSize < size_t(rows) * 2)
            tableSize *= 2;
        const size_t mask = tableSize - 1;
        struct Slot
        {
            quint32 text = NullText; // NullText: empty
            quint32 hash = 0;
        };
        std::vector<Slot> table(tableSize);
        auto add = [&](quint32 r, std::string_view sv) {
            const size_t h = std::hash<std::string_view>{}(sv);
            // The low bits of the hash choose the slot and the high ones form the tag. Texts that
            // meet in a slot therefore mostly differ in tag, and their bytes need no comparing.
            const quint32 tag = quint32(h >> 32);
            for (size_t i = h & mask;; i = (i + 1) & mask) {
                Slot& slot = table[i];
                // An empty slot ends the probe: this text has not been seen, so it takes the next
                // number.
                if (slot.text == NullText) {
                    slot = {quint32(texts.size()), tag};
                    textOf[r] = slot.text;
                    texts.push_back(sv);
                    return;
                }
                // An equal tag is only a hint; the texts themselves decide, so two with the same
                // hash stay apart.
                if (slot.hash == tag && texts[slot.text] == sv) {
                    textOf[r] = slot.text;
                    return;
                }
            }
        };
        col.forEachStored([&](quint32 r, const QByteArrayView* b) {
            // The chunk still holds the text from before the edit; the loop over `odd` adds the
            // present one.
            if (!col.odd.empty() && col.odd.count(r))
                return;
            if (b)
                add(r, std::string_view(b->data(), size_t(b->size())));
        });
        for (const auto& [r, v] : col.odd) {
            if (v.isNull())
                continue;
            changed.push_back(v.toText().toStdString()); // reserved: the views stay valid
            add(r, changed.back());
        }
        table = {};
        // Moved up by one when copied to the rows below, so that 0 stays free for null.
        const std::vector<quint32> rankOfText = collationRanks(texts);
        for (quint32 r = 0; r < rows; ++r)
            if (textOf[r] != NullText)
                rank[r] = rankOfText[textOf[r]] + 1;
        return rank;
    }
    // Only rows with a value are sorted; the nulls keep the 0 they were given above.
    std::vector<quint32> idx;
    idx.reserve(rows);
    for (quint32 r = 0; r < rows; ++r)
        if (!col.isNull(r))
            idx.push_back(r);
    // Numbers, dates and mixed columns: order the values, equal values share a rank.
    auto less = [&](quint32 a, quint32 b) -> int {
        // With no cell in odd the typed arrays are compared directly, without making a Value for
        // each comparison.
        if (col.odd.empty()) {
            switch (col.kind) {
            case ValueKind::Integer:
            case ValueKind::DateTime:
                return col.ints[a] < col.ints[b] ? -1 : col.ints[a] > col.ints[b];
            case ValueKind::Real:
                return col.reals[a] < col.reals[b] ? -1 : col.reals[a] > col.reals[b];
            case ValueKind::Blob:
                return col.bytes(a).compare(col.bytes(b));
            default:
                break;
            }
        }
        const Value va = col.get(a), vb = col.get(b);
        bool oka = false, okb = false;
        // In a mixed column dates count as their seconds, so they sort among the numbers. Only
        // when neither side yields a number are the texts compared.
        const double da =
            va.kind() == ValueKind::DateTime ? double(wallSeconds(va.toDateTime())) : va.toReal(&oka);
        const double db =
            vb.kind() == ValueKind::DateTime ? double(wallSeconds(vb.toDateTime())) : vb.toReal(&okb);
        if (va.kind() == ValueKind::DateTime)
            oka = true;
        if (vb.kind() == ValueKind::DateTime)
            okb = true;
        if (oka && okb)
            return da < db ? -1 : da > db;
        if (oka != okb)
            return oka ? -1 : 1; // numbers before texts
        return QString::compare(va.toText(), vb.toText());
    };
    std::stable_sort(idx.begin(), idx.end(), [&](quint32 a, quint32 b) { return less(a, b) < 0; });
    quint32 rk = 0;
    for (size_t i = 0; i < idx.size(); ++i) {
        // The rank goes up only where the value differs from the one before: sorted 3, 5, 5 become
        // 1, 2, 2.
        if (i == 0 || less(idx[i - 1], idx[i]) != 0)
            ++rk;
        rank[idx[i]] = rk;
    }
    return rank;
}

// ---------------------------------------------------------------------------------------------------------

Recordset::Recordset() = default;

// The shared data outlives this object when clones exist, and a broadcast would otherwise call a
// recordset that is gone.
Recordset::~Recordset()
{
    if (m_data)
        std::erase(m_data->members, this);
}

void Recordset::open(const std::shared_ptr<Connection>& c, const QString& sql, const Values& values)
{
    open(c, sql, values, {});
}

// The caller must have closed the recordset first: this adds it to the new data's members but does
// not take it out of the old one's.
void Recordset::adopt(const std::shared_ptr<RecordData>& data)
{
    // Fresh rows: no sort or filter of the rows before, the first row current.
    m_data = data;
    m_data->members.push_back(this);
    m_sortSpec.clear();
    m_sortKeys.clear();
    m_filterField = -1;
    m_filterValue = {};
    rebuildOrder();
    m_pos = m_order.empty() ? -1 : 0;
    notify(Change::Reset, m_pos);
}

void Recordset::open(const std::shared_ptr<Connection>& c, const QString& sql, const Values& values,
                     const FetchProgress& progress)
{
    // Drops the old rows and a pending edit before the query runs. If the query fails or is
    // cancelled, the recordset stays closed.
    close();
    auto data = std::make_shared<RecordData>();
    if (!data->fetch(c, sql, values, progress))
        return; // a statement that returns no rows ran and leaves the recordset closed
    adopt(data);
}

// Opens over a statement that the caller steps itself: the columns are ready at once, the rows
// follow through readBatch() and appendBatch(), and endGrowing() closes the series. The statement
// must not have been stepped, or the rows passed over would be missing.
void Recordset::openGrowing(const std::shared_ptr<Connection>& c, const QString& sql, const Values& values,
                            Statement& st)
{
    close();
    if (st.columnCount() == 0) {
        while (st.step()) {
        }
        return;
    }
    auto data = std::make_shared<RecordData>();
    data->conn = c;
    data->sql = sql;
    data->params = values;
    data->prepareColumns(st);
    // Needs the column information only, so the recordset knows before the first row whether it
    // can be updated.
    data->findBaseTable();
    adopt(data); // no rows yet: they arrive in batches
}

// Reads up to maxRows rows into a store of their own and touches no recordset. `ended` turns true
// only when a step finds no more rows: 100 rows read 50 at a time take a third call that returns
// an empty batch. A maxRows that is a multiple of 16 lets appendFrom() move full text chunks
// without copying.
std::shared_ptr<RecordData> Recordset::readBatch(Statement& st, quint32 maxRows, bool* ended)
{
    auto batch = std::make_shared<RecordData>();
    batch->prepareColumns(st);
    *ended = false;
    while (batch->rows < maxRows) {
        if (!st.step()) {
            *ended = true;
            break;
        }
        batch->appendFromStatement(st);
    }
    // Gives all-null columns their declared kind, so that they match the columns they are appended
    // to.
    batch->finishColumns();
    return batch;
}

// Takes the rows out of the batch, so a batch can be appended once only. An empty or null one is
// ignored.
void Recordset::appendBatch(const std::shared_ptr<RecordData>& batch)
{
    checkOpen();
    if (!batch || batch->rows == 0)
        return;
    const quint32 first = m_data->rows;
    m_data->appendRows(*batch);
    // Every recordset over these rows shows them; one in a sort or filter places them by it.
    const auto members = m_data->members;
    // Goes over a copy of the list, as an observer told here may clone a recordset, which adds to
    // the members while they are being walked.
    for (Recordset* m : members)
        m->rowsAppended(first);
}

// `change` sets the new sort keys and runs after the current row is noted but before the order is
// rebuilt. An order already worked out can be passed as `ready`; it is swapped in and the vector
// then holds the old one. If the row is no longer shown, the first row becomes current.
void Recordset::reorder(const std::function<void()>& change, std::vector<quint32>* ready)
{
    // The current row stays current wherever the new order puts it.
    const bool hadRow = !isBOF() && !isEOF();
    // The stored row number, as the position means nothing in the new order.
    const quint32 keep = hadRow ? currentRow() : 0;
    change();
    if (ready)
        m_order.swap(*ready);
    else
        rebuildOrder();
    m_pos = m_order.empty() ? -1 : 0;
    if (hadRow) {
        auto it = std::find(m_order.begin(), m_order.end(), keep);
        if (it != m_order.end())
            m_pos = int(it - m_order.begin());
    }
    notify(Change::Reset, m_pos);
}

void Recordset::rowsAppended(quint32 first)
{
    // New rows may belong anywhere in a sorted or filtered list, so it is rebuilt and reported as
    // one Reset.
    if (!m_sortKeys.empty() || m_filterField >= 0) {
        reorder([] {});
        return;
    }
    // Sent before the order grows, with the count it will have: 100 rows shown and 50 added give
    // 150. RowsAppended repeats that count once the rows are in.
    notify(Change::RowsAppending, int(m_order.size() + (m_data->rows - first)));
    for (quint32 r = first; r < m_data->rows; ++r)
        m_order.push_back(r);
    // A recordset standing at -1, as a freshly opened growing one does, moves to the first row as
    // soon as there is one.
    const bool wasEmpty = m_pos < 0;
    notify(Change::RowsAppended, int(m_order.size()));
    if (wasEmpty && !m_order.empty()) {
        m_pos = 0;
        notify(Change::CurrentMoved, m_pos);
    }
}

// To be called after the last batch; trims the columns and gives those still without a kind their
// declared one.
void Recordset::endGrowing()
{
    if (m_data)
        m_data->finishColumns();
}

// Runs the query again with the same values and discards a pending edit. The rows are read into a
// new store, so a failure leaves the old ones in place. Clones keep the old store and no longer
// hear of changes made here.
void Recordset::requery(const FetchProgress& progress)
{
    checkOpen();
    cancelUpdate();
    auto data = std::make_shared<RecordData>();
    if (!data->fetch(m_data->connection(), m_data->sql, m_data->params, progress))
        throw DbError(QStringLiteral("重新查询没有返回记录集"));
    std::erase(m_data->members, this);
    m_data = data;
    m_data->members.push_back(this);
    // Sort and filter stay as they were, over the fresh rows.
    rebuildOrder();
    m_pos = m_order.empty() ? -1 : 0;
    notify(Change::Reset, m_pos);
}

// A pending edit is dropped, not saved; call update() first to keep it.
void Recordset::close()
{
    if (!m_data)
        return;
    m_editMode = EditMode::None;
    std::erase(m_data->members, this);
    m_data.reset();
    m_order.clear();
    m_pos = -1;
    notify(Change::Reset, -1);
}

Recordset::State Recordset::state() const
{
    return m_data ? State::Open : State::Closed;
}

QString Recordset::sql() const
{
    return m_data ? m_data->sql : QString();
}

void Recordset::checkOpen() const
{
    if (!m_data)
        throw DbError(QStringLiteral("记录集未打开"), DbError::Code::NotOpen);
}

void Recordset::checkField(int field) const
{
    checkOpen();
    if (field < 0 || field >= int(m_data->info.size()))
        throw DbError(QStringLiteral("记录集中没有第 %1 列").arg(field));
}

int Recordset::fieldCount() const
{
    return m_data ? int(m_data->info.size()) : 0;
}

QString Recordset::fieldName(int field) const
{
    checkField(field);
    return m_data->info[size_t(field)].name;
}

// Ignores letter case and returns the first match, or -1 when the name is unknown or the recordset
// is closed.
int Recordset::fieldIndex(const QString& name) const
{
    if (!m_data)
        return -1;
    for (size_t f = 0; f < m_data->info.size(); ++f)
        if (m_data->info[f].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(f);
    return -1;
}

// Falls back on the kind found in the data, which is still Null when no value has been seen.
ValueKind Recordset::fieldKind(int field) const
{
    checkField(field);
    const ValueKind declared = m_data->info[size_t(field)].declared;
    return declared != ValueKind::Null ? declared : m_data->cols[size_t(field)].kind;
}

const ColumnInfo& Recordset::fieldInfo(int field) const
{
    checkField(field);
    return m_data->info[size_t(field)];
}

// Returns the stored row number behind the position, and throws before the first and after the
// last row.
quint32 Recordset::currentRow() const
{
    checkOpen();
    if (m_pos < 0 || m_pos >= int(m_order.size()))
        throw DbError(QStringLiteral("BOF 或 EOF 为真, 当前没有记录"));
    return m_order[size_t(m_pos)];
}

Value Recordset::value(int field) const
{
    checkField(field);
    // During an edit or an addition the pending values are read back, including those not yet
    // saved.
    if (m_editMode != EditMode::None)
        return m_edit[size_t(field)];
    return m_data->cell(currentRow(), field);
}

Value Recordset::value(const QString& name) const
{
    const int f = fieldIndex(name);
    if (f < 0)
        throw DbError(QStringLiteral("记录集中没有名为 %1 的列").arg(name));
    return value(f);
}

// Searches the shown rows in their order and returns the first match. A null value matches
// nothing.
int Recordset::positionOf(int field, const Value& value) const
{
    if (value.isNull())
        return -1;
    for (int p = 0; p < recordCount(); ++p) {
        if (valueAt(p, field) == value)
            return p;
    }
    return -1;
}

// Finds the row again after a reread, else the nearest place to where it was: position 9 in a list
// now 8 rows long gives 7. The result is -1 if there are no rows or no earlier position.
int Recordset::positionAfterReread(int field, const Value& value, int position) const
{
    const int found = positionOf(field, value);
    if (found >= 0)
        return found;
    return position >= 0 && recordCount() > 0 ? qBound(0, position, int(recordCount()) - 1) : -1;
}

Value Recordset::valueAt(int position, int field) const
{
    checkField(field);
    if (position < 0 || position >= int(m_order.size()))
        throw DbError(QStringLiteral("没有第 %1 行").arg(position + 1));
    // Only the row being edited shows its pending values. A row being added has no position yet,
    // so the others read as stored.
    if (m_editMode == EditMode::Editing && position == m_pos)
        return m_edit[size_t(field)];
    return m_data->cell(m_order[size_t(position)], field);
}

QString Recordset::textAt(int position, int field) const
{
    // The shortcut below reads the store directly and holds only without a pending edit. Other
    // cases, bad positions included, go through valueAt(), which checks them and throws.
    if (m_editMode == EditMode::None && field >= 0 && m_data && field < int(m_data->cols.size()) &&
        position >= 0 && position < int(m_order.size())) {
        const StoredColumn& col = m_data->cols[size_t(field)];
        const quint32 row = m_order[size_t(position)];
        if (col.kind == ValueKind::Text && col.odd.empty()) {
            QByteArrayView b;
            return col.cellBytes(row, &b) ? QString::fromUtf8(b) : QString();
        }
        if (col.kind == ValueKind::DateTime && col.odd.empty()) {
            // Straight from the stored seconds: a QDateTime would look up the time zone for every cell,
            // and find runs over every row.
            if (col.nulls[row])
                return {};
            return shownDateText(col.ints[row]);
        }
    }
    return displayText(valueAt(position, field));
}

// Writes a cell of the statement's current row as UTF-8 without storing it first, following the
// declared kind as the stored columns do. A null adds nothing.
void appendCellText(const Statement& st, int col, ValueKind declared, std::string& out)
{
    const Statement::Cell cell = st.cellAt(col);
    const ValueKind kind = declared != ValueKind::Null ? declared : cell.kind;
    const auto append = [&out](QByteArrayView b) { out.append(b.data(), size_t(b.size())); };
    char number[32];
    switch (cell.kind) {
    case ValueKind::Null:
        return;
    case ValueKind::Integer:
        if (kind == ValueKind::Real) { // a real column holds the number as a double
            append(Value(double(cell.integer)).toText().toUtf8());
        } else {
            // 32 characters hold any 64-bit integer, whose longest form has 20 with the sign, so
            // the conversion cannot run out of room.
            const auto r = std::to_chars(number, number + sizeof number, cell.integer);
            out.append(number, size_t(r.ptr - number));
        }
        return;
    case ValueKind::Real:
        append(Value(cell.real).toText().toUtf8());
        return;
    case ValueKind::Text:
        if (kind == ValueKind::DateTime) {
            qint64 s;
            if (parseStoredSeconds(cell.bytes, &s)) {
                // The stored form, already checked digit by digit, comes back as it is (the date alone at
                // midnight) without building a date; other forms are rewritten.
                const QByteArrayView b = cell.bytes;
                // A day has 86400 seconds, so a remainder of 0 means midnight: "2024-05-01
                // 00:00:00" is cut to its first ten characters, "2024-05-01".
                if (hasStoredLayout(b))
                    append(s % 86400 == 0 ? b.first(10) : b);
                else
                    append(shownDateText(s).toUtf8());
                return;
            }
        }
        append(cell.bytes);
        return;
    case ValueKind::Blob:
        // Going through QString replaces bytes that are not valid UTF-8, so `out` remains valid
        // text.
        append(QString::fromUtf8(cell.bytes).toUtf8());
        return;
    default:
        return;
    }
}

// Hands out a stored cell without making a Value. False means it cannot be read this way and the
// caller should use valueAt(); true with the kind left unset means null. The bytes of a text point
// into the store and must not be kept across a change of the rows.
bool Recordset::rawAt(int position, int field, RawCell* out) const
{
    if (m_editMode != EditMode::None || !m_data || field < 0 || field >= int(m_data->cols.size()) ||
        position < 0 || position >= int(m_order.size()))
        return false;
    const StoredColumn& col = m_data->cols[size_t(field)];
    const quint32 row = m_order[size_t(position)];
    // An edited or mismatched cell has its true value in odd, not in the typed arrays.
    if (!col.odd.empty() && col.odd.count(row))
        return false;
    *out = RawCell{};
    switch (col.kind) {
    case ValueKind::Null:
        return true;
    case ValueKind::Integer:
    case ValueKind::DateTime:
        if (!col.nulls[row]) {
            out->kind = col.kind;
            out->number = col.ints[row];
        }
        return true;
    case ValueKind::Real:
        if (!col.nulls[row]) {
            out->kind = col.kind;
            out->real = col.reals[row];
        }
        return true;
    case ValueKind::Text:
    case ValueKind::Blob:
        if (col.cellBytes(row, &out->bytes))
            out->kind = col.kind;
        return true;
    }
    return false;
}

qint64 Recordset::recordCount() const
{
    return m_data ? qint64(m_order.size()) : 0;
}

// Position -1 stands before the first row and the row count stands after the last. An empty
// recordset is at both ends.
bool Recordset::isBOF() const
{
    return m_order.empty() || m_pos < 0;
}

bool Recordset::isEOF() const
{
    return m_order.empty() || m_pos >= int(m_order.size());
}

int Recordset::position() const
{
    return m_pos;
}

// Accepts a place beyond either end and clamps it: 25 in a list of 10 rows becomes 10, which is
// EOF. Staying on the same row does not save a pending edit.
void Recordset::setPosition(int position)
{
    checkOpen();
    const int clamped = std::clamp(position, -1, int(m_order.size()));
    if (clamped == m_pos)
        return;
    // Saves the pending edit before moving. If that throws, the position has not changed and the
    // edit is still there.
    leaveRow();
    m_pos = clamped;
    notify(Change::CurrentMoved, m_pos);
}

// Counts from 1. An empty recordset reports PosBOF, since that end is tested first.
int Recordset::absolutePosition() const
{
    if (isBOF())
        return PosBOF;
    if (isEOF())
        return PosEOF;
    return m_pos + 1;
}

void Recordset::setAbsolutePosition(int oneBased)
{
    if (oneBased < 1 || oneBased > int(m_order.size()))
        throw DbError(QStringLiteral("位置 %1 超出记录范围").arg(oneBased));
    setPosition(oneBased - 1);
}

void Recordset::moveFirst()
{
    checkOpen();
    setPosition(m_order.empty() ? -1 : 0);
}

void Recordset::moveLast()
{
    checkOpen();
    // With no rows this is -1, the position an empty recordset has.
    setPosition(int(m_order.size()) - 1);
}

void Recordset::moveNext()
{
    checkOpen();
    // Moving on from the last row is allowed and leads to EOF; only a further step throws.
    if (isEOF())
        throw DbError(QStringLiteral("已到记录末尾"));
    setPosition(m_pos + 1);
}

void Recordset::movePrevious()
{
    checkOpen();
    if (isBOF())
        throw DbError(QStringLiteral("已到记录开头"));
    setPosition(m_pos - 1);
}

// The stored row number, which survives sorting and filtering and is valid in clones. A requery
// numbers the rows afresh, so older bookmarks no longer fit.
Recordset::Bookmark Recordset::bookmark() const
{
    return currentRow();
}

void Recordset::setBookmark(Bookmark b)
{
    checkOpen();
    auto it = std::find(m_order.begin(), m_order.end(), b);
    // Deleted rows and rows hidden by the filter end up here.
    if (it == m_order.end())
        throw DbError(QStringLiteral("书签所指的记录不在当前记录集中"));
    setPosition(int(it - m_order.begin()));
}

// Makes the ranks a sort will need without changing the order, so that a later setSort() with the
// same columns finds them ready. It must read the specification just as setSort() does.
void Recordset::prepareSort(const QString& spec) const
{
    checkOpen();
    for (const QString& part : spec.split(u',', Qt::SkipEmptyParts)) {
        QString p = part.trimmed();
        if (p.endsWith(QLatin1String(" DESC"), Qt::CaseInsensitive))
            p.chop(5);
        else if (p.endsWith(QLatin1String(" ASC"), Qt::CaseInsensitive))
            p.chop(4);
        p = p.trimmed();
        if (p.startsWith(u'[') && p.endsWith(u']'))
            p = p.mid(1, p.size() - 2);
        const int f = fieldIndex(p);
        if (f < 0)
            throw DbError(QStringLiteral("排序的列 %1 不在记录集中").arg(p));
        m_data->rankOf(f);
    }
}

// Takes a list such as "[Unit Price] DESC, Name". All names are looked up before anything changes,
// so an unknown column leaves the old sort in place. An empty text goes back to the query's order.
void Recordset::setSort(const QString& spec)
{
    checkOpen();
    std::vector<SortKey> keys;
    for (const QString& part : spec.split(u',', Qt::SkipEmptyParts)) {
        QString p = part.trimmed();
        bool desc = false;
        if (p.endsWith(QLatin1String(" DESC"), Qt::CaseInsensitive)) {
            desc = true;
            // Five characters, because the space before DESC goes too.
            p.chop(5);
        } else if (p.endsWith(QLatin1String(" ASC"), Qt::CaseInsensitive)) {
            p.chop(4);
        }
        p = p.trimmed();
        if (p.startsWith(u'[') && p.endsWith(u']'))
            p = p.mid(1, p.size() - 2);
        const int f = fieldIndex(p);
        if (f < 0)
            throw DbError(QStringLiteral("排序的列 %1 不在记录集中").arg(p));
        keys.push_back({f, desc});
    }
    // Saving may change values and drop the ranks, so it has to happen before the order is worked
    // out.
    leaveRow();
    std::vector<quint32> turned;
    // The same single column in the other direction needs no sort if the present order can be
    // reversed. turnedRound() reads the old keys, which reorder() replaces only afterwards.
    const bool turnsRound = keys.size() == 1 && m_sortKeys.size() == 1 &&
                            keys[0].field == m_sortKeys[0].field && keys[0].desc != m_sortKeys[0].desc &&
                            turnedRound(turned);
    reorder(
        [&] {
            m_sortSpec = spec.trimmed();
            m_sortKeys = std::move(keys);
        },
        turnsRound ? &turned : nullptr);
}

// Makes the opposite order from the present one in a single pass. On false `out` may be partly
// filled and is not to be used.
bool Recordset::turnedRound(std::vector<quint32>& out) const
{
    // Only the rows of a full sort: a filter keeps rows added elsewhere out of this order, and the order
    // must hold every live row to be that sort's.
    if (m_filterField >= 0 || m_order.size() != m_data->base.size() || m_order.size() < 2)
        return false;
    // The direction of the order as it is now, not of the one wanted.
    const bool desc = m_sortKeys[0].desc;
    const std::vector<quint32>& rank = m_data->rankOf(m_sortKeys[0].field);
    // The list is still in the sort's order when each row comes after the one before it by its rank, or
    // by its place in the query among equal ranks (stored rows are numbered in the query's order): an edit
    // or an added row since the sort breaks that, and the whole sort runs again. Then the other way round
    // is the runs of equal ranks taken from the last to the first, each kept in the query's order.
    // Walked from the end; the rank reads ahead are fetched early, as the rows lie anywhere in the store.
    constexpr size_t Ahead = 16;
    const size_t n = m_order.size();
    out.resize(n);
    const quint32* order = m_order.data();
    // `written` counts the rows placed in out; runEnd is one past the run being walked. Take an
    // ascending order of rows 2, 0, 3, 1 with ranks 1, 2, 2, 3: the runs come out as 1, then 0 and
    // 3, then 2.
    size_t written = 0, runEnd = n;
    quint32 after = order[n - 1];
    quint32 afterRank = rank[after];
    for (size_t k = n - 1; k-- > 0;) {
#if defined(__GNUC__)
        if (k >= Ahead)
            __builtin_prefetch(&rank[order[k - Ahead]]);
#endif
        const quint32 row = order[k];
        const quint32 r = rank[row];
        if (r == afterRank) {
            // Within a run the row numbers must rise, or the rows are not in the query's order.
            if (row > after)
                return false;
        } else {
            // Walking backwards, an ascending order must show smaller ranks and a descending one
            // larger ranks.
            if ((r < afterRank) == desc)
                return false;
            // A new rank closes the run behind k, which is copied forwards so that equal rows keep
            // their order.
            std::copy(order + k + 1, order + runEnd, out.data() + written);
            written += runEnd - (k + 1);
            runEnd = k + 1;
            afterRank = r;
        }
        after = row;
    }
    // The run at the front of the list meets no further change of rank, so it is copied here.
    std::copy(order, order + runEnd, out.data() + written);
    return true;
}

QString Recordset::sort() const
{
    return m_sortSpec;
}

// Shows only the rows whose text in this column equals the value, ignoring letter case. A null
// value removes the filter. The first matching row becomes current, whichever was before.
void Recordset::setFilter(int field, const Value& value)
{
    if (value.isNull()) {
        clearFilter();
        return;
    }
    checkField(field);
    leaveRow();
    m_filterField = field;
    m_filterValue = value;
    rebuildOrder();
    m_pos = m_order.empty() ? -1 : 0;
    notify(Change::Reset, m_pos);
}

void Recordset::clearFilter()
{
    checkOpen();
    if (m_filterField < 0)
        return;
    leaveRow();
    m_filterField = -1;
    m_filterValue = {};
    rebuildOrder();
    m_pos = m_order.empty() ? -1 : 0;
    notify(Change::Reset, m_pos);
}

bool Recordset::filtered() const
{
    return m_filterField >= 0;
}

// Makes the shown order from the live rows: filter first, then sort. Without either it is the
// query's order.
void Recordset::rebuildOrder()
{
    m_order.clear();
    if (!m_data)
        return;
    const std::vector<quint32>& base = m_data->base;
    if (m_filterField >= 0) {
        const std::string want = m_filterValue.toText().toStdString();
        const int f = m_filterField;
        for (quint32 r : base) {
            const Value v = m_data->cell(r, f);
            // Null cells match no filter value.
            if (!v.isNull() && foldCompare(displayText(v).toStdString(), want) == 0)
                m_order.push_back(r);
        }
    } else {
        m_order = base;
    }
    if (m_sortKeys.empty() || m_order.size() < 2)
        return;
    if (m_sortKeys.size() == 1) {
        // One column: a counting sort over its ranks, stable in the query's order either way.
        const std::vector<quint32>& rank = m_data->rankOf(m_sortKeys[0].field);
        quint32 maxRank = 0;
        for (quint32 r : m_order)
            maxRank = std::max(maxRank, rank[r]);
        // Each count goes one slot above its key, so that after summing start[k] is the first
        // place for key k. Ranks 2, 0, 1, 2 count to 0, 1, 1, 2 and sum to 0, 1, 2, 4: rank 0
        // starts at 0, rank 1 at 1 and rank 2 at 2.
        std::vector<quint32> start(size_t(maxRank) + 2, 0);
        for (quint32 r : m_order)
            ++start[m_sortKeys[0].desc ? maxRank - rank[r] + 1 : rank[r] + 1];
        for (size_t i = 1; i < start.size(); ++i)
            start[i] += start[i - 1];
        std::vector<quint32> sorted(m_order.size());
        // Rows are placed in their present order, which keeps equal ones as the query gave them.
        // Descending flips the key rather than the result, so this holds there too, and nulls come
        // last.
        for (quint32 r : m_order)
            sorted[start[m_sortKeys[0].desc ? maxRank - rank[r] : rank[r]]++] = r;
        m_order.swap(sorted);
        return;
    }
    // Collected before sorting, so that the ranks are made at most once and not looked up in each
    // comparison.
    std::vector<const std::vector<quint32>*> ranks;
    for (const SortKey& k : m_sortKeys)
        ranks.push_back(&m_data->rankOf(k.field));
    std::stable_sort(m_order.begin(), m_order.end(), [&](quint32 a, quint32 b) {
        // A later column decides only between rows that are equal in those before it.
        for (size_t i = 0; i < m_sortKeys.size(); ++i) {
            const quint32 ra = (*ranks[i])[a], rb = (*ranks[i])[b];
            if (ra != rb)
                return m_sortKeys[i].desc ? ra > rb : ra < rb;
        }
        return false;
    });
}

// Looks for a row whose shown text contains `text` and moves there. The search starts beside
// `start`, not on it, so repeating it goes on to the next match, and it does not wrap round. -100
// stands for the current position; -1 forwards covers the list from its first row.
bool Recordset::find(int field, const QString& text, Direction dir, int start)
{
    checkField(field);
    const int n = int(m_order.size());
    if (start == -100)
        start = m_pos;
    const int step = dir == Direction::Forward ? 1 : -1;
    // Letter case ignored as the engine's `=` and LIKE ignore it.
    std::string want;
    foldText(text.toStdString(), want);
    std::string cell;
    for (int p = start + step; p >= 0 && p < n; p += step) {
        cell.clear();
        foldText(textAt(p, field).toStdString(), cell);
        // An empty search text is found in any cell, so it stops at the first row tried.
        if (cell.find(want) != std::string::npos) {
            setPosition(p);
            return true;
        }
    }
    return false;
}

// Shares the rows but has its own order, position, sort and filter, and starts on the first row. A
// pending edit and the observers are not taken over; the write hook is, so saving through the
// clone calls it too.
std::shared_ptr<Recordset> Recordset::clone() const
{
    checkOpen();
    auto c = std::make_shared<Recordset>();
    c->m_data = m_data;
    m_data->members.push_back(c.get());
    c->m_sortSpec = m_sortSpec;
    c->m_sortKeys = m_sortKeys;
    c->m_filterField = m_filterField;
    c->m_filterValue = m_filterValue;
    c->m_order = m_order;
    c->m_pos = m_order.empty() ? -1 : 0;
    c->m_writeHook = m_writeHook;
    return c;
}

bool Recordset::updatable() const
{
    return m_data && m_data->updatable;
}

QString Recordset::baseTable() const
{
    return m_data ? m_data->baseTable : QString();
}

Recordset::EditMode Recordset::editMode() const
{
    return m_editMode;
}

// Starts a new row that exists only in m_edit until update() writes it. A pending edit is saved
// first.
void Recordset::addNew()
{
    checkOpen();
    if (!updatable())
        throw DbError(QStringLiteral("该记录集不可更新"));
    leaveRow();
    m_editMode = EditMode::Adding;
    m_edit.assign(m_data->info.size(), Value());
    // Decides which columns the INSERT names; the others are left to the database's defaults.
    m_editTouched.assign(m_data->info.size(), false);
    m_addReturnPos = m_pos;
}

// The first call on a row starts an edit by copying all its cells; the database and the stored row
// stay as they are until update().
void Recordset::setValue(int field, const Value& v)
{
    checkField(field);
    if (m_editMode == EditMode::None) {
        const quint32 row = currentRow();
        m_edit.resize(m_data->info.size());
        for (size_t f = 0; f < m_edit.size(); ++f)
            m_edit[f] = m_data->cell(row, int(f));
        m_editTouched.assign(m_data->info.size(), false);
        m_editMode = EditMode::Editing;
    }
    m_edit[size_t(field)] = v;
    m_editTouched[size_t(field)] = true;
}

void Recordset::setValue(const QString& name, const Value& v)
{
    const int f = fieldIndex(name);
    if (f < 0)
        throw DbError(QStringLiteral("记录集中没有名为 %1 的列").arg(name));
    setValue(f, v);
}

// The notification lets views show the stored values again in place of the dropped ones.
void Recordset::cancelUpdate()
{
    if (m_editMode == EditMode::None)
        return;
    m_editMode = EditMode::None;
    m_edit.clear();
    m_editTouched.clear();
    if (m_pos >= 0 && m_pos < int(m_order.size()))
        notify(Change::RowChanged, m_pos);
}

namespace {

// The condition that finds a row only while it still holds the values it was read with. Texts compare
// exactly (a change of letter case is a change), dates by their value.
QString unchangedCondition(Backend backend, const RecordData& d, quint32 row, Values& binds)
{
    // Values are added to `binds` in the order of their placeholders, so the caller must already
    // have added those that come earlier in the statement, such as the SET list.
    QString where = quoteName(d.info[size_t(d.idField)].originColumn) + QStringLiteral(" = ?");
    binds.push_back(d.cell(row, d.idField));
    for (size_t f = 0; f < d.info.size(); ++f) {
        if (int(f) == d.idField)
            continue;
        const Value v = d.cell(row, int(f));
        const QString col = quoteName(d.info[f].originColumn);
        // In SQL "= NULL" is not true for any row, so a null needs its own test, and it takes no
        // bound value.
        if (v.isNull()) {
            where += QStringLiteral(" AND ") + col + QStringLiteral(" IS NULL");
            continue;
        }
        if (backend == Backend::Postgres) {
            // The server's columns are typed, and its case-blind text is compared as plain text here.
            where +=
                QStringLiteral(" AND ") +
                (v.kind() == ValueKind::Text ? QStringLiteral("CAST(") + col + QStringLiteral(" AS text)")
                                             : col) +
                QStringLiteral(" = ?");
        } else if (v.kind() == ValueKind::DateTime)
            where += QStringLiteral(" AND datetime(") + col + QStringLiteral(") IS datetime(?)");
        else if (v.kind() == ValueKind::Text)
            where += QStringLiteral(" AND ") + col + QStringLiteral(" IS ? COLLATE BINARY");
        else
            where += QStringLiteral(" AND ") + col + QStringLiteral(" IS ?");
        binds.push_back(v);
    }
    return where;
}

// A typed value as its column takes it: readable date text becomes a date, and an empty text in a number
// or date column means no value, as a cleared box does.
Value forColumn(const ColumnInfo& ci, const Value& v)
{
    // Values that already have a type pass through; only typed text is interpreted.
    if (v.kind() != ValueKind::Text)
        return v;
    const bool numberOrDate = ci.declared == ValueKind::DateTime || ci.declared == ValueKind::Integer ||
                              ci.declared == ValueKind::Real;
    // A text column falls through and keeps its empty text, which is not the same as null there.
    if (numberOrDate && v.toText().trimmed().isEmpty())
        return {};
    // Text that cannot be read as a date goes on unchanged.
    if (ci.declared == ValueKind::DateTime) {
        bool ok = false;
        const QDateTime dt = parseStoredDateTime(v.toText(), &ok);
        if (ok)
            return Value(dt);
    }
    return v;
}

} // namespace

// Writes the pending row, reads it back, runs the write hook, commits, and only then changes the
// stored cells and tells the observers. An exception before the commit leaves the stored row and
// the pending edit as they were.
void Recordset::update()
{
    if (m_editMode == EditMode::None)
        return;
    checkOpen();
    if (!updatable())
        throw DbError(QStringLiteral("该记录集不可更新"));
    RecordData& d = *m_data;
    // Held until the end, so that the connection lives through the whole write.
    const std::shared_ptr<Connection> conn = d.connection();
    Connection& c = *conn;
    const QString table = quoteName(d.baseTable);
    QStringList names;
    for (const ColumnInfo& ci : d.info)
        names << quoteName(ci.originColumn);
    // The columns come in the recordset's order. Reading column f of this result into stored
    // column f depends on it.
    const QString reread = QStringLiteral("SELECT ") + names.join(u',') + QStringLiteral(" FROM ") + table +
                           QStringLiteral(" WHERE ") + quoteName(d.info[size_t(d.idField)].originColumn) +
                           QStringLiteral(" = ?");

    Transaction tx(c);
    if (m_editMode == EditMode::Adding) {
        QStringList cols, marks;
        Values binds;
        for (size_t f = 0; f < d.info.size(); ++f) {
            // The ID is left out even if it was set: the database gives it, and lastInsertId()
            // asks for it below.
            if (!m_editTouched[f] || int(f) == d.idField)
                continue;
            cols << quoteName(d.info[f].originColumn);
            marks << QStringLiteral("?");
            binds.push_back(forColumn(d.info[f], m_edit[f]));
        }
        // With no column set there is no list to write, so the row is made from defaults alone.
        const QString sql =
            cols.isEmpty() ? QStringLiteral("INSERT INTO ") + table + QStringLiteral(" DEFAULT VALUES")
                           : QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + cols.join(u',') +
                                 QStringLiteral(") VALUES (") + marks.join(u',') + u')';
        c.execute(sql, binds);
        const qint64 id = c.lastInsertId();
        // The row is read back because defaults and triggers may have filled in more than was
        // sent.
        auto st = c.prepare(reread);
        st->bind(0, Value(id));
        if (!st->step())
            throw DbError(QStringLiteral("新记录写入后无法读回"));
        // Runs inside the transaction, so what the hook writes over this connection is committed
        // together with the row, and an exception from it keeps the commit from being reached.
        // Empty `before` values mean an insert; empty `after` values mean a deletion.
        if (m_writeHook) {
            Values after;
            for (size_t f = 0; f < d.info.size(); ++f)
                after.push_back(st->valueAt(int(f)));
            m_writeHook(c, *this, {}, after);
        }
        tx.commit();
        // The number appendFromStatement() is about to give the new row; it has to be read before
        // that call raises `rows`.
        const quint32 row = d.rows;
        d.appendFromStatement(*st);
        d.base.push_back(row);
        d.invalidateRanks();
        m_editMode = EditMode::None;
        m_edit.clear();
        // A new row goes to the end, whatever the order, and becomes current.
        notify(Change::RowInserting, int(m_order.size()));
        m_order.push_back(row);
        m_pos = int(m_order.size()) - 1;
        notify(Change::RowInserted, m_pos);
        notify(Change::CurrentMoved, m_pos);
        d.broadcast(this, Change::RowInserted, row);
        return;
    }

    const quint32 row = currentRow();
    QStringList sets;
    Values binds;
    for (size_t f = 0; f < d.info.size(); ++f) {
        // A value set to what it already was is not written, which also allows the ID to be set to
        // itself.
        if (!m_editTouched[f] || m_edit[f] == d.cell(row, int(f)))
            continue;
        if (int(f) == d.idField)
            throw DbError(QStringLiteral("不能修改记录的 ID"));
        sets << quoteName(d.info[f].originColumn) + QStringLiteral(" = ?");
        binds.push_back(forColumn(d.info[f], m_edit[f]));
    }
    // Nothing differs from the stored row, so the edit ends without an UPDATE.
    if (sets.isEmpty()) {
        tx.commit();
        cancelUpdate();
        return;
    }
    const QString sql = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + sets.join(u',') +
                        QStringLiteral(" WHERE ") + unchangedCondition(c.backend(), d, row, binds);
    // The condition names the ID and all values as they were read, so 0 rows means that the row
    // was deleted or changed meanwhile.
    if (c.execute(sql, binds) != 1)
        throw DbError(ConflictMessage, DbError::Code::Conflict);
    auto st = c.prepare(reread);
    st->bind(0, d.cell(row, d.idField));
    if (!st->step())
        throw DbError(ConflictMessage, DbError::Code::Conflict);
    // The old values can still be taken from the store, as put() runs only after the commit.
    if (m_writeHook) {
        Values before, after;
        for (size_t f = 0; f < d.info.size(); ++f) {
            before.push_back(d.cell(row, int(f)));
            after.push_back(st->valueAt(int(f)));
        }
        m_writeHook(c, *this, before, after);
    }
    tx.commit();
    // All columns are taken over, not just those set, since the database may have changed others
    // as well.
    for (size_t f = 0; f < d.info.size(); ++f)
        d.cols[f].put(row, st->valueAt(int(f)));
    // The order is not rebuilt: an edited row keeps its place until the next sort, even if its
    // sort value changed.
    d.invalidateRanks();
    m_editMode = EditMode::None;
    m_edit.clear();
    notify(Change::RowChanged, m_pos);
    d.broadcast(this, Change::RowChanged, row);
}

// Rereads the current row from the database. False means it was not read: an edit is pending, the
// rows are read-only, there is no current row, or the row is gone. True does not say whether
// something changed.
bool Recordset::resyncCurrent()
{
    checkOpen();
    if (m_editMode != EditMode::None || !updatable() || m_pos < 0 || m_pos >= int(m_order.size()))
        return false;
    RecordData& d = *m_data;
    QStringList names;
    for (const ColumnInfo& ci : d.info)
        names << quoteName(ci.originColumn);
    const quint32 row = currentRow();
    const std::shared_ptr<Connection> conn = d.connection();
    auto st = conn->prepare(QStringLiteral("SELECT ") + names.join(u',') + QStringLiteral(" FROM ") +
                            quoteName(d.baseTable) + QStringLiteral(" WHERE ") +
                            quoteName(d.info[size_t(d.idField)].originColumn) + QStringLiteral(" = ?"));
    st->bind(0, d.cell(row, d.idField));
    if (!st->step())
        return false;
    bool changed = false;
    for (size_t f = 0; f < d.info.size(); ++f) {
        const Value v = st->valueAt(int(f));
        // The kind is compared as well as the value, so a cell that counts as equal but has
        // another kind is still replaced.
        if (v == d.cell(row, int(f)) && v.kind() == d.cell(row, int(f)).kind())
            continue;
        d.cols[f].put(row, v);
        changed = true;
    }
    if (changed) {
        d.invalidateRanks();
        notify(Change::RowChanged, m_pos);
        d.broadcast(this, Change::RowChanged, row);
    }
    return true;
}

// There is one pending row at most, so a batch is the same as a single update.
void Recordset::updateBatch()
{
    update();
}

// While a row is being added, this only drops it. Otherwise pending changes are discarded, and the
// condition uses the values as read, not as edited.
void Recordset::deleteCurrent()
{
    checkOpen();
    if (m_editMode == EditMode::Adding) {
        cancelUpdate();
        return;
    }
    if (!updatable())
        throw DbError(QStringLiteral("该记录集不可更新"));
    RecordData& d = *m_data;
    const quint32 row = currentRow();
    Values binds;
    const QString sql = QStringLiteral("DELETE FROM ") + quoteName(d.baseTable) + QStringLiteral(" WHERE ") +
                        unchangedCondition(d.connection()->backend(), d, row, binds);
    {
        const std::shared_ptr<Connection> conn = d.connection();
        Transaction tx(*conn);
        if (conn->execute(sql, binds) != 1)
            throw DbError(ConflictMessage, DbError::Code::Conflict);
        if (m_writeHook) {
            Values before;
            for (size_t f = 0; f < d.info.size(); ++f)
                before.push_back(d.cell(row, int(f)));
            m_writeHook(*conn, *this, before, {});
        }
        tx.commit();
    }
    m_editMode = EditMode::None;
    m_edit.clear();
    // Only the list of live rows shrinks; the cells stay stored, so other row numbers, bookmarks
    // and ranks remain valid.
    std::erase(d.base, row);
    const int at = m_pos;
    notify(Change::RowRemoving, at);
    m_order.erase(m_order.begin() + at);
    notify(Change::RowRemoved, at);
    // The row after the deleted one moves up and becomes current. After the last row was deleted
    // the position steps back, to -1 when the list is empty.
    if (m_pos >= int(m_order.size()))
        m_pos = int(m_order.size()) - 1;
    notify(Change::CurrentMoved, m_pos);
    d.broadcast(this, Change::RowRemoved, row);
}

// Called before the current row changes. An exception from update() stops the caller, so an edit
// that could not be saved is not lost by moving away.
void Recordset::leaveRow()
{
    if (m_editMode != EditMode::None)
        update();
}

// Applies a change saved through another recordset to this one's own order. Its stored cells are
// shared and already up to date.
void Recordset::rowsChanged(Change c, quint32 row)
{
    switch (c) {
    case Change::RowInserted:
        // A filtered recordset leaves out a row added elsewhere, without testing it, until its
        // order is next rebuilt.
        if (m_filterField < 0) {
            notify(Change::RowInserting, int(m_order.size()));
            m_order.push_back(row);
            notify(Change::RowInserted, int(m_order.size()) - 1);
        }
        break;
    case Change::RowRemoved: {
        auto it = std::find(m_order.begin(), m_order.end(), row);
        if (it == m_order.end())
            break;
        const int at = int(it - m_order.begin());
        // The row under edit no longer exists. The edit is dropped while m_pos still points at it,
        // before the order changes.
        if (m_editMode == EditMode::Editing && at == m_pos)
            cancelUpdate();
        notify(Change::RowRemoving, at);
        m_order.erase(m_order.begin() + at);
        notify(Change::RowRemoved, at);
        // Removing row 2 while row 5 is current makes the position 4, the same row as before. If
        // the current row was last and is gone, the one before it becomes current.
        if (m_pos > at || m_pos >= int(m_order.size())) {
            m_pos = std::max(-1, m_pos - 1);
            notify(Change::CurrentMoved, m_pos);
        }
        break;
    }
    case Change::RowChanged: {
        auto it = std::find(m_order.begin(), m_order.end(), row);
        // The place is kept even if a sort column changed; a row hidden by the filter needs no
        // message.
        if (it != m_order.end())
            notify(Change::RowChanged, int(it - m_order.begin()));
        break;
    }
    default:
        break;
    }
}

// Tokens count up, so a removed observer's token is not given to a later one.
int Recordset::addObserver(Observer o)
{
    m_observers.emplace_back(++m_observerToken, std::move(o));
    return m_observerToken;
}

void Recordset::removeObserver(int token)
{
    std::erase_if(m_observers, [token](const auto& p) { return p.first == token; });
}

void Recordset::notify(Change c, int position)
{
    // Copy: an observer may remove itself while it is told.
    const auto observers = m_observers;
    // An observer removed during this round is still called in it, so what it refers to must live
    // until the round ends.
    for (const auto& [token, o] : observers)
        o(c, position);
}

// Clones share the columns and ranks, and each counts them in full, so their figures must not be
// added up.
size_t Recordset::memoryUsed() const
{
    if (!m_data)
        return 0;
    size_t n = m_data->base.capacity() * 4 + m_order.capacity() * 4;
    for (const StoredColumn& c : m_data->cols)
        n += c.memory();
    for (const auto& r : m_data->ranks)
        n += r.capacity() * 4;
    return n;
}

} // namespace vx
