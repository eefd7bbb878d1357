// Access import, both sides measured apart:
// - the write side: rows of the widest table (tblEquip) from an in-memory source written by the import
//   into a new database, against a bare prepared-insert loop in one transaction writing the same rows:
//   the records, and the 导入 history row the import writes for each (made ready beforehand, so that the
//   floor only inserts). The loop writing the records alone is measured beside it, for scale;
// - the read side: every row of the largest real Access test file read through libmdb, per row, with
//   mdb-export of the same tables (a separate program, start-up included) beside it for scale.

#include "BenchUtil.h"

#include "admin/AccessImport.h"
#include "core/Engine.h"
#include "core/JetDialect.h"
#include "core/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

using namespace vx;
using namespace vx::admin;
using namespace vx::bench;

namespace {

// Times the two halves of an Access import one after the other. main builds one MemorySource, and
// writeImport and bareInsert both take their rows from it, so the ratio compares the same values
// written in two ways. The last imported database is then counted against WriteRows before its
// figure is printed. For reading, accessFolder supplies the test files, the largest is read
// through openAccessFile, and the row count and table list of that pass are reused for the
// mdb-export timing. With no such folder the run ends successfully after the write figure.
constexpr int WriteRows = 200000;

// The equipment table as an old file declares it, with generated rows held in memory.
class MemorySource final : public JetSource
{
public:
    MemorySource()
    {
        m_table.name = QStringLiteral("tblEquip");
        m_table.columns.push_back({QStringLiteral("ID"), JetType::Long, 4, 0, 0, true});
        const char* const names[] = {
            "装备ID",     "装备名称", "装备数量", "装备类别", "装备形式", "装备状态",  "操作人员", "相关单位",
            "供应商名称", "电话",     "传真",     "办公地",   "通信地址", "邮编",      "备注",     "报废日期",
            "借出人",     "借出日期", "预还日期", "维修经费", "维修日期", "图片对应ID"};
        for (const char* n : names) {
            const QString name = QString::fromUtf8(n);
            JetType type = JetType::Text;
            if (name.endsWith(QStringLiteral("日期")))
                type = JetType::DateTime;
            else if (name == QStringLiteral("装备数量"))
                type = JetType::Long;
            else if (name == QStringLiteral("维修经费"))
                type = JetType::Double;
            m_table.columns.push_back({name, type, type == JetType::Text ? 255 : 8, 0, 0, false});
        }
        m_table.declaredRows = WriteRows;
        const QStringList units{"办公室", "财务处", "后勤保障部", "信息中心", "第三研究所"};
        for (int r = 1; r <= WriteRows; ++r) {
            JetRow row;
            for (const JetColumn& c : m_table.columns) {
                // Each value made in place: moving a temporary one in makes GCC warn falsely of a variant
                // member used uninitialised.
                switch (c.type) {
                case JetType::Long:
                    row.emplace_back(c.autoNumber ? qint64(r) : qint64(r % 17));
                    break;
                case JetType::Double:
                    if (r % 5)
                        row.emplace_back(double(r % 1000) * 1.25);
                    else
                        row.emplace_back();
                    break;
                case JetType::DateTime:
                    if (r % 3)
                        row.emplace_back(QStringLiteral("20%1-0%2-1%3 00:00:00")
                                             .arg(10 + r % 20)
                                             .arg(1 + r % 9)
                                             .arg(r % 9));
                    else
                        row.emplace_back();
                    break;
                default:
                    row.emplace_back(
                        QStringLiteral("%1%2%3").arg(units[r % units.size()]).arg(c.name).arg(r));
                    break;
                }
            }
            m_rows.push_back(std::move(row));
        }
    }
    std::vector<JetTable> tables() override { return {m_table}; }
    qint64 readRows(int, const std::function<void(const JetRow&)>& row) override
    {
        for (const JetRow& r : m_rows)
            row(r);
        return qint64(m_rows.size());
    }
    const JetTable& table() const { return m_table; }
    const std::vector<JetRow>& rows() const { return m_rows; }

private:
    JetTable m_table;
    std::vector<JetRow> m_rows;
};

// The files of the run before are written out first (untimed), so that their write-back does not fall
// into the next run's time.
void settle()
{
    ::sync();
}

// The journal goes too, since SQLite could take one left beside a new database of the same name
// for an interrupted transaction and roll it back into the file. A file that does not exist, as
// before the first run, is simply passed over.
void removeFile(const QString& path)
{
    for (const char* suffix : {"", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

// One stored cell of a history row: a whole number, a text (its UTF-8 bytes) or no value.
struct StoredCell
{
    int type = SQLITE_NULL;
    qint64 number = 0;
    QByteArray text;
};
using StoredRow = std::vector<StoredCell>;

const char* const HistoryColumns =
    "ID, ChangeTime, UserName, Action, TableName, RecordID, RecordNumber, Changes, PrevHash, Hash";

// The history rows of an imported file, as they are stored.
std::vector<StoredRow> historyOf(const QString& path)
{
    std::vector<StoredRow> rows;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = QByteArray("SELECT ") + HistoryColumns + " FROM tblHistory ORDER BY ID";
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        StoredRow row(size_t(sqlite3_column_count(st)));
        for (int c = 0; c < int(row.size()); ++c) {
            StoredCell& cell = row[size_t(c)];
            cell.type = sqlite3_column_type(st, c);
            if (cell.type == SQLITE_INTEGER)
                cell.number = sqlite3_column_int64(st, c);
            else if (cell.type != SQLITE_NULL)
                cell.text = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                       sqlite3_column_bytes(st, c));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// The floor: the same schema, then one prepared insert bound and stepped per row in one transaction, for
// the records and then for the `history` rows given (none: the records alone).
void bareInsert(const MemorySource& source, const std::vector<StoredRow>* history, const QString& path)
{
    {
        auto c = openSqliteDatabase(path, {.create = true});
        Transaction tx(*c);
        schema::create(*c);
        tx.commit();
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    jet::registerCollation(db); // the text columns name it
    sqlite3_exec(db, "PRAGMA cache_size = -65536; BEGIN", nullptr, nullptr, nullptr);
    QStringList cols, marks;
    for (const JetColumn& c : source.table().columns) {
        cols << u'"' + c.name + u'"';
        marks << QStringLiteral("?");
    }
    const QByteArray sql = QStringLiteral("INSERT INTO tblEquip (%1) VALUES (%2)")
                               .arg(cols.join(u','), marks.join(u','))
                               .toUtf8();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    for (const JetRow& row : source.rows()) {
        bindBare(st, row);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (history) {
        const QByteArray insert = QByteArray("INSERT INTO tblHistory (") + HistoryColumns +
                                  ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
        sqlite3_prepare_v2(db, insert.constData(), -1, &st, nullptr);
        for (const StoredRow& row : *history) {
            for (int c = 0; c < int(row.size()); ++c) {
                const StoredCell& cell = row[size_t(c)];
                if (cell.type == SQLITE_INTEGER)
                    sqlite3_bind_int64(st, c + 1, cell.number);
                else if (cell.type == SQLITE_NULL)
                    sqlite3_bind_null(st, c + 1);
                else
                    sqlite3_bind_text(st, c + 1, cell.text.constData(), int(cell.text.size()), SQLITE_STATIC);
            }
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The test files lie in shared/testdata/access beside the source tree (or beside the folder of work trees);
// bench/run starts us in the source tree.
QString accessFolder()
{
    const QStringList candidates = {
        QDir::current().filePath(QStringLiteral("../shared/testdata/access")),
        QDir::current().filePath(QStringLiteral("../../shared/testdata/access")),
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral("../../../shared/testdata/access")),
    };
    // The first folder that exists wins; an empty result tells main to skip the read side.
    for (const QString& c : candidates) {
        if (QDir(c).exists())
            return QDir(c).absolutePath();
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;

    // 1. The write side.
    {
        MemorySource source;
        const QString ours = dir.filePath(QStringLiteral("import.db"));
        const QString bare = dir.filePath(QStringLiteral("bare.db"));
        const QString alone = dir.filePath(QStringLiteral("alone.db"));
        // The history rows the floor writes: those of one import made beforehand.
        writeImport(source, ours);
        const std::vector<StoredRow> history = historyOf(ours);
        if (history.size() != size_t(WriteRows)) {
            std::printf("import write: failed (%zu history rows for %d records)\n", history.size(),
                        WriteRows);
            return 1;
        }
        // Product and both floors in turn, each starting first once in three runs.
        std::vector<double> vsSameRows, vsRecordsAlone, perSecond;
        for (int i = 0; i < Runs; ++i) {
            double product = 0, sameRows = 0, recordsAlone = 0;
            std::vector<std::function<void()>> order{
                [&] {
                    removeFile(ours);
                    settle();
                    product = seconds([&] { writeImport(source, ours); });
                },
                [&] {
                    removeFile(bare);
                    settle();
                    sameRows = seconds([&] { bareInsert(source, &history, bare); });
                },
                [&] {
                    removeFile(alone);
                    settle();
                    recordsAlone = seconds([&] { bareInsert(source, nullptr, alone); });
                }};
            std::rotate(order.begin(), order.begin() + i % 3, order.end());
            for (const auto& run : order)
                run();
            vsSameRows.push_back(product / sameRows);
            vsRecordsAlone.push_back(product / recordsAlone);
            perSecond.push_back(WriteRows / product);
        }
        auto c = openSqliteDatabase(ours, {.readOnly = true});
        auto st = c->prepare(QStringLiteral("select count(*) from tblEquip"));
        if (!st->step() || st->intAt(0) != WriteRows) {
            std::printf("import write: failed (the rows did not arrive)\n");
            return 1;
        }
        note(QStringLiteral("import write of %1 tblEquip records from memory, records per second")
                 .arg(WriteRows),
             perSecond, QStringLiteral(" rows/s"));
        figure(QStringLiteral(
                   "import write vs bare prepared-insert loop in one transaction writing the same rows "
                   "(each record and its 导入 history row)"),
               vsSameRows, 1.3);
        note(QStringLiteral("import write vs bare prepared-insert loop writing the records alone (no history "
                            "rows; for scale)"),
             vsRecordsAlone, QStringLiteral("x"));
        auto h =
            c->prepare(QStringLiteral("select count(*), sum(length(CAST(Changes AS BLOB))) from tblHistory"));
        h->step();
        std::printf(
            "import write: the imported file is %.1f MB against %.1f MB from the loop writing the records "
            "alone; it holds %lld history rows with %.1f MB of changes\n",
            double(QFileInfo(ours).size()) / 1e6, double(QFileInfo(alone).size()) / 1e6,
            static_cast<long long>(h->intAt(0)), double(h->intAt(1)) / 1e6);
    }

    // 2. The read side, on the largest real file there is.
    std::printf("import read: no large Access file can be produced on this platform (Access itself is needed "
                "to write one), so the read side is measured per row on the largest real test file only\n");
    const QString folder = accessFolder();
    if (folder.isEmpty()) {
        std::printf("import read: skipped (needs ../shared/testdata/access)\n");
        return 0;
    }
    QFileInfo largest;
    for (const QFileInfo& f :
         QDir(folder).entryInfoList({QStringLiteral("*.mdb"), QStringLiteral("*.accdb")}, QDir::Files)) {
        if (f.size() > largest.size())
            largest = f;
    }
    std::vector<double> perRow;
    qint64 rows = 0;
    std::vector<JetTable> tables;
    for (int i = 0; i < Runs; ++i) {
        rows = 0;
        const double t = seconds([&] {
            auto src = openAccessFile(largest.absoluteFilePath());
            tables = src->tables();
            for (int ti = 0; ti < int(tables.size()); ++ti)
                rows += src->readRows(ti, [](const JetRow&) {});
        });
        perRow.push_back(t / double(std::max<qint64>(rows, 1)) * 1e6);
    }
    note(QStringLiteral("import read of %1 (%2 bytes, %3 tables, %4 rows), per row, file opening included")
             .arg(largest.fileName())
             .arg(largest.size())
             .arg(tables.size())
             .arg(rows),
         perRow, QStringLiteral(" us"));
    // mdb-export comes with mdbtools, which the build needs anyway: without it the figure fails.
    if (QStandardPaths::findExecutable(QStringLiteral("mdb-export")).isEmpty()) {
        std::fprintf(stderr,
                     "import read: mdb-export is missing (Debian package mdbtools, scripts/deps.sh)\n");
        return 1;
    }
    {
        std::vector<double> exportPerRow;
        for (int i = 0; i < Runs; ++i) {
            const double t = seconds([&] {
                for (const JetTable& tb : tables)
                    runChild(QStringLiteral("mdb-export"), {largest.absoluteFilePath(), tb.name});
            });
            exportPerRow.push_back(t / double(std::max<qint64>(rows, 1)) * 1e6);
        }
        note(QStringLiteral("mdb-export of the same tables, per row, %1 program starts included")
                 .arg(tables.size()),
             exportPerRow, QStringLiteral(" us"));
    }
    return 0;
}
