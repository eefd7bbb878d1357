// The dashboard of 统计: every bar of every chart counts exactly the equipment that the search window its
// click opens lists, and that is the equipment the bar stands for (its value, letter case ignored, or its
// month); a click on a bar opens that window, titled after the bar.

#include "BrowseFixture.h"

#include "browse/BrowseForms.h"
#include "browse/Dashboard.h"
#include "browse/frmInfo.h"
#include "browse/frmTj.h"
#include "browse/uctlGrid.h"
#include "session/mdiFrm.h"

#include <QAbstractBarSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChartView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSet>
#include <QTest>

using namespace vx;
using namespace vx::test;

namespace {

// One equipment row as init wrote it. The expected contents of a bar are worked out from these
// copies, so they do not depend on the queries being tested.
struct Item
{
    qint64 id;
    Value status, department, category, source;
    QDate scrap; // null: none
};

// Goes round the list: with six statuses, i = 7 gives index 1. The list must not be empty, as its
// size is the divisor.
Value pick(const QList<Value>& choices, int i)
{
    return choices[i % choices.size()];
}

// Takes the ID from column 0, so the query must select it first. A null recordset gives an empty
// set.
QSet<qint64> ids(const RecordsetPtr& rs)
{
    QSet<qint64> out;
    for (int p = 0; rs && p < rs->recordCount(); ++p)
        out << rs->valueAt(p, 0).toInt();
    return out;
}

// The value a bar's query binds; none for the bar of NULL.
Value boundValue(const DashboardBar& bar)
{
    // The month bars are not compared through this: their test works from dates.
    return bar.subset.values.empty() ? Value() : bar.subset.values.front();
}

// NULL matches NULL and nothing else, so it stays apart from an empty text. Other values are
// compared as case-folded text, which makes "Lab" and "LAB" the same.
bool sameValue(const Value& stored, const Value& bar)
{
    if (bar.isNull() || stored.isNull())
        return bar.isNull() && stored.isNull();
    return stored.toText().toCaseFolded() == bar.toText().toCaseFolded();
}

} // namespace

// Each test gets a new World with 300 rows and a copy of them in m_items. The tests build the
// dashboard over that data and compare its bars with the search windows they open.
class TestDashboard : public QObject
{
    Q_OBJECT

    std::unique_ptr<World> m_world;
    // Filled by init in step with tblEquip, one entry per row, with the ID the database gave it.
    QList<Item> m_items;

private slots:
    // Rows follow from their index alone, apart from the scrap dates, which are laid around the
    // current month because the month chart starts there.
    void init()
    {
        m_world = std::make_unique<World>();
        registerBrowseForms(m_world->ctx.forms);
        // No equipment below has the status 封存, so its bar must count 0 and open an empty list.
        for (const char* s : {"在用", "维修", "借出", "报废", "封存"})
            m_world->db.conn().execute(QStringLiteral("insert into 装备状态 ([名 称]) values (?)"),
                                       {QString::fromUtf8(s)});
        // 在用 is listed twice and so falls to a third of the rows. The rows without a status belong
        // to no bar of the status chart, which has one bar per row of this table.
        const QList<Value> statuses{QStringLiteral("在用"),
                                    QStringLiteral("维修"),
                                    QStringLiteral("借出"),
                                    QStringLiteral("报废"),
                                    Value(),
                                    QStringLiteral("在用")};
        // Holds the awkward cases for grouping: two spellings that differ in case, NULL beside an
        // empty text, and a name with a quote.
        const QList<Value> departments{
            QStringLiteral("一科"), QStringLiteral("Lab"),   QStringLiteral("LAB"), Value(), QString(),
            QStringLiteral("二科"), QStringLiteral("O'Neil")};
        const QList<Value> categories{QStringLiteral("电脑"), QStringLiteral("打印机"), Value(),
                                      QStringLiteral("投影仪")};
        const QList<Value> sources{QStringLiteral("购置"), QStringLiteral("调拨"), QStringLiteral("捐赠"),
                                   Value(), QStringLiteral("购置")};
        const QDate today = QDate::currentDate();
        // One transaction holds all 300 inserts, which spares a commit for each.
        m_world->db.conn().begin();
        // The different divisors keep the columns from changing in step. Row 10 gets status index
        // 4 (NULL), department 5 (二科), category 3 (投影仪) and source 2 (捐赠).
        for (int i = 0; i < 300; ++i) {
            Item it;
            it.status = pick(statuses, i);
            it.department = pick(departments, i / 2);
            it.category = pick(categories, i / 3);
            it.source = pick(sources, i / 5);
            // Scrap dates from two months back to fourteen ahead, some without one, at various times of day.
            if (i % 7 != 0)
                it.scrap =
                    QDate(today.year(), today.month(), 1).addMonths((i % 17) - 2).addDays((i * 11) % 31);
            // The second argument runs through the seconds of a day: i = 100 gives 13300, which is
            // 03:41:40. The Item keeps just the day, so a row late on the last day of a month is
            // still expected in that month.
            const Value scrap =
                it.scrap.isNull() ? Value() : Value(storedDateTime(it.scrap, (i * 997) % 86400));
            m_world->db.conn().execute(
                QStringLiteral(
                    "insert into tblEquip (装备ID, 装备名称, 装备数量, 装备状态, 相关单位, 装备类别, "
                    "装备形式, 报废日期) values (?,?,1,?,?,?,?,?)"),
                {QStringLiteral("D%1").arg(i), QStringLiteral("件%1").arg(i), it.status, it.department,
                 it.category, it.source, scrap});
            // Must be read before the next insert on this connection replaces it.
            it.id = m_world->db.conn().lastInsertId();
            m_items << it;
        }
        m_world->db.conn().commit();
    }

    void cleanup()
    {
        m_world.reset();
        // init appends to the list, so without this the second test would expect rows of a World
        // that is gone.
        m_items.clear();
    }

    // For each bar three things must agree: the rows expected from m_items, the rows in the search
    // window and the number on the bar.
    void everyBarListsWhatItCounts()
    {
        // Not named again in this test, but it must exist: the searches open as sub-windows of the
        // frame.
        mdiFrm frame(m_world->ctx);
        frmTj w(m_world->ctx);
        const QList<DashboardChart>& charts = w.charts();
        QCOMPARE(charts.size(), 5);
        QCOMPARE(charts[0].bars.size(), 5); // one per row of the status table
        QCOMPARE(charts[4].bars.size(), 12);
        // Month bar b covers the days from first plus b months up to, but not including, first
        // plus b + 1 months. Bar 0 is the current month, and earlier scrap dates fall in no bar.
        const QDate first(QDate::currentDate().year(), QDate::currentDate().month(), 1);
        for (int c = 0; c < charts.size(); ++c) {
            qint64 total = 0;
            for (int b = 0; b < charts[c].bars.size(); ++b) {
                const DashboardBar& bar = charts[c].bars[b];
                // What the bar stands for, decided here from the rows as written.
                QSet<qint64> expected;
                for (const Item& it : std::as_const(m_items)) {
                    bool in = false;
                    // The case numbers are positions in charts(), so a change in the order of the
                    // charts has to be followed here. Status bars are matched by their label, the
                    // next three by the value their query binds, since NULL has no text of its own
                    // to compare.
                    switch (c) {
                    case 0:
                        in = sameValue(it.status, Value(bar.label));
                        break;
                    case 1:
                        in = sameValue(it.department, boundValue(bar));
                        break;
                    case 2:
                        in = sameValue(it.category, boundValue(bar));
                        break;
                    case 3:
                        in = sameValue(it.source, boundValue(bar));
                        break;
                    case 4:
                        in = !it.scrap.isNull() && it.scrap >= first.addMonths(b) &&
                             it.scrap < first.addMonths(b + 1);
                        break;
                    }
                    if (in)
                        expected << it.id;
                }
                auto* search = qobject_cast<frmInfo*>(w.openBar(c, b));
                QVERIFY(search);
                // The recordset is read further down, so the list has to be complete by then.
                QVERIFY(search->grid()->waitForList());
                const QString where = charts[c].name + u' ' + bar.label;
                QCOMPARE(search->windowTitle(), subsetTitle(charts[c], bar));
                QVERIFY2(ids(search->grid()->recordset()) == expected, qPrintable(where));
                QVERIFY2(bar.count == expected.size(), qPrintable(where));
                total += bar.count;
                // The parent is the sub-window around the search. Closing it keeps windows from
                // piling up over all the bars.
                search->parentWidget()->close();
            }
            // Each chart by value covers every row once; the months those within the year.
            if (c >= 1 && c <= 3)
                QCOMPARE(total, qint64(m_items.size()));
        }
        QVERIFY(DialogSeam::messages().isEmpty());
    }

    void aClickOnABarOpensItsSearch()
    {
        mdiFrm frame(m_world->ctx);
        frmTj w(m_world->ctx);
        auto* view = w.findChild<QChartView*>(QStringLiteral("chartDepartment"));
        QVERIFY(view);
        auto* series = qobject_cast<QAbstractBarSeries*>(view->chart()->series().value(0));
        QBarSet* set = series->barSets().value(0);
        QCOMPARE(set->count(), w.charts()[1].bars.size());
        QBarCategoryAxis* names = nullptr;
        for (QAbstractAxis* axis : view->chart()->axes())
            if (auto* a = qobject_cast<QBarCategoryAxis*>(axis))
                names = a;
        QVERIFY(names);
        const int bar = 2; // as drawn: the name beside it and the number it shows are what opens
        // Sends the bar set's own signal, so the test needs no mouse position on the drawn chart
        // and still goes through the connection a real click uses.
        emit set->clicked(bar);
        frmInfo* opened = nullptr;
        // frmTj stands outside the frame here, so the search is the window the loop finds.
        for (QMdiSubWindow* sub : frame.mdiArea()->subWindowList())
            opened = qobject_cast<frmInfo*>(sub->widget());
        QVERIFY(opened);
        QCOMPARE(opened->windowTitle(), QStringLiteral("部门: ") + names->at(bar));
        QVERIFY(opened->grid()->waitForList());
        // The bar set holds its values as floating-point numbers, hence the conversion before
        // comparing with a row count.
        QCOMPARE(qint64(opened->grid()->recordset()->recordCount()), qint64(set->at(bar)));
        // The text counts stay on top.
        QVERIFY(w.statisticsText().startsWith(QStringLiteral("状态 在用 记录数为")));
    }
};

QTEST_MAIN(TestDashboard)
#include "test_dashboard.moc"
