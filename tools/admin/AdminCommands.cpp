/*
 * Turns a command line into one administrative job on a database, which may be an SQLite file or a
 * PostgreSQL database, and returns an exit code. runAdmin picks the command, has its words split
 * into positionals and options, and passes them to a function that takes two streams: results go
 * to out, messages and warnings to err. Jobs that write to a database file first take a shared
 * lock against a running restore, then open the connection and change data inside a transaction.
 * Success is reported after the commit, so a failed job ends with a message and a failure code.
 */
#include "admin/AdminCommands.h"

#include "admin/AccessImport.h"
#include "admin/DemoData.h"
#include "core/DatabaseCopy.h"
#include "core/DatabaseLock.h"
#include "core/Engine.h"
#include "core/History.h"
#include "core/PartialFiles.h"
#include "core/Password.h"
#include "core/PgDialect.h"
#include "core/Recordset.h"
#include "core/Schema.h"
#include "core/SystemError.h"
#include "core/WriteGuard.h"
#include "sheet/MappingStore.h"
#include "sheet/SheetImport.h"

#include <QDir>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

namespace vx::admin {

namespace {

// A database on a PostgreSQL server rather than a file: a postgresql:// URI or a libpq "key=value" list.
bool isServerAddress(const QString& where)
{
    // Only the start of the text decides. "host=db dbname=x" matches the key form, while
    // "/data/a=b.mdb" does not, because a slash cannot be part of the key. A relative file name
    // such as "x=1.mdb" does match and is taken for a server; "./x=1.mdb" names the file.
    static const QRegularExpression rx(QStringLiteral("^\\s*(postgres(ql)?://|[A-Za-z_]+\\s*=)"));
    return rx.match(where).hasMatch();
}

// How a database is named in messages: a server address without any password it carries.
QString shownName(const QString& where)
{
    // A file path goes through unchanged, so callers can use this for either kind of database.
    if (!isServerAddress(where))
        return where;
    if (where.trimmed().startsWith(QLatin1String("postgres"))) {
        // A URI can carry the password in two places, before the host and as a query parameter.
        // setPassword drops the first; the pattern below masks the second, so "?password=abc&x=1"
        // becomes "?password=***&x=1".
        QUrl url(where.trimmed());
        url.setPassword({});
        QString text = url.toString();
        static const QRegularExpression query(QStringLiteral("([?&]password=)[^&]*"));
        return text.replace(query, QStringLiteral("\\1***"));
    }
    // The value is either quoted, where it may hold spaces and backslash escapes, or a bare word
    // up to the next space. "host=db password='a b' dbname=x" becomes "host=db password=***
    // dbname=x"; without the quoted form, the part after the space would stay visible.
    static const QRegularExpression pair(QStringLiteral("password\\s*=\\s*('([^'\\\\]|\\\\.)*'|\\S+)"));
    return QString(where).replace(pair, QStringLiteral("password=***"));
}

// An existing database: a file, or a server database.
std::unique_ptr<Connection> openExisting(const QString& where, bool readOnly = false)
{
    // readOnly reaches the SQLite connection alone; a server database is opened the same way
    // whatever the caller asks.
    return isServerAddress(where) ? openPostgresDatabase(where)
                                  : openSqliteDatabase(where, {.readOnly = readOnly});
}

// The shared lock every running program holds on its database file, taken by a command that writes it:
// a restore holds the lock exclusively while it replaces the file, and a write made then would go into
// the file being replaced and be lost. A folder where no lock file can be made goes without one, as the
// program does.
std::unique_ptr<DatabaseLock> holdAgainstRestore(const QString& where)
{
    std::unique_ptr<DatabaseLock> lock;
    // A null result is normal here: a server database has no file that a restore could replace.
    // Callers just keep the pointer alive while they work.
    if (isServerAddress(where))
        return lock;
    if (DatabaseLock::tryAcquire(where, DatabaseLock::Mode::Shared, lock) == DatabaseLock::Result::Busy)
        throw DbError(QStringLiteral("数据库 %1 正在被恢复, 没有改动它; 请稍后再试").arg(where));
    return lock;
}

// Whether a file is an Access (Jet or ACE) database.
bool isAccessFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The signature is 15 bytes long and starts at offset 4, so the first 19 bytes decide and 20
    // are enough. A shorter file yields a shorter piece, fails both comparisons and counts as not
    // Access.
    const QByteArray head = f.read(20);
    return head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB";
}

// A command line split into positional words and the values of the options it knows.
struct Parsed
{
    // Words keep the order in which they were typed, since commands read them by index.
    QStringList positional;
    // A flag is stored with a null string as its value, so its presence must be tested with
    // contains(), not by looking at the value.
    QHash<QString, QString> options;
    // Empty means success. When it is set, parsing stopped at that word and the other two members
    // are incomplete, so callers check it before they read anything else.
    QString error;
};

// `valued` options take the next word as their value; `flags` stand alone. Anything else that starts
// with "--" is an error, so a mistyped option is never taken for a path.
Parsed parse(const QStringList& words, const QStringList& valued, const QStringList& flags = {})
{
    Parsed p;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
        if (valued.contains(w)) {
            if (i + 1 >= words.size()) {
                p.error = QStringLiteral("选项 %1 缺少取值").arg(w);
                return p;
            }
            // The next word is consumed whatever it looks like: "--admin --demo" sets the name to
            // "--demo" and does not turn the flag on. If an option is repeated, the last value
            // replaces the earlier one.
            p.options.insert(w, words[++i]);
        } else if (flags.contains(w)) {
            p.options.insert(w, QString());
        } else if (w.startsWith(QLatin1String("--")) && w.size() > 2) {
            // The size test lets a bare "--" through as a positional word. Words with a single
            // dash, such as "-x", are positional too.
            p.error = QStringLiteral("未知选项: %1").arg(w);
            return p;
        } else {
            p.positional << w;
        }
    }
    return p;
}

// Used for a wrong command line, with the whole usage text after the message. It returns the exit
// code so that a caller can report and leave in one statement.
int usageError(QTextStream& err, const QString& message)
{
    err << "vexholm-admin: " << message << '\n' << usageText();
    err.flush();
    return ExitUsage;
}

// Used when the command line was understood but the job could not be done. The separate exit code
// lets a script tell this from a usage error.
int failure(QTextStream& err, const QString& message)
{
    err << "vexholm-admin: " << message << '\n';
    err.flush();
    return ExitFailure;
}

// The first line of a password file, without its line end. The password is never echoed.
std::optional<QString> readPasswordFile(const QString& file, QTextStream& err)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        // errno is saved before anything else runs, because building the message makes calls that
        // may overwrite it.
        const int why = errno;
        failure(err, QStringLiteral("无法读取密码文件 %1: %2").arg(file, systemErrorText(why)));
        return std::nullopt;
    }
    QByteArray line = f.readLine();
    // Both kinds of line end come off, in whatever number, so a file written on Windows gives the
    // same password. Spaces are kept: "secret \r\n" yields "secret " with its trailing space.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // The message is written here, so a caller that gets nullopt only returns ExitFailure and adds
    // no second message.
    if (line.isEmpty()) {
        failure(err, QStringLiteral("密码文件 %1 的第一行是空的").arg(file));
        return std::nullopt;
    }
    return QString::fromUtf8(line);
}

// Removes the database together with SQLite's companion files. A journal left behind could be
// applied to a later database of the same name. The connection must be closed first; results are
// ignored because some of these files usually do not exist.
void removeDatabaseFiles(const QString& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

// Adds the account and its history entry in one transaction, so neither is stored without the
// other. The password arrives in plain text and is stored only as its hash.
void insertUser(Connection& c, const QString& name, const QString& plain, int level)
{
    // UserID receives the level number, as the account window does when it creates an account.
    Transaction tx(c);
    c.execute(QStringLiteral("insert into tblUser (UserName, Password, UserID, UserLevel) values (?,?,?,?)"),
              {name, hashPassword(plain), level, level});
    // lastInsertId() is evaluated before history::write adds a row of its own, so it still names
    // the new account. The history receives HiddenValue for the password, neither the plain text
    // nor the hash.
    history::write(c, AdminUserName(),
                   {history::Added,
                    schema::User,
                    c.lastInsertId(),
                    name,
                    {{QStringLiteral("UserName"), Value(), Value(name)},
                     {QStringLiteral("Password"), Value(), Value(history::HiddenValue)},
                     {QStringLiteral("UserID"), Value(), Value(level)},
                     {QStringLiteral("UserLevel"), Value(), Value(level)}}});
    tx.commit();
}

// A value from the command line: a whole number when it reads back unchanged as one (so "007" or a
// postcode stays text), else text.
Value commandLineValue(const QString& s)
{
    // Converting back and comparing is what keeps text intact: "42" becomes the number 42, while
    // "007" prints as "7", "+5" as "5", and so both stay text. "3.5" and numbers beyond 64 bits
    // fail to convert and stay text as well.
    bool ok = false;
    const qint64 n = s.toLongLong(&ok);
    if (ok && QString::number(n) == s)
        return n;
    return s;
}

// Tab-separated output lines written as UTF-8 bytes in large pieces: straight to the stream's device
// (standard output) or, for a stream over a string, appended to it. In a cell, tabs, line ends and
// backslashes are escaped.
class RowPrinter
{
public:
    // The buffer is flushed between lines, not within them, so it can grow past BufferSize by the
    // last row. The extra 4096 bytes let a row of ordinary length fit without a reallocation.
    explicit RowPrinter(QTextStream& out) : m_out(out) { m_buffer.reserve(BufferSize + 4096); }
    // Hands over what is still buffered when the printer goes out of scope, so an early return
    // loses no rows. The stream must therefore outlive the printer.
    ~RowPrinter() { flush(); }
    // A copy would hold the same buffered bytes and write them a second time from its destructor.
    RowPrinter(const RowPrinter&) = delete;
    RowPrinter& operator=(const RowPrinter&) = delete;

    // Appends one cell: `write` appends the cell's UTF-8 text to the string it is given, which is then
    // escaped where needed.
    template <typename Write> void cell(bool first, Write&& write)
    {
        if (!first)
            m_buffer += '\t';
        // The start is taken after the separator was added, so escaping covers this cell's text
        // and leaves the tab between cells alone.
        const size_t from = m_buffer.size();
        write(m_buffer);
        size_t i = from;
        const size_t end = m_buffer.size();
        // Most cells need no escaping, and for those this scan is the whole cost: the text already
        // stands in the buffer and nothing is copied.
        while (i < end && !special(m_buffer[i]))
            ++i;
        if (i == end)
            return;
        // The text before the first special character stays in place; the tail alone is rebuilt
        // and put back. A cell holding a, a tab and b becomes the four characters a, backslash, t,
        // b, so every row keeps one line and its number of columns.
        const size_t firstSpecial = i;
        std::string escaped;
        for (; i < end; ++i) {
            const char ch = m_buffer[i];
            if (!special(ch)) {
                escaped += ch;
                continue;
            }
            escaped += '\\';
            escaped += ch == '\\' ? '\\' : ch == '\t' ? 't' : ch == '\n' ? 'n' : 'r';
        }
        m_buffer.resize(firstSpecial);
        m_buffer += escaped;
    }
    void endLine()
    {
        m_buffer += '\n';
        // Checking here rather than in cell() means that a piece handed over by this call ends at
        // a line end.
        if (m_buffer.size() >= BufferSize)
            flush();
    }
    void flush()
    {
        // Safe to call repeatedly: an empty buffer does nothing, so the explicit flush in runSql
        // and the one in the destructor do not write twice.
        if (m_buffer.empty())
            return;
        // Bytes go around the stream's own buffer, so the stream is flushed first in these two
        // branches. Otherwise text written to it earlier would come out after the rows.
        if (QString* s = m_out.string()) {
            m_out.flush();
            s->append(QString::fromUtf8(m_buffer.data(), qsizetype(m_buffer.size())));
        } else if (QIODevice* d = m_out.device()) {
            m_out.flush();
            d->write(m_buffer.data(), qint64(m_buffer.size()));
        } else {
            // A stream with neither a string nor a device to write to directly gets the text
            // through its normal operator.
            m_out << QString::fromUtf8(m_buffer.data(), qsizetype(m_buffer.size()));
            m_out.flush();
        }
        m_buffer.clear();
    }

private:
    static bool special(char ch)
    {
        // The first comparison dismisses most characters at once: lower-case letters and all bytes
        // of multi-byte UTF-8 characters lie above the backslash (0x5C). The cast is needed
        // because char may be signed, which would make those bytes negative and let them pass.
        return quint8(ch) <= '\\' && (ch == '\\' || ch == '\t' || ch == '\n' || ch == '\r');
    }
    static constexpr size_t BufferSize = 64 * 1024;
    QTextStream& m_out;
    std::string m_buffer;
};

} // namespace

// Shown by --help and after every usage error. It repeats values that are set in code, such as the
// 300 demo rows in runAdmin, so a change there must be made here too.
QString usageText()
{
    return QStringLiteral(
        "用法: (PATH 也可以是 PostgreSQL 数据库: postgresql://... 或 \"host=... dbname=...\")\n"
        "  vexholm-admin --version\n"
        "  vexholm-admin init PATH [--admin NAME] [--password-file FILE] [--demo [--rows N]]\n"
        "      新建数据库文件 (不会覆盖已有文件), 填入参考数据和一个超级管理员账户;\n"
        "      --demo 另加示例人员和装备 (默认 300 条)\n"
        "  vexholm-admin useradd PATH NAME LEVEL [--password-file FILE]\n"
        "      添加账户, LEVEL: 1 超级管理员, 2 管理员, 3 普通用户\n"
        "  vexholm-admin check PATH [--repair]\n"
        "      检查文件完整性、表结构和重复的装备ID/人员编号, 输出 ok 或发现的问题;\n"
        "      异常中断留下的日志会被恢复; --repair 为没有重复的编号列建立唯一索引\n"
        "      (在数据库服务器上还更新旧版本建立的 DateDiff 函数)\n"
        "  vexholm-admin sql PATH STATEMENT [VALUE...]\n"
        "      执行一条语句, VALUE 依次绑定到语句中的 ?, 结果以制表符分隔输出\n"
        "  vexholm-admin copy SOURCE TARGET\n"
        "      把整个数据库 (全部表和行, ID 不变) 复制到空的目标: 数据库文件、PostgreSQL 数据库\n"
        "      或 (仅作来源) Access 文件; 全部复制或全不复制, 每个表的行数都核对\n"
        "  vexholm-admin import OLD.mdb NEW [--time-limit SECONDS] [--memory-limit MB]\n"
        "      把 Access (Jet 4.0) 数据库 OLD.mdb 的全部表和行导入新数据库文件 NEW (不会覆盖已有文件),\n"
        "      账户密码改存为散列; 进度写到标准错误输出; 读取超过时限 (默认 900 秒) 或\n"
        "      内存上限 (默认 4096 MB) 时中止 (损坏的文件)\n"
        "  vexholm-admin import-sheet PATH FILE --table tblEquip|tblTureOver [--map MAPFILE]\n"
        "                [--key COLUMN] [--sheet NAME] [--add-lookups] [--apply]\n"
        "      把表格文件 FILE (.xlsx, CSV, TSV) 的行导入装备或人员信息; 不带 --apply 时只试运行并报告\n"
        "      新增、修改、未变和拒绝的行; --apply 全部写入或 (有被拒绝的行时) 全不写入;\n"
        "      --key 装备ID|装备名称 (人员: 人员编号|人员名称) 对应已有记录; --map 读取对应关系文件,\n"
        "      文件不存在时写入建议的对应关系; --add-lookups 把参考列表中没有的值加入列表\n"
        "  vexholm-admin verify ARCHIVE\n"
        "      检查完整备份 (…数据库备份.zip): 每个成员的 SHA-256、数据库完整性、引用的附件是否都在\n"
        "  vexholm-admin restore ARCHIVE TARGET [--apply]\n"
        "      预览备份与数据库 TARGET 的差别 (各表增加/删除/改变的行, 附件); --apply 则恢复:\n"
        "      先写成新文件并校验, 原数据库另存为 yyyymmddhhmmss恢复前数据库.mdb;\n"
        "      有其他程序打开着 TARGET 时拒绝\n");
}

namespace {

// init on a server: the database exists (createdb) and holds none of the program's tables yet.
int initServerDatabase(const QString& where, const QString& adminName, const QString& passwordFile, bool demo,
                       int demoRows, QTextStream& out, QTextStream& err)
{
    if (adminName.trimmed().isEmpty())
        return failure(err, QStringLiteral("管理员账户名不能为空"));
    const bool generated = passwordFile.isEmpty();
    // The password is settled before the server is contacted, so an unreadable or empty password
    // file leaves the database untouched.
    const auto password =
        generated ? std::optional<QString>(generatePassword()) : readPasswordFile(passwordFile, err);
    if (!password)
        return ExitFailure;
    DemoCounts counts;
    // The masked address serves until the connection is open, so a failure to connect can still
    // name the database without its password. After that the connection's own name is used.
    QString name = shownName(where);
    try {
        auto c = openPostgresDatabase(where);
        name = c->path();
        const QStringList present = c->tables();
        // One table of the program is enough to refuse, whatever its letter case. Tables of other
        // programs in the same database do not matter. This runs before the transaction, so a
        // refusal changes nothing.
        for (const QString& t : schema::tableNames()) {
            if (present.contains(t, Qt::CaseInsensitive))
                return failure(err, QStringLiteral("数据库 %1 已有本程序的表 %2, 不会覆盖").arg(name, t));
        }
        // Schema, reference data, account and demo rows share one transaction. If any step throws,
        // commit is not reached and the database does not end up half filled.
        Transaction tx(*c);
        schema::create(*c);
        fillReferenceTables(*c);
        insertUser(*c, adminName, *password, 1);
        if (demo)
            counts = fillDemoData(*c, demoRows);
        tx.commit();
    } catch (const DbError& e) {
        return failure(err, QStringLiteral("无法创建数据库 %1: %2").arg(name, e.message()));
    }
    out << "已创建数据库: " << name << '\n';
    if (demo)
        out << "示例数据: " << counts.personnel << " 名人员, " << counts.equipment << " 条装备, "
            << counts.log << " 条日志\n";
    // The generated password is shown this once: the database keeps just its hash, so it cannot be
    // read back later. A password from a file is not repeated.
    if (generated)
        out << "账户: " << adminName << "  密码: " << *password << '\n';
    else
        out << "账户: " << adminName << '\n';
    out.flush();
    return ExitOk;
}

} // namespace

int initDatabase(const QString& path, const QString& adminName, const QString& passwordFile, bool demo,
                 int demoRows, QTextStream& out, QTextStream& err)
{
    if (isServerAddress(path))
        return initServerDatabase(path, adminName, passwordFile, demo, demoRows, out, err);
    const QFileInfo target(path);
    if (target.isDir())
        return failure(err, QStringLiteral("%1 是一个文件夹, 不能作为数据库文件").arg(path));
    // exists() follows a symbolic link and returns false when the link's target is missing. The
    // second test catches such a link, so that the database is not created at wherever it points.
    if (target.exists() || target.isSymLink())
        return failure(err, QStringLiteral("文件已存在, 不会覆盖: %1").arg(path));
    if (adminName.trimmed().isEmpty())
        return failure(err, QStringLiteral("管理员账户名不能为空"));

    const bool generated = passwordFile.isEmpty();
    // This comes before any folder or file is made, so a bad password file leaves nothing to clean
    // up.
    const auto password =
        generated ? std::optional<QString>(generatePassword()) : readPasswordFile(passwordFile, err);
    if (!password)
        return ExitFailure;

    // Like mkdir -p: the folder of a new database is made when it is missing (~/Vexholm/Data.mdb on a
    // fresh account), and removed again when the database cannot be made after all.
    QStringList madeFolders;
    QString why;
    if (!makeFolders(target.absolutePath(), &why, &madeFolders))
        return failure(err, QStringLiteral("无法创建数据库 %1 所在的文件夹 %2").arg(path, why));
    // Walks the list backwards so that inner folders go before the ones that hold them. rmdir
    // removes empty folders only, so a folder in which something else has appeared meanwhile
    // stays.
    const auto removeMadeFolders = [&madeFolders] {
        for (auto it = madeFolders.crbegin(); it != madeFolders.crend(); ++it)
            QDir().rmdir(*it);
    };

    // Declared outside the try block so that the handler can close the connection before it
    // deletes the files.
    std::unique_ptr<Connection> c;
    DemoCounts counts;
    try {
        c = openSqliteDatabase(path, {.create = true});
        Transaction tx(*c);
        schema::create(*c);
        fillReferenceTables(*c);
        insertUser(*c, adminName, *password, 1);
        if (demo)
            counts = fillDemoData(*c, demoRows);
        tx.commit();
        c.reset();
    } catch (const std::exception& e) {
        // Closing comes first: an open connection still uses the files, and Windows refuses to
        // delete a file that is open.
        c.reset();
        // Only a file this command made is removed: an existing one was refused above.
        removeDatabaseFiles(path);
        removeMadeFolders();
        // DbError carries its text as a QString. Any other exception offers what() alone, which is
        // read as UTF-8.
        const auto* db = dynamic_cast<const DbError*>(&e);
        const QString reason = db ? db->message() : QString::fromUtf8(e.what());
        // Most reasons name the file already.
        return failure(err, reason.contains(QDir::toNativeSeparators(target.absoluteFilePath())) ||
                                    reason.contains(QDir::toNativeSeparators(path))
                                ? QStringLiteral("无法创建数据库: %1").arg(reason)
                                : QStringLiteral("无法创建数据库 %1: %2").arg(path, reason));
    }

    for (const QString& folder : madeFolders)
        out << "已创建文件夹: " << QDir::toNativeSeparators(folder) << '\n';
    out << "已创建数据库: " << path << '\n';
    if (demo)
        out << "示例数据: " << counts.personnel << " 名人员, " << counts.equipment << " 条装备, "
            << counts.log << " 条日志\n";
    if (generated)
        out << "账户: " << adminName << "  密码: " << *password << '\n';
    else
        out << "账户: " << adminName << '\n';
    out.flush();
    return ExitOk;
}

int addUser(const QString& path, const QString& name, int level, const QString& passwordFile,
            QTextStream& out, QTextStream& err)
{
    if (!isServerAddress(path) && !QFileInfo(path).isFile())
        return failure(err, QStringLiteral("找不到数据库文件: %1").arg(path));
    if (name.trimmed().isEmpty())
        return failure(err, QStringLiteral("账户名不能为空"));

    const bool generated = passwordFile.isEmpty();
    const auto password =
        generated ? std::optional<QString>(generatePassword()) : readPasswordFile(passwordFile, err);
    if (!password)
        return ExitFailure;

    try {
        // Declared before the connection, hence destroyed after it: the file is closed by the time
        // a waiting restore can get its exclusive lock. The other commands keep the same order.
        const auto lock = holdAgainstRestore(path);
        auto c = openExisting(path);
        // The name check and the insert share one transaction, with the table guarded in between.
        // Two programs adding the same name on a server therefore cannot both find it free.
        Transaction tx(*c);
        // On a server an account being added elsewhere right now is waited for, so the check sees it.
        GuardTables(*c, {schema::User});
        // The login finds a name regardless of letter case (the column's collation, for every script), so
        // a name differing only in case is taken.
        auto st = c->prepare(QStringLiteral("select count(1) from tblUser where UserName = ?"));
        st->bind(0, name);
        // Leaving here skips commit, so the transaction keeps nothing.
        if (st->step() && st->intAt(0) > 0)
            return failure(err, QStringLiteral("账户已存在: %1").arg(name));
        // Finishes the query before the insert writes to the table it was reading.
        st.reset();
        insertUser(*c, name, *password, level);
        tx.commit();
    } catch (const DbError& e) {
        return failure(err, QStringLiteral("无法添加账户: %1").arg(e.message()));
    }

    if (generated)
        out << "账户: " << name << "  密码: " << *password << '\n';
    else
        out << "账户: " << name << '\n';
    out.flush();
    return ExitOk;
}

namespace {

// Whether this process may write the file and make and remove files beside it (the journal).
bool writableHere(const QString& path)
{
    const QFileInfo fi(path);
    return fi.isWritable() && QFileInfo(fi.absolutePath()).isWritable();
}

} // namespace

namespace {

// Whether the server's DateDiff is still the procedural function of older versions, which the server calls
// for every row instead of planning it into the statement.
bool hasOldServerFunctions(Connection& c)
{
    // The name is in lower case because PostgreSQL folds unquoted names that way. The visibility
    // test limits the search to functions found through the search path, so one of the same name
    // in some other schema does not count.
    auto st = c.prepare(QStringLiteral(
        "SELECT count(*) FROM pg_proc p JOIN pg_language l ON l.oid = p.prolang WHERE p.proname = 'datediff' "
        "AND l.lanname = 'plpgsql' AND pg_function_is_visible(p.oid)"));
    return st->step() && st->intAt(0) > 0;
}

// check on a server: the server keeps its files sound; the program's tables and numbers are checked.
int checkServerDatabase(const QString& where, bool repair, QTextStream& out, QTextStream& err)
{
    QStringList problems, repaired;
    try {
        auto c = openPostgresDatabase(where);
        const QString answer = c->integrityCheck().trimmed();
        if (answer != QLatin1String("ok"))
            problems << answer;
        problems << schema::check(*c);
        // Repair runs only on a database that passed the integrity and structure checks. Duplicate
        // numbers are looked for after it, so that duplicates in one column do not keep the others
        // from getting their index.
        if (repair && problems.isEmpty()) {
            const QStringList before = schema::missingUniqueNumbers(*c);
            const QStringList left = schema::addUniqueNumbers(*c);
            // A column was repaired if it lacked its index before and is not among those still
            // left. With A and B missing before and B left afterwards, only A is reported.
            for (const QString& col : before) {
                if (!left.contains(col))
                    repaired << QStringLiteral("已为 %1 建立唯一索引").arg(col);
            }
            if (hasOldServerFunctions(*c)) {
                // The function statements run in one transaction, so a failure partway leaves the
                // old set in place rather than a mixture.
                Transaction tx(*c);
                for (const QString& sql : pg::functionStatements())
                    c->execute(sql);
                tx.commit();
                repaired << QStringLiteral("已更新服务器上的 DateDiff 函数");
            }
        }
        problems << schema::duplicateNumbers(*c);
    } catch (const DbError& e) {
        return failure(err, QStringLiteral("无法检查 %1: %2").arg(shownName(where), e.message()));
    }
    for (const QString& r : repaired)
        out << r << '\n';
    for (const QString& p : problems)
        out << p << '\n';
    if (problems.isEmpty())
        out << "ok\n";
    out.flush();
    // Repairs alone do not count as failure: the code depends on the problems that remain.
    return problems.isEmpty() ? ExitOk : ExitFailure;
}

} // namespace

int checkDatabase(const QString& path, bool repair, QTextStream& out, QTextStream& err)
{
    if (isServerAddress(path))
        return checkServerDatabase(path, repair, out, err);
    if (!QFileInfo(path).isFile())
        return failure(err, QStringLiteral("找不到数据库文件: %1").arg(path));
    const QString journal = path + QStringLiteral("-journal");
    // Decides both how the file is opened and whether the restore lock is taken. Without write
    // permission the check still runs, but read-only.
    const bool mayWrite = writableHere(path);
    if (repair && !mayWrite)
        return failure(err, QStringLiteral("无法修复 %1: 没有写入该文件或其所在文件夹的权限").arg(path));
    QStringList problems;
    QStringList repaired;
    try {
        // A crash in the middle of a save leaves a journal that only a writing connection can roll back;
        // the check opens the file for writing whenever it may, so the first read restores it.
        const bool hadJournal = QFileInfo::exists(journal);
        // A read-only check writes nothing that a restore could lose, so it goes without the lock.
        const auto lock = mayWrite ? holdAgainstRestore(path) : nullptr;
        std::unique_ptr<Connection> c;
        try {
            c = openSqliteDatabase(path, {.readOnly = !mayWrite});
        } catch (const DbError& e) {
            // SQLite cannot roll back a leftover journal through a read-only connection. That case
            // gets its own advice; every other error goes on to the outer handler.
            if (!mayWrite && QFileInfo::exists(journal))
                return failure(err,
                               QStringLiteral("无法检查 %1: 上次写入时程序异常中断, 留下了日志文件 %2, "
                                              "须以可写方式打开一次才能恢复。请用对该文件及其文件夹有写权限"
                                              "的账户运行 vexholm-admin check %1 (不要删除日志文件)")
                                   .arg(path, journal));
            throw;
        }
        // This is also the first read, which rolls back a leftover journal, so it has to stand
        // before the test below that looks whether the journal is gone.
        const QString integrity = c->integrityCheck().trimmed();
        if (integrity != QLatin1String("ok"))
            problems << integrity.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // hadJournal was taken before the file was opened. A journal that existed then and is gone
        // now was rolled back by this run; one that is still there is not reported as recovered.
        if (hadJournal && !QFileInfo::exists(journal))
            out << "已恢复: 上次写入时程序异常中断, 未完成的修改已撤销\n";
        problems << schema::check(*c);
        // Nothing is added to a file that is damaged or lacks the expected structure. Duplicates
        // and the history chain are examined after this block, on the file as the repair left it.
        if (repair && problems.isEmpty()) {
            const QStringList before = schema::missingUniqueNumbers(*c);
            const QStringList left = schema::addUniqueNumbers(*c);
            for (const QString& col : before) {
                if (!left.contains(col))
                    repaired << QStringLiteral("已为 %1 建立唯一索引").arg(col);
            }
            // Each table returned here holds quantities that are not whole numbers and so could
            // not take the rule. It counts as a problem, which makes the exit code a failure even
            // though other repairs succeeded.
            for (const QString& table : schema::addWholeQuantities(*c))
                problems << QStringLiteral("表 %1 的 装备数量 有不是整数的值, 未能加上整数规则").arg(table);
            if (schema::addHistory(*c))
                repaired << QStringLiteral("已建立变更历史表 %1").arg(schema::History);
        }
        problems << schema::duplicateNumbers(*c);
        // The history's hash chain: the first row that breaks it is named.
        if (const history::ChainCheck chain = history::verify(*c); !chain.ok())
            problems << QStringLiteral("变更历史被改动: %1").arg(chain.problem);
    } catch (const DbError& e) {
        return failure(err, QStringLiteral("无法检查 %1: %2").arg(path, e.message()));
    }
    for (const QString& r : repaired)
        out << r << '\n';
    if (problems.isEmpty()) {
        out << "ok\n";
        out.flush();
        return ExitOk;
    }
    for (const QString& p : problems)
        out << p << '\n';
    out.flush();
    return ExitFailure;
}

int runSql(const QString& path, const QString& sql, const QStringList& values, QTextStream& out,
           QTextStream& err)
{
    if (!isServerAddress(path) && !QFileInfo(path).isFile())
        return failure(err, QStringLiteral("找不到数据库文件: %1").arg(path));
    Values bound;
    bound.reserve(size_t(values.size()));
    for (const QString& v : values)
        bound.push_back(commandLineValue(v));
    // Declared outside the try block so that the error handler can still print the rows read
    // before the failure.
    RowPrinter printer(out);
    try {
        // The statement may be one that writes, so the lock is taken for every statement, queries
        // included.
        const auto lock = holdAgainstRestore(path);
        auto c = openExisting(path);
        auto st = c->prepare(sql);
        st->bindAll(bound);
        const int n = st->columnCount();
        // Stepping is what executes the statement; preparing and binding do not. No header line is
        // printed in this case.
        if (n == 0) { // a statement that returns no rows just runs
            while (st->step()) {
            }
            return ExitOk;
        }
        // The declared kind of each column is looked up once with the header and then passed along
        // for every cell, instead of being asked for again in each row.
        std::vector<ValueKind> declared;
        for (int f = 0; f < n; ++f) {
            const ColumnInfo info = st->columnInfo(f);
            declared.push_back(info.declared);
            printer.cell(f == 0, [&info](std::string& out) { out += info.name.toUtf8().toStdString(); });
        }
        printer.endLine();
        // Each row is printed as it is stepped, so memory stays the same however many rows there are.
        while (st->step()) {
            for (int f = 0; f < n; ++f)
                printer.cell(f == 0,
                             [&](std::string& out) { appendCellText(*st, f, declared[size_t(f)], out); });
            printer.endLine();
        }
        printer.flush();
    } catch (const DbError& e) {
        // The rows already read go out before the message, so the output shows how far the
        // statement got.
        printer.flush();
        return failure(err, e.message());
    }
    return ExitOk;
}

namespace {

// Copies `source` (open, held in a snapshot here) into `target` inside one transaction there.
std::vector<CopiedTable> copyInto(Connection& source, Connection& target)
{
    // The snapshot makes all tables come from one moment of the source, even while another program
    // writes to it. It ends before the commit, and an exception from copyTables skips the commit
    // altogether.
    Transaction tx(target);
    std::vector<CopiedTable> counts;
    {
        ReadSnapshot snapshot(source);
        counts = copyTables(source, target);
    }
    tx.commit();
    return counts;
}

} // namespace

int copyDatabase(const QString& source, const QString& target, QTextStream& out, QTextStream& err)
{
    const bool toServer = isServerAddress(target);
    if (!isServerAddress(source) && !QFileInfo(source).isFile())
        return failure(err, QStringLiteral("找不到数据库文件: %1").arg(source));
    // A file target must not exist at all. A server database always exists beforehand, so for that
    // one the test is whether it holds rows, made once it is open.
    if (!toServer && (QFileInfo(target).exists() || QFileInfo(target).isSymLink()))
        return failure(err, QStringLiteral("文件已存在, 不会覆盖: %1").arg(target));

    // An Access file is read as the import reads it, into a program file of this run first.
    QTemporaryDir scratch;
    QString from = source;
    if (!isServerAddress(source) && isAccessFile(source)) {
        if (!scratch.isValid())
            return failure(err, QStringLiteral("无法创建临时文件夹"));
        from = scratch.filePath(QStringLiteral("import.mdb"));
        // The import's progress and summary are discarded, since the user asked for a copy and
        // gets its row counts at the end. Its errors still reach err.
        QString ignored;
        QTextStream quiet(&ignored);
        if (const int code = importAccess(source, from, quiet, err); code != ExitOk)
            return code;
    }

    std::vector<CopiedTable> counts;
    QString shownTarget = shownName(target);
    // The copy grows under another name in the target's own folder, so the final rename stays on
    // one file system. For a server target the name is null, which tells the handler below that
    // there is no file to remove.
    const QString part = toServer ? QString() : UnfinishedNameBeside(QFileInfo(target).absoluteFilePath());
    try {
        // Opened inside the try block, so it is closed before the temporary folder that may hold
        // the file is removed.
        auto src = openExisting(from, true);
        if (toServer) {
            auto dst = openPostgresDatabase(target);
            shownTarget = dst->path();
            if (!holdsNoRows(*dst))
                return failure(err, QStringLiteral("目标数据库 %1 已有数据, 不会覆盖").arg(shownTarget));
            Transaction tx(*dst);
            // A database made by createdb gets the program's tables first; the numbers become unique
            // once the rows are in, as an import makes them.
            const QStringList present = dst->tables();
            const QStringList ours = schema::tableNames();
            if (std::none_of(ours.begin(), ours.end(),
                             [&](const QString& t) { return present.contains(t, Qt::CaseInsensitive); }))
                schema::create(*dst, schema::UniqueNumbers::Later);
            // Another desktop saving to the target meanwhile is waited for and then kept out until the
            // copy is in, so that the target is still empty, table by table, when its rows go in.
            QStringList guarded;
            for (const QString& t : dst->tables())
                if (ours.contains(t, Qt::CaseInsensitive))
                    guarded << t;
            GuardTables(*dst, guarded);
            // The rows are not the last step: the mappings and the unique indexes follow, and the
            // outer commit comes after all of them.
            counts = copyInto(*src, *dst);
            // A file keeps its import mappings in the file beside it; on the server everyone finds them in
            // the table.
            if (!isServerAddress(source)) {
                const sheet::CarriedMappings carried = sheet::CarryFileMappings(source, *dst);
                if (carried.carried > 0) {
                    // The mapping table may already be among the copied ones. Its count is then
                    // replaced by the rows carried over, otherwise an entry is added, so the table
                    // is listed once and counted once in the total.
                    const auto it = std::find_if(counts.begin(), counts.end(), [](const CopiedTable& t) {
                        return t.table.compare(sheet::MappingStore::Table, Qt::CaseInsensitive) == 0;
                    });
                    if (it != counts.end())
                        it->rows = carried.rows;
                    else
                        counts.push_back({sheet::MappingStore::Table, carried.rows});
                }
                // Unreadable mappings are a warning only; the data itself is complete and the copy
                // goes on.
                if (carried.unreadable > 0)
                    err << "注意: " << sheet::MappingStore::fileBesideDatabase(source) << " 中有 "
                        << carried.unreadable << " 条列的对应关系无法读取, 没有复制\n";
            }
            // Columns returned here contain duplicate values and stay without a unique index. The
            // rows are kept as they were in the source, and the copy still succeeds.
            const QStringList left = schema::finishLoad(*dst);
            for (const QString& col : left)
                err << "注意: " << col << " 有重复的值, 未建立唯一索引\n";
            tx.commit();
        } else {
            {
                // The inner block closes the new file before it is renamed; Windows refuses to
                // rename a file that is open.
                auto dst = openSqliteDatabase(part, {.create = true});
                schema::create(*dst, schema::UniqueNumbers::Later);
                counts = copyInto(*src, *dst);
                for (const QString& col : schema::finishLoad(*dst))
                    err << "注意: " << col << " 有重复的值, 未建立唯一索引\n";
                // The finished copy is checked before it gets its real name, so a file that fails
                // the check never appears as the target.
                const QString check = dst->integrityCheck();
                if (check != u"ok")
                    throw DbError(QStringLiteral("副本校验不通过: %1").arg(check), DbError::Code::Corrupt);
            }
            // QFile::rename does not replace an existing file. If one has appeared at the target
            // since the check at the start, the copy fails instead of overwriting it.
            if (!QFile::rename(part, target))
                throw DbError(QStringLiteral("无法把副本保存为 %1 (文件已存在或没有权限)").arg(target));
        }
    } catch (const DbError& e) {
        // Both connections were closed when the exception left the try block, so the unfinished
        // file can be deleted now.
        if (!part.isEmpty()) {
            QFile::remove(part);
            QFile::remove(part + QStringLiteral("-journal"));
        }
        return failure(err, QStringLiteral("无法复制数据库: %1").arg(e.message()));
    } catch (const sheet::SheetError& e) { // the server's transaction took nothing
        return failure(err, QStringLiteral("无法复制数据库: %1").arg(e.message()));
    }
    qint64 rows = 0;
    for (const CopiedTable& t : counts) {
        out << "表 " << t.table << ": " << t.rows << " 行\n";
        rows += t.rows;
    }
    out << "已复制到 " << shownTarget << ": 共 " << rows << " 行\n";
    out.flush();
    return ExitOk;
}

int importSheet(const SheetImportRequest& request, QTextStream& out, QTextStream& err)
{
    if (!QFileInfo(request.database).isFile())
        return failure(err, QStringLiteral("找不到数据库文件: %1").arg(request.database));
    // A table without any target fields is one that cannot be imported into, which makes this the
    // check of the --table value.
    if (sheet::targetFields(request.table).empty())
        return failure(err, QStringLiteral("--table 只能是 tblEquip 或 tblTureOver"));
    try {
        const sheet::SheetTable table = sheet::readSheet(request.file, request.sheet);
        sheet::Mapping mapping;
        const bool mapGiven = !request.mapFile.isEmpty();
        // There are three cases: a mapping file that exists is read, one that is named but missing
        // is written from the proposal further down, and without --map the proposal is used and
        // not saved.
        if (mapGiven && QFileInfo::exists(request.mapFile)) {
            QFile f(request.mapFile);
            if (!f.open(QIODevice::ReadOnly))
                return failure(
                    err, QStringLiteral("无法读取对应关系文件 %1: %2").arg(request.mapFile, f.errorString()));
            mapping = sheet::Mapping::fromJson(f.readAll());
            // The mapping file names the table it was made for. Using it for the other table would
            // match headers to the wrong columns, so a difference other than letter case is
            // refused.
            if (mapping.table.compare(request.table, Qt::CaseInsensitive) != 0)
                return failure(err, QStringLiteral("对应关系文件 %1 是为 %2 写的, 不是 %3")
                                        .arg(request.mapFile, mapping.table, request.table));
        } else {
            mapping = sheet::proposeMapping(request.table, table.headers);
        }
        // The key from the command line wins over the one in the mapping. It is set before the
        // proposal is saved, so a newly written file already contains it.
        if (!request.key.isEmpty())
            mapping.key = request.key;
        // This also happens without --apply: a trial run can write the proposal, which the user
        // then edits and passes again with the same --map.
        if (mapGiven && !QFileInfo::exists(request.mapFile)) {
            QFile f(request.mapFile);
            if (!f.open(QIODevice::WriteOnly) || f.write(mapping.toJson()) < 0)
                return failure(
                    err, QStringLiteral("无法写入对应关系文件 %1: %2").arg(request.mapFile, f.errorString()));
            out << "建议的对应关系已写入 " << request.mapFile << '\n';
        }
        out << "文件: " << request.file << "  工作表: " << table.sheetName;
        if (!table.encoding.isEmpty())
            out << "  编码: " << table.encoding;
        out << "  数据行: " << table.rows.size() << '\n';
        for (const QString& header : table.headers) {
            // A header without an entry gives an empty column name. It is listed as not imported,
            // so the user can see which data would be left behind.
            const QString column = mapping.columns.value(header);
            out << "  " << header << " → " << (column.isEmpty() ? QStringLiteral("(不导入)") : column)
                << '\n';
        }
        const sheet::ImportOptions options{request.table, mapping.key, request.addLookups, AdminUserName()};
        const auto lock = holdAgainstRestore(request.database);
        auto c = openSqliteDatabase(request.database);
        // Both calls get the same table, mapping and options, so the trial run describes the
        // import that --apply would carry out on the same data.
        const sheet::ImportReport report = request.apply ? sheet::apply(*c, table, mapping, options)
                                                         : sheet::dryRun(*c, table, mapping, options);
        out << report.text();
        out.flush();
        // The code depends on whether the rows are acceptable, in a trial run as well. A script
        // can therefore run without --apply first and test the exit code.
        return report.canApply() ? ExitOk : ExitFailure;
    } catch (const sheet::SheetError& e) {
        return failure(err, e.message());
    } catch (const DbError& e) {
        return failure(err, QStringLiteral("导入未能完成, 没有写入任何数据: %1").arg(e.message()));
    }
}

// Checks the form of the command line: the number of words, known options and number ranges.
// Whether files exist and what they contain is left to the function called, so a usage error comes
// before any database is touched.
int runAdmin(const QStringList& args, QTextStream& out, QTextStream& err)
{
    if (args.isEmpty())
        return usageError(err, QStringLiteral("缺少命令"));
    const QString command = args.first();
    const QStringList rest = args.mid(1);

    if (command == QLatin1String("--version")) {
        out << "vexholm-admin " << VX_VERSION << '\n';
        out.flush();
        return ExitOk;
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        out << usageText();
        out.flush();
        return ExitOk;
    }

    if (command == QLatin1String("init")) {
        const Parsed p = parse(
            rest, {QStringLiteral("--admin"), QStringLiteral("--password-file"), QStringLiteral("--rows")},
            {QStringLiteral("--demo")});
        if (!p.error.isEmpty())
            return usageError(err, p.error);
        if (p.positional.size() != 1)
            return usageError(err, QStringLiteral("init 需要且只需要一个文件路径"));
        const bool demo = p.options.contains(QStringLiteral("--demo"));
        int rows = 300;
        if (p.options.contains(QStringLiteral("--rows"))) {
            // Refused rather than ignored, so nobody believes that rows were created when --demo
            // was forgotten.
            if (!demo)
                return usageError(err, QStringLiteral("--rows 只能与 --demo 一起使用"));
            bool ok = false;
            rows = p.options.value(QStringLiteral("--rows")).toInt(&ok);
            // Zero is accepted here, unlike in the import limits below, where a value must be
            // positive.
            if (!ok || rows < 0)
                return usageError(err, QStringLiteral("--rows 需要一个非负整数"));
        }
        return initDatabase(p.positional.first(),
                            p.options.value(QStringLiteral("--admin"), QStringLiteral("admin")),
                            p.options.value(QStringLiteral("--password-file")), demo, rows, out, err);
    }

    if (command == QLatin1String("useradd")) {
        const Parsed p = parse(rest, {QStringLiteral("--password-file")});
        if (!p.error.isEmpty())
            return usageError(err, p.error);
        if (p.positional.size() != 3)
            return usageError(err, QStringLiteral("useradd 需要 PATH NAME LEVEL"));
        bool ok = false;
        const int level = p.positional[2].toInt(&ok);
        // The ok flag matters as well as the range: a word such as "admin" converts to 0 with ok
        // false, and "2x" fails in the same way.
        if (!ok || level < 1 || level > 3)
            return usageError(err, QStringLiteral("LEVEL 必须是 1, 2 或 3"));
        return addUser(p.positional[0], p.positional[1], level,
                       p.options.value(QStringLiteral("--password-file")), out, err);
    }

    if (command == QLatin1String("check")) {
        const Parsed p = parse(rest, {}, {QStringLiteral("--repair")});
        if (!p.error.isEmpty())
            return usageError(err, p.error);
        if (p.positional.size() != 1)
            return usageError(err, QStringLiteral("check 需要且只需要一个文件路径"));
        return checkDatabase(p.positional.first(), p.options.contains(QStringLiteral("--repair")), out, err);
    }

    if (command == QLatin1String("sql")) {
        // Everything after the statement is a value, even when it starts with "--".
        if (rest.size() < 2)
            return usageError(err, QStringLiteral("sql 需要 PATH 和一条语句"));
        return runSql(rest[0], rest[1], rest.mid(2), out, err);
    }

    if (command == QLatin1String("import")) {
        const Parsed p = parse(rest, {QStringLiteral("--time-limit"), QStringLiteral("--memory-limit")});
        if (!p.error.isEmpty())
            return usageError(err, p.error);
        if (p.positional.size() != 2)
            return usageError(err, QStringLiteral("import 需要 OLD.mdb 和 NEW 两个文件路径"));
        // Starts with the default limits; an option that is not given leaves its field as it is.
        ImportLimits limits;
        // Each option is paired with a pointer to the field it sets, so both go through the same
        // check. "--time-limit 60" stores 60 in wallSeconds, and the line after the loop then caps
        // cpuSeconds at 60; a longer time limit never raises cpuSeconds.
        for (const auto& [option, field] :
             {std::pair{QStringLiteral("--time-limit"), &limits.wallSeconds},
              std::pair{QStringLiteral("--memory-limit"), &limits.memoryMegabytes}}) {
            if (!p.options.contains(option))
                continue;
            bool ok = false;
            const int v = p.options.value(option).toInt(&ok);
            if (!ok || v <= 0)
                return usageError(err, QStringLiteral("%1 需要一个正整数").arg(option));
            *field = v;
        }
        // The processor time follows the elapsed time: a reader that computes all the while is as stuck.
        limits.cpuSeconds = std::min(limits.cpuSeconds, limits.wallSeconds);
        return importAccess(p.positional[0], p.positional[1], out, err, limits);
    }

    if (command == QLatin1String("copy")) {
        // With no options declared, any word that starts with "--" and has more after it is
        // refused here instead of being taken for a path.
        const Parsed p = parse(rest, {});
        if (!p.error.isEmpty())
            return usageError(err, p.error);
        if (p.positional.size() != 2)
            return usageError(err, QStringLiteral("copy 需要 SOURCE 和 TARGET"));
        return copyDatabase(p.positional[0], p.positional[1], out, err);
    }

    if (command == QLatin1String("import-sheet")) {
        const Parsed p = parse(rest,
                               {QStringLiteral("--table"), QStringLiteral("--map"), QStringLiteral("--key"),
                                QStringLiteral("--sheet")},
                               {QStringLiteral("--apply"), QStringLiteral("--add-lookups")});
        if (!p.error.isEmpty())
            return usageError(err, p.error);
        if (p.positional.size() != 2)
            return usageError(err, QStringLiteral("import-sheet 需要 PATH 和 FILE 两个文件路径"));
        // Only the presence of the option is checked here; importSheet decides whether the table
        // is one it can fill.
        if (!p.options.contains(QStringLiteral("--table")))
            return usageError(err,
                              QStringLiteral("import-sheet 需要 --table tblEquip 或 --table tblTureOver"));
        SheetImportRequest r;
        r.database = p.positional[0];
        r.file = p.positional[1];
        r.table = p.options.value(QStringLiteral("--table"));
        // An option that was not given yields an empty string, which importSheet takes as "no
        // mapping file" and, for the key, as "keep the one in the mapping".
        r.mapFile = p.options.value(QStringLiteral("--map"));
        r.key = p.options.value(QStringLiteral("--key"));
        r.sheet = p.options.value(QStringLiteral("--sheet"));
        r.apply = p.options.contains(QStringLiteral("--apply"));
        r.addLookups = p.options.contains(QStringLiteral("--add-lookups"));
        return importSheet(r, out, err);
    }

    if (command == QLatin1String("verify")) {
        const Parsed p = parse(rest, {});
        if (!p.error.isEmpty())
            return usageError(err, p.error);
        if (p.positional.size() != 1)
            return usageError(err, QStringLiteral("verify 需要且只需要一个备份文件路径"));
        return verifyBackup(p.positional.first(), out, err);
    }

    if (command == QLatin1String("restore")) {
        const Parsed p = parse(rest, {}, {QStringLiteral("--apply")});
        if (!p.error.isEmpty())
            return usageError(err, p.error);
        if (p.positional.size() != 2)
            return usageError(err, QStringLiteral("restore 需要 ARCHIVE 和 TARGET 两个文件路径"));
        // Without --apply the flag is false and restoreBackup gives a preview, so changing the
        // target takes an explicit word from the user.
        return restoreBackup(p.positional[0], p.positional[1], p.options.contains(QStringLiteral("--apply")),
                             out, err);
    }

    // Reached when no command matched, since every branch above returns. Command names are
    // compared with their exact letter case, so "Init" ends here.
    return usageError(err, QStringLiteral("未知命令: %1").arg(command));
}

} // namespace vx::admin
