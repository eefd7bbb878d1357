#include "core/AtomicFile.h"
#include "core/Engine.h"
#include "core/JetDialect.h"
#include "core/Log.h"
#include "core/PartialFiles.h"
#include "core/SqliteEngine_p.h"
#include "core/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <type_traits>

#include <fcntl.h>
#include <unistd.h>

namespace vx {

namespace sqlite {

ValueKind declaredKind(QByteArrayView declType)
{
    const QByteArray t = declType.toByteArray().toUpper();
    if (t.isEmpty())
        return ValueKind::Null;
    const auto has = [&t](const char* s) { return t.contains(s); };
    if (has("INT") || has("BOOL") || has("BIT"))
        return ValueKind::Integer;
    if (has("CHAR") || has("TEXT") || has("CLOB") || has("MEMO"))
        return ValueKind::Text;
    if (has("DATE") || has("TIME"))
        return ValueKind::DateTime;
    if (has("REAL") || has("FLOA") || has("DOUB") || has("NUMERIC") || has("DECIMAL") || has("CURRENCY") ||
        has("MONEY"))
        return ValueKind::Real;
    if (has("BLOB"))
        return ValueKind::Blob;
    return ValueKind::Null;
}

namespace {

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// "prefix: rest" -> rest, for SQLite's "no such table: X" style messages.
bool after(const QString& msg, const QString& prefix, QString* rest)
{
    if (!msg.startsWith(prefix))
        return false;
    *rest = msg.mid(prefix.size()).trimmed();
    return true;
}

// Texts that already speak to the reader (the program's own SQL functions and CHECK rules) are Chinese;
// SQLite's own are English and stay in the detail.
bool readable(const QString& msg)
{
    return std::any_of(msg.begin(), msg.end(), [](QChar c) { return c.unicode() > 0x7f; });
}

QString constraintText(int code, const QString& msg, DbError::Code* kind)
{
    *kind = DbError::Code::Constraint;
    QString what;
    switch (code) {
    case SQLITE_CONSTRAINT_CHECK:
        if (after(msg, QStringLiteral("CHECK constraint failed:"), &what)) {
            // Type checks are named "<column>: <rule>" by the schema.
            const int colon = what.indexOf(QStringLiteral(": "));
            if (colon > 0) {
                *kind = DbError::Code::TypeMismatch;
                return QStringLiteral("列 %1 的值类型不符: %2").arg(what.left(colon), what.mid(colon + 2));
            }
            return QStringLiteral("值不符合约束 %1").arg(what);
        }
        break;
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        if (after(msg, QStringLiteral("UNIQUE constraint failed:"), &what))
            return QStringLiteral("值已存在, 不能重复: %1").arg(what);
        break;
    case SQLITE_CONSTRAINT_NOTNULL:
        if (after(msg, QStringLiteral("NOT NULL constraint failed:"), &what))
            return QStringLiteral("值不能为空: %1").arg(what);
        break;
    case SQLITE_CONSTRAINT_DATATYPE: {
        *kind = DbError::Code::TypeMismatch;
        // "cannot store TEXT value in INTEGER column t.c"
        static const QRegularExpression rx(QStringLiteral("column (\\S+)$"));
        const auto m = rx.match(msg);
        return m.hasMatch() ? QStringLiteral("列 %1 的值类型不符").arg(m.captured(1))
                            : QStringLiteral("值类型不符");
    }
    case SQLITE_CONSTRAINT_FOREIGNKEY:
        return QStringLiteral("违反数据约束: 记录仍被引用, 或引用的记录不存在");
    case SQLITE_CONSTRAINT_TRIGGER:
        // A trigger's RAISE text is the schema author's own words for the reader.
        return QStringLiteral("违反数据约束: %1").arg(msg);
    default:
        break;
    }
    return readable(msg) ? msg : QStringLiteral("违反数据约束, 修改没有保存");
}

QString plainText(const QString& msg)
{
    static const QRegularExpression nearRx(QStringLiteral("^near \"(.*)\": syntax error$"));
    static const QRegularExpression existsRx(QStringLiteral("^\\w+ (\\S+) already exists$"));
    QString what;
    if (after(msg, QStringLiteral("no such table:"), &what))
        return QStringLiteral("找不到表 %1").arg(what);
    if (after(msg, QStringLiteral("no such column:"), &what))
        return QStringLiteral("找不到列 %1").arg(what);
    if (after(msg, QStringLiteral("ambiguous column name:"), &what))
        return QStringLiteral("列名 %1 不明确, 请加上表名").arg(what);
    if (after(msg, QStringLiteral("no such function:"), &what))
        return QStringLiteral("不认识的函数 %1").arg(what);
    if (after(msg, QStringLiteral("wrong number of arguments to function"), &what))
        return QStringLiteral("函数 %1 的参数个数不对").arg(what);
    if (const auto m = nearRx.match(msg); m.hasMatch())
        return QStringLiteral("SQL 语句有语法错误 (在 \"%1\" 附近)").arg(m.captured(1));
    if (msg == u"incomplete input")
        return QStringLiteral("SQL 语句不完整");
    if (const auto m = existsRx.match(msg); m.hasMatch())
        return QStringLiteral("对象 %1 已存在").arg(m.captured(1));
    return readable(msg) ? msg : QStringLiteral("数据库操作失败");
}

// Why a file cannot be written, as far as the file system tells.
QString readOnlyReason(int code, const QString& file)
{
    if (code == SQLITE_READONLY_DBMOVED)
        return QStringLiteral("文件已被移动或删除");
    if (code == SQLITE_READONLY_DIRECTORY)
        return QStringLiteral("文件所在的文件夹不能写入");
    if (!file.isEmpty()) {
        const QByteArray f = QFile::encodeName(file);
        if (::access(f.constData(), W_OK) != 0 && errno != ENOENT)
            return systemErrorText(errno);
        const QByteArray dir = QFile::encodeName(QFileInfo(file).absolutePath());
        if (::access(dir.constData(), W_OK) != 0)
            return QStringLiteral("文件所在的文件夹不能写入 (%1)").arg(systemErrorText(errno));
    }
    return QStringLiteral("数据库以只读方式打开或文件是只读的");
}

} // namespace

DbError translateError(int code, const QString& message, const QString& file, int systemErrno,
                       const QString& sql)
{
    const QString f = native(file);
    // "数据库文件 X" where the file is known, else "数据库".
    const QString subject = f.isEmpty() ? QStringLiteral("数据库") : QStringLiteral("数据库文件 %1").arg(f);
    // The same before more Chinese text, which a path must not run into.
    const QString spaced = f.isEmpty() ? subject : subject + QLatin1Char(' ');
    const QString because = systemErrno ? QStringLiteral(": ") + systemErrorText(systemErrno) : QString();
    DbError::Code kind = DbError::Code::General;
    QString text;
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        kind = DbError::Code::Busy;
        text = QStringLiteral("%1正被其他用户使用 (已锁定), 请稍后再试").arg(spaced);
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        kind = DbError::Code::Corrupt;
        text = f.isEmpty() ? QStringLiteral("数据库文件已损坏或不是数据库文件")
                           : QStringLiteral("文件 %1 不是可用的数据库文件 (已损坏或格式不对)").arg(f);
        break;
    case SQLITE_CONSTRAINT:
        text = constraintText(code, message, &kind);
        break;
    case SQLITE_MISMATCH:
        kind = DbError::Code::TypeMismatch;
        text = readable(message) ? message : QStringLiteral("值类型不符");
        break;
    case SQLITE_READONLY:
        text = QStringLiteral("无法写入%1: %2").arg(subject, readOnlyReason(code, file));
        break;
    case SQLITE_CANTOPEN:
        kind = DbError::Code::NotOpen;
        text = QStringLiteral("无法打开%1%2").arg(subject, because);
        break;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        text = QStringLiteral("无法访问%1: 没有权限").arg(subject);
        break;
    case SQLITE_FULL:
        text = QStringLiteral("无法写入%1: 磁盘空间不足").arg(subject);
        break;
    case SQLITE_IOERR:
        text = QStringLiteral("读写%1时出错: %2")
                   .arg(spaced, systemErrno ? systemErrorText(systemErrno) : QStringLiteral("磁盘读写出错"));
        break;
    case SQLITE_NOMEM:
        text = QStringLiteral("内存不足, 无法完成数据库操作");
        break;
    case SQLITE_INTERRUPT:
        text = QStringLiteral("数据库操作已被中断");
        break;
    case SQLITE_RANGE:
        text = QStringLiteral("语句的参数序号超出范围");
        break;
    case SQLITE_TOOBIG:
        text = QStringLiteral("值太大, 无法存入数据库");
        break;
    default:
        text = plainText(message);
        break;
    }

    QStringList detail{
        QStringLiteral("SQLite %1 (%2): %3").arg(code).arg(QString::fromUtf8(sqlite3_errstr(code)), message)};
    if (systemErrno)
        detail << QStringLiteral("errno %1: %2")
                      .arg(systemErrno)
                      .arg(QString::fromLocal8Bit(std::strerror(systemErrno)));
    if (!file.isEmpty())
        detail << QStringLiteral("file: %1").arg(f);
    if (!sql.isEmpty())
        detail << QStringLiteral("sql: %1").arg(sql.simplified());
    DbError e(text, kind, detail.join(u'\n'));
    // Every failure the engine reports is kept with its detail, whatever the window then shows.
    LogError(e.message(), e.detail());
    return e;
}

} // namespace sqlite

namespace {

constexpr int MinBusyTimeoutMs = 5000;
// Pages per backup step: small enough that other connections can write in between, large enough that
// a busy database does not restart the copy forever.
constexpr int BackupChunkPages = 256;
// Restarts tolerated before the rest is copied in one step under a read lock.
constexpr int BackupMaxStalls = 8;
constexpr int ApplicationId = 0x5658484d; // "VXHM"

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

DbError lastError(sqlite3* db, const QString& file, const QString& sql = {})
{
    const int code = sqlite3_extended_errcode(db);
    // The system's error number is kept from the last failing file operation; it belongs to this error
    // only where the file system failed.
    int sys = 0;
    switch (code & 0xff) {
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_FULL:
        sys = sqlite3_system_errno(db);
        break;
    default:
        break;
    }
    return sqlite::translateError(code, QString::fromUtf8(sqlite3_errmsg(db)), file, sys, sql);
}

class SqliteStatement final : public Statement
{
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt, const QString& file)
        : m_db(db), m_stmt(stmt), m_file(file)
    {
        const int n = sqlite3_column_count(m_stmt);
        m_cols.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            ColumnInfo c;
            c.name = QString::fromUtf8(sqlite3_column_name(m_stmt, i));
            c.declared = sqlite::declaredKind(sqlite3_column_decltype(m_stmt, i));
            c.originTable = QString::fromUtf8(sqlite3_column_table_name(m_stmt, i));
            c.originColumn = QString::fromUtf8(sqlite3_column_origin_name(m_stmt, i));
            m_cols.push_back(std::move(c));
        }
    }
    ~SqliteStatement() override { sqlite3_finalize(m_stmt); }

    int parameterCount() const override { return sqlite3_bind_parameter_count(m_stmt); }

    void bind(int index, const Value& v) override
    {
        if (m_stepped) // SQLite takes new values only on a reset statement
            reset();
        const int i = index + 1;
        int rc = SQLITE_OK;
        switch (v.kind()) {
        case ValueKind::Null:
            rc = sqlite3_bind_null(m_stmt, i);
            break;
        case ValueKind::Integer:
            rc = sqlite3_bind_int64(m_stmt, i, v.toInt());
            break;
        case ValueKind::Real:
            rc = sqlite3_bind_double(m_stmt, i, v.toReal());
            break;
        case ValueKind::Text:
        case ValueKind::DateTime: {
            const QByteArray t = v.toText().toUtf8(); // dates in their stored text form
            rc = sqlite3_bind_text64(m_stmt, i, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        case ValueKind::Blob: {
            const QByteArray b = v.toBlob();
            rc = b.isEmpty() ? sqlite3_bind_zeroblob(m_stmt, i, 0)
                             : sqlite3_bind_blob64(m_stmt, i, b.constData(), sqlite3_uint64(b.size()),
                                                   SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc == SQLITE_RANGE)
            throw DbError(QStringLiteral("语句没有第 %1 个参数 (共 %2 个)").arg(i).arg(parameterCount()));
        if (rc != SQLITE_OK)
            throw lastError(m_db, m_file, QString::fromUtf8(sqlite3_sql(m_stmt)));
    }

    void bindUtf8(int index, QByteArrayView text) override
    {
        if (m_stepped)
            reset();
        const int rc = sqlite3_bind_text64(m_stmt, index + 1, text.data() ? text.data() : "",
                                           sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        if (rc == SQLITE_RANGE)
            throw DbError(
                QStringLiteral("语句没有第 %1 个参数 (共 %2 个)").arg(index + 1).arg(parameterCount()));
        if (rc != SQLITE_OK)
            throw lastError(m_db, m_file, QString::fromUtf8(sqlite3_sql(m_stmt)));
    }

    bool step() override
    {
        m_stepped = true;
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        const DbError e = lastError(m_db, m_file, QString::fromUtf8(sqlite3_sql(m_stmt)));
        reset(); // releases the statement's locks at once
        throw e;
    }

    void reset() override
    {
        sqlite3_reset(m_stmt);
        m_stepped = false;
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
        switch (sqlite3_column_type(m_stmt, col)) {
        case SQLITE_INTEGER:
            return ValueKind::Integer;
        case SQLITE_FLOAT:
            return ValueKind::Real;
        case SQLITE_TEXT:
            return ValueKind::Text;
        case SQLITE_BLOB:
            return ValueKind::Blob;
        default:
            return ValueKind::Null;
        }
    }
    qint64 intAt(int col) const override { return sqlite3_column_int64(m_stmt, col); }
    double realAt(int col) const override { return sqlite3_column_double(m_stmt, col); }
    QByteArrayView bytesAt(int col) const override
    {
        // For text, the blob accessor hands out the stored UTF-8 bytes as they are, without a conversion.
        const void* p = sqlite3_column_blob(m_stmt, col);
        return QByteArrayView(static_cast<const char*>(p), sqlite3_column_bytes(m_stmt, col));
    }

    Cell cellAt(int col) const override
    {
        // One column call per cell, then the value accessors, which skip the per-call bookkeeping of the
        // column accessors. The value is not protected by a mutex, which is fine: a connection is used
        // by one thread at a time (it is opened without SQLite's own locking anyway).
        sqlite3_value* v = sqlite3_column_value(m_stmt, col);
        Cell c;
        switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            c.kind = ValueKind::Integer;
            c.integer = sqlite3_value_int64(v);
            break;
        case SQLITE_FLOAT:
            c.kind = ValueKind::Real;
            c.real = sqlite3_value_double(v);
            break;
        case SQLITE_TEXT: {
            c.kind = ValueKind::Text;
            const unsigned char* p = sqlite3_value_text(v);
            c.bytes = QByteArrayView(reinterpret_cast<const char*>(p), sqlite3_value_bytes(v));
            break;
        }
        case SQLITE_BLOB: {
            c.kind = ValueKind::Blob;
            const void* p = sqlite3_value_blob(v);
            c.bytes = QByteArrayView(static_cast<const char*>(p), sqlite3_value_bytes(v));
            break;
        }
        default:
            break;
        }
        return c;
    }

    QByteArrayView textBytesAt(int col) const override
    {
        const unsigned char* p = sqlite3_column_text(m_stmt, col);
        return QByteArrayView(reinterpret_cast<const char*>(p), sqlite3_column_bytes(m_stmt, col));
    }

    Value valueAt(int col) const override
    {
        switch (sqlite3_column_type(m_stmt, col)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return Value(qint64(sqlite3_column_int64(m_stmt, col)));
        case SQLITE_FLOAT:
            return Value(sqlite3_column_double(m_stmt, col));
        case SQLITE_BLOB: {
            const QByteArrayView b = bytesAt(col);
            return Value::blob(b.toByteArray());
        }
        default:
            break;
        }
        const QString text = QString::fromUtf8(bytesAt(col));
        if (col < columnCount() && m_cols[size_t(col)].declared == ValueKind::DateTime) {
            if (const auto t = jet::readDate(text))
                return Value(storedDateTime(t->date, t->secs));
        }
        return Value(text);
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
    QString m_file;
    std::vector<ColumnInfo> m_cols;
    bool m_stepped = false;
};

class SqliteConnection final : public Connection
{
public:
    SqliteConnection(sqlite3* db, const QString& path, int busyMs) : m_db(db), m_path(path), m_busyMs(busyMs)
    {
    }
    // close_v2: statements still held by recordsets keep the handle alive until they are finalized.
    ~SqliteConnection() override
    {
        dropKept();
        sqlite3_finalize(m_dataVersion);
        sqlite3_close_v2(m_db);
    }

    QString path() const override { return m_path; }
    std::unique_ptr<Connection> openAnother(bool readOnly) const override
    {
        return openSqliteDatabase(m_path, {.readOnly = readOnly, .busyTimeoutMs = m_busyMs});
    }

    std::unique_ptr<Statement> prepare(const QString& sql) override
    {
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), 0, &stmt, &tail) != SQLITE_OK)
            throw lastError(m_db, m_path, sql);
        if (!stmt)
            throw DbError(QStringLiteral("语句为空"));
        auto result = std::make_unique<SqliteStatement>(m_db, stmt, m_path);
        // A second statement behind the first would be silently ignored by SQLite; refuse it instead.
        sqlite3_stmt* next = nullptr;
        const int end = int(text.constData() + text.size() - tail);
        const int rc = sqlite3_prepare_v3(m_db, tail, end, 0, &next, nullptr);
        if (next || rc != SQLITE_OK) {
            sqlite3_finalize(next);
            throw DbError(QStringLiteral("一次只能执行一条语句"), DbError::Code::General,
                          QStringLiteral("sql: %1").arg(sql.simplified()));
        }
        return result;
    }

    qint64 execute(const QString& sql, const Values& values) override
    {
        auto st = prepare(sql);
        st->bindAll(values);
        // sqlite3_changes() keeps the count of the last insert/update/delete even across a select or DDL.
        const sqlite3_int64 before = sqlite3_total_changes64(m_db);
        while (st->step()) {
        }
        return sqlite3_total_changes64(m_db) - before;
    }

    qint64 lastInsertId() const override { return sqlite3_last_insert_rowid(m_db); }
    // This connection's own writes, and one more for each time the file was found changed by another
    // connection (another desktop, or another connection of this program) since the last look.
    quint64 changeCount() const override
    {
        lookForOthersCommits();
        return quint64(sqlite3_total_changes64(m_db)) + m_othersCommits;
    }

    void begin() override
    {
        if (m_depth == 0)
            run("BEGIN IMMEDIATE");
        else
            run(QStringLiteral("SAVEPOINT %1").arg(savepoint(m_depth)));
        ++m_depth;
    }

    // A commit that throws leaves the depth as it was, so the caller's rollback still balances it.
    void commit() override
    {
        if (m_depth == 0)
            throw DbError(QStringLiteral("没有进行中的事务, 无法提交"));
        if (!alive())
            throw DbError(QStringLiteral("事务已被数据库撤销, 修改没有保存"));
        if (m_depth == 1)
            run("COMMIT");
        else
            run(QStringLiteral("RELEASE %1").arg(savepoint(m_depth - 1)));
        --m_depth;
    }

    // Always leaves the level, even when SQLite has already undone the transaction by itself.
    void rollback() override
    {
        if (m_depth == 0)
            throw DbError(QStringLiteral("没有进行中的事务, 无法撤销"));
        --m_depth;
        if (!alive())
            return;
        if (m_depth == 0) {
            run("ROLLBACK");
        } else {
            const QString sp = savepoint(m_depth);
            run(QStringLiteral("ROLLBACK TO %1").arg(sp));
            run(QStringLiteral("RELEASE %1").arg(sp));
        }
    }

    bool inTransaction() const override { return m_depth > 0; }

    void backupTo(const QString& target, const std::function<bool(int, int)>& progress) override;

    QStringList tables() override
    {
        QStringList r;
        auto st = prepare(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' "
                                         "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"));
        while (st->step())
            r << st->valueAt(0).toText();
        return r;
    }

    std::vector<ColumnInfo> tableColumns(const QString& table) override
    {
        std::vector<ColumnInfo> r;
        auto st = prepare(QStringLiteral("SELECT name, type FROM pragma_table_info(?) ORDER BY cid"));
        st->bind(0, table);
        while (st->step()) {
            ColumnInfo c;
            c.name = st->valueAt(0).toText();
            c.declared = sqlite::declaredKind(st->bytesAt(1));
            c.originTable = table;
            c.originColumn = c.name;
            r.push_back(std::move(c));
        }
        return r;
    }

    QString integrityCheck() override { return integrityOf(m_db); }

    // Checks that the file really is a database and sets it up for shared use over a network.
    void setUp(const OpenOptions& options)
    {
        sqlite3_extended_result_codes(m_db, 1);
        sqlite3_busy_timeout(m_db, m_busyMs);
        // Deleted and overwritten content (an old password, a deleted person) is zeroed on disk rather
        // than left in free pages, whatever default the SQLite library was built with.
        sqlite3_exec(m_db, "PRAGMA secure_delete = ON", nullptr, nullptr, nullptr);
        // Before the first statement: the schema's text columns name the program's collation.
        if (jet::registerFunctions(m_db) != SQLITE_OK)
            throw lastError(m_db, m_path);
        // The first read of the file: its failures already name the file and the reason.
        run("SELECT count(*) FROM sqlite_schema");
        if (!options.readOnly) {
            // WAL needs shared memory that network shares do not provide.
            auto st = prepare(QStringLiteral("PRAGMA journal_mode=DELETE"));
            const QString mode = st->step() ? st->valueAt(0).toText() : QString();
            if (mode.compare(u"delete", Qt::CaseInsensitive) != 0)
                throw DbError(
                    QStringLiteral("无法把数据库 %1 设为回滚日志模式 (现为 %2)").arg(native(m_path), mode));
        }
        if (options.create)
            run(QStringLiteral("PRAGMA application_id=%1")
                    .arg(ApplicationId)); // writes the file's header now
        // What others committed before this connection opened is no change to it.
        lookForOthersCommits();
    }

    sqlite3* handle() const { return m_db; }

private:
    static QString savepoint(int level) { return QStringLiteral("vx_level%1").arg(level); }
    bool alive() const { return !sqlite3_get_autocommit(m_db); }

    void run(const QString& sql)
    {
        auto st = prepare(sql);
        while (st->step()) {
        }
    }
    void run(const char* sql) { run(QString::fromLatin1(sql)); }

    static QString integrityOf(sqlite3* db)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK)
            throw lastError(db, QString::fromUtf8(sqlite3_db_filename(db, "main")));
        QStringList lines;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            lines << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            lines << QString::fromUtf8(sqlite3_errmsg(db));
        return lines.join(u'\n');
    }

    // PRAGMA data_version starts a read of the file, so a commit of another connection is seen at once
    // (the file control of the same name only reports what this connection happened to read since). It
    // stays the same for this connection's own commits, which sqlite3_total_changes64 counts. A failure
    // (the file busy, or gone) is no change: the next look tells.
    void lookForOthersCommits() const
    {
        if (!m_dataVersion &&
            sqlite3_prepare_v3(m_db, "PRAGMA main.data_version", -1, SQLITE_PREPARE_PERSISTENT,
                               &m_dataVersion, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_dataVersion);
            m_dataVersion = nullptr;
            return;
        }
        if (sqlite3_step(m_dataVersion) == SQLITE_ROW) {
            const sqlite3_int64 version = sqlite3_column_int64(m_dataVersion, 0);
            if (m_seenDataVersion && version != *m_seenDataVersion)
                ++m_othersCommits;
            m_seenDataVersion = version;
        }
        sqlite3_reset(m_dataVersion);
    }

    sqlite3* m_db;
    QString m_path;
    int m_busyMs;
    int m_depth = 0;
    mutable sqlite3_stmt* m_dataVersion = nullptr; // kept: every return to a list asks it
    mutable std::optional<sqlite3_int64> m_seenDataVersion;
    mutable quint64 m_othersCommits = 0;
};

static_assert(!std::is_copy_constructible_v<SqliteStatement> &&
              !std::is_copy_constructible_v<SqliteConnection>);

// Closes the copy's connection before its AtomicFile removes or publishes the file.
struct SqliteCloser
{
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// Why no file can be made in `folder` for `target`, from the system's error number.
QString cannotCreateIn(const QString& folder, const QString& target, int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("没有在文件夹 %1 中写入的权限, 无法保存备份 %2")
            .arg(native(folder), native(target));
    case EROFS:
        return QStringLiteral("文件夹 %1 所在的磁盘是只读的, 无法保存备份 %2")
            .arg(native(folder), native(target));
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间不足, 无法在文件夹 %1 中保存备份 %2")
            .arg(native(folder), native(target));
    default:
        return QStringLiteral("无法在文件夹 %1 中创建备份 %2: %3")
            .arg(native(folder), native(target), systemErrorText(error));
    }
}

// A failed copy step: the backup's own side (space, a read-only disk, writing) names the backup file;
// anything else is the database's.
DbError copyError(int code, const QString& target, const QString& source)
{
    const QString folder = QFileInfo(target).absolutePath();
    switch (code & 0xff) {
    case SQLITE_FULL:
        return DbError(
            QStringLiteral("磁盘空间不足, 备份 %1 没有写完 (文件夹 %2)").arg(native(target), native(folder)));
    case SQLITE_READONLY:
        return DbError(cannotCreateIn(folder, target, EROFS));
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return DbError(cannotCreateIn(folder, target, EACCES));
    case SQLITE_IOERR:
        return DbError(QStringLiteral("写入备份 %1 时出错: %2")
                           .arg(native(target), QString::fromUtf8(sqlite3_errstr(code))));
    default:
        return sqlite::translateError(code, QString::fromUtf8(sqlite3_errstr(code)), source);
    }
}

void SqliteConnection::backupTo(const QString& target, const std::function<bool(int, int)>& progress)
{
    if (m_depth > 0)
        throw DbError(QStringLiteral("有未完成的修改 (事务进行中), 不能备份数据库"));
    const QFileInfo ti(target);
    if (ti.exists() || ti.isSymLink())
        throw DbError(QStringLiteral("备份文件 %1 已存在, 不会覆盖它").arg(native(target)));
    const QDir dir = ti.absoluteDir();
    if (!dir.exists())
        throw DbError(QStringLiteral("备份文件夹 %1 不存在").arg(native(dir.path())));

    // The copy is made under an unfinished name beside the target so that a broken copy never carries
    // the target's name; the name says whose it is, so that one left by a killed process is recognised and
    // removed later. A target that is such a name already (a caller that publishes the finished copy
    // itself) is written in place: one unfinished file, one rename. The copy stays this user's alone:
    // whoever asked for it decides who else may read it.
    const bool inPlace = IsUnfinishedName(ti.fileName());
    std::optional<AtomicFile> file;
    QString tmpPath = ti.absoluteFilePath();
    int createError = 0;
    if (inPlace) {
        const int fd =
            ::open(QFile::encodeName(tmpPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            createError = errno;
        else
            ::close(fd);
    } else {
        file.emplace(ti.absoluteFilePath(), AtomicFile::Existing::Keep);
        file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        tmpPath = file->unfinishedPath();
        if (!file->open())
            createError = file->error();
    }
    if (createError) {
        throw DbError(QStringLiteral("备份失败: %1").arg(cannotCreateIn(dir.path(), target, createError)),
                      DbError::Code::General, QString::fromLocal8Bit(std::strerror(createError)));
    }
    // A copy written in place goes again unless complete (an AtomicFile sees to its own).
    bool complete = false;
    const auto removeIncomplete = qScopeGuard([&] {
        if (inPlace && !complete) {
            QFile::remove(tmpPath);
            QFile::remove(tmpPath + QStringLiteral("-journal"));
        }
    });
    // Declared after the file, so that the connection is closed before the file is removed.
    std::unique_ptr<sqlite3, SqliteCloser> copy;
    sqlite3_backup* backup = nullptr;
    const auto fail = [&](const DbError& e) {
        if (backup)
            sqlite3_backup_finish(backup);
        backup = nullptr;
        return DbError(QStringLiteral("备份失败: %1").arg(e.message()), e.code(), e.detail());
    };

    sqlite3* opened = nullptr;
    const int openRc = sqlite3_open_v2(tmpPath.toUtf8().constData(), &opened, SQLITE_OPEN_READWRITE, nullptr);
    copy.reset(opened);
    if (openRc != SQLITE_OK)
        throw fail(lastError(copy.get(), tmpPath));
    sqlite3_busy_timeout(copy.get(), m_busyMs);
    // The copy's check walks the indexes of text columns, which name the program's collation.
    if (jet::registerCollation(copy.get()) != SQLITE_OK)
        throw fail(lastError(copy.get(), tmpPath));
    backup = sqlite3_backup_init(copy.get(), "main", m_db, "main");
    if (!backup)
        throw fail(lastError(copy.get(), tmpPath));

    int stalls = 0;
    int lastDone = -1;
    int waitedMs = 0;
    int total = 0;
    for (;;) {
        const int rc = sqlite3_backup_step(backup, stalls >= BackupMaxStalls ? -1 : BackupChunkPages);
        total = sqlite3_backup_pagecount(backup);
        if (rc == SQLITE_DONE)
            break;
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (waitedMs >= m_busyMs)
                throw fail(sqlite::translateError(rc, {}, m_path));
            sqlite3_sleep(20);
            waitedMs += 20;
            continue;
        }
        if (rc != SQLITE_OK)
            throw fail(copyError(rc, target, m_path));
        waitedMs = 0;
        // Another connection's write restarts the copy from the first page; count the steps that made
        // no headway so that a constantly written database still gets backed up.
        const int done = total - sqlite3_backup_remaining(backup);
        if (done <= lastDone)
            ++stalls;
        lastDone = done;
        if (progress && !progress(done, total))
            throw fail(DbError(QStringLiteral("已取消")));
    }
    const int rc = sqlite3_backup_finish(backup);
    backup = nullptr;
    if (rc != SQLITE_OK)
        throw fail(copyError(sqlite3_extended_errcode(copy.get()), target, m_path));
    if (progress && !progress(total, total))
        throw fail(DbError(QStringLiteral("已取消")));

    const QString check = integrityOf(copy.get());
    if (check != u"ok")
        throw fail(DbError(QStringLiteral("备份副本校验不通过: %1").arg(check), DbError::Code::Corrupt));
    if (sqlite3_close(copy.get()) != SQLITE_OK)
        throw fail(copyError(sqlite3_extended_errcode(copy.get()), target, m_path));
    copy.release();
    // Never over an existing file: a target made meanwhile is left alone.
    if (file && !file->commit())
        throw fail(DbError(QStringLiteral("无法把备份保存为 %1 (文件已存在或没有权限)").arg(native(target)),
                           DbError::Code::General, file->errorString()));
    complete = true;
}

} // namespace

std::unique_ptr<Connection> openSqliteDatabase(const QString& path, const OpenOptions& options)
{
    if (path.trimmed().isEmpty())
        throw DbError(QStringLiteral("没有指定数据库文件"), DbError::Code::NotOpen);
    const QFileInfo fi(path);
    if (options.create) {
        if (fi.exists())
            throw DbError(QStringLiteral("数据库文件 %1 已存在, 不能新建").arg(native(path)),
                          DbError::Code::NotOpen);
        if (options.readOnly)
            throw DbError(QStringLiteral("不能以只读方式新建数据库 %1").arg(native(path)),
                          DbError::Code::NotOpen);
    } else if (!fi.exists()) {
        throw DbError(QStringLiteral("找不到数据库文件 %1").arg(native(path)), DbError::Code::NotOpen);
    } else if (!fi.isFile()) {
        throw DbError(QStringLiteral("%1 不是文件, 不能作为数据库打开").arg(native(path)),
                      DbError::Code::NotOpen);
    } else if (fi.size() == 0) {
        // SQLite would take an empty file for a new database; it is more likely a failed copy.
        throw DbError(QStringLiteral("文件 %1 是空文件, 不是数据库").arg(native(path)),
                      DbError::Code::Corrupt);
    }

    // A connection belongs to one thread at a time, so SQLite's per-call locking is only overhead.
    int flags = (options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    if (options.create)
        flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const DbError e = db ? lastError(db, path) : sqlite::translateError(rc, {}, path);
        sqlite3_close_v2(db);
        throw e;
    }
    auto conn =
        std::make_unique<SqliteConnection>(db, path, std::max(options.busyTimeoutMs, MinBusyTimeoutMs));
    try {
        conn->setUp(options);
    } catch (...) {
        conn.reset();
        if (options.create) // a half-made new file is of no use to anyone
            QFile::remove(path);
        throw;
    }
    return conn;
}

} // namespace vx
