// Recordset figures over a demo database: opening, memory, sorting and re-sorting, each against a bare
// baseline measured in the same run.

#include "BenchUtil.h"

#include "core/Engine.h"
#include "core/JetDialect.h"
#include "core/Recordset.h"
#include "core/RecordsetModel.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace vx;
using namespace vx::bench;

namespace {

const char* const Query = "Select * from tblEquip ";

// The floor: step through the same query with the C API and touch every value once.
double bareLoop(const QString& path, size_t* rawBytes, size_t* rows)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    jet::registerCollation(db); // the text columns name it
    size_t bytes = 0, n = 0;
    const double t = bestOf(5, [&] {
        bytes = 0;
        n = 0;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, Query, -1, &st, nullptr);
        const int cols = sqlite3_column_count(st);
        volatile qint64 sink = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < cols; ++c) {
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER:
                    sink = sink + sqlite3_column_int64(st, c);
                    bytes += 8;
                    break;
                case SQLITE_FLOAT:
                    sink = sink + qint64(sqlite3_column_double(st, c));
                    bytes += 8;
                    break;
                case SQLITE_TEXT: {
                    const unsigned char* p = sqlite3_column_text(st, c);
                    const int len = sqlite3_column_bytes(st, c);
                    sink = sink + (len ? p[0] : 0);
                    bytes += size_t(len);
                    break;
                }
                case SQLITE_BLOB:
                    sqlite3_column_blob(st, c);
                    bytes += size_t(sqlite3_column_bytes(st, c));
                    break;
                default:
                    break;
                }
            }
            ++n;
        }
        sqlite3_finalize(st);
    });
    sqlite3_close(db);
    *rawBytes = bytes;
    *rows = n;
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: core_bench DATABASE\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const std::shared_ptr<Connection> conn = openSqliteDatabase(path);

    size_t raw = 0, rows = 0;
    const double bare = bareLoop(path, &raw, &rows);

    RecordsetModel model;
    RecordsetPtr rs;
    const double open = bestOf(
        5,
        [&] {
            rs = std::make_shared<Recordset>();
            rs->open(conn, QString::fromUtf8(Query));
            model.setRecordset(rs);
        },
        [&] {
            model.setRecordset(nullptr);
            rs.reset();
        });
    std::printf("rows: %zu, raw value bytes: %zu, bare loop %.1f ms, recordset %.1f ms\n", rows, raw,
                bare * 1e3, open * 1e3);
    figure(QStringLiteral("open Select * from tblEquip into recordset+model vs bare sqlite3 loop"),
           open / bare, 1.3);
    figure(QStringLiteral("recordset memory vs raw value bytes"), double(rs->memoryUsed()) / double(raw),
           1.5);

    // Sorting: std::sort of the same strings compared as bytes is the floor.
    const int name = rs->fieldIndex(QStringLiteral("装备名称"));
    std::vector<std::string> names;
    names.reserve(size_t(rs->recordCount()));
    for (int p = 0; p < rs->recordCount(); ++p)
        names.push_back(rs->textAt(p, name).toStdString());
    std::vector<std::string> work;
    const double plain = bestOf(
        5, [&] { std::sort(work.begin(), work.end()); }, [&] { work = names; });

    double firstSort = 1e300;
    double reverse = 1e300;
    for (int i = 0; i < 5; ++i) {
        auto fresh = std::make_shared<Recordset>();
        fresh->open(conn, QString::fromUtf8(Query));
        firstSort = std::min(firstSort, bestOf(1, [&] { fresh->setSort(QStringLiteral("[装备名称] ASC")); }));
        reverse = std::min(reverse, bestOf(1, [&] { fresh->setSort(QStringLiteral("[装备名称] DESC")); }));
    }
    figure(QStringLiteral("sort by 装备名称 (pinyin) vs std::sort binary compare"), firstSort / plain, 3.0);
    figure(QStringLiteral("re-sort 装备名称 the other way vs first sort"), reverse / firstSort, 0.1);
    return 0;
}
