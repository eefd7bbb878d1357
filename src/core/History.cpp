#include "core/History.h"

#include "core/Schema.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace vx::history {

namespace {

const QString Columns = QStringLiteral(
    "ID, ChangeTime, UserName, Action, TableName, RecordID, RecordNumber, Changes, PrevHash, Hash");
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// The key of the server's advisory lock that orders the writers of the chain.
constexpr qint64 ChainLockKey = 0x76786869737421;

bool isIdColumn(const QString& column)
{
    return column.compare(QStringLiteral("ID"), Qt::CaseInsensitive) == 0;
}

void appendField(QByteArray& out, const QString& field)
{
    const QByteArray bytes = field.toUtf8();
    out += QByteArray::number(bytes.size());
    out += ':';
    out += bytes;
    out += '\n';
}

QJsonValue jsonOf(const Value& v)
{
    return v.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(v.toText());
}

Value valueOf(const QJsonValue& v)
{
    return v.isNull() || v.isUndefined() ? Value() : Value(v.toString());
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
        if (b.toText() == a.toText())
            continue;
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
    for (const Change& ch : decodeChanges(stored))
        lines << QStringLiteral("%1: %2 → %3").arg(ch.column, ch.before.toText(), ch.after.toText());
    return lines.join(u'\n');
}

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

bool write(Connection& c, const QString& user, const Entry& e, const QDateTime& when)
{
    if (e.action == Modified && e.changes.empty())
        return false;
    // Joins the caller's transaction: the row stands or falls with the change it records. On SQLite the
    // write lock is taken at its start, so the head read below is the head this row follows.
    Transaction tx(c);
    if (!schema::hasHistory(c))
        return false;
    if (c.backend() == Backend::Postgres) {
        // Concurrent writers on a server: the chain's head is read and extended by one at a time.
        auto lock = c.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
        lock->bind(0, Value(ChainLockKey));
        lock->step();
    }
    qint64 prevId = 0;
    QString prevHash;
    {
        auto head = c.prepare(QStringLiteral("SELECT ID, Hash FROM tblHistory ORDER BY ID DESC LIMIT 1"));
        if (head->step()) {
            prevId = head->valueAt(0).toInt();
            prevHash = head->valueAt(1).toText();
        }
    }
    const qint64 id = prevId + 1;
    const QString time = when.toString(TimeFormat);
    const QString changes = encodeChanges(e.changes);
    const QString hash = rowHash(id, time, user, e.action, e.table, e.recordId, e.number, changes, prevHash);
    c.execute(
        QStringLiteral("INSERT INTO tblHistory (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)").arg(Columns),
        {Value(id), Value(time), Value(user), Value(e.action), Value(e.table), Value(e.recordId),
         Value(e.number), Value(changes), Value(prevHash), Value(hash)});
    tx.commit();
    return true;
}

Recordset::WriteHook recordsetHook(const QString& table, const QString& numberColumn,
                                   std::function<QString()> user, const QStringList& hidden)
{
    return [table, numberColumn, user = std::move(user), hidden](Connection& c, const Recordset& rs,
                                                                 const Values& before, const Values& after) {
        QStringList columns;
        for (int f = 0; f < rs.fieldCount(); ++f) {
            const ColumnInfo& info = rs.fieldInfo(f);
            columns << (info.originColumn.isEmpty() ? info.name : info.originColumn);
        }
        const Values& row = after.empty() ? before : after;
        const auto cell = [&](const QString& name) {
            const int f = rs.fieldIndex(name);
            return f >= 0 && size_t(f) < row.size() ? row[size_t(f)] : Value();
        };
        Entry e;
        e.action = before.empty() ? Added : after.empty() ? Deleted : Modified;
        e.table = table;
        e.recordId = cell(QStringLiteral("ID")).toInt();
        e.number = cell(numberColumn).toText();
        e.changes = diff(columns, before, after, hidden);
        write(c, user ? user() : QString(), e);
    };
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
        if (prevHash != prev) {
            r.brokenAt = id;
            r.problem =
                QStringLiteral("历史记录 ID %1 与它前面的记录接不上: 前面有记录被删除、插入或改动").arg(id);
            return r;
        }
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
    r.head = prev;
    return r;
}

} // namespace vx::history
