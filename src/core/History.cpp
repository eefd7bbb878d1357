/*
 * Turns record changes into rows of a hash-linked history table and reads them back as text,
 * queries, lendings and a chain check. A recordset hook names the action, diffs the two row
 * versions and passes the entry to write(), which opens a transaction and lets a ChainWriter
 * extend the chain from its current head. Appending and checking share one column list and one
 * hash function, so both must see the same fields in the same order. The JSON form of the changes
 * is what gets stored and hashed, and the display text, the SQL summaries and the lendings are all
 * derived from it.
 */
#include "core/History.h"

#include "core/Schema.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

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

// Writes the length in UTF-8 bytes, not characters, ahead of the text, so field boundaries are
// part of the hash: "ab","c" becomes "2:ab\n1:c\n" while "a","bc" becomes "1:a\n2:bc\n".
void appendField(QByteArray& out, const QString& field)
{
    const QByteArray bytes = field.toUtf8();
    out += QByteArray::number(bytes.size());
    out += ':';
    out += bytes;
    out += '\n';
}

// Values go in as their text, so a number comes back from decodeChanges() as text; only null stays
// distinct from an empty string.
QJsonValue jsonOf(const Value& v)
{
    return v.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(v.toText());
}

// An array shorter than three items yields Undefined for the missing ones, which is read as no
// value.
Value valueOf(const QJsonValue& v)
{
    return v.isNull() || v.isUndefined() ? Value() : Value(v.toString());
}

} // namespace

Changes diff(const QStringList& columns, const Values& before, const Values& after, const QStringList& hidden)
{
    Changes r;
    // Rows are matched to columns by position. An empty row gives null for every column, so an
    // added or deleted row takes the same path as a modified one.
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
        if (b.toText() == a.toText())
            continue;
        // The old value is dropped in every case. The new one becomes the marker, or null for a
        // deleted row, so the history shows that the column changed but not what it held.
        if (hidden.contains(column, Qt::CaseInsensitive))
            r.push_back({column, Value(), after.empty() ? Value() : Value(HiddenValue)});
        else
            r.push_back({column, b, a});
    }
    return r;
}

QString encodeChanges(const Changes& changes)
{
    QJsonArray all;
    for (const Change& ch : changes)
        all.append(QJsonArray{ch.column, jsonOf(ch.before), jsonOf(ch.after)});
    return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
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

// Field order and number formatting are part of the stored chain: altering either makes verify()
// reject every row already written.
QString rowHash(qint64 id, const QString& time, const QString& user, const QString& action,
                const QString& table, qint64 recordId, const QString& number, const QString& changes,
                const QString& prevHash)
{
    QByteArray input;
    for (const QString& field : {QString::number(id), time, user, action, table, QString::number(recordId),
                                 number, changes, prevHash})
        appendField(input, field);
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}

ChainWriter::ChainWriter(Connection& c, QString user) : m_c(c), m_user(std::move(user))
{
    m_enabled = schema::hasHistory(c);
    if (!m_enabled)
        return;
    if (c.backend() == Backend::Postgres) {
        // Concurrent writers on a server: the chain's head is read and extended by one at a time. On
        // SQLite the transaction took the write lock at its start.
        auto lock = c.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
        lock->bind(0, Value(ChainLockKey));
        lock->step();
    }
    // This has to follow the lock, or two writers could read the same head and both extend it. An
    // empty table leaves ID 0 and an empty hash, so the first row gets ID 1 and an empty PrevHash.
    auto head = c.prepare(QStringLiteral("SELECT ID, Hash FROM tblHistory ORDER BY ID DESC LIMIT 1"));
    if (head->step()) {
        m_headId = head->valueAt(0).toInt();
        m_headHash = head->valueAt(1).toText();
    }
}

ChainWriter::~ChainWriter() = default;

bool ChainWriter::append(const Entry& e, const QDateTime& when)
{
    if (!m_enabled || (e.action == Modified && e.changes.empty()))
        return false;
    // Prepared on the first real append and then reused, so a writer that appends nothing never
    // prepares it.
    if (!m_insert)
        m_insert = m_c.prepare(
            QStringLiteral("INSERT INTO tblHistory (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)").arg(Columns));
    const qint64 id = m_headId + 1;
    const QString time = when.toString(TimeFormat);
    const QString changes = encodeChanges(e.changes);
    // Hashes the very strings that are inserted below, since verify() recomputes the hash from the
    // stored texts.
    const QString hash =
        rowHash(id, time, m_user, e.action, e.table, e.recordId, e.number, changes, m_headHash);
    const Values values{Value(id),         Value(time),     Value(m_user),  Value(e.action),   Value(e.table),
                        Value(e.recordId), Value(e.number), Value(changes), Value(m_headHash), Value(hash)};
    m_insert->reset();
    m_insert->bindAll(values);
    m_insert->step();
    m_insert->reset();
    // The head moves only after the insert has run. If step() throws, the writer still points at
    // the last row it wrote.
    m_headId = id;
    m_headHash = hash;
    return true;
}

bool write(Connection& c, const QString& user, const Entry& e, const QDateTime& when)
{
    // Tested before the transaction opens, so an unchanged record costs neither a transaction nor
    // the chain lock.
    if (e.action == Modified && e.changes.empty())
        return false;
    // Joins the caller's transaction: the row stands or falls with the change it records.
    Transaction tx(c);
    bool written = false;
    {
        ChainWriter w(c, user);
        written = w.append(e, when);
    }
    // The inner block has ended the writer and its prepared insert by now, so it never outlives
    // the transaction its head was read in.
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
    QString prev;
    while (st->step()) {
        const qint64 id = st->valueAt(0).toInt();
        const QString prevHash = st->valueAt(8).toText();
        const QString hash = st->valueAt(9).toText();
        ++r.rows;
        // The link is tested before the content. With rows 1, 2 and 3 and row 2 removed, row 3
        // carries the hash of 2 while `prev` holds that of 1, so 3 is reported, the row after the
        // gap.
        if (prevHash != prev) {
            r.brokenAt = id;
            r.problem =
                QStringLiteral("历史记录 ID %1 与它前面的记录接不上: 前面有记录被删除、插入或改动").arg(id);
            return r;
        }
        // Uses the stored change text as it is, without decoding and encoding it again, so any
        // altered byte of it changes the result.
        const QString expected =
            rowHash(id, st->valueAt(1).toText(), st->valueAt(2).toText(), st->valueAt(3).toText(),
                    st->valueAt(4).toText(), st->valueAt(5).toInt(), st->valueAt(6).toText(),
                    st->valueAt(7).toText(), prevHash);
        if (expected != hash) {
            r.brokenAt = id;
            r.problem = QStringLiteral("历史记录 ID %1 的内容与它的哈希不符: 该记录被改动过").arg(id);
            return r;
        }
        prev = hash;
    }
    // Set only when the whole walk succeeds; a broken chain returns earlier with an empty head and
    // a row count that includes the failing row.
    r.head = prev;
    return r;
}

} // namespace vx::history
