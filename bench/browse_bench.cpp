// Browsing figures over a demo database: three stacked filters through the search grid, the export of
// 100 000 rows to .xlsx with its memory growth, and the scrap-date query, each against a bare baseline
// measured alternately in the same run.
//
// usage: browse_bench DATABASE [filter]   (filter: the stacked filters only; every run also measures the
//                                         search grid's memory in fresh processes)
//        browse_bench --memory DATABASE   (internal) one fresh-process measurement of the grid's memory

#include "BenchUtil.h"

#include "browse/ExportToExcel.h"
#include "browse/uctlGrid.h"
#include "core/Database.h"
#include "core/JetDialect.h"
#include "core/ui/Dialogs.h"
#include "session/AppContext.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace vx;
using namespace vx::bench;

namespace {

// The floor for a query: prepare, bind and step it with the C API, touching every value once.
void bareLoop(sqlite3* db, const BoundQuery& q, size_t* rows)
{
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = q.sql.toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    bindBare(st, q.values);
    const int cols = sqlite3_column_count(st);
    volatile qint64 sink = 0;
    size_t n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < cols; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                sink = sink + sqlite3_column_int64(st, c);
                break;
            case SQLITE_FLOAT:
                sink = sink + qint64(sqlite3_column_double(st, c));
                break;
            case SQLITE_TEXT: {
                const unsigned char* p = sqlite3_column_text(st, c);
                sink = sink + (sqlite3_column_bytes(st, c) ? p[0] : 0);
                break;
            }
            default:
                break;
            }
        }
        ++n;
    }
    sqlite3_finalize(st);
    *rows = n;
}

void filterThroughGrid(uctlGrid& g, const QString& field, const QString& value, bool exclude)
{
    g.findChild<QComboBox*>(QStringLiteral("Combo1"))->setEditText(field);
    g.findChild<QComboBox*>(QStringLiteral("UsrText2"))->setEditText(value);
    if (exclude) // the popup's 排除 entry
        g.findChild<QAction*>(QStringLiteral("mnu_NotFiter"))->trigger();
    else
        g.findChild<QPushButton*>(QStringLiteral("IsButton2"))->click();
}

struct Cell
{
    enum Kind
    {
        None,
        Number,
        Text
    } kind = None;
    double number = 0;
    int format = 0; // dates: 1 day, 2 minute, 3 second
    std::string text;
};

// A program that writes already prepared cells (dates as formatted day numbers) with libxlsxwriter and
// nothing else, in constant memory.
void plainWriter(const std::vector<std::string>& headings, const std::vector<Cell>& cells, size_t cols,
                 const QString& path, const QString& tmp)
{
    const QByteArray file = QFile::encodeName(path);
    const QByteArray tmpDir = QFile::encodeName(tmp);
    {
        lxw_workbook_options o{};
        o.constant_memory = LXW_TRUE;
        o.tmpdir = const_cast<char*>(tmpDir.constData());
        lxw_workbook* book = workbook_new_opt(file.constData(), &o);
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        lxw_format* formats[4] = {nullptr, workbook_add_format(book), workbook_add_format(book),
                                  workbook_add_format(book)};
        format_set_num_format(formats[1], "yyyy-mm-dd");
        format_set_num_format(formats[2], "yyyy-mm-dd hh:mm");
        format_set_num_format(formats[3], "yyyy-mm-dd hh:mm:ss");
        for (size_t c = 0; c < headings.size(); ++c)
            worksheet_write_string(sheet, 0, lxw_col_t(c), headings[c].c_str(), nullptr);
        for (size_t i = 0; i < cells.size(); ++i) {
            const lxw_row_t r = lxw_row_t(i / cols + 1);
            const lxw_col_t c = lxw_col_t(i % cols);
            if (cells[i].kind == Cell::Number)
                worksheet_write_number(sheet, r, c, cells[i].number, formats[cells[i].format]);
            else if (cells[i].kind == Cell::Text)
                worksheet_write_string(sheet, r, c, cells[i].text.c_str(), nullptr);
        }
        workbook_close(book);
    }
}

// The bytes of every value of the query, as stored.
size_t rawBytes(sqlite3* db, const char* sql)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    size_t bytes = 0;
    const int cols = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < cols; ++c) {
            const int t = sqlite3_column_type(st, c);
            if (t == SQLITE_INTEGER || t == SQLITE_FLOAT)
                bytes += 8;
            else if (t != SQLITE_NULL)
                bytes += size_t(sqlite3_column_bytes(st, c));
        }
    }
    sqlite3_finalize(st);
    return bytes;
}

// In a fresh process: the resident growth of the search grid listing the whole table, shown, over the raw
// bytes of the values. Prints the ratio.
int memoryProbe(const QString& path)
{
    DialogSeam::enable(); // a message is printed, never waited for
    AppContext ctx;
    ctx.openDatabase(path);
    ctx.session.userName = QStringLiteral("bench");
    uctlGrid g(ctx);
    g.resize(900, 600);
    // Warm the engine and its page cache (a fixed 2 MB at most) so that only the rows count.
    g.setDataSource(QStringLiteral("Select * from tblEquip where ID < 2"));
    g.show();
    {
        auto st = ctx.db().connection().prepare(QStringLiteral("Select * from tblEquip "));
        while (st->step()) {
        }
    }
    QCoreApplication::processEvents();
    const size_t before = residentBytes();
    g.setDataSource(QStringLiteral("Select * from tblEquip "));
    g.waitForList();
    QCoreApplication::processEvents();
    const size_t after = residentBytes();
    for (const QString& m : DialogSeam::messages())
        std::fprintf(stderr, "told: %s\n", m.toUtf8().constData());
    if (!DialogSeam::messages().isEmpty() || g.recordset()->recordCount() < 2)
        return 1;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    jet::registerCollation(db);
    const size_t raw = rawBytes(db, "Select * from tblEquip ");
    sqlite3_close(db);
    std::printf("%.4f %zu %zu\n", double(after - before) / double(raw), after - before, raw);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: browse_bench DATABASE\n");
        return 2;
    }
    if (argc == 3 && QByteArray(argv[1]) == "--memory")
        return memoryProbe(QString::fromLocal8Bit(argv[2]));
    const QString path = QString::fromLocal8Bit(argv[1]);
    {
        const std::vector<double> growth = memoryProbes(path);
        if (growth.empty()) {
            std::printf("grid memory probe failed\n");
            return 1;
        }
        const QString name =
            QStringLiteral("search grid listing %1 resident growth of a fresh process vs raw value bytes")
                .arg(QFileInfo(path).completeBaseName());
        // The window's own few megabytes (its reader thread, the view's first layout) outweigh the
        // values of a small list: the goal is for long lists, a small one is reported as it is.
        if (QFileInfo(path).size() < 32 * 1024 * 1024)
            note(name + QStringLiteral(" (small list: fixed window cost dominates, no goal)"), growth,
                 QStringLiteral("x"));
        else
            figure(name, growth, 1.5);
    }
    AppContext ctx;
    if (!ctx.openDatabase(path).isOpen()) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], ctx.db().lastError().toUtf8().constData());
        return 1;
    }
    ctx.session.userName = QStringLiteral("bench");
    sqlite3* bare = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &bare, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    // The text columns name the program's collation; LIKE stays SQLite's own, the floor to compare with.
    jet::registerCollation(bare);

    // 1. Three stacked filters through the grid: text contains, a number excluded, a date excluded.
    {
        uctlGrid g(ctx);
        g.setDataSource(QStringLiteral("Select * from tblEquip "));
        g.waitForList();
        // Lists are read on a worker: each step is timed until its whole list is there.
        auto clear = [&] {
            g.findChild<QPushButton*>(QStringLiteral("IsButton3"))->click();
            g.waitForList();
        };
        auto layer = [&](int i) {
            if (i == 0)
                filterThroughGrid(g, QStringLiteral("装备状态"), QStringLiteral("在用"), false);
            else if (i == 1)
                filterThroughGrid(g, QStringLiteral("装备数量"), QStringLiteral("2"), true);
            else
                filterThroughGrid(g, QStringLiteral("报废日期"), QStringLiteral("2030-06-30"), true);
        };
        // The same three statements, as the grid builds them, stepped bare.
        std::vector<BoundQuery> layers;
        clear();
        for (int i = 0; i < 3; ++i) {
            layer(i);
            g.waitForList();
            layers.push_back(g.FilterQuery());
        }
        const size_t shown = size_t(g.recordset()->recordCount());
        size_t rows = 0, copiedRows = 0;
        const auto product = [&] {
            for (int i = 0; i < 3; ++i)
                layer(i);
            g.waitForList();
        };
        // The goal is judged against loops that keep what they read, as a list must; the loops that only
        // touch each value are printed beside it, to show what holding the rows costs.
        const auto r = ratios(
            Runs, product,
            [&] {
                for (const BoundQuery& q : layers)
                    bareCopy(bare, q.sql.toUtf8().constData(), q.values, &copiedRows);
            },
            clear);
        const auto touched = ratios(
            Runs, product,
            [&] {
                for (const BoundQuery& q : layers)
                    bareLoop(bare, q, &rows);
            },
            clear);
        if (rows != shown || copiedRows != shown) {
            std::fprintf(stderr, "row counts differ: grid %zu, bare %zu and %zu\n", shown, rows, copiedRows);
            return 1;
        }
        const qint64 all =
            ctx.db().OpenRecordset(QStringLiteral("Select count(*) from tblEquip"))->valueAt(0, 0).toInt();
        figure(
            QStringLiteral("three stacked filters through the grid (%1 rows, %2 left) vs bare sqlite3 loops "
                           "on the same SQL copying every value")
                .arg(all)
                .arg(shown),
            r, 1.3);
        note(QStringLiteral("the same filters vs bare sqlite3 loops that only touch each value"), touched,
             QStringLiteral("x"));
    }
    if (argc > 2 && QByteArray(argv[2]) == "filter") {
        sqlite3_close(bare);
        ctx.releaseDb();
        return 0;
    }

    // 2. Export of 100 000 rows, every column.
    {
        QTemporaryDir dir;
        RecordsetPtr rs = ctx.db().OpenRecordset(QStringLiteral("Select * from tblEquip where ID <= 100000"));
        const size_t cols = size_t(rs->fieldCount());
        const QString ours = dir.filePath(QStringLiteral("ours.xlsx"));
        // Memory first, while nothing else has been allocated: the peak over the rows written.
        const size_t before = residentBytes();
        size_t peak = before;
        const XlsxResult once = writeXlsx(*rs, ours, dir.path(), [&peak](qint64, qint64) {
            peak = std::max(peak, residentBytes());
            return true;
        });
        peak = std::max(peak, residentBytes());
        if (!once.written) {
            std::fprintf(stderr, "export failed: %s\n", once.error.toUtf8().constData());
            return 1;
        }
        std::vector<std::string> headings;
        for (size_t c = 0; c < cols; ++c)
            headings.push_back(rs->fieldName(int(c)).toStdString());
        std::vector<Cell> cells;
        cells.reserve(size_t(rs->recordCount()) * cols);
        for (int p = 0; p < rs->recordCount(); ++p) {
            for (size_t c = 0; c < cols; ++c) {
                const Value v = rs->valueAt(p, int(c));
                Cell cell;
                if (v.kind() == ValueKind::Integer || v.kind() == ValueKind::Real) {
                    cell.kind = Cell::Number;
                    cell.number = v.toReal();
                } else if (v.kind() == ValueKind::DateTime) {
                    // A spreadsheet date, as the export writes it.
                    const QDateTime when = v.toDateTime();
                    const int secs = when.time().msecsSinceStartOfDay() / 1000;
                    cell.kind = Cell::Number;
                    cell.number = double(QDate(1899, 12, 30).daysTo(when.date())) + secs / 86400.0;
                    cell.format = secs == 0 ? 1 : secs % 60 == 0 ? 2 : 3;
                } else if (!v.isNull()) {
                    cell.kind = Cell::Text;
                    cell.text = v.toText().toStdString();
                }
                cells.push_back(std::move(cell));
            }
        }
        const QString plainFile = dir.filePath(QStringLiteral("plain.xlsx"));
        const auto r = ratios(
            Runs, [&] { writeXlsx(*rs, ours, dir.path()); },
            [&] { plainWriter(headings, cells, cols, plainFile, dir.path()); });
        std::printf("export: %lld rows x %zu columns, files %lld / %lld bytes\n", rs->recordCount(), cols,
                    QFileInfo(ours).size(), QFileInfo(plainFile).size());
        figure(
            QStringLiteral("export 100000 rows x all columns vs plain libxlsxwriter writing the same cells"),
            r, 1.2);
        figure(QStringLiteral("export memory growth (first export in the process)"),
               {double(peak - before) / (1024.0 * 1024.0)}, 50.0, QStringLiteral(" MB"));
    }

    // 3. The scrap-date query against a plain comparison with the same boundary over the same rows.
    {
        const QDate today = QDate::currentDate();
        const QDate limit = QDate(today.year(), today.month(), 1).addMonths(2);
        const BoundQuery scrap{
            QStringLiteral("Select * from tblEquip Where    DateDiff('m',Now(),[报废日期])<=1"), {}};
        // NOT INDEXED: the plain comparison reads every row as the function does, rather than an index range.
        const BoundQuery plain{QStringLiteral("Select * from tblEquip NOT INDEXED Where [报废日期] < ?"),
                               {formatStoredDateTime(QDateTime(limit, QTime(0, 0)))}};
        Connection& c = ctx.db().connection();
        auto step = [&c](const BoundQuery& q) {
            auto st = c.prepare(q.sql);
            st->bindAll(q.values);
            size_t n = 0;
            while (st->step())
                ++n;
            return n;
        };
        size_t a = 0, b = 0;
        const auto r = ratios(
            Runs, [&] { a = step(scrap); }, [&] { b = step(plain); });
        if (a != b) {
            std::fprintf(stderr, "scrap rows differ: %zu with DateDiff, %zu with the comparison\n", a, b);
            return 1;
        }
        figure(
            QStringLiteral("scrap-date query (DateDiff, %1 rows) vs plain date comparison over the same rows")
                .arg(a),
            r, 1.5);
    }
    sqlite3_close(bare);
    ctx.releaseDb();
    return 0;
}
