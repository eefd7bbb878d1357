#include "admin/AccessImport.h"

#include "core/AtomicFile.h"
#include "core/Engine.h"
#include "core/History.h"
#include "core/JetDialect.h"
#include "core/PartialFiles.h"
#include "core/Password.h"
#include "core/Schema.h"
#include "core/SystemError.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vx::admin {

namespace {

// Rows of one table between two progress reports; writeImport also reports at the start of a table
// and at its end.
constexpr qint64 kProgressEvery = 10000;

// ---- exact decimals ----------------------------------------------------------------------------------

// digits × 10^exponent, the digits without leading or trailing zeros (empty for zero).
struct Decimal
{
    bool negative = false;
    // Because outer zeros are stripped, equal numbers have equal fields: "0.10", "0.1" and "1e-1"
    // all become digits "1" with exponent -1. exactNumber relies on this when it compares with ==.
    std::string digits;
    int exponent = 0;
    bool operator==(const Decimal&) const = default;
};

// [+-]digits[.digits][e[+-]digits], nothing else (no spaces, no thousands separators).
std::optional<Decimal> parseDecimal(QStringView s)
{
    Decimal d;
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        d.negative = s[i++] == u'-';
    std::string digits;
    // The number of digits read before the point, or -1 while none was seen. A second point ends
    // the loop and is then refused as trailing text.
    int pointAt = -1;
    bool any = false;
    for (; i < s.size(); ++i) {
        const QChar ch = s[i];
        if (ch >= u'0' && ch <= u'9') {
            digits.push_back(char(ch.unicode()));
            any = true;
        } else if (ch == u'.' && pointAt < 0) {
            pointAt = int(digits.size());
        } else {
            break;
        }
    }
    // At least one digit is required, so "", "-" and "." are no numbers, while "5." and ".5" are.
    if (!any)
        return std::nullopt;
    int exponent = 0;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        bool neg = false;
        if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
            neg = s[i++] == u'-';
        if (i >= s.size())
            return std::nullopt;
        int e = 0;
        for (; i < s.size(); ++i) {
            // The bound is tested before the multiplication, so e stays far below the int limit
            // however many exponent digits follow.
            if (s[i] < u'0' || s[i] > u'9' || e > 100000)
                return std::nullopt;
            e = e * 10 + (s[i].unicode() - u'0');
        }
        exponent = neg ? -e : e;
    }
    if (i != s.size())
        return std::nullopt;
    // The digits after the point move into the exponent. "-012.340" gives digits "012340" with
    // pointAt 3, so the exponent becomes -3; stripping the zeros below leaves "1234" with exponent
    // -2, which is -12.34.
    if (pointAt >= 0)
        exponent -= int(digits.size()) - pointAt;
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return Decimal{}; // zero, whatever its sign
    digits.erase(0, first);
    const size_t last = digits.find_last_not_of('0');
    // Each trailing zero removed raises the exponent by one, which keeps the value the same.
    exponent += int(digits.size() - 1 - last);
    digits.erase(last + 1);
    d.digits = digits;
    d.exponent = exponent;
    return d;
}

// The plain decimal text of a Decimal ("-12.34", "5", "0.001").
QString plainText(const Decimal& d)
{
    if (d.digits.empty())
        return QStringLiteral("0");
    std::string s = d.digits;
    if (d.exponent >= 0) {
        s.append(size_t(d.exponent), '0');
    } else {
        const int frac = -d.exponent;
        // Zeros go in front until one digit stands before the point: "5" with exponent -3 becomes
        // "0005", and the point inserted three places from the end makes "0.005".
        if (int(s.size()) <= frac)
            s.insert(0, size_t(frac + 1) - s.size(), '0');
        s.insert(s.size() - size_t(frac), 1, '.');
    }
    return QString::fromLatin1((d.negative ? "-" : "") + s);
}

// ---- what a value becomes in the new file ------------------------------------------------------------

// The kind a Jet type is stored as when nothing else asks for another.
ValueKind naturalKind(JetType t)
{
    switch (t) {
    case JetType::Boolean:
    case JetType::Byte:
    case JetType::Integer:
    case JetType::Long:
        return ValueKind::Integer;
    // convert handles Currency and Numeric itself before it asks for a natural kind; for them this
    // answer serves the wording of writeImport's error message.
    case JetType::Currency:
    case JetType::Numeric:
    case JetType::Single:
    case JetType::Double:
        return ValueKind::Real;
    case JetType::DateTime:
        return ValueKind::DateTime;
    case JetType::Text:
    case JetType::Memo:
    case JetType::Guid:
        return ValueKind::Text;
    case JetType::Binary:
    case JetType::Ole:
        return ValueKind::Blob;
    }
    return ValueKind::Text;
}

// The declared type of a column the import creates (other tables, and further columns of ours).
QString declaredType(const JetColumn& c)
{
    const QString text = QStringLiteral("TEXT COLLATE ") + QString::fromLatin1(jet::TextCollation);
    switch (c.type) {
    case JetType::Boolean:
    case JetType::Byte:
    case JetType::Integer:
    case JetType::Long:
        return QStringLiteral("INTEGER");
    case JetType::Single:
    case JetType::Double:
        return QStringLiteral("REAL");
    // SQLite gives this name, like DECIMAL below, numeric affinity, so the column can hold both
    // integers and doubles as exactNumber produces them.
    case JetType::Currency:
        return QStringLiteral("CURRENCY");
    case JetType::Numeric:
        return QStringLiteral("DECIMAL(%1,%2)").arg(c.precision).arg(c.scale);
    case JetType::DateTime:
        return QStringLiteral("DATETIME");
    case JetType::Text:
    case JetType::Memo:
        return text;
    // Unlike Text and Memo, a Guid column gets no collation of its own and compares with SQLite's
    // default, byte by byte.
    case JetType::Guid:
        return QStringLiteral("TEXT");
    case JetType::Binary:
    case JetType::Ole:
        return QStringLiteral("BLOB");
    }
    return text;
}

// An SQL identifier in double quotes, with quotes inside it doubled: a"b becomes "a""b". Table and
// column names come from the old file, so they pass through here before they enter a statement.
QString quoted(const QString& name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// 2^53, or 9007199254740992. Up to this size a double holds each integer exactly; the next one,
// 9007199254740993, would be rounded.
constexpr qint64 kExactDoubleInts = qint64(1) << 53;

// The word for a kind in the message about a value that cannot be stored. The caller replaces Null
// by the natural kind first, so the default branch stands for text.
QString kindName(ValueKind k)
{
    switch (k) {
    case ValueKind::Integer:
        return QStringLiteral("整数");
    case ValueKind::Real:
        return QStringLiteral("数字");
    case ValueKind::DateTime:
        return QStringLiteral("日期");
    case ValueKind::Blob:
        return QStringLiteral("二进制数据");
    default:
        return QStringLiteral("文字");
    }
}

// `v` (as a source delivers it for `type`) stored in a column of kind `target`, or nullopt when that
// would change it.
std::optional<Value> convert(const Value& v, JetType type, ValueKind target)
{
    // Null stays null whatever the column holds; this is a successful conversion, not the nullopt
    // of a refused one.
    if (v.isNull())
        return Value();
    const bool decimal = type == JetType::Currency || type == JetType::Numeric;
    const bool textual = type == JetType::Text || type == JetType::Memo || type == JetType::Guid;

    // A number as this column would hold it: integer, double, or nullopt when it is none exactly.
    const auto number = [&]() -> std::optional<Value> {
        if (v.kind() == ValueKind::Integer || v.kind() == ValueKind::Real)
            return v;
        // Decimals may arrive as text to keep their digits, and text columns may hold typed
        // numbers. Both go through exactNumber, which refuses what a 64-bit integer or a double
        // would alter.
        if (decimal || textual)
            return exactNumber(v.toText().trimmed());
        return std::nullopt;
    };

    switch (target) {
    case ValueKind::Integer: {
        if (textual && v.toText().trimmed().isEmpty())
            return Value(); // an empty box of a text-typed number column means no number
        const auto n = number();
        if (!n)
            return std::nullopt;
        if (n->kind() == ValueKind::Integer)
            return n;
        const double d = n->toReal();
        // A double goes into an integer column when it is whole: 3.0 becomes 3 and 3.5 is refused.
        // The bound lies a little under 2^63, because casting a larger double to qint64 is
        // undefined.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18)
            return Value(qint64(d));
        return std::nullopt;
    }
    case ValueKind::Real: {
        if (textual && v.toText().trimmed().isEmpty())
            return Value();
        const auto n = number();
        if (!n)
            return std::nullopt;
        if (n->kind() == ValueKind::Integer) {
            const qint64 i = n->toInt();
            // A Real column would turn a larger integer into a double and might round it, so it is
            // refused here. The integer itself is returned for smaller ones.
            if (i > kExactDoubleInts || i < -kExactDoubleInts)
                return std::nullopt;
        }
        return n;
    }
    case ValueKind::DateTime: {
        if (type == JetType::DateTime)
            return v;
        // A number is not taken for a date; text is the other source a date column accepts.
        if (!textual)
            return std::nullopt;
        const QString t = v.toText().trimmed();
        if (t.isEmpty())
            return Value();
        const auto d = jet::readDate(t);
        if (!d)
            return std::nullopt;
        // The seconds of the day are split into a clock time: 3725 gives 01:02:05. The fixed width
        // with leading zeros makes the stored text sort in order of time for four-digit years.
        return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d->date.year(), d->date.month(),
                                 d->date.day(), d->secs / 3600, d->secs / 60 % 60, d->secs % 60);
    }
    case ValueKind::Text: {
        if (v.kind() == ValueKind::Blob)
            return std::nullopt;
        if (v.kind() == ValueKind::Real)
            return shortestText(v.toReal());
        // The decimal is rewritten without exponent or superfluous zeros, so "12.3400" is stored
        // as "12.34". Ordinary text takes the return below and keeps its spaces.
        if (decimal) {
            const auto d = parseDecimal(v.toText());
            return d ? Value(plainText(*d)) : std::optional<Value>();
        }
        return Value(v.toText());
    }
    case ValueKind::Blob:
        if (v.kind() == ValueKind::Blob)
            return v;
        return std::nullopt;
    case ValueKind::Null:
        // A column created for it: Currency and Decimal columns take integers of any 64-bit size (they
        // have numeric affinity); everything else is stored as its natural kind.
        if (decimal)
            return exactNumber(v.toText());
        // naturalKind never answers Null, so this calls itself once at most. Decimals must leave
        // before it, since as Real they would lose the integers beyond 2^53.
        return convert(v, type, naturalKind(type));
    }
    return std::nullopt;
}

// A value for an error message: long text is cut after 60 characters and a blob is given by its
// size, so one bad field cannot flood the output.
QString shown(const Value& v)
{
    if (v.kind() == ValueKind::Blob)
        return QStringLiteral("(%1 字节)").arg(v.toBlob().size());
    QString t = v.toText();
    if (t.size() > 60)
        t = t.left(60) + QStringLiteral("…");
    return u'"' + t + u'"';
}

// ---- writing -----------------------------------------------------------------------------------------

struct Plan
{
    // The name as the new file spells it, which for a table of the program may differ in case from
    // the old name.
    QString target;
    // columns and kinds run parallel to the old table's columns: entry i of both belongs to field
    // i of a source row. writeImport uses the same index for binding.
    QStringList columns;          // target column per old column
    std::vector<ValueKind> kinds; // what each target column holds; Null: a column made for the old one
    int passwordColumn = -1;      // tblUser.Password
};

// Decides where an old table goes and changes the new file to receive it, by adding columns or
// creating the table. It has to run before the INSERT for that table is prepared. `ours` lists the
// program's tables before any old one was added.
Plan planTable(Connection& c, const JetTable& t, const QStringList& ours)
{
    if (t.columns.empty())
        throw DbError(QStringLiteral("表 %1 没有列").arg(t.name));
    Plan p;
    const auto own = std::find_if(ours.begin(), ours.end(), [&](const QString& n) {
        return n.compare(t.name, Qt::CaseInsensitive) == 0;
    });
    if (own != ours.end()) {
        // One of the program's tables: its columns as init made them take the old columns of the same
        // name; old columns without a namesake are added after them.
        p.target = *own;
        const std::vector<ColumnInfo> have = c.tableColumns(p.target);
        for (const JetColumn& jc : t.columns) {
            const auto col = std::find_if(have.begin(), have.end(), [&](const ColumnInfo& ci) {
                return ci.name.compare(jc.name, Qt::CaseInsensitive) == 0;
            });
            if (col != have.end()) {
                p.columns << col->name;
                // The declared kind of the existing column decides, not the old type, so a number
                // kept as text in the old file becomes a real number here or stops the import.
                p.kinds.push_back(col->declared);
            } else {
                c.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                              .arg(quoted(p.target), quoted(jc.name), declaredType(jc)));
                p.columns << jc.name;
                p.kinds.push_back(ValueKind::Null);
            }
        }
        // The position within the old row, since the columns follow its order. Without such a
        // column indexOf leaves -1, which matches no field.
        if (p.target == schema::User)
            p.passwordColumn = int(p.columns.indexOf(QStringLiteral("Password")));
        return p;
    }

    // Another table: created as it is. A single AutoNumber column becomes the row key, so that new rows
    // keep being numbered after the carried-over ones.
    p.target = t.name;
    const auto autos =
        std::count_if(t.columns.begin(), t.columns.end(), [](const JetColumn& jc) { return jc.autoNumber; });
    QStringList defs;
    for (const JetColumn& jc : t.columns) {
        QString def = quoted(jc.name) + u' ' + declaredType(jc);
        // SQLite allows one primary key per table and numbers by it. With two or more AutoNumber
        // columns none is chosen, and they remain plain integer columns with their old values.
        if (jc.autoNumber && autos == 1)
            def = quoted(jc.name) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
        defs << def;
        p.columns << jc.name;
        p.kinds.push_back(ValueKind::Null);
    }
    c.execute(QStringLiteral("CREATE TABLE %1 (\n  %2\n)")
                  .arg(quoted(p.target), defs.join(QStringLiteral(",\n  "))));
    return p;
}

// ---- the child process -------------------------------------------------------------------------------

struct Outcome
{
    // False until the conversion has run to its end; error then says why it did not.
    bool ok = false;
    QString error;
    QStringList warnings;
    std::vector<TableCount> counts;
};

// The reply the child sends to its parent. deserialize reads the fields in the same order and
// types, so the two must change together.
QByteArray serialize(const Outcome& o)
{
    QByteArray b;
    QDataStream s(&b, QIODevice::WriteOnly);
    s << o.ok << o.error << o.warnings << qint32(o.counts.size());
    for (const TableCount& c : o.counts)
        s << c.source << c.target << c.rows;
    return b;
}

std::optional<Outcome> deserialize(const QByteArray& b)
{
    Outcome o;
    QDataStream s(b);
    qint32 n = 0;
    s >> o.ok >> o.error >> o.warnings >> n;
    // A child that died before replying leaves an empty or short buffer. The stream status shows
    // that here, or after the loop when the break lies among the table counts.
    if (s.status() != QDataStream::Ok || n < 0)
        return std::nullopt;
    for (qint32 i = 0; i < n; ++i) {
        TableCount c;
        s >> c.source >> c.target >> c.rows;
        o.counts.push_back(c);
    }
    if (s.status() != QDataStream::Ok)
        return std::nullopt;
    return o;
}

// In the child standard error is the message pipe. The flush sends each line at once, so the
// parent can show progress while the conversion runs.
void writeStderr(const QString& line)
{
    const QByteArray b = (line + u'\n').toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
}

// Turns exceptions into an Outcome, because in the child there is no caller to catch them and a
// result has to be sent in either case. Warnings are collected after writeImport, so those raised
// while rows are read are included.
Outcome convertTo(const std::function<std::unique_ptr<JetSource>()>& openSource, const QString& tmp)
{
    Outcome o;
    try {
        std::unique_ptr<JetSource> source = openSource();
        o.counts =
            writeImport(*source, tmp, [](const QString& table, qint64 tableDone, qint64 done, qint64 total) {
                writeStderr(progressLine(table, tableDone, done, total));
            });
        o.warnings = source->warnings();
        o.ok = true;
    } catch (const DbError& e) {
        o.error = e.message();
    } catch (const std::bad_alloc&) {
        // convertIsolated compares the error with exactly this text to name the memory limit in
        // its place; change both together. This handler must also stand before the one for
        // std::exception, the base class of bad_alloc.
        o.error = QStringLiteral("内存不足");
    } catch (const std::exception& e) {
        o.error = QString::fromUtf8(e.what());
    }
    return o;
}

#ifdef Q_OS_UNIX
// A pipe may take part of a buffer, and a signal may interrupt a write, so it goes on from the
// last byte taken. False means the reader has not received everything.
bool writeAll(int fd, const QByteArray& b)
{
    qsizetype done = 0;
    while (done < b.size()) {
        const ssize_t n = ::write(fd, b.constData() + done, size_t(b.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}
#endif

#ifdef Q_OS_UNIX
// A stop asked for with SIGINT (Ctrl+C) or SIGTERM (the program's 取消) while an import runs. The handler
// may do little: it notes the request and ends the reading child at once; the import then removes its
// temporary file and reports, instead of dying with the file left behind.
volatile sig_atomic_t g_stopRequested = 0;
// The child to end on a stop, or 0 when there is none. It is cleared once the child has been
// waited for, because the system may then give the number to another process.
volatile sig_atomic_t g_readerPid = 0;

extern "C" void onStopSignal(int)
{
    g_stopRequested = 1;
    if (g_readerPid > 0)
        ::kill(pid_t(g_readerPid), SIGKILL);
}

// The handlers for the length of one import; the earlier ones come back afterwards.
class StopSignals
{
public:
    StopSignals()
    {
        // Cleared before the handlers go in, so a stop of an earlier import does not cancel this
        // one and one arriving from now on is not lost.
        g_stopRequested = 0;
        struct sigaction sa
        {
        };
        // The flags stay 0, without SA_RESTART, so a signal makes a waiting call return with
        // EINTR. The loops in convertIsolated count on that and try again.
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, &m_int);
        ::sigaction(SIGTERM, &sa, &m_term);
    }
    ~StopSignals()
    {
        ::sigaction(SIGINT, &m_int, nullptr);
        ::sigaction(SIGTERM, &m_term, nullptr);
        g_readerPid = 0;
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    static bool stopRequested() { return g_stopRequested != 0; }

private:
    struct sigaction m_int
    {
    };
    struct sigaction m_term
    {
    };
};
#else
class StopSignals
{
public:
    // Without signal handling no stop is ever noted; runImport asks in the same way on each
    // platform.
    static bool stopRequested() { return false; }
};
#endif

// What the reader child wrote to its standard error: progress lines pass on at once; anything else
// (libmdb's warnings, which a damaged file can repeat without end) keeps only its last lines, each cut
// short, so neither this process nor the program reading it grows with them.
class ChildMessages
{
public:
    explicit ChildMessages(QTextStream& err) : m_err(err) {}

    // Takes pieces as read() returns them, which may end in the middle of a line or of a UTF-8
    // character. Bytes therefore gather in m_line and are decoded when the line is complete.
    // Beyond kMaxLine they are dropped and m_cut remembers it.
    void add(const char* data, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            const char ch = data[i];
            if (ch == '\n') {
                endLine();
            } else if (m_line.size() < kMaxLine) {
                m_line.push_back(ch);
            } else {
                m_cut = true;
            }
        }
    }
    // Ends a last line that came without a newline, as when the child dies while writing; it has
    // to run before tail().
    void finish()
    {
        if (!m_line.isEmpty())
            endLine();
    }
    // The last lines kept, with a note of how many came before them.
    QString tail() const
    {
        if (m_kept.isEmpty())
            return {};
        QStringList lines;
        if (m_dropped > 0)
            lines << QStringLiteral("(之前还有 %1 行)").arg(m_dropped);
        lines << m_kept;
        return lines.join(QStringLiteral("\n  "));
    }
    qint64 lines() const { return m_dropped + m_kept.size(); }

private:
    static constexpr qsizetype kMaxLine = 400;
    static constexpr qsizetype kKeptLines = 12;

    void endLine()
    {
        QString line = QString::fromUtf8(m_line);
        if (m_cut)
            line += QStringLiteral(" …");
        m_line.clear();
        m_cut = false;
        // The prefix is the one progressLine writes. If the two differed, progress would be kept
        // among the warnings and not shown.
        if (line.startsWith(QStringLiteral("进度: "))) {
            m_err << line << '\n';
            m_err.flush();
            return;
        }
        m_kept << line;
        // After 15 ordinary lines the last 12 are kept and m_dropped is 3, which tail() reports in
        // front of them.
        if (m_kept.size() > kKeptLines) {
            m_kept.removeFirst();
            ++m_dropped;
        }
    }

    QTextStream& m_err;
    QByteArray m_line;
    bool m_cut = false;
    QStringList m_kept;
    qint64 m_dropped = 0;
};

// Runs the reading and writing in a child process: libmdb is not hardened against hostile files, and a
// crash there must end neither this process nor leave a half-written file unexplained. A damaged file
// can also make it loop or grow without end, so the child runs under limits of processor time, memory
// and elapsed time, and it dies with this process.
#if defined(__SANITIZE_ADDRESS__)
// The address space this process has mapped or reserved.
rlim_t mappedBytes()
{
    // The first number in statm is the total size in pages. If it cannot be read the result is 0
    // and the limit stays as given.
    unsigned long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE));
}
#endif

Outcome convertIsolated(const std::function<std::unique_ptr<JetSource>()>& openSource, const QString& tmp,
                        const ImportLimits& limits, QTextStream& err)
{
#ifdef Q_OS_UNIX
    // An Outcome that carries just a reason; each failure outside the child's own reply is
    // returned through it.
    const auto failed = [](const QString& why) { return Outcome{false, why, {}, {}}; };
    int fds[2];
    int errFds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return failed(QStringLiteral("无法创建管道: %1").arg(systemErrorText(errno)));
    if (::pipe2(errFds, O_CLOEXEC) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return failed(QStringLiteral("无法创建管道: %1").arg(systemErrorText(errno)));
    }
    // Output still in the stdio buffers would be copied by the fork and could then appear twice.
    std::fflush(nullptr);
    // Taken before the fork for the comparison in the child. If the parent ended before prctl took
    // effect, no death signal would come, and the changed parent number is the one sign of it.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        for (int fd : {fds[0], fds[1], errFds[0], errFds[1]})
            ::close(fd);
        return failed(QStringLiteral("无法启动导入进程: %1").arg(systemErrorText(errno)));
    }
    // Each side closes the pipe ends it does not use. The parent sees the end of a pipe when its
    // last writer is gone, so a write end left open in the parent would keep its loop waiting
    // until the deadline.
    if (pid == 0) {
        ::close(fds[0]);
        ::close(errFds[0]);
        // Killed with this process, however it ends; it may have ended already.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
        ::dup2(errFds[1], STDERR_FILENO);
        ::close(errFds[1]);
        // A stop is the parent's to handle: the child just ends (Ctrl+C reaches both).
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        // A crash on a hostile file is expected here and reported by the parent; it leaves no core file.
        const struct rlimit noCore
        {
            0, 0
        };
        ::setrlimit(RLIMIT_CORE, &noCore);
        const struct rlimit cpu
        {
            // Reaching the soft limit raises SIGXCPU, and the hard limit one second later brings
            // SIGKILL. With 60 seconds that is at 60 and 61, which is why both signals are read
            // below as used-up processor time.
            rlim_t(limits.cpuSeconds), rlim_t(limits.cpuSeconds + 1)
        };
        ::setrlimit(RLIMIT_CPU, &cpu);
        // With the address space limited, an allocation too many fails and normally arrives in
        // convertTo as bad_alloc, so it can be reported like other errors.
        rlim_t bytes = rlim_t(limits.memoryMegabytes) * 1024 * 1024;
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer reserves terabytes of address space at start: the limit counts from there.
        bytes += mappedBytes();
#endif
        const struct rlimit memory
        {
            bytes, bytes
        };
        ::setrlimit(RLIMIT_AS, &memory);
        const Outcome o = convertTo(openSource, tmp);
        // The reply is sent after the whole conversion. _exit then leaves without running the exit
        // handlers and stdio flushes inherited from the parent.
        const bool sent = writeAll(fds[1], serialize(o));
        ::_exit(o.ok && sent ? 0 : 1);
    }
    ::close(fds[1]);
    ::close(errFds[1]);
    // Set before the stop is tested. A signal before this line finds no child to end but sets the
    // flag, which the next test sees; a later one ends the child from the handler.
    g_readerPid = pid;
    if (StopSignals::stopRequested()) // asked for before the child was known
        ::kill(pid, SIGKILL);

    // The reply is small (counts and warnings); more than this is a child gone wrong.
    constexpr qsizetype kMaxReply = 64 * 1024 * 1024;
    ChildMessages messages(err);
    QByteArray reply;
    bool replyTooLong = false;
    bool timedOut = false;
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + qint64(limits.wallSeconds) * 1000;
    // Entry 0 is the reply and entry 1 the messages. Both are read in the same loop, because a
    // child blocked on one full pipe would never finish the other.
    struct pollfd pfd[2] = {{fds[0], POLLIN, 0}, {errFds[0], POLLIN, 0}};
    int openPipes = 2;
    char buf[16384];
    // Runs until both pipes have ended, which happens when the child exits, or until the deadline.
    while (openPipes > 0) {
        const qint64 left = deadline - QDateTime::currentMSecsSinceEpoch();
        if (left <= 0) {
            timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        // Waits for at most a second, or for the time left if that is shorter, so the deadline is
        // looked at again even when the child is silent.
        const int ready = ::poll(pfd, 2, int(std::min<qint64>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        // After an interrupted poll ready is -1 and revents says nothing new, so the reads are
        // skipped.
        for (int k = 0; k < 2 && ready > 0; ++k) {
            // A closed pipe has fd -1, which poll passes over. A hang-up is read as well, since
            // data may still be waiting; the pipe ends when read returns 0.
            if (pfd[k].fd < 0 || !(pfd[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(pfd[k].fd, buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                ::close(pfd[k].fd);
                pfd[k].fd = -1;
                --openPipes;
            } else if (k == 1) {
                messages.add(buf, size_t(n));
            } else if (reply.size() + n > kMaxReply) {
                // The loop goes on after the kill and discards further reply data until the pipes
                // end, so the last messages are still collected.
                replyTooLong = true;
                ::kill(pid, SIGKILL);
            } else {
                reply.append(buf, qsizetype(n));
            }
        }
    }
    // After a timeout or a failed poll the pipes may still be open; those that ended were closed
    // in the loop.
    for (const pollfd& p : pfd)
        if (p.fd >= 0)
            ::close(p.fd);
    messages.finish();
    int status = 0;
    // Collects the exit status and leaves no zombie. An interrupted wait is repeated, otherwise
    // status would not be the child's.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_readerPid = 0;
    // Tested before the status: the stop handler ends the child with SIGKILL, which would
    // otherwise be reported as used-up processor time.
    if (StopSignals::stopRequested())
        return failed(QStringLiteral("导入已取消"));
    const QString tail = messages.tail();
    const auto withTail = [&tail](QString why) {
        if (!tail.isEmpty())
            why += QStringLiteral("\n  读取程序最后的输出:\n  ") + tail;
        return why;
    };
    if (timedOut)
        return failed(withTail(QStringLiteral("读取 Access 文件超过 %1 秒仍未完成, 已中止: 文件可能已损坏")
                                   .arg(limits.wallSeconds)));
    if (replyTooLong)
        return failed(QStringLiteral("导入进程给出的结果过大, 已中止: 文件可能已损坏"));
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        // Timeouts, oversized replies and stops, where this process sent SIGKILL itself, have
        // returned above.
        if (sig == SIGXCPU || sig == SIGKILL)
            return failed(
                withTail(QStringLiteral("读取 Access 文件用尽了 %1 秒的处理时间, 已中止: 文件可能已损坏")
                             .arg(limits.cpuSeconds)));
        return failed(
            withTail(QStringLiteral("读取 Access 文件时解析程序异常终止 (信号 %1, %2): 文件可能已损坏")
                         .arg(sig)
                         .arg(QString::fromLocal8Bit(strsignal(sig)))));
    }
    auto o = deserialize(reply);
    // The child ended without a signal but its reply is missing or incomplete. The exit code is
    // given, or -1 if there is none.
    if (!o)
        return failed(withTail(QStringLiteral("导入进程没有给出结果 (退出码 %1)")
                                   .arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1)));
    if (!o->ok && o->error == QStringLiteral("内存不足"))
        o->error = QStringLiteral("读取 Access 文件所需内存超过 %1 MB, 已中止: 文件可能已损坏")
                       .arg(limits.memoryMegabytes);
    if (!o->ok)
        o->error = withTail(o->error);
    return *o;
#else
    // Without fork the conversion runs in this process and the limits have no effect; progress
    // goes straight to standard error.
    Q_UNUSED(limits);
    Q_UNUSED(err);
    return convertTo(openSource, tmp);
#endif
}

// Prints the message and returns 1 as the exit code, so a caller can report and leave in one
// statement.
int failure(QTextStream& err, const QString& message)
{
    err << "vexholm-admin: " << message << '\n';
    err.flush();
    return 1;
}

} // namespace

// ---- public ------------------------------------------------------------------------------------------

std::optional<Value> exactNumber(QStringView text)
{
    const auto d = parseDecimal(text);
    if (!d)
        return std::nullopt;
    if (d->digits.empty())
        return Value(qint64(0));
    // At most 19 digits can fit a qint64, and toLongLong decides for the largest ones. "1e18" has
    // 1 + 18 = 19 and becomes an integer; "1e19" goes on as a double.
    if (d->exponent >= 0 && int(d->digits.size()) + d->exponent <= 19) {
        bool ok = false;
        const qint64 n = plainText(*d).toLongLong(&ok);
        if (ok)
            return Value(n);
    }
    const QByteArray plain = plainText(*d).toLatin1();
    double value = 0;
    const auto r = std::from_chars(plain.constData(), plain.constData() + plain.size(), value);
    if (r.ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    // The double is accepted if its shortest text is the same decimal as the input. "0.10" passes
    // through 0.1, while "0.12345678901234567890" has more digits than a double returns and is
    // refused.
    if (parseDecimal(shortestText(value)) != d)
        return std::nullopt;
    return Value(value);
}

// The fewest digits that read back as the same double, so 0.1 gives "0.1" and not its long binary
// expansion. to_chars writes no terminating zero, so the length comes from its end pointer.
QString shortestText(double d)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    return QString::fromLatin1(buf, r.ptr - buf);
}

QString AdminUserName()
{
    const struct passwd* pw = getpwuid(geteuid());
    // The effective user's name, or the user number when the system has no entry for it. The
    // imported histories are written under this name.
    return QStringLiteral("vexholm-admin (%1)")
        .arg(pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(geteuid()));
}

Value importedPassword(const Value& old)
{
    if (old.isNull())
        return old;
    const QString text = old.toText();
    // A value that already is a hash is kept, since hashing it again would make the user's
    // password fail. Null, meaning no stored password, is kept as well.
    if (isPasswordHash(text))
        return text;
    return hashPassword(text);
}

QString progressLine(const QString& table, qint64 tableDone, qint64 done, qint64 total)
{
    return QStringLiteral("进度: %1/%2 行 (表 %3: %4)")
        .arg(done)
        .arg(std::max(total, done))
        .arg(table)
        .arg(tableDone);
}

std::vector<TableCount> writeImport(JetSource& source, const QString& target, const ImportProgress& progress)
{
    std::unique_ptr<Connection> c = openSqliteDatabase(target, {.create = true});
    // The file is thrown away whole if anything fails, so one transaction and a large cache are all
    // that is needed.
    c->execute(QStringLiteral("PRAGMA cache_size = -65536"));
    Transaction tx(*c);
    // Old files may hold numbers twice: they are kept, and the numbers made unique only where they are.
    schema::create(*c, schema::UniqueNumbers::Later);
    const QStringList ours = c->tables();

    const std::vector<JetTable> tables = source.tables();
    qint64 total = 0;
    for (const JetTable& t : tables)
        total += std::max<qint64>(t.declaredRows, 0);

    std::vector<TableCount> counts;
    QStringList used;
    qint64 done = 0;
    for (size_t ti = 0; ti < tables.size(); ++ti) {
        const JetTable& t = tables[ti];
        const Plan plan = planTable(*c, t, ours);
        if (used.contains(plan.target, Qt::CaseInsensitive))
            throw DbError(QStringLiteral("表 %1 出现了两次 (名字不分大小写)").arg(plan.target));
        used << plan.target;

        QStringList cols, marks;
        for (const QString& col : plan.columns) {
            cols << quoted(col);
            marks << QStringLiteral("?");
        }
        auto insert =
            c->prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(quoted(plan.target), cols.join(QStringLiteral(", ")), marks.join(u',')));
        if (progress)
            progress(t.name, 0, done, total);
        qint64 n = 0;
        source.readRows(int(ti), [&](const JetRow& row) {
            if (row.size() != t.columns.size())
                throw DbError(QStringLiteral("表 %1 第 %2 行的列数不对").arg(t.name).arg(n + 1));
            for (size_t i = 0; i < row.size(); ++i) {
                const JetColumn& jc = t.columns[i];
                std::optional<Value> v = convert(row[i], jc.type, plan.kinds[i]);
                if (!v)
                    throw DbError(QStringLiteral("表 %1 第 %2 行的列 %3: 值 %4 不能原样存为%5, 导入中止")
                                      .arg(t.name)
                                      .arg(n + 1)
                                      .arg(jc.name, shown(row[i]),
                                           kindName(plan.kinds[i] == ValueKind::Null ? naturalKind(jc.type)
                                                                                     : plan.kinds[i])));
                if (int(i) == plan.passwordColumn)
                    v = importedPassword(*v);
                insert->bind(int(i), *v);
            }
            try {
                insert->step();
            } catch (const DbError& e) {
                throw DbError(
                    QStringLiteral("表 %1 第 %2 行无法写入: %3").arg(t.name).arg(n + 1).arg(e.message()),
                    e.code());
            }
            insert->reset();
            ++n;
            ++done;
            if (progress && n % kProgressEvery == 0)
                progress(t.name, n, done, total);
        });
        if (progress && n % kProgressEvery != 0)
            progress(t.name, n, done, total);
        counts.push_back({t.name, plan.target, n});
    }
    // Each imported record of the program's own tables starts its history with the values it came with,
    // all at the moment the import is written.
    history::ChainWriter chain(*c, AdminUserName());
    const QDateTime when = QDateTime::currentDateTime();
    for (const QString& table : {schema::Equip, schema::Person, schema::User, schema::Category,
                                 schema::Source, schema::Status, schema::Department}) {
        if (!used.contains(table, Qt::CaseInsensitive))
            continue;
        auto st = c->prepare(QStringLiteral("SELECT * FROM %1 ORDER BY ID").arg(quoted(table)));
        const history::RecordColumns columns(*st, history::numberColumn(table), {QStringLiteral("Password")});
        while (st->step())
            chain.appendRecord(history::Imported, table, *st, columns, when);
    }
    schema::finishLoad(*c);
    tx.commit();
    return counts;
}

// Opens the written file afresh and read-only, and gathers the problems it finds instead of
// stopping at the first. An empty list means it passed; a database error becomes one more entry,
// so the caller has one result to test.
QStringList verifyImport(const QString& path, const std::vector<TableCount>& counts)
{
    QStringList problems;
    try {
        auto c = openSqliteDatabase(path, {.readOnly = true});
        const QString integrity = c->integrityCheck().trimmed();
        if (integrity != QLatin1String("ok"))
            problems << integrity.split(u'\n', Qt::SkipEmptyParts);
        problems << schema::check(*c);
        for (const TableCount& tc : counts) {
            // Counts the whole target table, so rows present besides the imported ones would show
            // as a difference too.
            auto st = c->prepare(QStringLiteral("SELECT count(*) FROM %1").arg(quoted(tc.target)));
            const qint64 have = st->step() ? st->intAt(0) : -1;
            if (have != tc.rows)
                problems << QStringLiteral("表 %1: 读出 %2 行, 新文件中有 %3 行")
                                .arg(tc.target)
                                .arg(tc.rows)
                                .arg(have);
        }
    } catch (const DbError& e) {
        problems << e.message();
    }
    return problems;
}

int runImport(const std::function<std::unique_ptr<JetSource>()>& openSource, const QString& sourceName,
              const QString& newPath, QTextStream& out, QTextStream& err, const ImportLimits& limits)
{
    const QFileInfo target(newPath);
    // exists() follows a link and is false when its target is missing; the second test also
    // refuses such a dangling link.
    if (target.exists() || target.isSymLink())
        return failure(err, QStringLiteral("文件已存在, 不会覆盖: %1").arg(newPath));
    if (!target.absoluteDir().exists())
        return failure(err, QStringLiteral("目标文件夹不存在: %1").arg(target.absolutePath()));

    // Text written so far comes out ahead of the child's progress lines, and the fork copies none
    // of it as pending.
    out.flush();
    err.flush();
    // The file being written until it is complete; its name says whose it is, so that one left by a
    // killed import is recognised (and removed by the next one, or the program's next start there).
    RemoveAbandonedUnfinished(target.absolutePath());
    AtomicFile file(target.absoluteFilePath(), AtomicFile::Existing::Keep);
    const QString tmp = file.unfinishedPath();
    // In place before the child starts and until runImport returns. Declared after `file`, it is
    // destroyed first, so the earlier signal handlers are back when the file object goes.
    const StopSignals stop;
    const auto cancelled = [&] {
        file.cancel();
        return failure(err, QStringLiteral("导入已取消, 没有生成 %1").arg(newPath));
    };
    const Outcome o = convertIsolated(openSource, tmp, limits, err);
    // A stop comes before the outcome, which would report the ended child as a failed import.
    if (stop.stopRequested())
        return cancelled();
    for (const QString& w : o.warnings)
        err << "vexholm-admin: 注意: " << w << '\n';
    if (!o.ok) {
        file.cancel();
        return failure(err, QStringLiteral("无法导入 %1: %2").arg(sourceName, o.error));
    }
    const QStringList problems = verifyImport(tmp, o.counts);
    // During the check there is no child to end, so a stop is noted and acted on here. One that
    // comes later no longer prevents the commit.
    if (stop.stopRequested())
        return cancelled();
    if (!problems.isEmpty()) {
        file.cancel();
        return failure(err, QStringLiteral("导入结果校验失败, 没有生成 %1:\n  %2")
                                .arg(newPath, problems.join(QStringLiteral("\n  "))));
    }
    // Never over a file that appeared meanwhile.
    if (!file.commit())
        return failure(err, QStringLiteral("无法把导入结果放到 %1: %2").arg(newPath, file.errorString()));

    qint64 rows = 0;
    out << "已导入: " << sourceName << " -> " << newPath << '\n';
    for (const TableCount& tc : o.counts) {
        out << "  " << tc.source;
        // The new name is shown when it differs, as for an old tblequip that went into tblEquip.
        if (tc.target != tc.source)
            out << " -> " << tc.target;
        out << ": " << tc.rows << " 行\n";
        rows += tc.rows;
    }
    out << "共 " << o.counts.size() << " 张表, " << rows << " 行; 完整性和每张表的行数已核对\n";
    out.flush();
    err.flush();
    return 0;
}

int importAccess(const QString& oldPath, const QString& newPath, QTextStream& out, QTextStream& err,
                 const ImportLimits& limits)
{
    if (!QFileInfo(oldPath).isFile())
        return failure(err, QStringLiteral("找不到 Access 文件: %1").arg(oldPath));
    // This process reads just the header and refuses unsuitable files before anything is created
    // at the target.
    const AccessHeader header = readAccessHeader(oldPath);
    if (!header.isAccess)
        return failure(
            err,
            QStringLiteral("%1 不是 Access 数据库 (文件头不是 \"Standard Jet DB\" 或 \"Standard ACE DB\")")
                .arg(oldPath));
    if (header.version == 0)
        return failure(err,
                       QStringLiteral("%1 是 Access 97 (Jet 3) 格式, 不能导入: 其中文字的代码页无法确定。"
                                      "请先用 Access 把它转换为 Access 2000 或更新的格式")
                           .arg(oldPath));
    // The path is captured by value and the file opened when the function is called. On Unix that
    // is in the child, after its limits are set.
    return runImport([oldPath] { return openAccessFile(oldPath); }, oldPath, newPath, out, err, limits);
}

} // namespace vx::admin
