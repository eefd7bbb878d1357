// Recordset figures over a demo database: opening, memory, sorting and re-sorting, each against a bare
// baseline measured alternately in the same run.
//
// usage: core_bench DATABASE            every figure at the database's size
//        core_bench DATABASE sort       only the sort figures (the names are as many as the rows)
//        core_bench --memory DATABASE   (internal) one fresh-process memory measurement

#include "BenchUtil.h"

#include "core/BackgroundFetch.h"
#include "core/Engine.h"
#include "core/JetDialect.h"
#include "core/Recordset.h"
#include "core/RecordsetModel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

using namespace vx;
using namespace vx::bench;

namespace {

const char* const Query = "Select * from tblEquip ";

sqlite3* openBare(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    jet::registerCollation(db); // the text columns name it
    return db;
}

// In a fresh process: the resident growth of opening the query into a recordset and its model, over the
// raw bytes of the values. Prints the ratio.
int memoryProbe(const QString& path)
{
    std::shared_ptr<Connection> conn = openSqliteDatabase(path);
    {
        // Warm the engine (schema, functions, and its page cache, a fixed 2 MB at most) so that only the
        // rows count.
        Recordset warm;
        warm.open(conn, QStringLiteral("Select * from tblEquip where ID < 2"));
        auto st = conn->prepare(QString::fromUtf8(Query));
        while (st->step()) {
        }
    }
    const size_t before = residentBytes();
    auto rs = std::make_shared<Recordset>();
    rs->open(conn, QString::fromUtf8(Query));
    RecordsetModel model;
    model.setRecordset(rs);
    const size_t after = residentBytes();
    sqlite3* db = openBare(path);
    const size_t raw = bareCopy(db, Query);
    sqlite3_close(db);
    std::printf("%.4f %zu %zu\n", double(after - before) / double(raw), after - before, raw);
    return 0;
}

// `n` different Chinese names of two to six characters, as a long list of people or items holds them.
std::vector<std::string> distinctNames(size_t n)
{
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> length(2, 6);
    std::uniform_int_distribution<char32_t> han(0x4e00, 0x9fa5);
    std::unordered_set<std::string> seen;
    std::vector<std::string> names;
    names.reserve(n);
    while (names.size() < n) {
        std::u32string s;
        for (int i = length(rng); i > 0; --i)
            s += han(rng);
        std::string utf8 = QString::fromUcs4(s.data(), qsizetype(s.size())).toStdString();
        if (seen.insert(utf8).second)
            names.push_back(std::move(utf8));
    }
    return names;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--memory")
        return memoryProbe(QString::fromLocal8Bit(argv[2]));
    if (argc < 2) {
        std::fprintf(stderr, "usage: core_bench DATABASE\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const bool onlySort = argc >= 3 && QByteArray(argv[2]) == "sort";
    std::shared_ptr<Connection> conn = openSqliteDatabase(path);
    sqlite3* bare = openBare(path);
    size_t rows = 0;
    const size_t raw = bareCopy(bare, Query, {}, &rows);
    const QString size = QStringLiteral("%1 rows").arg(rows);
    std::printf("%s: raw value bytes %zu\n", qPrintable(size), raw);

    // 1. Opening the whole table into a recordset and its model.
    if (!onlySort) {
        RecordsetModel model;
        RecordsetPtr rs;
        const auto r = ratios(
            Runs,
            [&] {
                rs = std::make_shared<Recordset>();
                rs->open(conn, QString::fromUtf8(Query));
                model.setRecordset(rs);
            },
            [&] { bareCopy(bare, Query); },
            [&] {
                model.setRecordset(nullptr);
                rs.reset();
            });
        figure(QStringLiteral("open %1 (%2) into recordset+model vs bare sqlite3 loop copying every value")
                   .arg(QString::fromUtf8(Query).trimmed(), size),
               r, 1.3);
    }

    // 1b. The list read on a worker: the first rows in the model at once, the whole list against the bare
    // loop run on a thread of its own.
    if (!onlySort) {
        RecordsetModel model;
        RecordsetPtr rs;
        std::vector<double> first, whole;
        for (int i = 0; i < Runs; ++i) {
            BackgroundFetch fetch;
            QEventLoop loop;
            QObject::connect(&fetch, &BackgroundFetch::finished, &loop, &QEventLoop::quit);
            double firstRows = 0, all = 0, bareThread = 0;
            auto product = [&] {
                const auto t0 = std::chrono::steady_clock::now();
                rs = fetch.start(conn, QString::fromUtf8(Query));
                model.setRecordset(rs);
                firstRows = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                if (fetch.running())
                    loop.exec();
                all = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                if (rs->recordCount() != qint64(rows) || model.rowCount() != int(rows))
                    std::printf("worker fetch: %lld rows, expected %zu\n", rs->recordCount(), rows);
            };
            auto baseline = [&] {
                bareThread = seconds([&] {
                    std::thread t([&] {
                        sqlite3* db = openBare(path);
                        bareCopy(db, Query);
                        sqlite3_close(db);
                    });
                    t.join();
                });
            };
            if (i % 2 == 0) {
                product();
                baseline();
            } else {
                baseline();
                product();
            }
            model.setRecordset(nullptr);
            rs.reset();
            first.push_back(firstRows * 1e3);
            whole.push_back(all / bareThread);
        }
        figure(QStringLiteral("worker fetch (%1): first rows in the model").arg(size), first, 100,
               QStringLiteral(" ms"));
        figure(QStringLiteral(
                   "worker fetch (%1): whole list vs bare sqlite3 loop copying every value on its own "
                   "thread")
                   .arg(size),
               whole, 1.3);
    }

    // 2. Memory, measured: the resident growth of fresh processes.
    if (!onlySort) {
        const std::vector<double> growth = memoryProbes(path);
        if (growth.empty()) {
            std::printf("memory probe failed\n");
            return 1;
        }
        figure(QStringLiteral("recordset+model resident growth (%1) vs raw value bytes").arg(size), growth,
               1.5);
    }
    sqlite3_close(bare);

    // 3. Sorting every name, all of them different, against std::sort of the same strings as bytes.
    {
        QTemporaryDir dir;
        const QString namesDb = dir.filePath(QStringLiteral("names.db"));
        const std::vector<std::string> names = distinctNames(rows);
        {
            sqlite3* db = nullptr;
            sqlite3_open_v2(QFile::encodeName(namesDb).constData(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
            sqlite3_exec(db, "create table names (ID integer primary key, 装备名称 text); begin", nullptr,
                         nullptr, nullptr);
            sqlite3_stmt* ins = nullptr;
            sqlite3_prepare_v2(db, "insert into names (装备名称) values (?)", -1, &ins, nullptr);
            for (const std::string& n : names) {
                sqlite3_bind_text(ins, 1, n.data(), int(n.size()), SQLITE_STATIC);
                sqlite3_step(ins);
                sqlite3_reset(ins);
            }
            sqlite3_finalize(ins);
            sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        std::shared_ptr<Connection> namesConn = openSqliteDatabase(namesDb);
        RecordsetPtr fresh;
        std::vector<std::string> work;
        const auto first = ratios(
            Runs, [&] { fresh->setSort(QStringLiteral("[装备名称] ASC")); },
            [&] { std::sort(work.begin(), work.end()); },
            [&] {
                fresh = std::make_shared<Recordset>();
                fresh->open(namesConn, QStringLiteral("select * from names"));
            },
            [&] { work = names; });
        figure(
            QStringLiteral("sort %1 distinct Chinese names (pinyin) vs std::sort binary compare").arg(rows),
            first, 3.0);
        // Turning the order round reuses the ranks of the first sort.
        std::vector<double> reverse;
        for (int i = 0; i < Runs; ++i) {
            fresh = std::make_shared<Recordset>();
            fresh->open(namesConn, QStringLiteral("select * from names"));
            const double a = seconds([&] { fresh->setSort(QStringLiteral("[装备名称] ASC")); });
            const double b = seconds([&] { fresh->setSort(QStringLiteral("[装备名称] DESC")); });
            reverse.push_back(b / a);
        }
        figure(QStringLiteral("re-sort %1 names the other way vs first sort").arg(rows), reverse, 0.1);
    }
    return 0;
}
