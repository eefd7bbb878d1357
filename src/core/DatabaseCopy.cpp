#include "core/DatabaseCopy.h"

#include "core/ImportMappings.h"
#include "core/Schema.h"

#include <QHash>

namespace vx {

namespace {

// Doubles inner quotes, so a"b becomes "a""b" and stays one identifier. Quoting also keeps
// PostgreSQL from folding the name to lower case.
QString quoted(const QString& name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

qint64 countRows(Connection& c, const QString& table)
{
    auto st = c.prepare(QStringLiteral("SELECT count(*) FROM %1").arg(quoted(table)));
    return st->step() ? st->intAt(0) : 0;
}

// What a whole copy takes: the program's tables and the import's saved column mappings, which a server
// keeps in a table of their own (made by the first save), as does a file copied from a server.
QStringList copiedTables()
{
    return schema::tableNames() << importmap::Table;
}

// The tables of a copy that `c` holds, spelt as it spells them, by their lower-case names.
QHash<QString, QString> programTables(Connection& c)
{
    QHash<QString, QString> held;
    for (const QString& t : c.tables())
        held.insert(t.toLower(), t);
    QHash<QString, QString> r;
    for (const QString& t : copiedTables()) {
        if (const auto found = held.constFind(t.toLower()); found != held.cend())
            r.insert(t.toLower(), *found);
    }
    return r;
}

} // namespace

ReadSnapshot::ReadSnapshot(Connection& c) : m_c(c)
{
    // Thrown before BEGIN, so the destructor never runs and its ROLLBACK cannot discard the
    // caller's pending changes.
    if (c.inTransaction())
        throw DbError(QStringLiteral("有未完成的修改 (事务进行中), 不能复制数据库"));
    // A file's read transaction keeps writers out until it ends; the server keeps writing and shows this
    // connection the database as it was when the first statement ran.
    m_c.execute(c.backend() == Backend::Postgres
                    ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")
                    : QStringLiteral("BEGIN DEFERRED"));
}

ReadSnapshot::~ReadSnapshot()
{
    // An exception leaving a destructor would end the program, so a failed ROLLBACK is swallowed.
    try {
        m_c.execute(QStringLiteral("ROLLBACK")); // nothing was written
    } catch (...) {
    }
}

bool holdsNoRows(Connection& c)
{
    const auto held = programTables(c);
    for (const QString& t : held) {
        if (countRows(c, t) > 0)
            return false;
    }
    return true;
}

std::vector<CopiedTable> copyTables(Connection& source, Connection& target,
                                    const std::function<bool(qint64, qint64)>& progress)
{
    const auto from = programTables(source);
    const auto to = programTables(target);
    struct Plan
    {
        QString table; // as the target spells it
        QString sourceTable;
        QStringList sourceColumns; // quoted
        QStringList targetNames;   // as the target spells them
        bool hasId = false;
        qint64 rows = 0;
    };
    std::vector<Plan> plans;
    qint64 total = 0;
    for (const QString& name : copiedTables()) {
        const QString key = name.toLower();
        if (!from.contains(key))
            continue;
        Plan p;
        if (!to.contains(key)) {
            // A server's attachment files and saved mappings come along into a file, which keeps them in
            // the same tables; the mappings table is made on a server too, as its first save would.
            if (key == schema::AttachmentFile.toLower())
                schema::addAttachmentFiles(target);
            else if (key == importmap::Table.toLower())
                importmap::addTable(target);
            else
                throw DbError(QStringLiteral("目标数据库缺少表 %1").arg(name));
            p.table = name;
        } else {
            p.table = to.value(key);
        }
        p.sourceTable = from.value(key);
        if (countRows(target, p.table) > 0)
            throw DbError(QStringLiteral("目标数据库的表 %1 已有数据, 不会覆盖").arg(p.table));
        QHash<QString, QString> targetColumns;
        for (const ColumnInfo& c : target.tableColumns(p.table))
            targetColumns.insert(c.name.toLower(), c.name);
        for (const ColumnInfo& c : source.tableColumns(p.sourceTable)) {
            const QString t = targetColumns.value(c.name.toLower());
            if (t.isEmpty())
                throw DbError(QStringLiteral("目标数据库的表 %1 缺少列 %2").arg(p.table, c.name));
            p.sourceColumns << quoted(c.name);
            p.targetNames << t;
            p.hasId = p.hasId || t.compare(u"ID", Qt::CaseInsensitive) == 0;
        }
        p.rows = countRows(source, p.sourceTable);
        total += p.rows;
        plans.push_back(std::move(p));
    }

    std::vector<CopiedTable> counts;
    qint64 done = 0;
    if (progress && !progress(done, total))
        throw DbError(QStringLiteral("已取消"), DbError::Code::Cancelled);
    for (const Plan& p : plans) {
        auto read = source.prepare(QStringLiteral("SELECT %1 FROM %2%3")
                                       .arg(p.sourceColumns.join(QStringLiteral(", ")), quoted(p.sourceTable),
                                            p.hasId ? QStringLiteral(" ORDER BY \"ID\"") : QString()));
        // The rows go in through the target's fastest way of loading (COPY on a server).
        auto write = target.bulkWriter(p.table, p.targetNames);
        const int n = int(p.targetNames.size());
        qint64 copied = 0;
        Values row(static_cast<size_t>(n));
        while (read->step()) {
            for (int i = 0; i < n; ++i)
                row[size_t(i)] = read->valueAt(i);
            write->add(row);
            ++copied;
            if (progress && (++done % 1000 == 0) && !progress(done, total))
                throw DbError(QStringLiteral("已取消"), DbError::Code::Cancelled);
        }
        const qint64 written = write->finish();
        write.reset();
        const qint64 stored = countRows(target, p.table);
        if (copied != p.rows || written != p.rows || stored != p.rows)
            throw DbError(
                QStringLiteral("表 %1 复制后的行数不符: 源 %2 行, 读出 %3 行, 写入 %4 行, 存有 %5 行")
                    .arg(p.table)
                    .arg(p.rows)
                    .arg(copied)
                    .arg(written)
                    .arg(stored),
                DbError::Code::Corrupt);
        if (p.hasId && target.backend() == Backend::Postgres) {
            // New rows on the server draw IDs after the copied ones.
            auto seq = target.prepare(
                QStringLiteral("SELECT setval(pg_get_serial_sequence(?, 'ID'), coalesce(max(\"ID\"), 0) + 1, "
                               "false) FROM %1")
                    .arg(quoted(p.table)));
            seq->bind(0, quoted(p.table));
            while (seq->step()) {
            }
        }
        counts.push_back({p.table, copied});
    }
    if (progress && !progress(total, total))
        throw DbError(QStringLiteral("已取消"), DbError::Code::Cancelled);
    return counts;
}

} // namespace vx
