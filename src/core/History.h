#pragma once
// The change history (tblHistory): one row per change the program makes to a record — who, when, the
// action, the table, the record's ID and number, and each changed column's old and new value — written in
// the same transaction as the change. Each row carries a SHA-256 over its own content and the previous
// row's hash, so an edited, removed or slipped-in row breaks the chain that verify() walks.

#include "core/Recordset.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace vx::history {

inline const QString Added = QStringLiteral("新增");
inline const QString Modified = QStringLiteral("修改");
inline const QString Deleted = QStringLiteral("删除");
inline const QString Imported = QStringLiteral("导入");
inline const QString Restored = QStringLiteral("恢复");
// What a column whose values are never kept (a password) shows as its new value.
inline const QString HiddenValue = QStringLiteral("(已更改)");

struct Change
{
    QString column;
    Value before; // null: no value (a new record, or the column was empty)
    Value after;
};
using Changes = std::vector<Change>;

struct Entry
{
    QString action;
    QString table;
    qint64 recordId = 0;
    QString number; // the record's own number or name (装备ID, 人员编号, a user's name, a list entry)
    Changes changes;
};

// The columns whose shown text differs between two versions of a row (`before` or `after` empty for a
// new or deleted row: then every column with a value). The ID column is never listed; `hidden` columns
// are listed without their values.
Changes diff(const QStringList& columns, const Values& before, const Values& after,
             const QStringList& hidden = {});

// Appends `e` after the chain's head, by `user`, inside the caller's write transaction (or one of its own).
// A modification without changes writes nothing; nor does a file without the history table (one not yet
// migrated). Returns whether a row was written. Throws DbError.
bool write(Connection& c, const QString& user, const Entry& e,
           const QDateTime& when = QDateTime::currentDateTime());

// The columns of a query's rows as ChainWriter::appendRecord() lists them, worked out once for all its
// rows: which is the ID and which the number, which are hidden, and each one's name as written.
class RecordColumns
{
public:
    RecordColumns(const Statement& record, const QString& numberColumn, const QStringList& hidden);

private:
    friend class ChainWriter;
    struct Column
    {
        bool listed = true; // not the ID
        bool hidden = false;
        bool dateTime = false; // declared as a date
        QByteArray opening;    // [name,null, as the row's changes write it
    };
    std::vector<Column> m_columns;
    int m_id = -1, m_number = -1;
};

// Appends many rows in one write transaction (an import): the chain's head is read once, under the lock.
// Use only inside a transaction that stays open while the writer lives.
class ChainWriter
{
public:
    ChainWriter(Connection& c, QString user);
    ChainWriter(const ChainWriter&) = delete; // holds prepared statements of its connection
    ChainWriter& operator=(const ChainWriter&) = delete;
    ~ChainWriter();
    // False when the file has no history table (nothing is ever written then).
    bool enabled() const { return m_enabled; }
    // Writes `e` (a modification without changes: nothing); returns whether a row was written.
    bool append(const Entry& e, const QDateTime& when = QDateTime::currentDateTime());
    // Writes `action` for the record on the current row of `record` (every column of one row of
    // `table`), exactly as append() writes diff(columns, {}, values read from the row, hidden) with the
    // record's ID and its number, `columns` made for the query with those `numberColumn` and `hidden`:
    // each column with a value, as new. Plain texts and whole numbers go into the row as they are
    // stored, without a detour through Qt's strings.
    bool appendRecord(const QString& action, const QString& table, const Statement& record,
                      const RecordColumns& columns, const QDateTime& when);

private:
    bool appendEncoded(QByteArrayView action, QByteArrayView table, qint64 recordId, QByteArrayView number,
                       QByteArrayView changes, const QDateTime& when);

    struct Statements;
    Statements& m_st; // kept with the connection
    QByteArray m_user;
    bool m_enabled = false;
    qint64 m_headId = 0;
    QByteArray m_headHash;
    QDate m_lastDay;
    QTime m_lastSecond;
    QByteArray m_lastTime; // the last row's time as stored
};

// The column that names a record of `table` in the history (装备ID, 人员编号, UserName, 名 称).
QString numberColumn(const QString& table);

// A recordset hook writing one row for every row the recordset adds, changes or deletes in `table`; the
// record's number comes from `numberColumn`, the user from `user()` at the time of the write.
Recordset::WriteHook recordsetHook(const QString& table, const QString& numberColumn,
                                   std::function<QString()> user, const QStringList& hidden = {});

// The stored form of the changes (a JSON array of [column, old, new], null for no value, as Qt's compact
// JSON writes it) and back; encodeChangesUtf8 gives the same as UTF-8 bytes.
QString encodeChanges(const Changes& changes);
QByteArray encodeChangesUtf8(const Changes& changes);
Changes decodeChanges(const QString& stored);
// The changes as people read them: one "column: old → new" line each.
QString changesText(const QString& stored);

// The hash a row must carry: SHA-256 (hex) over its fields' UTF-8 bytes, each length-prefixed, ending
// with `prevHash`.
QString rowHash(qint64 id, const QString& time, const QString& user, const QString& action,
                const QString& table, qint64 recordId, const QString& number, const QString& changes,
                const QString& prevHash);
// The same over the fields as stored (UTF-8), which is what verify() hashes: Qt's reading of UTF-8
// drops a leading byte order mark, so a name that begins with one is hashed as written.
QByteArray rowHashUtf8(qint64 id, QByteArrayView time, QByteArrayView user, QByteArrayView action,
                       QByteArrayView table, qint64 recordId, QByteArrayView number, QByteArrayView changes,
                       QByteArrayView prevHash);

// The query behind a record's history, newest first: 时间, 用户, 操作, 内容 (the changes on one line),
// and the stored changes as `Changes`. Binds the table and the record's ID.
QString recordQuery(Backend backend);
// The whole history, newest first, with the columns above plus 表, 记录ID and 编号; `where` is a
// condition with placeholders (or empty).
QString listQuery(Backend backend, const QString& where);

// One lending of an item, as its history tells it: the borrower and dates while it was lent, and the
// time of the change that ended it (empty while it is still lent).
struct Lending
{
    QString borrower;
    QString lentOn;
    QString dueOn;
    QString returnedAt;
};
// An item's lendings, oldest first, from its history rows oldest first (time and stored changes): a
// lending starts when 装备状态 becomes 借出 and ends when it becomes anything else.
std::vector<Lending> lendings(const std::vector<std::pair<QString, QString>>& rows);

struct ChainCheck
{
    qint64 rows = 0;
    qint64 brokenAt = 0; // ID of the first row that breaks the chain, 0 when none does
    QString problem;     // why, in words; empty when the chain holds
    QString head;        // the last row's hash: kept elsewhere, it shows a rewritten chain too
    bool ok() const { return problem.isEmpty(); }
};
// Walks the whole chain in ID order. A file without the history table gives an intact, empty chain.
ChainCheck verify(Connection& c);

} // namespace vx::history
