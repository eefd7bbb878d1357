#include "core/History.h"

#include "core/DateText.h"
#include "core/Schema.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <nettle/sha2.h>

#include <cstdio>

namespace vx::history {

namespace {

// The order is a contract: append() binds its values in it, and verify() reads them by position (8
// is PrevHash, 9 is Hash).
const QString Columns = QStringLiteral(
    "ID, ChangeTime, UserName, Action, TableName, RecordID, RecordNumber, Changes, PrevHash, Hash");
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// The key of the server's advisory lock that orders the writers of the chain.
constexpr qint64 ChainLockKey = 0x76786869737421;

bool isIdColumn(const QString& column)
{
    return column.compare(QStringLiteral("ID"), Qt::CaseInsensitive) == 0;
}

// An array shorter than three items yields Undefined for the missing ones, which is read as no
// value.
Value valueOf(const QJsonValue& v)
{
    return v.isNull() || v.isUndefined() ? Value() : Value(v.toString());
}

constexpr char Hex[] = "0123456789abcdef";

void appendUnicodeEscape(QByteArray& out, char16_t u)
{
    const char e[6] = {'\\',        'u', Hex[(u >> 12) & 0xf], Hex[(u >> 8) & 0xf], Hex[(u >> 4) & 0xf],
                       Hex[u & 0xf]};
    out.append(e, 6);
}

// An ASCII character that JSON escapes: ", \ and the control characters (\b \f \n \r \t, the others as
// \u00xx), as QJsonDocument writes them.
bool needsEscape(char16_t u)
{
    return u < 0x20 || u == u'"' || u == u'\\';
}
void appendEscaped(QByteArray& out, char16_t u)
{
    switch (u) {
    case u'"':
        out += "\\\"";
        break;
    case u'\\':
        out += "\\\\";
        break;
    case 0x8:
        out += "\\b";
        break;
    case 0xc:
        out += "\\f";
        break;
    case 0xa:
        out += "\\n";
        break;
    case 0xd:
        out += "\\r";
        break;
    case 0x9:
        out += "\\t";
        break;
    default:
        appendUnicodeEscape(out, u);
        break;
    }
}

// A JSON string as QJsonDocument writes it: the ASCII characters above escaped, everything else as UTF-8,
// and a surrogate without its partner as \uxxxx.
void appendJsonString(QByteArray& out, QStringView s)
{
    out += '"';
    const char16_t* p = s.utf16();
    const char16_t* const end = p + s.size();
    while (p != end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            if (needsEscape(u))
                appendEscaped(out, u);
            else
                out += char(u);
        } else if (u < 0x800) {
            const char b[2] = {char(0xc0 | (u >> 6)), char(0x80 | (u & 0x3f))};
            out.append(b, 2);
        } else if (!QChar::isSurrogate(u)) {
            const char b[3] = {char(0xe0 | (u >> 12)), char(0x80 | ((u >> 6) & 0x3f)),
                               char(0x80 | (u & 0x3f))};
            out.append(b, 3);
        } else if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p)) {
            const char32_t cp = QChar::surrogateToUcs4(u, *p++);
            const char b[4] = {char(0xf0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3f)),
                               char(0x80 | ((cp >> 6) & 0x3f)), char(0x80 | (cp & 0x3f))};
            out.append(b, 4);
        } else {
            appendUnicodeEscape(out, u);
        }
    }
    out += '"';
}

// The same for text that is valid UTF-8 already, which holds no lone surrogate: only the ASCII characters
// above change.
void appendJsonUtf8(QByteArray& out, QByteArrayView utf8)
{
    out += '"';
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    while (p != end) {
        const char* plain = p;
        while (p != end && !needsEscape(uchar(*p)))
            ++p;
        out.append(plain, p - plain);
        if (p != end)
            appendEscaped(out, uchar(*p++));
    }
    out += '"';
}

void appendJsonValue(QByteArray& out, const Value& v)
{
    if (v.isNull())
        out += "null";
    else
        appendJsonString(out, v.toText());
}

// SHA-256 over length-prefixed fields ("<bytes>:<field>\n" each), fed as they come.
class FieldHash
{
public:
    FieldHash() { sha256_init(&m_state); }
    void add(QByteArrayView field)
    {
        char length[24];
        const int n = std::snprintf(length, sizeof length, "%lld:", static_cast<long long>(field.size()));
        feed(length, size_t(n));
        feed(field.data(), size_t(field.size()));
        feed("\n", 1);
    }
    void add(qint64 number)
    {
        char text[24];
        add(QByteArrayView(text, std::snprintf(text, sizeof text, "%lld", static_cast<long long>(number))));
    }
    QByteArray hex()
    {
        uint8_t digest[SHA256_DIGEST_SIZE];
        sha256_digest(&m_state, sizeof digest, digest);
        return QByteArray::fromRawData(reinterpret_cast<const char*>(digest), sizeof digest).toHex();
    }

private:
    void feed(const char* p, size_t n)
    {
        if (n)
            sha256_update(&m_state, n, reinterpret_cast<const uint8_t*>(p));
    }
    sha256_ctx m_state;
};

// A text field as stored: its bytes as they are, so that nothing Qt's UTF-8 reading drops (a leading
// byte order mark) goes missing from what is hashed. A field stored as something else (only an edited
// row holds one) is read as its text, as every row was before.
QByteArray storedText(const Statement& st, int col)
{
    if (st.storedKind(col) == ValueKind::Text)
        return st.bytesAt(col).toByteArray();
    return st.valueAt(col).toText().toUtf8();
}

// Whether two values show the same text; values of one kind are compared without making their texts
// where that says the same (a number 0 and -0 do not read alike, nor do dates held in different zones).
bool sameText(const Value& b, const Value& a)
{
    if (b.kind() == a.kind()) {
        switch (b.kind()) {
        case ValueKind::Null:
            return true;
        case ValueKind::Integer:
        case ValueKind::Text:
        case ValueKind::Blob:
            if (b == a)
                return true;
            break;
        case ValueKind::DateTime: {
            // The text shows the wall clock a date holds, to the second.
            const QDateTime x = b.toDateTime(), y = a.toDateTime();
            if (x.date() == y.date() && x.time() == y.time())
                return true;
            break;
        }
        case ValueKind::Real:
            break;
        }
    }
    return b.toText() == a.toText();
}

} // namespace

Changes diff(const QStringList& columns, const Values& before, const Values& after, const QStringList& hidden)
{
    Changes r;
    const auto at = [](const Values& row, int i) {
        return size_t(i) < row.size() ? row[size_t(i)] : Value();
    };
    for (int i = 0; i < columns.size(); ++i) {
        const QString& column = columns[i];
        if (isIdColumn(column))
            continue;
        const Value b = at(before, i);
        const Value a = at(after, i);
        // People compare what a field shows: an empty text and no value read the same.
        if (sameText(b, a))
            continue;
        if (hidden.contains(column, Qt::CaseInsensitive))
            r.push_back({column, Value(), after.empty() ? Value() : Value(HiddenValue)});
        else
            r.push_back({column, b, a});
    }
    return r;
}

QByteArray encodeChangesUtf8(const Changes& changes)
{
    QByteArray out;
    out.reserve(16 + qsizetype(changes.size()) * 48);
    out += '[';
    for (const Change& ch : changes) {
        if (out.size() > 1)
            out += ',';
        out += '[';
        appendJsonString(out, ch.column);
        out += ',';
        appendJsonValue(out, ch.before);
        out += ',';
        appendJsonValue(out, ch.after);
        out += ']';
    }
    out += ']';
    return out;
}

QString encodeChanges(const Changes& changes)
{
    return QString::fromUtf8(encodeChangesUtf8(changes));
}

Changes decodeChanges(const QString& stored)
{
    Changes r;
    // Text that doesn't parse as a JSON array gives an empty array, and so no changes rather than
    // an error.
    const QJsonArray all = QJsonDocument::fromJson(stored.toUtf8()).array();
    for (const QJsonValue& item : all) {
        const QJsonArray one = item.toArray();
        r.push_back({one.at(0).toString(), valueOf(one.at(1)), valueOf(one.at(2))});
    }
    return r;
}

QString changesText(const QString& stored)
{
    QStringList lines;
    // The three-argument arg() substitutes in one pass, so a value that itself contains "%2" is
    // left as it is.
    for (const Change& ch : decodeChanges(stored))
        lines << QStringLiteral("%1: %2 → %3").arg(ch.column, ch.before.toText(), ch.after.toText());
    return lines.join(u'\n');
}

QByteArray rowHashUtf8(qint64 id, QByteArrayView time, QByteArrayView user, QByteArrayView action,
                       QByteArrayView table, qint64 recordId, QByteArrayView number, QByteArrayView changes,
                       QByteArrayView prevHash)
{
    FieldHash h;
    h.add(id);
    h.add(time);
    h.add(user);
    h.add(action);
    h.add(table);
    h.add(recordId);
    h.add(number);
    h.add(changes);
    h.add(prevHash);
    return h.hex();
}

QString rowHash(qint64 id, const QString& time, const QString& user, const QString& action,
                const QString& table, qint64 recordId, const QString& number, const QString& changes,
                const QString& prevHash)
{
    return QString::fromLatin1(rowHashUtf8(id, time.toUtf8(), user.toUtf8(), action.toUtf8(), table.toUtf8(),
                                           recordId, number.toUtf8(), changes.toUtf8(), prevHash.toUtf8()));
}

// The statements every history write runs, prepared on a connection's first one and kept with it. The
// table's presence is asked each time (one kept statement stepped), so a table made or dropped meanwhile,
// by this connection or another, is seen at once; the others are prepared once the table is there and
// follow it through a drop and re-creation (SQLite prepares them again by itself, a server plans them
// again).
struct ChainWriter::Statements
{
    explicit Statements(Connection& c) : c(c), tableCount(c.prepare(schema::tableCountQuery(c.backend())))
    {
        tableCount->bind(0, Value(schema::History));
    }
    bool historyPresent()
    {
        const bool present = tableCount->step() && tableCount->intAt(0) > 0;
        tableCount->reset();
        return present;
    }
    // Reads the chain's head (0 and empty for an empty chain), as the chain's one writer at the moment.
    void readHead(qint64* id, QByteArray* hash)
    {
        if (c.backend() == Backend::Postgres) {
            // Concurrent writers on a server: the chain's head is read and extended by one at a time. On
            // SQLite the transaction took the write lock at its start.
            if (!lock) {
                lock = c.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
                lock->bind(0, Value(ChainLockKey));
            }
            lock->step();
            lock->reset();
        }
        if (!head)
            head = c.prepare(QStringLiteral("SELECT ID, Hash FROM tblHistory ORDER BY ID DESC LIMIT 1"));
        *id = 0;
        hash->clear();
        if (head->step()) {
            *id = head->intAt(0);
            *hash = head->bytesAt(1).toByteArray();
        }
        head->reset();
    }
    Statement& inserter()
    {
        if (!insert)
            insert =
                c.prepare(QStringLiteral("INSERT INTO tblHistory (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                              .arg(Columns));
        return *insert;
    }

    Connection& c;
    std::unique_ptr<Statement> tableCount, lock, head, insert;
};

ChainWriter::ChainWriter(Connection& c, QString user) : m_st(c.kept<Statements>()), m_user(user.toUtf8())
{
    m_enabled = m_st.historyPresent();
    if (m_enabled)
        m_st.readHead(&m_headId, &m_headHash);
}

ChainWriter::~ChainWriter() = default;

bool ChainWriter::append(const Entry& e, const QDateTime& when)
{
    if (!m_enabled || (e.action == Modified && e.changes.empty()))
        return false;
    return appendEncoded(e.action.toUtf8(), e.table.toUtf8(), e.recordId, e.number.toUtf8(),
                         encodeChangesUtf8(e.changes), when);
}

RecordColumns::RecordColumns(const Statement& record, const QString& numberColumn, const QStringList& hidden)
{
    for (int f = 0; f < record.columnCount(); ++f) {
        const ColumnInfo info = record.columnInfo(f);
        // The first columns named exactly so, as the record's values are looked up by name.
        if (m_number < 0 && info.name == numberColumn)
            m_number = f;
        if (m_id < 0 && info.name == QLatin1String("ID"))
            m_id = f;
        Column c;
        c.listed = !isIdColumn(info.name);
        c.hidden = hidden.contains(info.name, Qt::CaseInsensitive);
        c.dateTime = info.declared == ValueKind::DateTime;
        c.opening += '[';
        appendJsonString(c.opening, info.name);
        c.opening += ",null,";
        m_columns.push_back(std::move(c));
    }
}

bool ChainWriter::appendRecord(const QString& action, const QString& table, const Statement& record,
                               const RecordColumns& columns, const QDateTime& when)
{
    if (!m_enabled)
        return false;
    const qint64 recordId = columns.m_id >= 0 ? record.valueAt(columns.m_id).toInt() : 0;
    const QString number = columns.m_number >= 0 ? record.valueAt(columns.m_number).toText() : QString();
    QByteArray changes;
    changes.reserve(1024);
    changes += '[';
    for (int f = 0; f < int(columns.m_columns.size()); ++f) {
        const RecordColumns::Column& column = columns.m_columns[size_t(f)];
        if (!column.listed)
            continue;
        const ValueKind kind = record.storedKind(f);
        if (kind == ValueKind::Null)
            continue;
        const auto open = [&] {
            if (changes.size() > 1)
                changes += ',';
            changes += column.opening;
        };
        if (kind == ValueKind::Integer && !column.hidden) {
            // A whole number reads as its digits.
            open();
            char digits[24];
            changes += '"';
            changes.append(digits, std::snprintf(digits, sizeof digits, "%lld",
                                                 static_cast<long long>(record.intAt(f))));
            changes += "\"]";
            continue;
        }
        if (kind == ValueKind::Text && column.dateTime && !column.hidden) {
            // A date in its stored form, and a real one, reads back as the same text.
            const QByteArrayView bytes = record.textBytesAt(f);
            if (hasStoredLayout(bytes) && readFixedWallClock(bytes)) {
                open();
                appendJsonUtf8(changes, bytes);
                changes += ']';
                continue;
            }
        }
        if (kind == ValueKind::Text && !column.dateTime && !column.hidden) {
            // Stored UTF-8 that Qt reads back unchanged (valid, no leading byte order mark) is its own text.
            const QByteArrayView bytes = record.textBytesAt(f);
            if (bytes.isEmpty())
                continue;
            if (bytes.isValidUtf8() && !bytes.startsWith("\xef\xbb\xbf")) {
                open();
                appendJsonUtf8(changes, bytes);
                changes += ']';
                continue;
            }
        }
        // Everything else as diff() sees it: the value as read, by its text.
        const Value v = record.valueAt(f);
        if (v.toText().isEmpty())
            continue;
        open();
        appendJsonValue(changes, column.hidden ? Value(HiddenValue) : v);
        changes += ']';
    }
    changes += ']';
    return appendEncoded(action.toUtf8(), table.toUtf8(), recordId, number.toUtf8(), changes, when);
}

bool ChainWriter::appendEncoded(QByteArrayView action, QByteArrayView table, qint64 recordId,
                                QByteArrayView number, QByteArrayView changes, const QDateTime& when)
{
    const qint64 id = m_headId + 1;
    // Rows written within one second (an import's) share their time's text, which shows the wall clock
    // to the second and nothing else.
    const QDate day = when.date();
    const QTime clock = when.time();
    const QTime second = clock.isValid() ? QTime(clock.hour(), clock.minute(), clock.second()) : clock;
    if (!when.isValid() || m_lastTime.isNull() || day != m_lastDay || second != m_lastSecond) {
        m_lastDay = day;
        m_lastSecond = second;
        m_lastTime = when.toString(TimeFormat).toUtf8();
    }
    QByteArray hash =
        rowHashUtf8(id, m_lastTime, m_user, action, table, recordId, number, changes, m_headHash);
    Statement& insert = m_st.inserter();
    insert.reset();
    insert.bind(0, Value(id));
    insert.bindUtf8(1, m_lastTime);
    insert.bindUtf8(2, m_user);
    insert.bindUtf8(3, action);
    insert.bindUtf8(4, table);
    insert.bind(5, Value(recordId));
    insert.bindUtf8(6, number);
    insert.bindUtf8(7, changes);
    insert.bindUtf8(8, m_headHash);
    insert.bindUtf8(9, hash);
    insert.step();
    insert.reset();
    m_headId = id;
    m_headHash = std::move(hash);
    return true;
}

bool write(Connection& c, const QString& user, const Entry& e, const QDateTime& when)
{
    if (e.action == Modified && e.changes.empty())
        return false;
    // Inside the caller's transaction on SQLite the row joins it as it is: a failed insert leaves nothing
    // behind by itself, and the transaction's write lock already makes this the chain's only writer. A
    // server's failed statement spoils the whole transaction unless a savepoint holds it, and outside one
    // the row needs a transaction of its own: either way it stands or falls with the change it records.
    if (c.inTransaction() && c.backend() == Backend::Sqlite)
        return ChainWriter(c, user).append(e, when);
    Transaction tx(c);
    bool written = false;
    {
        ChainWriter w(c, user);
        written = w.append(e, when);
    }
    tx.commit();
    return written;
}

QString numberColumn(const QString& table)
{
    if (table.compare(schema::Equip, Qt::CaseInsensitive) == 0)
        return QStringLiteral("装备ID");
    if (table.compare(schema::Person, Qt::CaseInsensitive) == 0)
        return QStringLiteral("人员编号");
    if (table.compare(schema::User, Qt::CaseInsensitive) == 0)
        return QStringLiteral("UserName");
    // Used for every other table. The space inside the name is part of it and must match the
    // column exactly.
    return QStringLiteral("名 称");
}

Recordset::WriteHook recordsetHook(const QString& table, const QString& numberColumn,
                                   std::function<QString()> user, const QStringList& hidden)
{
    // Captures copies, because the hook runs long after this function has returned.
    return [table, numberColumn, user = std::move(user), hidden](Connection& c, const Recordset& rs,
                                                                 const Values& before, const Values& after) {
        QStringList columns;
        for (int f = 0; f < rs.fieldCount(); ++f) {
            const ColumnInfo& info = rs.fieldInfo(f);
            // Prefers the source column over a query's alias, so the same column is recorded under
            // one name whichever query edited it. One entry per field keeps the list aligned with
            // the row values.
            columns << (info.originColumn.isEmpty() ? info.name : info.originColumn);
        }
        // A deleted row has no new version, so its ID and number come from the old one.
        const Values& row = after.empty() ? before : after;
        const auto cell = [&](const QString& name) {
            const int f = rs.fieldIndex(name);
            return f >= 0 && size_t(f) < row.size() ? row[size_t(f)] : Value();
        };
        Entry e;
        // An empty `before` means the row is new; otherwise an empty `after` means it is gone.
        e.action = before.empty() ? Added : after.empty() ? Deleted : Modified;
        e.table = table;
        e.recordId = cell(QStringLiteral("ID")).toInt();
        e.number = cell(numberColumn).toText();
        e.changes = diff(columns, before, after, hidden);
        write(c, user ? user() : QString(), e);
    };
}

namespace {

// The changes as one line: "column: old → new; …", built by the engine so that export and sort see it.
QString changesColumn(Backend backend)
{
    // Both variants refer to the history table as `h`, so the enclosing query must use that alias.
    // The coalesce calls matter because joining text with NULL gives NULL, and the aggregate would
    // then skip the whole change.
    if (backend == Backend::Postgres)
        return QStringLiteral(
            "(SELECT string_agg((e->>0) || ': ' || coalesce(e->>1, '') || ' → ' || coalesce(e->>2, ''), '；' "
            "ORDER BY n) FROM jsonb_array_elements(h.Changes::jsonb) WITH ORDINALITY AS x(e, n))");
    return QStringLiteral("(SELECT group_concat(json_extract(j.value, '$[0]') || ': ' || "
                          "coalesce(json_extract(j.value, '$[1]'), '') || ' → ' || "
                          "coalesce(json_extract(j.value, '$[2]'), ''), '；') FROM json_each(h.Changes) j)");
}

} // namespace

QString recordQuery(Backend backend)
{
    return QStringLiteral(
               "SELECT h.ID, h.ChangeTime AS 时间, h.UserName AS 用户, h.Action AS 操作, %1 AS 内容, "
               "h.Changes AS Changes FROM tblHistory h WHERE h.TableName = ? AND h.RecordID = ? "
               "ORDER BY h.ID DESC")
        .arg(changesColumn(backend));
}

QString listQuery(Backend backend, const QString& where)
{
    // Both parts are filled in by one arg() call, so percent signs in `where`, as in a LIKE
    // pattern, aren't taken for placeholders.
    return QStringLiteral(
               "SELECT h.ID, h.ChangeTime AS 时间, h.UserName AS 用户, h.Action AS 操作, h.TableName AS "
               "表, h.RecordID AS 记录ID, h.RecordNumber AS 编号, %1 AS 内容 FROM tblHistory h%2 "
               "ORDER BY h.ID DESC")
        .arg(changesColumn(backend), where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where);
}

std::vector<Lending> lendings(const std::vector<std::pair<QString, QString>>& rows)
{
    static const QString Status = QStringLiteral("装备状态");
    static const QString Lent = QStringLiteral("借出");
    std::vector<Lending> r;
    QHash<QString, QString> state; // the item's lend columns as the history has them so far
    bool lent = false;
    for (const auto& [time, stored] : rows) {
        // A row lists only the columns that changed, so values carry over from earlier rows. If
        // row 1 sets the status to 借出 and row 2 only the due date, the status is still 借出 after
        // row 2 and the same lending is updated.
        for (const Change& ch : decodeChanges(stored))
            state.insert(ch.column, ch.after.toText());
        const bool nowLent = state.value(Status) == Lent;
        // Only the step from not lent to lent opens an entry, which also guarantees that r.back()
        // exists in both branches below.
        if (nowLent && !lent)
            r.push_back({});
        if (nowLent) {
            // The details may be filled in by a later save of the same lending.
            r.back().borrower = state.value(QStringLiteral("借出人"));
            r.back().lentOn = state.value(QStringLiteral("借出日期"));
            r.back().dueOn = state.value(QStringLiteral("预还日期"));
        } else if (lent) {
            r.back().returnedAt = time;
        }
        lent = nowLent;
    }
    return r;
}

ChainCheck verify(Connection& c)
{
    ChainCheck r;
    if (!schema::hasHistory(c))
        return r;
    auto st = c.prepare(QStringLiteral("SELECT %1 FROM tblHistory ORDER BY ID").arg(Columns));
    QByteArray prev;
    while (st->step()) {
        const qint64 id = st->valueAt(0).toInt();
        const QByteArray prevHash = storedText(*st, 8);
        const QByteArray hash = storedText(*st, 9);
        ++r.rows;
        if (prevHash != prev) {
            r.brokenAt = id;
            r.problem =
                QStringLiteral("历史记录 ID %1 与它前面的记录接不上: 前面有记录被删除、插入或改动").arg(id);
            return r;
        }
        const QByteArray expected =
            rowHashUtf8(id, storedText(*st, 1), storedText(*st, 2), storedText(*st, 3), storedText(*st, 4),
                        st->valueAt(5).toInt(), storedText(*st, 6), storedText(*st, 7), prevHash);
        if (expected != hash) {
            r.brokenAt = id;
            r.problem = QStringLiteral("历史记录 ID %1 的内容与它的哈希不符: 该记录被改动过").arg(id);
            return r;
        }
        prev = hash;
    }
    r.head = QString::fromUtf8(prev);
    return r;
}

} // namespace vx::history
