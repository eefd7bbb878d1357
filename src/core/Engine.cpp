#include "core/Engine.h"

namespace vx {

void Statement::bindAll(const Values& values)
{
    if (int(values.size()) != parameterCount())
        throw DbError(
            QStringLiteral("语句需要 %1 个参数, 实际给出 %2 个").arg(parameterCount()).arg(values.size()));
    for (int i = 0; i < int(values.size()); ++i)
        bind(i, values[size_t(i)]);
}

namespace {

QString quotedName(const QString& name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The plain way: one prepared INSERT, bound and stepped for each row.
class InsertWriter final : public BulkWriter
{
public:
    InsertWriter(Connection& c, const QString& table, const QStringList& columns)
    {
        QStringList names, marks;
        for (const QString& col : columns) {
            names << quotedName(col);
            marks << QStringLiteral("?");
        }
        m_insert = c.prepare(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(quotedName(table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    }
    void add(const Values& row) override
    {
        m_insert->bindAll(row);
        while (m_insert->step()) {
        }
        m_insert->reset();
        ++m_rows;
    }
    qint64 finish() override { return m_rows; }

private:
    std::unique_ptr<Statement> m_insert;
    qint64 m_rows = 0;
};

} // namespace

std::unique_ptr<BulkWriter> Connection::bulkWriter(const QString& table, const QStringList& columns)
{
    return std::make_unique<InsertWriter>(*this, table, columns);
}

} // namespace vx
