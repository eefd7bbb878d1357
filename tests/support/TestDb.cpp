#include "support/TestDb.h"

#include "core/Schema.h"

#include <QFile>

namespace vx::test {

namespace {

// No test reads or writes the settings of the user who runs it: the configuration folder of every test
// program is a temporary one of its own.
struct PrivateConfigHome
{
    QTemporaryDir dir;
    PrivateConfigHome()
    {
        if (dir.isValid())
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    }
};
const PrivateConfigHome g_configHome;

} // namespace

TestDb::TestDb() : m_path(m_dir.filePath(QStringLiteral("Data.mdb")))
{
    OpenOptions o;
    o.create = true;
    m_conn = openSqliteDatabase(m_path, o);
    schema::create(*m_conn);
}

std::unique_ptr<Connection> TestDb::second() const
{
    return openSqliteDatabase(m_path);
}

qint64 TestDb::addEquip(const QString& number, const QString& name, qint64 quantity, const Value& scrapDate)
{
    m_conn->execute(
        QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量, 报废日期) values (?,?,?,?)"),
        {number, name, quantity, scrapDate});
    return m_conn->lastInsertId();
}

} // namespace vx::test
