// Record form figures: opening the equipment form on a record whose remark is one long line, at 1, 3 and
// 10 million characters. Loading must grow with the text, not with its square. And what the change
// history adds to a save (a changed field written as the form writes it, each save its own transaction),
// over a history that already holds 10 000 rows, with and without the history's row saved in turn.

#include "BenchUtil.h"

#include "core/Database.h"
#include "core/History.h"
#include "core/Schema.h"
#include "records/frmCommitteeman.h"
#include "records/frmHistory.h"
#include "session/AppContext.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace vx;
using namespace vx::bench;

namespace {

// Processor time this process has used so far, in seconds.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Data.mdb"));
    OpenOptions create;
    create.create = true;
    schema::create(*openSqliteDatabase(path, create));
    AppContext ctx;
    if (!ctx.openDatabase(path).isOpen()) {
        std::fprintf(stderr, "cannot create %s: %s\n", qPrintable(path), qPrintable(ctx.db().lastError()));
        return 1;
    }
    ctx.signIn(QStringLiteral("bench"), QStringLiteral("1"));
    Connection& c = ctx.db().connection();
    c.execute(QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量) values ('1', '长备注', 1)"));
    const qint64 id = c.lastInsertId();

    const int sizes[3] = {1'000'000, 3'000'000, 10'000'000};
    std::vector<double> times[3], growth;
    for (int r = 0; r < Runs; ++r) {
        for (int i = 0; i < 3; ++i) {
            c.execute(QStringLiteral("update tblEquip set 备注 = ? where ID = ?"),
                      {QString(sizes[i], QChar(u'长')), id});
            times[i].push_back(seconds([&] {
                auto form = std::make_unique<frmCommitteeman>(ctx, RecordToOpen{id});
                form->show();
                QCoreApplication::processEvents();
            }));
        }
        growth.push_back(times[2].back() / times[0].back());
    }
    for (int i = 0; i < 3; ++i)
        figure(QStringLiteral("open a record with a %1-character remark").arg(sizes[i]), times[i],
               i == 2 ? 1.0 : 10.0, QStringLiteral(" s"));
    // Linear loading makes ten times the text take about ten times as long; a square, a hundred times.
    figure(QStringLiteral("10 M vs 1 M characters"), growth, 15.0);

    // The history's cost: the same saves through a recordset with and without the history's hook.
    c.execute(QStringLiteral("update tblEquip set 备注 = 'short' where ID = ?"), {id});
    {
        Transaction tx(c);
        history::ChainWriter w(c, QStringLiteral("bench"));
        for (int i = 0; i < 10000; ++i)
            w.append({history::Modified,
                      schema::Equip,
                      id,
                      QStringLiteral("1"),
                      {{QStringLiteral("装备数量"), Value(i), Value(i + 1)}}});
        tx.commit();
    }
    // The history window of that item, shown with its newest changes listed.
    std::vector<double> historyOpen;
    for (int r = 0; r < Runs; ++r) {
        historyOpen.push_back(seconds([&] {
            frmHistory h(ctx, schema::Equip, id, QStringLiteral("1"));
            h.show();
            QCoreApplication::processEvents();
            if (h.recordset()->recordCount() < 1)
                std::abort(); // the figure would measure an empty window
        }));
    }
    figure(QStringLiteral("open the history window of an item with 10000 changes"), historyOpen, 0.2,
           QStringLiteral(" s"));

    // Both recordsets save the same row, one save each in turn (which goes first alternates), so that the
    // machine's load at any moment weighs on both sides alike; each run's figure is the sum of its 200
    // saves with the history over the sum of its 200 without. Before each save its recordset reads the
    // row again, untimed, as a form does on coming back, since the other one saved it meanwhile.
    constexpr int Saves = 200;
    RecordsetPtr with =
        ctx.db().OpenRecordset(QStringLiteral("Select * From tblEquip where ID = ?"), Values{Value(id)});
    with->setWriteHook(history::recordsetHook(schema::Equip, QStringLiteral("装备ID"),
                                              [&ctx] { return ctx.session.userName; }));
    RecordsetPtr without =
        ctx.db().OpenRecordset(QStringLiteral("Select * From tblEquip where ID = ?"), Values{Value(id)});
    struct Spent
    {
        double wall = 0, cpu = 0;
    };
    const auto save = [&c](Recordset& rs, Spent& spent) {
        rs.resyncCurrent();
        const double cpu = cpuSeconds();
        spent.wall += seconds([&] {
            Transaction tx(c);
            rs.setValue(QStringLiteral("装备数量"),
                        Value(qint64(rs.value(QStringLiteral("装备数量")).toInt() + 1)));
            rs.update();
            tx.commit();
        });
        spent.cpu += cpuSeconds() - cpu;
    };
    std::vector<double> wall, cpu;
    for (int r = 0; r < Runs; ++r) {
        Spent p, b;
        for (int i = 0; i < Saves; ++i) {
            if ((r + i) % 2 == 0) {
                save(*with, p);
                save(*without, b);
            } else {
                save(*without, b);
                save(*with, p);
            }
        }
        wall.push_back(p.wall / b.wall);
        cpu.push_back(p.cpu / b.cpu);
    }
    figure(QStringLiteral("a save with its history row vs without (%1 saves each, in turn)").arg(Saves), wall,
           1.20);
    // The same saves' processor time alone: what the history costs apart from writing to the disk.
    note(QStringLiteral("the same, processor time only"), cpu, QStringLiteral("x"));
    return 0;
}
