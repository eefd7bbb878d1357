#include "core/DatabaseCopy.h"
#include "core/Engine.h"
#include "core/JetDialect.h"
#include "core/Log.h"
#include "core/PartialFiles.h"
#include "core/PgDialect.h"
#include "core/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>

#include <libpq-fe.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <optional>
#include <vector>

namespace vx {

namespace {

// Built-in type numbers of the server (pg_type.oid); they never change between versions.
constexpr Oid BoolOid = 16, ByteaOid = 17, Int8Oid = 20, Int2Oid = 21, Int4Oid = 23, TextOid = 25,
              Float4Oid = 700, Float8Oid = 701, BpcharOid = 1042, VarcharOid = 1043, DateOid = 1082,
              TimestampOid = 1114, TimestamptzOid = 1184, NumericOid = 1700;

struct ResultFree
{
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

bool readable(const QString& msg)
{
    return std::any_of(msg.begin(), msg.end(), [](QChar c) { return c.unicode() > 0x7f; });
}

QString field(const PGresult* r, int code)
{
    return r ? QString::fromUtf8(PQresultErrorField(r, code)) : QString();
}

// The first "quoted" name in a server message: 'relation "tblcity" does not exist' -> tblcity, spelt as
// the statement wrote it where it appears there (the server folds unquoted names to lower case).
QString quotedName(const QString& msg, const QString& sql = {})
{
    static const QRegularExpression rx(QStringLiteral("\"([^\"]*)\""));
    const auto m = rx.match(msg);
    if (!m.hasMatch())
        return {};
    const QString name = m.captured(1);
    const qsizetype at = sql.indexOf(name, 0, Qt::CaseInsensitive);
    return at < 0 || name.isEmpty() ? name : sql.mid(at, name.size());
}

// A DbError for a failed server call: the Chinese text a window shows, with the server's own code and
// text, where it is and the statement in the detail, which also goes to the log.
DbError serverError(PGconn* conn, const PGresult* r, const QString& where, const QString& sql = {})
{
    const QString state = field(r, PG_DIAG_SQLSTATE);
    QString primary = field(r, PG_DIAG_MESSAGE_PRIMARY);
    if (primary.isEmpty())
        primary = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    const QString table = field(r, PG_DIAG_TABLE_NAME);
    const QString column = field(r, PG_DIAG_COLUMN_NAME);
    const QString constraint = field(r, PG_DIAG_CONSTRAINT_NAME);
    const QString dotted = table.isEmpty() ? column : table + u'.' + column;

    DbError::Code kind = DbError::Code::General;
    QString text;
    if (PQstatus(conn) != CONNECTION_OK || state.startsWith(QLatin1String("08"))) {
        kind = DbError::Code::NotOpen;
        text = QStringLiteral("与数据库服务器 %1 的连接已断开").arg(where);
    } else if (state == u"23505") {
        // The detail names the key's columns: Key ("装备ID")=(7) already exists.
        static const QRegularExpression keyRx(QStringLiteral("\\(([^()]*)\\)=\\("));
        const auto key = keyRx.match(field(r, PG_DIAG_MESSAGE_DETAIL));
        QStringList names;
        if (key.hasMatch()) {
            for (QString c : key.captured(1).split(QLatin1Char(',')))
                names << (table.isEmpty() ? QString() : table + u'.') + c.trimmed().remove(u'"');
        }
        kind = DbError::Code::Constraint;
        text = QStringLiteral("值已存在, 不能重复: %1")
                   .arg(!names.isEmpty()  ? names.join(QStringLiteral(", "))
                        : table.isEmpty() ? constraint
                                          : table + u'.' + constraint);
    } else if (state == u"23502") {
        kind = DbError::Code::Constraint;
        text = QStringLiteral("值不能为空: %1").arg(dotted);
    } else if (state == u"23503") {
        kind = DbError::Code::Constraint;
        text = QStringLiteral("违反数据约束: 记录仍被引用, 或引用的记录不存在");
    } else if (state == u"23514") {
        // Type checks are named "<column>: <rule>" by the schema, as on SQLite.
        const int colon = int(constraint.indexOf(QStringLiteral(": ")));
        kind = colon > 0 ? DbError::Code::TypeMismatch : DbError::Code::Constraint;
        text = colon > 0 ? QStringLiteral("列 %1 的值类型不符: %2")
                               .arg(constraint.left(colon), constraint.mid(colon + 2))
                         : QStringLiteral("值不符合约束 %1").arg(constraint);
    } else if (state == u"22P02" || state == u"22007" || state == u"22008" || state == u"22003" ||
               state == u"42804") {
        kind = DbError::Code::TypeMismatch;
        text = readable(primary) ? primary : QStringLiteral("值类型不符");
    } else if (state == u"40001" || state == u"40P01" || state == u"55P03") {
        kind = DbError::Code::Busy;
        text = QStringLiteral("数据库正被其他用户使用 (已锁定), 请稍后再试");
    } else if (state == u"57014") {
        kind = DbError::Code::Cancelled;
        text = QStringLiteral("数据库操作已被中断");
    } else if (state == u"42P01") {
        text = QStringLiteral("找不到表 %1").arg(quotedName(primary, sql));
    } else if (state == u"42703") {
        text = QStringLiteral("找不到列 %1").arg(quotedName(primary, sql));
    } else if (state == u"42702") {
        text = QStringLiteral("列名 %1 不明确, 请加上表名").arg(quotedName(primary));
    } else if (state == u"42883") {
        text = QStringLiteral("不认识的函数或运算");
    } else if (state == u"42601" && primary.contains(QLatin1String("multiple commands"))) {
        text = QStringLiteral("一次只能执行一条语句");
    } else if (state == u"42601") {
        const QString near = quotedName(primary);
        text = near.isEmpty() ? QStringLiteral("SQL 语句有语法错误")
                              : QStringLiteral("SQL 语句有语法错误 (在 \"%1\" 附近)").arg(near);
    } else if (state == u"42P07") {
        text = QStringLiteral("对象 %1 已存在").arg(quotedName(primary));
    } else if (state == u"42501") {
        text = QStringLiteral("无法访问数据库: 没有权限");
    } else if (state == u"25006") {
        text = QStringLiteral("无法写入数据库: 数据库以只读方式打开");
    } else if (state == u"53100") {
        text = QStringLiteral("无法写入数据库: 服务器磁盘空间不足");
    } else {
        text = readable(primary) ? primary : QStringLiteral("数据库操作失败");
    }
    QStringList detail{QStringLiteral("PostgreSQL %1: %2").arg(state, primary),
                       QStringLiteral("server: %1").arg(where)};
    if (!sql.isEmpty())
        detail << QStringLiteral("sql: %1").arg(sql.simplified());
    DbError e(text, kind, detail.join(u'\n'));
    LogError(e.message(), e.detail());
    return e;
}

// The server connection, shared by a Connection and the statements prepared on it so that a statement
// a list still holds stays usable after its connection object is gone.
class PgLink
{
public:
    explicit PgLink(PGconn* conn) : m_conn(conn) {}
    ~PgLink() { PQfinish(m_conn); }
    PgLink(const PgLink&) = delete;
    PgLink& operator=(const PgLink&) = delete;

    PGconn* conn() const { return m_conn; }

    // A statement whose rows are still coming from the server, one at a time: the connection is busy
    // until they have all been read.
    class Stream
    {
    public:
        virtual ~Stream() = default;
        // Reads the rest of the rows into the statement's own memory, so that the connection is free.
        virtual void readAhead() = 0;
    };
    Stream* m_stream = nullptr;

    // Frees the connection for another command: a list still streaming reads its remaining rows first.
    void settle()
    {
        if (Stream* s = m_stream) {
            m_stream = nullptr;
            s->readAhead();
        }
    }

    // A statement of the program's own (catalog queries, transaction control), run as written.
    Result run(const char* sql, const std::vector<QByteArray>& params = {})
    {
        settle();
        std::vector<const char*> values;
        for (const QByteArray& p : params)
            values.push_back(p.constData());
        Result r(PQexecParams(m_conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
        const ExecStatusType s = PQresultStatus(r.get());
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
            throw serverError(m_conn, r.get(), m_where, QString::fromUtf8(sql));
        return r;
    }

    // What the server is to the reader: "host/database".
    QString m_where;
    QString m_conninfo; // as the connection was opened
    pg::NameMap m_names;
    QHash<QString, QString> m_rules; // a column's rule by its lower-case name ("装备数量" -> "须为整数")
    Oid m_citext = 0;
    int m_depth = 0;
    int m_nextStatement = 0;
    quint64 m_changes = 0;
    qint64 m_lastAffected = 0;
    // Other desktops learn of a commit by a notification on the channel of the program's database (its
    // schema: one server database may hold several). Lists read on a worker do not listen: they never ask
    // what changed, and a connection that listens must read what comes.
    QByteArray m_channel;   // where this connection's writes are announced
    QByteArray m_listening; // the channel it listens on, if any
    bool m_listens = true;
    bool m_wroteInTransaction = false; // announced just before the COMMIT, so a rollback announces nothing
    bool m_copying = false;            // a COPY is under way: nothing else may be read from the server
    bool m_inserted = false;
    // Set by a statement that changed tables or the search path; the names are read again before the next
    // statement that is not itself one of those, so that creating many tables reads them once.
    bool m_namesStale = false;

    // Table and column names and the case-blind text type, read again after a statement changed them.
    void loadNames()
    {
        Result r =
            run("SELECT c.relname, a.attname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                "LEFT JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
                "WHERE c.relkind IN ('r', 'v', 'm', 'p', 'f') AND n.nspname = ANY (current_schemas(false)) "
                "ORDER BY c.oid, a.attnum");
        m_names.clear();
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            for (int col = 0; col < 2; ++col) {
                if (PQgetisnull(r.get(), i, col))
                    continue;
                const QString name = QString::fromUtf8(PQgetvalue(r.get(), i, col));
                m_names.insert(name.toLower(), name); // keeps an existing spelling
            }
        }
        // Columns with a rule of their own carry a check named "<column>: <rule>", as on SQLite.
        Result checks =
            run("SELECT c.conname FROM pg_constraint c JOIN pg_namespace n ON n.oid = "
                "c.connamespace WHERE c.contype = 'c' AND n.nspname = ANY (current_schemas(false))");
        m_rules.clear();
        for (int i = 0; i < PQntuples(checks.get()); ++i) {
            const QString name = QString::fromUtf8(PQgetvalue(checks.get(), i, 0));
            const qsizetype colon = name.indexOf(QStringLiteral(": "));
            if (colon > 0)
                m_rules.insert(name.left(colon).toLower(), name.mid(colon + 2));
        }
        Result t = run("SELECT coalesce(to_regtype('citext')::oid, 0), 'vexholm_' || "
                       "md5(coalesce(current_schema()::text, ''))");
        m_citext = Oid(QByteArray(PQgetvalue(t.get(), 0, 0)).toUInt());
        m_origins.clear();
        m_namesStale = false;
        followChannel(QByteArray(PQgetvalue(t.get(), 0, 1)));
    }

    // The channel follows the schema (a new search path names another database of the program). LISTEN
    // takes effect at commit, so inside a transaction the change waits for the next reading of the names.
    void followChannel(const QByteArray& channel)
    {
        if (m_depth > 0)
            return;
        m_channel = channel;
        if (!m_listens || m_listening == channel)
            return;
        if (!m_listening.isEmpty())
            run(("UNLISTEN " + m_listening).constData());
        run(("LISTEN " + channel).constData());
        m_listening = channel;
    }

    // A write of this connection: announced now outside a transaction (it is committed already), else at
    // the commit.
    void wrote()
    {
        if (m_depth > 0) {
            m_wroteInTransaction = true;
            return;
        }
        try {
            announce();
        } catch (const DbError&) {
            // The write is stored; a connection that broke meanwhile is reported by its next statement.
        }
    }
    void announce()
    {
        if (!m_channel.isEmpty())
            run(("NOTIFY " + m_channel).constData());
    }

    // Takes in, without waiting, the commits other connections announced since the last look; each one
    // counts as a change. This connection's own announcements are already counted by its writes.
    void takeOthersCommits()
    {
        if (m_listening.isEmpty() || m_copying || !PQconsumeInput(m_conn))
            return; // a broken connection is reported by the next statement
        const int own = PQbackendPID(m_conn);
        while (PGnotify* n = PQnotifies(m_conn)) {
            if (n->be_pid != own)
                ++m_changes;
            PQfreemem(n);
        }
    }

    // The table and column a result column comes from, by the numbers the server reports.
    std::pair<QString, QString> origin(Oid table, int column)
    {
        if (table == 0 || column <= 0)
            return {};
        auto found = m_origins.find(table);
        if (found == m_origins.end()) {
            Result r = run("SELECT c.relname, a.attnum, a.attname FROM pg_class c JOIN pg_attribute a ON "
                           "a.attrelid = c.oid WHERE c.oid = $1 AND a.attnum > 0",
                           {QByteArray::number(table)});
            TableNames names;
            for (int i = 0; i < PQntuples(r.get()); ++i) {
                names.table = QString::fromUtf8(PQgetvalue(r.get(), i, 0));
                names.columns.insert(QByteArray(PQgetvalue(r.get(), i, 1)).toInt(),
                                     QString::fromUtf8(PQgetvalue(r.get(), i, 2)));
            }
            found = m_origins.insert(table, names);
        }
        return {found->table, found->columns.value(column)};
    }

    ValueKind kindOf(Oid type) const
    {
        switch (type) {
        case BoolOid:
        case Int2Oid:
        case Int4Oid:
        case Int8Oid:
            return ValueKind::Integer;
        case Float4Oid:
        case Float8Oid:
        case NumericOid:
            return ValueKind::Real;
        case TextOid:
        case BpcharOid:
        case VarcharOid:
            return ValueKind::Text;
        case DateOid:
        case TimestampOid:
        case TimestamptzOid:
            return ValueKind::DateTime;
        case ByteaOid:
            return ValueKind::Blob;
        default:
            return type == m_citext && m_citext ? ValueKind::Text : ValueKind::Null;
        }
    }

private:
    struct TableNames
    {
        QString table;
        QHash<int, QString> columns;
    };
    PGconn* m_conn;
    QHash<Oid, TableNames> m_origins;
};

// Each statement inside a transaction runs under a savepoint of its own: on the server a failed statement
// would otherwise spoil the whole transaction, where SQLite (and the program) only loses that statement.
class StatementGuard
{
public:
    explicit StatementGuard(PgLink& link) : m_link(link), m_active(link.m_depth > 0)
    {
        if (m_active)
            m_link.run("SAVEPOINT vx_statement");
    }
    void release()
    {
        if (m_active)
            m_link.run("RELEASE SAVEPOINT vx_statement");
        m_active = false;
    }
    ~StatementGuard()
    {
        if (!m_active)
            return;
        try {
            m_link.run("ROLLBACK TO SAVEPOINT vx_statement");
            m_link.run("RELEASE SAVEPOINT vx_statement");
        } catch (...) {
        }
    }
    StatementGuard(const StatementGuard&) = delete;
    StatementGuard& operator=(const StatementGuard&) = delete;

private:
    PgLink& m_link;
    bool m_active;
};

// Throws the refusal SQLite gives when `bytes` (a value sent as text, or binary) is nothing a column of
// type `type` can hold: "列 X 的值类型不符: 须为整数" with the column's own rule where it has one.
void refuseUnfit(const PgLink& link, const QString& column, Oid type, const QByteArray& bytes, bool binary,
                 const QString& detail, const QString& sql)
{
    if (!binary && type != ByteaOid && bytes.contains('\0')) {
        // The server's texts cannot hold it, and a bound text would end there unseen.
        const QString spelt = link.m_names.value(column.toLower(), column);
        DbError e(QStringLiteral("列 %1 的文字含有 NUL 字符, 数据库服务器不能保存").arg(spelt),
                  DbError::Code::TypeMismatch, detail.arg(spelt, sql.simplified()));
        LogError(e.message(), e.detail());
        throw e;
    }
    const QString rule = link.m_rules.value(column.toLower());
    QString broken;
    switch (type) {
    case Int2Oid:
    case Int4Oid:
    case Int8Oid: {
        bool whole = false, number = false;
        if (!binary) {
            bytes.trimmed().toLongLong(&whole);
            bytes.trimmed().toDouble(&number);
        }
        if (!whole && (!number || rule == QStringLiteral("须为整数")))
            broken = rule.isEmpty() ? QStringLiteral("须为数字") : rule;
        break;
    }
    case Float4Oid:
    case Float8Oid:
    case NumericOid: {
        bool number = false;
        if (!binary)
            bytes.trimmed().toDouble(&number);
        if (!number)
            broken = rule.isEmpty() ? QStringLiteral("须为数字") : rule;
        break;
    }
    case TimestampOid:
    case TimestamptzOid:
    case DateOid: {
        // Only the stored form itself, a date that exists: "2024/3/1" or "2024-02-30" is no date.
        const QString text = QString::fromUtf8(bytes);
        const bool stored = !binary && text.size() == 19 && text[10] == u' ';
        if (!stored || !jet::readDate(text))
            broken = rule.isEmpty() ? QStringLiteral("须为日期") : rule;
        break;
    }
    default:
        break;
    }
    if (broken.isEmpty())
        return;
    const QString spelt = link.m_names.value(column.toLower(), column);
    DbError e(QStringLiteral("列 %1 的值类型不符: %2").arg(spelt, broken), DbError::Code::TypeMismatch,
              detail.arg(spelt, sql.simplified()));
    LogError(e.message(), e.detail());
    throw e;
}

class PgStatement final : public Statement, private PgLink::Stream
{
public:
    PgStatement(std::shared_ptr<PgLink> link, QByteArray name, QString sql, QStringList written,
                bool bindsNow, const PGresult* described)
        : m_link(std::move(link)), m_name(std::move(name)), m_sql(std::move(sql)),
          m_written(std::move(written)), m_bindsNow(bindsNow)
    {
        m_params.resize(size_t(PQnparams(described)));
        for (int i = 0; i < PQnparams(described); ++i)
            m_paramTypes.push_back(PQparamtype(described, i));
        const int n = PQnfields(described);
        for (int i = 0; i < n; ++i) {
            ColumnInfo c;
            c.name = QString::fromUtf8(PQfname(described, i));
            const ValueKind kind = m_link->kindOf(PQftype(described, i));
            std::tie(c.originTable, c.originColumn) =
                m_link->origin(PQftable(described, i), PQftablecol(described, i));
            // As on SQLite, only a table's column has a declared kind; an expression is read as it comes.
            c.declared = c.originTable.isEmpty() ? ValueKind::Null : kind;
            m_cols.push_back(std::move(c));
            m_kinds.push_back(kind == ValueKind::DateTime ? ValueKind::Text : kind);
        }
        m_blobs.resize(size_t(n));
        // A query's rows are read as they arrive, so that a long list does not first wait for all of them in
        // the client library's memory. Statements that write keep one result: their counts come with it.
        static const QRegularExpression query(QStringLiteral("^\\s*(select|with)\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
        m_query = n > 0 && query.match(m_sql).hasMatch();
    }
    ~PgStatement() override
    {
        try {
            discardStream();
        } catch (...) {
        }
        m_link->settle();
        // Leaves nothing behind on the server; a failure here only means the connection is gone.
        const QByteArray sql = "DEALLOCATE " + m_name;
        PQclear(PQexec(m_link->conn(), sql.constData()));
    }

    int parameterCount() const override { return int(m_params.size()) - (m_bindsNow ? 1 : 0); }

    void bind(int index, const Value& v) override
    {
        if (index < 0 || index >= parameterCount())
            throw DbError(
                QStringLiteral("语句没有第 %1 个参数 (共 %2 个)").arg(index + 1).arg(parameterCount()));
        if (m_state != State::Idle)
            reset();
        Param& p = m_params[size_t(index)];
        p = Param{};
        switch (v.kind()) {
        case ValueKind::Null:
            p.null = true;
            break;
        case ValueKind::Integer:
            p.bytes = QByteArray::number(v.toInt());
            break;
        case ValueKind::Real:
            p.bytes = QByteArray::number(v.toReal(), 'g', 17);
            break;
        case ValueKind::Text:
        case ValueKind::DateTime: // dates in their stored text form, which the server reads as a timestamp
            p.bytes = v.toText().toUtf8();
            break;
        case ValueKind::Blob:
            p.bytes = v.toBlob();
            p.binary = true;
            break;
        }
    }

    void bindUtf8(int index, QByteArrayView text) override
    {
        if (index < 0 || index >= parameterCount())
            throw DbError(
                QStringLiteral("语句没有第 %1 个参数 (共 %2 个)").arg(index + 1).arg(parameterCount()));
        if (m_state != State::Idle)
            reset();
        Param& p = m_params[size_t(index)];
        p = Param{};
        p.bytes = text.toByteArray();
    }

    bool step() override
    {
        if (m_state == State::Idle)
            execute();
        if (m_state == State::Whole) {
            if (m_row + 1 >= PQntuples(m_result.get()))
                return false;
            ++m_row;
            return true;
        }
        m_result = nextStreamed();
        m_row = m_result ? 0 : -1;
        return bool(m_result);
    }

    void reset() override
    {
        discardStream();
        m_result.reset();
        m_row = -1;
        m_state = State::Idle;
    }

    int columnCount() const override { return int(m_cols.size()); }
    ColumnInfo columnInfo(int col) const override
    {
        if (col < 0 || col >= columnCount())
            throw DbError(QStringLiteral("结果没有第 %1 列").arg(col + 1));
        return m_cols[size_t(col)];
    }

    ValueKind storedKind(int col) const override
    {
        if (isNull(col))
            return ValueKind::Null;
        const ValueKind k = m_kinds[size_t(col)];
        return k == ValueKind::Null ? ValueKind::Text : k;
    }
    qint64 intAt(int col) const override
    {
        const QByteArrayView t = raw(col);
        if (m_kinds[size_t(col)] == ValueKind::Integer && (t == "t" || t == "f"))
            return t == "t" ? 1 : 0;
        bool ok = false;
        const qint64 v = t.toLongLong(&ok);
        return ok ? v : qint64(t.toDouble());
    }
    double realAt(int col) const override { return raw(col).toDouble(); }
    QByteArrayView bytesAt(int col) const override
    {
        if (m_kinds[size_t(col)] != ValueKind::Blob)
            return raw(col);
        // bytea comes as text "\x0a1b..."; decoded once per row.
        QByteArray& b = m_blobs[size_t(col)];
        const QByteArrayView t = raw(col);
        b = t.startsWith("\\x") ? QByteArray::fromHex(t.sliced(2).toByteArray()) : t.toByteArray();
        return b;
    }
    Value valueAt(int col) const override
    {
        switch (storedKind(col)) {
        case ValueKind::Null:
            return {};
        case ValueKind::Integer:
            return Value(intAt(col));
        case ValueKind::Real:
            return Value(realAt(col));
        case ValueKind::Blob:
            return Value::blob(bytesAt(col).toByteArray());
        default:
            break;
        }
        const QString text = QString::fromUtf8(raw(col));
        if (m_cols[size_t(col)].declared == ValueKind::DateTime) {
            if (const auto t = jet::readDate(text))
                return Value(QDateTime(t->date, QTime::fromMSecsSinceStartOfDay(t->secs * 1000)));
        }
        return Value(text);
    }

private:
    struct Param
    {
        QByteArray bytes;
        bool null = false;
        bool binary = false;
    };

    bool isNull(int col) const
    {
        return m_row < 0 || col < 0 || col >= columnCount() || PQgetisnull(m_result.get(), m_row, col);
    }
    QByteArrayView raw(int col) const
    {
        if (isNull(col))
            return {};
        return QByteArrayView(PQgetvalue(m_result.get(), m_row, col),
                              PQgetlength(m_result.get(), m_row, col));
    }

    // A value a column cannot hold is refused before it is sent, naming the column and its rule as SQLite
    // does; the server would only say which type could not read it.
    void checkWrittenValues() const
    {
        for (size_t i = 0; i < m_params.size() && i < size_t(m_written.size()); ++i) {
            const QString& column = m_written[qsizetype(i)];
            if (column.isEmpty() || m_params[i].null)
                continue;
            const Param& p = m_params[i];
            refuseUnfit(*m_link, column, m_paramTypes[i], p.bytes, p.binary,
                        QStringLiteral("value of parameter %1 refused for %2\nsql: %3").arg(i + 1), m_sql);
        }
    }

    // The next row of a streamed result: read ahead, or from the server; empty at the end.
    Result nextStreamed()
    {
        if (!m_ahead.empty()) {
            Result r = std::move(m_ahead.front());
            m_ahead.pop_front();
            return r;
        }
        if (m_state == State::Streaming) {
            PGconn* conn = m_link->conn();
            Result r(PQgetResult(conn));
            if (PQresultStatus(r.get()) == PGRES_SINGLE_TUPLE)
                return r;
            endStream(std::move(r));
        }
        if (m_failure) {
            const DbError e = *m_failure;
            m_failure.reset();
            throw e;
        }
        return {};
    }

    // The result that ended the rows (none, or the failure) and the end of the command.
    void endStream(Result last)
    {
        const ExecStatusType s = PQresultStatus(last.get());
        if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK)
            m_failure = serverError(m_link->conn(), last.get(), m_link->m_where, m_sql);
        last.reset();
        while (PGresult* more = PQgetResult(m_link->conn()))
            PQclear(more);
        m_state = State::Ended;
        if (m_link->m_stream == this)
            m_link->m_stream = nullptr;
    }

    void readAhead() override
    {
        while (m_state == State::Streaming) {
            Result r(PQgetResult(m_link->conn()));
            if (PQresultStatus(r.get()) == PGRES_SINGLE_TUPLE)
                m_ahead.push_back(std::move(r));
            else
                endStream(std::move(r));
        }
    }

    // Drops a stream's remaining rows. A short rest is simply read; for a long one the server is asked to
    // stop (which costs a connection of its own) and what it still sends is read.
    void discardStream()
    {
        constexpr int ReadBeforeCancel = 2000;
        for (int read = 0; m_state == State::Streaming; ++read) {
            if (read == ReadBeforeCancel) {
                if (PGcancel* cancel = PQgetCancel(m_link->conn())) {
                    char error[256];
                    PQcancel(cancel, error, int(sizeof error));
                    PQfreeCancel(cancel);
                }
            }
            Result r(PQgetResult(m_link->conn()));
            if (PQresultStatus(r.get()) != PGRES_SINGLE_TUPLE)
                endStream(std::move(r));
        }
        m_ahead.clear();
        m_failure.reset();
    }

    void execute()
    {
        checkWrittenValues();
        if (m_bindsNow) // the last parameter: this desktop's local time, as SQLite's Now() gives it
            m_params.back() = Param{jet::nowText().toUtf8()};
        m_link->settle();
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const Param& p : m_params) {
            values.push_back(p.null ? nullptr : p.bytes.constData());
            lengths.push_back(int(p.bytes.size()));
            formats.push_back(p.binary ? 1 : 0);
        }
        PgLink& link = *m_link;
        link.m_lastAffected = 0;
        if (m_query && link.m_depth == 0) {
            // Outside a transaction a query needs no savepoint around it, so its rows can stream.
            if (!PQsendQueryPrepared(link.conn(), m_name.constData(), int(values.size()), values.data(),
                                     lengths.data(), formats.data(), 0))
                throw serverError(link.conn(), nullptr, link.m_where, m_sql);
            m_state = State::Streaming;
            link.m_stream = this;
            if (!PQsetSingleRowMode(link.conn())) {
                // Not possible now: the whole result is read at once instead.
                Result r(PQgetResult(link.conn()));
                const ExecStatusType s = PQresultStatus(r.get());
                endStream(Result());
                m_failure.reset();
                if (s != PGRES_TUPLES_OK)
                    throw serverError(link.conn(), r.get(), link.m_where, m_sql);
                m_result = std::move(r);
                m_row = -1;
                m_state = State::Whole;
            }
            return;
        }
        StatementGuard guard(link);
        Result r(PQexecPrepared(link.conn(), m_name.constData(), int(values.size()), values.data(),
                                lengths.data(), formats.data(), 0));
        const ExecStatusType s = PQresultStatus(r.get());
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
            throw serverError(link.conn(), r.get(), link.m_where, m_sql);
        guard.release();
        const QByteArray status = PQcmdStatus(r.get());
        if (status.startsWith("INSERT") || status.startsWith("UPDATE") || status.startsWith("DELETE")) {
            link.m_lastAffected = QByteArray(PQcmdTuples(r.get())).toLongLong();
            link.m_changes += quint64(link.m_lastAffected);
            if (status.startsWith("INSERT") && link.m_lastAffected > 0)
                link.m_inserted = true;
            if (link.m_lastAffected > 0)
                link.wrote();
        } else if (status.startsWith("CREATE") || status.startsWith("ALTER") || status.startsWith("DROP") ||
                   status == "SET") { // a new search_path shows other tables
            link.m_namesStale = true;
        }
        m_result = std::move(r);
        m_row = -1;
        m_state = State::Whole;
    }

    enum class State
    {
        Idle,      // not run since the last reset
        Whole,     // the whole result is in m_result
        Streaming, // rows are coming, one result each
        Ended      // the streamed rows are all read (or read ahead)
    };

    std::shared_ptr<PgLink> m_link;
    QByteArray m_name;
    QString m_sql;
    QStringList m_written; // the column each parameter is written into, or empty
    bool m_bindsNow;       // the statement's last parameter stands for Now()
    std::vector<Oid> m_paramTypes;
    std::vector<Param> m_params;
    std::vector<ColumnInfo> m_cols;
    std::vector<ValueKind> m_kinds; // how each column's cells come, dates as their text
    mutable std::vector<QByteArray> m_blobs;
    Result m_result;
    int m_row = -1;
    State m_state = State::Idle;
    bool m_query = false;             // returns rows without writing: streamed outside a transaction
    std::deque<Result> m_ahead;       // streamed rows read before the statement asked for them
    std::optional<DbError> m_failure; // how a stream read ahead ended, thrown once its rows are read
};

// COPY ... FROM STDIN in text format: one round trip for the whole table instead of one (and a savepoint)
// per row. Values are checked as a bound INSERT checks them, escaped for the text format (backslash, tab,
// newline, carriage return; \N is NULL) and blobs sent as bytea's hex form.
class PgCopyWriter final : public BulkWriter
{
public:
    PgCopyWriter(std::shared_ptr<PgLink> link, const QString& table, const QStringList& columns)
        : m_link(std::move(link))
    {
        PgLink& l = *m_link;
        l.settle();
        if (l.m_namesStale) // the table may have been made just now
            l.loadNames();
        const QString spelt = l.m_names.value(table.toLower(), table);
        m_table = spelt;
        Result r =
            l.run("SELECT a.attname, a.atttypid FROM pg_attribute a JOIN pg_class c ON c.oid = "
                  "a.attrelid WHERE c.relname = $1 AND c.relnamespace = current_schema()::regnamespace "
                  "AND a.attnum > 0 AND NOT a.attisdropped",
                  {spelt.toUtf8()});
        QHash<QString, Oid> types;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            types.insert(QString::fromUtf8(PQgetvalue(r.get(), i, 0)).toLower(),
                         Oid(QByteArray(PQgetvalue(r.get(), i, 1)).toUInt()));
        QStringList names;
        for (const QString& c : columns) {
            m_columns << c;
            m_types.push_back(types.value(c.toLower(), 0));
            names << quoted(l.m_names.value(c.toLower(), c));
        }
        m_sql =
            QStringLiteral("COPY %1 (%2) FROM STDIN").arg(quoted(spelt), names.join(QStringLiteral(", ")));
        m_guard.emplace(l);
        Result start(PQexec(l.conn(), m_sql.toUtf8().constData()));
        if (PQresultStatus(start.get()) != PGRES_COPY_IN)
            throw serverError(l.conn(), start.get(), l.m_where, m_sql);
        m_open = true;
        l.m_copying = true;
    }
    ~PgCopyWriter() override
    {
        if (!m_open)
            return;
        m_link->m_copying = false;
        // Ends the stream as failed, so the server stores none of it; the guard then rolls back.
        PQputCopyEnd(m_link->conn(), "abandoned");
        while (PGresult* r = PQgetResult(m_link->conn()))
            PQclear(r);
    }

    void add(const Values& row) override
    {
        if (!m_open)
            throw DbError(QStringLiteral("批量写入已结束"));
        if (row.size() != m_types.size())
            throw DbError(
                QStringLiteral("一行需要 %1 个值, 实际给出 %2 个").arg(m_types.size()).arg(row.size()));
        try {
            for (size_t i = 0; i < row.size(); ++i) {
                if (i > 0)
                    m_buffer += '\t';
                append(i, row[i]);
            }
        } catch (const DbError& e) {
            throw DbError(QStringLiteral("表 %1 第 %2 行: %3").arg(m_table).arg(m_rows + 1).arg(e.message()),
                          e.code(), e.detail());
        }
        m_buffer += '\n';
        ++m_rows;
        if (m_buffer.size() >= FlushBytes)
            flush();
    }

    qint64 finish() override
    {
        if (!m_open)
            throw DbError(QStringLiteral("批量写入已结束"));
        flush();
        PGconn* conn = m_link->conn();
        m_open = false;
        m_link->m_copying = false;
        if (PQputCopyEnd(conn, nullptr) != 1)
            throw serverError(conn, nullptr, m_link->m_where, m_sql);
        Result r(PQgetResult(conn));
        const ExecStatusType s = PQresultStatus(r.get());
        const qint64 stored = QByteArray(PQcmdTuples(r.get())).toLongLong();
        std::optional<DbError> failure;
        if (s != PGRES_COMMAND_OK)
            failure = serverError(conn, r.get(), m_link->m_where, m_sql);
        r.reset();
        while (PGresult* more = PQgetResult(conn))
            PQclear(more);
        if (failure)
            throw DbError(QStringLiteral("表 %1 无法写入数据库服务器: %2").arg(m_table, failure->message()),
                          failure->code(), failure->detail());
        m_guard->release();
        m_link->m_changes += quint64(stored);
        if (stored > 0)
            m_link->wrote();
        return stored;
    }

private:
    static constexpr qsizetype FlushBytes = 1 << 20;

    static QString quoted(const QString& name)
    {
        return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
    }

    // Text with the format's four special bytes escaped; everything else, UTF-8 included, goes as it is.
    void appendEscaped(QByteArrayView s)
    {
        qsizetype from = 0;
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char c = s[i];
            const char* escape = c == '\\'   ? "\\\\"
                                 : c == '\t' ? "\\t"
                                 : c == '\n' ? "\\n"
                                 : c == '\r' ? "\\r"
                                             : nullptr;
            if (!escape)
                continue;
            m_buffer.append(s.sliced(from, i - from));
            m_buffer.append(escape);
            from = i + 1;
        }
        m_buffer.append(s.sliced(from));
    }

    void append(size_t i, const Value& v)
    {
        QByteArray bytes;
        bool binary = false;
        switch (v.kind()) {
        case ValueKind::Null:
            m_buffer += "\\N";
            return;
        case ValueKind::Integer:
            bytes = QByteArray::number(v.toInt());
            break;
        case ValueKind::Real:
            bytes = QByteArray::number(v.toReal(), 'g', 17);
            break;
        case ValueKind::Blob:
            bytes = v.toBlob();
            binary = true;
            break;
        default: // texts, and dates in their stored text form
            bytes = v.toText().toUtf8();
            break;
        }
        refuseUnfit(*m_link, m_columns[qsizetype(i)], m_types[i], bytes, binary,
                    QStringLiteral("value in row %1 refused for %2\nsql: %3").arg(m_rows + 1), m_sql);
        if (binary && m_types[i] == ByteaOid) {
            m_buffer += "\\\\x"; // bytea's hex form, its backslash escaped for the copy format
            m_buffer += bytes.toHex();
        } else {
            appendEscaped(bytes);
        }
    }

    void flush()
    {
        if (m_buffer.isEmpty())
            return;
        if (PQputCopyData(m_link->conn(), m_buffer.constData(), int(m_buffer.size())) != 1)
            throw serverError(m_link->conn(), nullptr, m_link->m_where, m_sql);
        m_buffer.clear();
    }

    std::shared_ptr<PgLink> m_link;
    QString m_table;
    QStringList m_columns;
    std::vector<Oid> m_types;
    QString m_sql;
    QByteArray m_buffer;
    qint64 m_rows = 0;
    bool m_open = false;
    // Rolls a failed load back; the destructor's body has ended the stream by then.
    std::optional<StatementGuard> m_guard;
};

std::unique_ptr<Connection> openServer(const QString& conninfo, bool listens);

class PgConnection final : public Connection
{
public:
    explicit PgConnection(std::shared_ptr<PgLink> link) : m_link(std::move(link)) {}
    ~PgConnection() override { dropKept(); }

    Backend backend() const override { return Backend::Postgres; }
    QString path() const override { return m_link->m_where; }

    // The same server and database, and the same schemas: the search path is taken over.
    std::unique_ptr<Connection> openAnother(bool readOnly) const override
    {
        Result path = m_link->run("SELECT current_setting('search_path')");
        auto c = openServer(m_link->m_conninfo, !readOnly);
        auto& other = static_cast<PgConnection&>(*c);
        other.m_link->run("SELECT set_config('search_path', $1, false)",
                          {QByteArray(PQgetvalue(path.get(), 0, 0))});
        if (readOnly)
            other.m_link->run("SET default_transaction_read_only = on");
        other.m_link->loadNames();
        return c;
    }

    std::unique_ptr<Statement> prepare(const QString& sql) override
    {
        if (m_link->m_namesStale && !changesTables(sql))
            m_link->loadNames();
        // A table or column that another connection made after this one read the names is not known here
        // yet, and its bare name would reach the server folded to lower case: the names are read once more.
        for (bool reread = false;; reread = true) {
            if (reread)
                m_link->loadNames();
            const pg::Translation tr = pg::translate(sql, m_link->m_names);
            if (QString(tr.sql).remove(u';').trimmed().isEmpty())
                throw DbError(QStringLiteral("语句为空"));
            const QByteArray name = "vx_s" + QByteArray::number(++m_link->m_nextStatement);
            const QByteArray text = tr.sql.toUtf8();
            m_link->settle();
            PGconn* conn = m_link->conn();
            {
                StatementGuard guard(*m_link);
                Result r(PQprepare(conn, name.constData(), text.constData(), 0, nullptr));
                if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
                    const QByteArrayView state(PQresultErrorField(r.get(), PG_DIAG_SQLSTATE));
                    if (!reread && (state == "42P01" || state == "42703"))
                        continue;
                    throw serverError(conn, r.get(), m_link->m_where, sql);
                }
                guard.release();
            }
            Result d(PQdescribePrepared(conn, name.constData()));
            if (PQresultStatus(d.get()) != PGRES_COMMAND_OK)
                throw serverError(conn, d.get(), m_link->m_where, sql);
            return std::make_unique<PgStatement>(m_link, name, sql, tr.written, tr.nowParameter > 0, d.get());
        }
    }

    qint64 execute(const QString& sql, const Values& values) override
    {
        auto st = prepare(sql);
        st->bindAll(values);
        while (st->step()) {
        }
        return m_link->m_lastAffected;
    }

    // lastval(): the key the last insert of this session drew from an identity column.
    qint64 lastInsertId() const override
    {
        if (!m_link->m_inserted)
            return 0;
        try {
            StatementGuard guard(*m_link);
            Result r = m_link->run("SELECT lastval()");
            guard.release();
            return QByteArray(PQgetvalue(r.get(), 0, 0)).toLongLong();
        } catch (const DbError&) {
            return 0; // rows were inserted with keys of their own
        }
    }
    // This connection's own changed rows, and one for each commit another connection announced.
    quint64 changeCount() const override
    {
        m_link->takeOthersCommits();
        return m_link->m_changes;
    }

    std::unique_ptr<BulkWriter> bulkWriter(const QString& table, const QStringList& columns) override
    {
        return std::make_unique<PgCopyWriter>(m_link, table, columns);
    }

    // READ COMMITTED: every statement sees what others committed before it started, and an UPDATE waits
    // for a row another desktop is changing and then re-checks its WHERE. That is what the program's
    // writes need: each one names the row's key and every value as read, so a row changed meanwhile is
    // simply not matched (and reported as a conflict). No table lock is taken, unlike SQLite's
    // BEGIN IMMEDIATE: the server locks rows, not the database.
    void begin() override
    {
        m_link->settle();
        if (m_link->m_depth == 0)
            m_link->run("BEGIN ISOLATION LEVEL READ COMMITTED");
        else
            m_link->run(savepointSql("SAVEPOINT", m_link->m_depth).constData());
        ++m_link->m_depth;
    }

    void commit() override
    {
        PgLink& l = *m_link;
        l.settle();
        if (l.m_depth == 0)
            throw DbError(QStringLiteral("没有进行中的事务, 无法提交"));
        if (PQtransactionStatus(l.conn()) == PQTRANS_IDLE)
            throw DbError(QStringLiteral("事务已被数据库撤销, 修改没有保存"));
        if (l.m_depth == 1) {
            if (l.m_wroteInTransaction) // delivered by the COMMIT, or dropped with the transaction
                l.announce();
            l.run("COMMIT");
            l.m_wroteInTransaction = false;
        } else {
            l.run(savepointSql("RELEASE SAVEPOINT", l.m_depth - 1).constData());
        }
        --l.m_depth;
    }

    void rollback() override
    {
        PgLink& l = *m_link;
        l.settle();
        if (l.m_depth == 0)
            throw DbError(QStringLiteral("没有进行中的事务, 无法撤销"));
        --l.m_depth;
        if (l.m_depth == 0)
            l.m_wroteInTransaction = false;
        if (PQtransactionStatus(l.conn()) == PQTRANS_IDLE)
            return;
        if (l.m_depth == 0) {
            l.run("ROLLBACK");
        } else {
            l.run(savepointSql("ROLLBACK TO SAVEPOINT", l.m_depth).constData());
            l.run(savepointSql("RELEASE SAVEPOINT", l.m_depth).constData());
        }
    }

    bool inTransaction() const override { return m_link->m_depth > 0; }

    // One snapshot of every program table (REPEATABLE READ READ ONLY: what was committed when the copy
    // began, while others go on saving) into a new file of the program's own kind, written under an
    // unfinished name and given its name only when complete and checked.
    void backupTo(const QString& target, const std::function<bool(int, int)>& progress) override
    {
        if (m_link->m_depth > 0)
            throw DbError(QStringLiteral("有未完成的修改 (事务进行中), 不能备份数据库"));
        const QFileInfo ti(target);
        const QString shown = QDir::toNativeSeparators(target);
        if (ti.exists() || ti.isSymLink())
            throw DbError(QStringLiteral("备份文件 %1 已存在, 不会覆盖它").arg(shown));
        const QDir dir = ti.absoluteDir();
        if (!dir.exists())
            throw DbError(QStringLiteral("备份文件夹 %1 不存在").arg(QDir::toNativeSeparators(dir.path())));
        const QString part = UnfinishedNameBeside(ti.absoluteFilePath());
        const auto removePart = [&] {
            QFile::remove(part);
            QFile::remove(part + QStringLiteral("-journal"));
        };
        try {
            {
                auto file = openSqliteDatabase(part, {.create = true});
                schema::create(*file);
                Transaction write(*file);
                {
                    ReadSnapshot snapshot(*this);
                    // Progress counts rows; the callback takes ints.
                    copyTables(*this, *file, [&](qint64 done, qint64 total) {
                        if (!progress)
                            return true;
                        const double scale = total > INT_MAX ? double(INT_MAX) / double(total) : 1.0;
                        return progress(int(double(done) * scale), int(double(total) * scale));
                    });
                }
                write.commit();
                const QString check = file->integrityCheck();
                if (check != u"ok")
                    throw DbError(QStringLiteral("备份副本校验不通过: %1").arg(check),
                                  DbError::Code::Corrupt);
            }
            // QFile::rename never replaces an existing file: a target made meanwhile is left alone.
            if (!QFile::rename(part, target))
                throw DbError(QStringLiteral("无法把备份保存为 %1 (文件已存在或没有权限)").arg(shown));
        } catch (const DbError& e) {
            removePart();
            throw DbError(QStringLiteral("备份失败: %1").arg(e.message()), e.code(), e.detail());
        } catch (...) {
            removePart();
            throw;
        }
    }

    QStringList tables() override
    {
        Result r = m_link->run("SELECT c.relname FROM pg_class c WHERE c.relkind IN ('r', 'p') AND "
                               "c.relnamespace = current_schema()::regnamespace ORDER BY c.oid");
        QStringList names;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            names << QString::fromUtf8(PQgetvalue(r.get(), i, 0));
        return names;
    }

    std::vector<ColumnInfo> tableColumns(const QString& table) override
    {
        // Jet names are case-blind: "tbluser" finds tblUser.
        const QString spelt = m_link->m_names.value(table.toLower(), table);
        Result r =
            m_link->run("SELECT a.attname, a.atttypid FROM pg_attribute a JOIN pg_class c ON c.oid = "
                        "a.attrelid WHERE c.relname = $1 AND c.relnamespace = current_schema()::regnamespace "
                        "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
                        {spelt.toUtf8()});
        std::vector<ColumnInfo> cols;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            ColumnInfo c;
            c.name = QString::fromUtf8(PQgetvalue(r.get(), i, 0));
            c.declared = m_link->kindOf(Oid(QByteArray(PQgetvalue(r.get(), i, 1)).toUInt()));
            c.originTable = spelt;
            c.originColumn = c.name;
            cols.push_back(std::move(c));
        }
        return cols;
    }

    // The server keeps its own files consistent; what is left to check is that it answers.
    QString integrityCheck() override
    {
        try {
            m_link->run("SELECT 1");
            return QStringLiteral("ok");
        } catch (const DbError& e) {
            return e.message();
        }
    }

private:
    static bool changesTables(const QString& sql)
    {
        static const QRegularExpression rx(QStringLiteral("^\\s*(create|alter|drop)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
        return rx.match(sql).hasMatch();
    }
    static QByteArray savepointSql(const char* verb, int level)
    {
        return QByteArray(verb) + " vx_level" + QByteArray::number(level);
    }

    std::shared_ptr<PgLink> m_link;
};

// Why a connection failed, in the reader's words; the server's text stays in the detail.
QString connectReason(const QString& msg)
{
    if (msg.contains(QLatin1String("password")))
        return QStringLiteral("用户名或密码不对 (密码请写在 ~/.pgpass 或服务文件中)");
    if (msg.contains(QLatin1String("does not exist")))
        return QStringLiteral("数据库或用户不存在");
    if (msg.contains(QLatin1String("timeout")))
        return QStringLiteral("服务器没有响应");
    if (msg.contains(QLatin1String("Connection refused")) || msg.contains(QLatin1String("No such file")))
        return QStringLiteral("服务器没有运行, 或地址不对");
    if (msg.contains(QLatin1String("invalid")) || msg.contains(QLatin1String("missing")))
        return QStringLiteral("连接参数不对");
    return QStringLiteral("连接失败");
}

std::unique_ptr<Connection> openServer(const QString& conninfo, bool listens)
{
    const QByteArray info = conninfo.trimmed().toUtf8();
    // Values before "dbname" are defaults the connection string may override; those after it are what
    // the program needs whatever the string says.
    const char* keys[] = {"connect_timeout", "fallback_application_name", "dbname", "client_encoding",
                          nullptr};
    const char* values[] = {"10", "vexholm", info.isEmpty() ? nullptr : info.constData(), "UTF8", nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    if (!conn)
        throw DbError(QStringLiteral("无法连接数据库服务器: 内存不足"), DbError::Code::NotOpen);
    auto link = std::make_shared<PgLink>(conn);
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString msg = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        DbError e(QStringLiteral("无法连接数据库服务器: %1").arg(connectReason(msg)), DbError::Code::NotOpen,
                  QStringLiteral("libpq: %1").arg(msg));
        LogError(e.message(), e.detail());
        throw e;
    }
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr); // "already exists, skipping" and the like
    link->m_where =
        QStringLiteral("%1/%2").arg(QString::fromUtf8(PQhost(conn)), QString::fromUtf8(PQdb(conn)));
    link->m_conninfo = conninfo;
    // ISO dates read back in the stored form "yyyy-MM-dd HH:mm:ss"; Now() is this desktop's local time.
    link->run("SET DateStyle = 'ISO, YMD'");
    link->run("SET standard_conforming_strings = on");
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (!zone.isEmpty()) {
        try {
            link->run("SELECT set_config('TimeZone', $1, false)", {zone});
        } catch (const DbError&) {
            // The server does not know the zone's name: Now() keeps the server's time zone (logged).
        }
    }
    link->m_listens = listens;
    link->loadNames();
    return std::make_unique<PgConnection>(std::move(link));
}

} // namespace

std::unique_ptr<Connection> openPostgresDatabase(const QString& conninfo)
{
    return openServer(conninfo, true);
}

} // namespace vx
