// Server figures over a demo database on a PostgreSQL server reached through its Unix socket: opening the
// whole table into a recordset and its model against bare libpq loops reading and copying the same rows,
// three stacked filters through the search grid against bare loops on the same statements, the export of
// 100 000 rows with its memory growth, and the scrap-date query beside the file's.
//
// usage: server_bench CONNINFO DATABASE   (CONNINFO: the server database holding a copy of the file
//                                         DATABASE, made by vexholm-admin copy; bench/run server does it)

#include "BenchUtil.h"
#include "GridBench.h"

#include "browse/FilterBuilder.h"
#include "browse/uctlGrid.h"
#include "core/Database.h"
#include "core/Engine.h"
#include "core/PgDialect.h"
#include "core/Recordset.h"
#include "core/RecordsetModel.h"
#include "core/ui/Dialogs.h"
#include "session/AppContext.h"

#include <QApplication>

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace vx;
using namespace vx::bench;

namespace {

const char* const Query = "Select * from tblEquip ";

// Every value of one result column, copied out as a program keeping the rows would: numbers parsed,
// texts (dates among them) kept as their bytes.
struct CopiedColumn
{
    enum Kind
    {
        Integer,
        Real,
        Text
    } kind = Text;
    std::vector<qint64> ints;
    std::vector<double> reals;
    std::string text;
    std::vector<quint32> ends;
};

struct PgResultFree
{
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, PgResultFree>;

// The bare loops: one connection of libpq's own, the statements translated once as the engine does.
class BareServer
{
public:
    explicit BareServer(const QString& conninfo) : m_conn(PQconnectdb(conninfo.toUtf8().constData()))
    {
        if (PQstatus(m_conn) != CONNECTION_OK) {
            std::fprintf(stderr, "bare connection failed: %s\n", PQerrorMessage(m_conn));
            std::exit(1);
        }
        Result r(PQexec(m_conn,
                        "SELECT c.relname, a.attname FROM pg_class c JOIN pg_namespace n ON n.oid = "
                        "c.relnamespace LEFT JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 "
                        "WHERE n.nspname = ANY (current_schemas(false))"));
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            for (int c = 0; c < 2; ++c) {
                const QString name = QString::fromUtf8(PQgetvalue(r.get(), i, c));
                if (!name.isEmpty())
                    m_names.insert(name.toLower(), name);
            }
        }
    }
    ~BareServer() { PQfinish(m_conn); }
    BareServer(const BareServer&) = delete;
    BareServer& operator=(const BareServer&) = delete;

    QByteArray translated(const QString& sql) const { return pg::translate(sql, m_names).sql.toUtf8(); }

    // The whole result at once (PQexecParams), then every value copied. Returns the rows.
    size_t execCopy(const QByteArray& sql, const Values& values = {})
    {
        Params p(values);
        Result r(PQexecParams(m_conn, sql.constData(), int(p.values.size()), nullptr, p.values.data(),
                              nullptr, nullptr, 0));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            fail(r.get());
        std::vector<CopiedColumn> cols = columnsOf(r.get());
        const int n = PQntuples(r.get());
        for (int row = 0; row < n; ++row)
            copyRow(r.get(), row, cols);
        return size_t(n);
    }

    // Row by row as they arrive (single-row mode, as the engine reads a list), every value copied.
    size_t singleRowCopy(const QByteArray& sql, const Values& values = {})
    {
        Params p(values);
        if (!PQsendQueryParams(m_conn, sql.constData(), int(p.values.size()), nullptr, p.values.data(),
                               nullptr, nullptr, 0) ||
            !PQsetSingleRowMode(m_conn))
            fail(nullptr);
        std::vector<CopiedColumn> cols;
        size_t rows = 0;
        while (PGresult* raw = PQgetResult(m_conn)) {
            Result r(raw);
            const ExecStatusType s = PQresultStatus(raw);
            if (s == PGRES_SINGLE_TUPLE) {
                if (cols.empty())
                    cols = columnsOf(raw);
                copyRow(raw, 0, cols);
                ++rows;
            } else if (s != PGRES_TUPLES_OK) {
                fail(raw);
            }
        }
        return rows;
    }

private:
    struct Params
    {
        explicit Params(const Values& v)
        {
            for (const Value& x : v)
                texts.push_back(x.isNull() ? QByteArray() : x.toText().toUtf8());
            for (size_t i = 0; i < v.size(); ++i)
                values.push_back(v[i].isNull() ? nullptr : texts[i].constData());
        }
        std::vector<QByteArray> texts;
        std::vector<const char*> values;
    };

    [[noreturn]] void fail(const PGresult* r)
    {
        std::fprintf(stderr, "bare query failed: %s\n", r ? PQresultErrorMessage(r) : PQerrorMessage(m_conn));
        std::exit(1);
    }

    static std::vector<CopiedColumn> columnsOf(const PGresult* r)
    {
        std::vector<CopiedColumn> cols(size_t(PQnfields(r)));
        for (int c = 0; c < PQnfields(r); ++c) {
            const Oid t = PQftype(r, c);
            cols[size_t(c)].kind = (t == 20 || t == 21 || t == 23)       ? CopiedColumn::Integer
                                   : (t == 700 || t == 701 || t == 1700) ? CopiedColumn::Real
                                                                         : CopiedColumn::Text;
        }
        return cols;
    }

    static void copyRow(const PGresult* r, int row, std::vector<CopiedColumn>& cols)
    {
        for (size_t c = 0; c < cols.size(); ++c) {
            CopiedColumn& col = cols[c];
            if (PQgetisnull(r, row, int(c))) {
                col.ends.push_back(quint32(col.text.size()));
                continue;
            }
            const char* v = PQgetvalue(r, row, int(c));
            switch (col.kind) {
            case CopiedColumn::Integer:
                col.ints.push_back(std::strtoll(v, nullptr, 10));
                break;
            case CopiedColumn::Real:
                col.reals.push_back(std::strtod(v, nullptr));
                break;
            case CopiedColumn::Text:
                col.text.append(v, size_t(PQgetlength(r, row, int(c))));
                col.ends.push_back(quint32(col.text.size()));
                break;
            }
        }
    }

    PGconn* m_conn;
    pg::NameMap m_names;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: server_bench CONNINFO DATABASE\n");
        return 2;
    }
    const QString conninfo = QString::fromLocal8Bit(argv[1]);
    const QString file = QString::fromLocal8Bit(argv[2]);
    DialogSeam::enable(); // a message is printed, never waited for
    AppContext ctx;
    if (!ctx.openDatabase(conninfo).isOpen()) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], ctx.db().lastError().toUtf8().constData());
        return 1;
    }
    ctx.session.userName = QStringLiteral("bench");
    const QString prefix = QStringLiteral("server: ");

    // 1. The export first: its memory growth is that of the first export in the process.
    if (!exportFigures(ctx.db(), prefix))
        return 1;

    BareServer bare(conninfo);
    std::shared_ptr<Connection> conn = openPostgresDatabase(conninfo);
    const QByteArray all = bare.translated(QString::fromUtf8(Query));
    const size_t rows = bare.singleRowCopy(all);
    const QString size = QStringLiteral("%1 rows").arg(rows);

    // 2. Opening the whole table into a recordset and its model.
    {
        RecordsetModel model;
        RecordsetPtr rs;
        const auto open = [&] {
            rs = std::make_shared<Recordset>();
            rs->open(conn, QString::fromUtf8(Query));
            model.setRecordset(rs);
            if (rs->recordCount() != qint64(rows)) {
                std::fprintf(stderr, "recordset: %lld rows, expected %zu\n", rs->recordCount(), rows);
                std::exit(1);
            }
        };
        const auto drop = [&] {
            model.setRecordset(nullptr);
            rs.reset();
        };
        const auto whole = ratios(
            Runs, open, [&] { bare.execCopy(all); }, drop);
        const auto single = ratios(
            Runs, open, [&] { bare.singleRowCopy(all); }, drop);
        figure(
            QStringLiteral("server: open %1 (%2) into recordset+model vs bare libpq loop copying every value "
                           "(PQexec, whole result)")
                .arg(QString::fromUtf8(Query).trimmed(), size),
            whole, 1.3);
        figure(QStringLiteral("server: the same vs bare libpq loop in single-row mode (as the engine reads)"),
               single, 1.3);
    }

    // 3. Three stacked filters through the grid, against bare loops on the statements the grid built.
    {
        uctlGrid g(ctx);
        g.setDataSource(QString::fromUtf8(Query));
        g.waitForList();
        std::vector<BoundQuery> layers;
        clearFilters(g);
        for (int i = 0; i < 3; ++i) {
            stackedFilter(g, i);
            g.waitForList();
            layers.push_back(g.FilterQuery());
        }
        std::vector<QByteArray> sql;
        for (const BoundQuery& q : layers)
            sql.push_back(bare.translated(q.sql));
        const size_t shown = size_t(g.recordset()->recordCount());
        size_t copied = 0, whole = 0;
        const auto product = [&] {
            for (int i = 0; i < 3; ++i)
                stackedFilter(g, i);
            g.waitForList();
        };
        const auto r = ratios(
            Runs, product,
            [&] {
                for (size_t i = 0; i < sql.size(); ++i)
                    copied = bare.singleRowCopy(sql[i], layers[i].values);
            },
            [&] { clearFilters(g); });
        const auto w = ratios(
            Runs, product,
            [&] {
                for (size_t i = 0; i < sql.size(); ++i)
                    whole = bare.execCopy(sql[i], layers[i].values);
            },
            [&] { clearFilters(g); });
        if (copied != shown || whole != shown) {
            std::fprintf(stderr, "row counts differ: grid %zu, bare %zu and %zu\n", shown, copied, whole);
            return 1;
        }
        figure(
            QStringLiteral("server: three stacked filters through the grid (%1, %2 left) vs bare libpq loops "
                           "in single-row mode on the same SQL copying every value")
                .arg(size)
                .arg(shown),
            r, 1.3);
        note(QStringLiteral("server: the same filters vs bare PQexec loops"), w, QStringLiteral("x"));
        for (const QString& m : DialogSeam::messages())
            std::fprintf(stderr, "told: %s\n", m.toUtf8().constData());
    }

    // 4. The scrap-date query on the server, and the same on the file beside it. The server's plain
    // comparison is kept off the date index, so that both read every row as the file's NOT INDEXED does.
    {
        conn->execute(QStringLiteral("SET enable_indexscan = off"));
        conn->execute(QStringLiteral("SET enable_bitmapscan = off"));
        if (!scrapFigure(*conn, QStringLiteral("tblEquip"), prefix))
            return 1;
        std::shared_ptr<Connection> local = openSqliteDatabase(file, {.readOnly = true});
        if (!scrapFigure(*local, QStringLiteral("tblEquip NOT INDEXED"), QStringLiteral("file: ")))
            return 1;
    }
    ctx.releaseDb();
    return 0;
}
