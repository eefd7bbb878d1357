// Browsing figures over a demo database: three stacked filters through the search grid, the export of
// 100 000 rows to .xlsx with its memory growth, and the scrap-date query, each against a bare baseline
// measured alternately in the same run.
//
// usage: browse_bench DATABASE [filter]   (filter: the stacked filters only; every run also measures the
//                                         search grid's memory in fresh processes)
//        browse_bench --memory DATABASE   (internal) one fresh-process measurement of the grid's memory

#include "BenchUtil.h"
#include "GridBench.h"

#include "browse/uctlGrid.h"
#include "core/Database.h"
#include "core/JetDialect.h"
#include "core/ui/Dialogs.h"
#include "session/AppContext.h"

#include <QApplication>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>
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
        auto clear = [&] { clearFilters(g); };
        auto layer = [&](int i) { stackedFilter(g, i); };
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
    if (!exportFigures(ctx.db()))
        return 1;

    // 3. The scrap-date query against a plain comparison with the same boundary over the same rows.
    // NOT INDEXED: the plain comparison reads every row as the function does, rather than an index range.
    if (!scrapFigure(ctx.db().connection(), QStringLiteral("tblEquip NOT INDEXED")))
        return 1;
    sqlite3_close(bare);
    ctx.releaseDb();
    return 0;
}
