#pragma once
// Carries an Access (Jet 4.0) database over into a new Vexholm database: `vexholm-admin import OLD NEW`.
// The old file is read through libmdb in a child process; the new file appears only when it is complete.

#include "core/Value.h"

#include <QStringList>
#include <QTextStream>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vx::admin {

// The column types of a Jet table, as the old file declares them.
enum class JetType
{
    Boolean, // Yes/No
    Byte,
    Integer,  // 16 bits
    Long,     // 32 bits, also AutoNumber
    Currency, // 64-bit integer of ten-thousandths
    Single,
    Double,
    DateTime,
    Binary,
    Text,
    Ole, // OLE object / long binary
    Memo,
    Guid,    // Replication ID
    Numeric, // Decimal(precision, scale)
};

struct JetColumn
{
    QString name;
    JetType type = JetType::Text;
    int size = 0;      // bytes, for Text and Binary
    int precision = 0; // Numeric
    int scale = 0;     // Numeric
    bool autoNumber = false;
};

struct JetTable
{
    QString name;
    std::vector<JetColumn> columns;
    qint64 declaredRows = 0; // the count the table's definition keeps (progress, and a check on what is read)
};

// One row as a source delivers it, one value per column:
//   Boolean, Byte, Integer, Long    Integer (Yes/No as 0 or 1)
//   Single, Double                  Real
//   Currency, Numeric               Text holding the exact decimal ("12.3400", "-7")
//   DateTime                        Text in the stored form "yyyy-MM-dd HH:mm:ss"
//   Text, Memo, Guid                Text
//   Binary, Ole                     Blob
//   and Null for a null value.
using JetRow = Values;

// Where the tables and rows come from: the Access file through libmdb, or a prepared set in tests.
class JetSource
{
public:
    virtual ~JetSource() = default;
    // The user tables, in the file's order.
    virtual std::vector<JetTable> tables() = 0;
    // Hands every row of table `index` to `row` and returns how many there were. Throws DbError when the
    // file turns out damaged.
    virtual qint64 readRows(int index, const std::function<void(const JetRow&)>& row) = 0;
    // Notes for the user about what was read (tables left out, counts that lagged).
    virtual QStringList warnings() const { return {}; }
};

// Opens an Access file through libmdb. Throws DbError when it is not one, is damaged or is not supported.
std::unique_ptr<JetSource> openAccessFile(const QString& path);

// What the first bytes of `path` are: a Jet or ACE database (its header says "Standard Jet DB" or
// "Standard ACE DB" from byte 4 on), and which engine version wrote it (0 Jet 3, 1 Jet 4, 2 and up ACE).
struct AccessHeader
{
    bool isAccess = false;
    int version = -1;
};
AccessHeader readAccessHeader(const QString& path);

// The number a decimal text stands for, when a database number holds it without rounding loss: an
// integer when it has no fraction and fits 64 bits, else a double that reads back as the same decimal
// (every value of up to 15 significant digits, so every Currency amount below 100 000 000 000).
// nullopt for anything else.
std::optional<Value> exactNumber(QStringView decimal);

// The shortest decimal text that reads back as `d`.
QString shortestText(double d);
// Who the change history names for what this tool writes: the tool and the system account running it.
QString AdminUserName();

// A tblUser password as the new file keeps it: an argon2id hash of the old plain text; a value that is
// already such a hash, and a null, stay as they are.
Value importedPassword(const Value& old);

// Rows read from one old table and the table of the new file that received them.
struct TableCount
{
    QString source;
    QString target;
    qint64 rows = 0;
};

// (table, rows done in it, rows done in all, rows expected in all), every 10 000 rows and at each table.
using ImportProgress = std::function<void(const QString& table, qint64 tableDone, qint64 done, qint64 total)>;

// Writes every table of `source` into a new database at `target` (refused when it exists): the
// program's tables as `init` makes them, receiving the old columns of the same names (letter case
// ignored) and any further ones at their end; other tables as they are, columns in their order. Throws
// DbError (naming table, column and row) when a value cannot be kept exactly.
std::vector<TableCount> writeImport(JetSource& source, const QString& target,
                                    const ImportProgress& progress = {});

// Problems of a written file: its integrity, the program's tables, and every table's row count against
// what was read. Empty when the file is good.
QStringList verifyImport(const QString& path, const std::vector<TableCount>& counts);

// What the reading child may use before it is stopped: a damaged file can make the reader loop or grow.
struct ImportLimits
{
    int cpuSeconds = 600;
    int wallSeconds = 900;
    int memoryMegabytes = 4096;
};

// The whole command, all or nothing: `openSource` runs in a child process (a crash while parsing the old
// file ends only the child) and writes a temporary file beside `newPath`; this process checks it and
// renames it into place. Never overwrites an existing file; leaves nothing behind on failure. Progress
// goes to the standard error channel.
int runImport(const std::function<std::unique_ptr<JetSource>()>& openSource, const QString& sourceName,
              const QString& newPath, QTextStream& out, QTextStream& err, const ImportLimits& limits = {});

// `vexholm-admin import OLD NEW [--time-limit SECONDS] [--memory-limit MB]`.
int importAccess(const QString& oldPath, const QString& newPath, QTextStream& out, QTextStream& err,
                 const ImportLimits& limits = {});

// The progress line written to standard error, which the program's conversion dialog reads:
// "进度: DONE/TOTAL 行 (表 NAME: TABLEDONE)".
QString progressLine(const QString& table, qint64 tableDone, qint64 done, qint64 total);

} // namespace vx::admin
