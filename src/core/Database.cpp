#include "core/Database.h"

#include "core/Log.h"
#include "core/PartialFiles.h"
#include "core/Schema.h"
#include "core/ServerAddress.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace vx {

QString cleanStatement(const QString& sql)
{
    QString s = sql.trimmed();
    s.remove(u';');
    return s;
}

clsCurrentDb::clsCurrentDb(const DatabaseHooks& hooks, Start start) : m_hooks(hooks)
{
    if (start == Start::Locate)
        Class_Initialize();
}

clsCurrentDb::~clsCurrentDb()
{
    Class_Terminate();
}

void clsCurrentDb::Class_Initialize()
{
    const LocateResult where = m_hooks.locate ? m_hooks.locate() : LocateResult{};
    if (!where.found) {
        m_error = where.refusal.isEmpty() ? QStringLiteral("没有找到数据库文件") : where.refusal;
        if (m_hooks.declined)
            m_hooks.declined();
        return;
    }
    openFile(where.path);
}

void clsCurrentDb::openFile(const QString& path)
{
    Class_Terminate();
    m_path = path;
    if (IsServerAddress(path)) {
        openServer(path);
        return;
    }
    // Unfinished copies that a killed backup left beside the database are as big as it is.
    RemoveAbandonedUnfinished(QFileInfo(path).absolutePath());
    // A restore holds the lock exclusively only while it swaps the files: wait that out rather than
    // open a file that is being replaced. A folder where no lock file can be made goes without one.
    DatabaseLock::Result locked = DatabaseLock::Result::Busy;
    for (int waited = 0; waited <= 10000; waited += 100) {
        locked = DatabaseLock::tryAcquire(path, DatabaseLock::Mode::Shared, m_lock);
        if (locked != DatabaseLock::Result::Busy)
            break;
        QThread::msleep(100);
    }
    if (locked == DatabaseLock::Result::Busy) {
        m_error = QStringLiteral("数据库 %1 正在被恢复, 请稍后再试")
                      .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
        LogError(QStringLiteral("数据库未能打开: %1").arg(m_error));
        return;
    }
    try {
        m_conn = openSqliteDatabase(path);
        m_error.clear();
        LogInfo(QStringLiteral("已打开数据库 %1")
                    .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
    } catch (const DbError& e) {
        m_conn.reset();
        m_lock.reset();
        m_error = e.message();
        LogError(QStringLiteral("数据库未能打开: %1").arg(m_error));
        return;
    }
    try {
        // Files made before the numbers were unique and the quantities whole get those rules at their
        // first use; a file whose rows do not keep them, or that is read-only or busy, goes on as it is
        // (the check lists shared numbers).
        if (!schema::missingUniqueNumbers(*m_conn).isEmpty())
            schema::addUniqueNumbers(*m_conn);
        schema::addWholeQuantities(*m_conn);
    } catch (const DbError&) {
    }
}

void clsCurrentDb::openServer(const QString& address)
{
    const QString problem = ServerAddressProblem(address);
    if (!problem.isEmpty()) {
        m_error = problem;
        LogError(QStringLiteral("数据库未能打开: %1").arg(m_error));
        return;
    }
    try {
        m_conn = openPostgresDatabase(address);
        m_error.clear();
        LogInfo(QStringLiteral("已连接数据库服务器 %1").arg(ServerDisplayName(address)));
    } catch (const DbError& e) {
        m_conn.reset();
        m_error = e.message();
        LogError(QStringLiteral("数据库服务器 %1 未能连接: %2").arg(ServerDisplayName(address), m_error));
        return;
    }
    try {
        // A database made before a table of the program existed gets it at its first use.
        schema::addMissingTables(*m_conn);
    } catch (const DbError&) {
    }
}

bool clsCurrentDb::isServer() const
{
    return IsServerAddress(m_path);
}

QString clsCurrentDb::displayName() const
{
    if (m_path.isEmpty())
        return {};
    if (isServer())
        return m_conn ? m_conn->path() : ServerDisplayName(m_path);
    return QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath());
}

void clsCurrentDb::Class_Terminate()
{
    m_conn.reset();
    m_lock.reset();
}

Connection& clsCurrentDb::connection()
{
    if (!m_conn) {
        const QString file = m_path.isEmpty() ? QStringLiteral("(未找到)") : displayName();
        throw DbError(QStringLiteral("数据库 %1 未能打开: %2")
                          .arg(file, m_error.isEmpty() ? QStringLiteral("连接已关闭") : m_error),
                      DbError::Code::NotOpen);
    }
    return *m_conn;
}

std::shared_ptr<Connection> clsCurrentDb::sharedConnection()
{
    connection(); // the reason when it is closed
    return m_conn;
}

RecordsetPtr clsCurrentDb::OpenRecordset(const QString& sql, int cursorType, int lockType)
{
    return OpenRecordset(sql, Values{}, cursorType, lockType);
}

RecordsetPtr clsCurrentDb::OpenRecordset(const QString& sql, const Values& values, int, int)
{
    auto rs = std::make_shared<Recordset>();
    connection(); // the reason when it is closed
    rs->open(m_conn, cleanStatement(sql), values, m_hooks.fetchProgress);
    return rs;
}

} // namespace vx
