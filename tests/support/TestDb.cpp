#include "support/TestDb.h"

#include "core/Schema.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QUrl>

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

QString serverConnInfo()
{
    return qEnvironmentVariable("VX_TEST_PG");
}

QString quotedName(const QString& name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QAtomicInt g_schemas;

} // namespace

bool TestDb::available(Backend backend)
{
    return backend == Backend::Sqlite || !serverConnInfo().isEmpty();
}

QString TestDb::backendName(Backend backend)
{
    return backend == Backend::Sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
}

TestDb::TestDb(Backend backend) : m_backend(backend), m_path(m_dir.filePath(QStringLiteral("Data.mdb")))
{
    if (backend == Backend::Sqlite) {
        OpenOptions o;
        o.create = true;
        m_conn = openSqliteDatabase(m_path, o);
    } else {
        // Test programs run side by side on one server: each database is a schema named by the process.
        m_schema = QStringLiteral("vx_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++g_schemas);
        auto admin = openPostgresDatabase(serverConnInfo());
        admin->execute(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(quotedName(m_schema)));
        admin->execute(QStringLiteral("CREATE SCHEMA %1").arg(quotedName(m_schema)));
        // The connection string itself selects the schema (public holds the citext type, made there once
        // for the whole server), so whatever opens path() (the shared connection) works in it.
        const QString option = QStringLiteral("-csearch_path=%1,public").arg(m_schema);
        const QString info = serverConnInfo().trimmed();
        m_path = info.contains(QLatin1String("://"))
                     ? info + (info.contains(u'?') ? u'&' : u'?') + QStringLiteral("options=") +
                           QString::fromLatin1(QUrl::toPercentEncoding(option))
                     : info + QStringLiteral(" options='%1'").arg(option);
        m_conn = connectToSchema();
    }
    schema::create(*m_conn);
}

TestDb::~TestDb()
{
    m_conn.reset(); // its locks go with it
    if (m_backend == Backend::Postgres) {
        try {
            openPostgresDatabase(serverConnInfo())
                ->execute(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(quotedName(m_schema)));
        } catch (const DbError& e) {
            qWarning("Could not drop the test schema %s: %s", qPrintable(m_schema), qPrintable(e.message()));
        }
    }
}

std::unique_ptr<Connection> TestDb::connectToSchema() const
{
    return openPostgresDatabase(m_path);
}

std::unique_ptr<Connection> TestDb::second() const
{
    return m_backend == Backend::Sqlite ? openSqliteDatabase(m_path) : connectToSchema();
}

qint64 TestDb::addEquip(const QString& number, const QString& name, qint64 quantity, const Value& scrapDate)
{
    m_conn->execute(
        QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量, 报废日期) values (?,?,?,?)"),
        {number, name, quantity, scrapDate});
    return m_conn->lastInsertId();
}

} // namespace vx::test
