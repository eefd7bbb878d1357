// From the main window's menu to the record forms: a double-click in a search grid opens a new equipment or
// personnel form holding just that row, and the start-up scrap question answered Yes lists the items due.

#include "BrowseFixture.h"
#include "support/EachBackend.h"

#include "browse/BrowseForms.h"
#include "browse/frmInfo.h"
#include "browse/uctlGrid.h"
#include "records/RecordForms.h"
#include "records/frmCommitteeman.h"
#include "records/frmOverTrue.h"
#include "session/mdiFrm.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <QTest>

#include <algorithm>

using namespace vx;
using namespace vx::test;

namespace {

// Returns the last match in subWindowList(), whose default order is that of creation, so with
// several search windows open the newest one wins. It gives null when none is open; callers that
// go straight on to grid() need the menu action to have opened one first.
frmInfo* lastSearch(mdiFrm& frame)
{
    frmInfo* found = nullptr;
    for (QMdiSubWindow* sub : frame.mdiArea()->subWindowList())
        if (auto* f = qobject_cast<frmInfo*>(sub->widget()))
            found = f;
    return found;
}

// row counts from 0 in the view's model. The cell is scrolled into view before its rectangle is
// read, because the centre of a cell outside the viewport is no place a click can land. The events
// go to the viewport, where an item view takes its mouse input.
void doubleClickRow(uctlGrid* g, int row)
{
    auto* v = g->findChild<QTableView*>(QStringLiteral("dg"));
    const QModelIndex idx = v->model()->index(row, 2);
    v->scrollTo(idx);
    const QPoint at = v->visualRect(idx).center();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, at);
}

// Collects column 0 of each row in recordset order. A null recordset ends the loop before it
// starts and gives an empty list.
QList<qint64> ids(const RecordsetPtr& rs)
{
    QList<qint64> out;
    for (int p = 0; rs && p < rs->recordCount(); ++p)
        out << rs->valueAt(p, 0).toInt();
    return out;
}

} // namespace

class TestRecordOpen : public QObject
{
    Q_OBJECT
public:
    explicit TestRecordOpen(Backend backend) : m_backend(backend) {}

private:
    const Backend m_backend;

    std::unique_ptr<World> m_world;

private slots:
    void init()
    {
        VX_SKIP_UNAVAILABLE(m_backend);
        m_world = std::make_unique<World>(World::Start::SignedIn, m_backend);
        // Both sets of forms are registered before a test builds its mdiFrm, since the tests open
        // the search windows as well as the record forms behind them.
        registerBrowseForms(m_world->ctx.forms);
        registerRecordForms(m_world->ctx.forms);
        addRows(m_world->db, sampleRows());
        m_world->db.conn().execute(QStringLiteral(
            "insert into tblTureOver (人员编号, 人员名称) values ('A1', '张三'), ('A2', '李四')"));
    }

    void cleanup() { m_world.reset(); }

    void doubleClickOpensTheEquipmentForm()
    {
        mdiFrm frame(m_world->ctx);
        frame.show();
        frame.findChild<QAction*>(QStringLiteral("mnu_AddSound"))->trigger();
        uctlGrid* g = lastSearch(frame)->grid();
        doubleClickRow(g, 3);
        doubleClickRow(g, 1);
        doubleClickRow(g, 1);
        // One inner list for each open form, in the order the forms were created. Rows 3, 1 and 1
        // hold IDs 4, 2 and 2, so the expected value also shows that a second double-click on the
        // same row opens another form instead of reusing the first.
        QList<QList<qint64>> shown;
        for (QMdiSubWindow* sub : frame.mdiArea()->subWindowList())
            if (auto* form = qobject_cast<frmCommitteeman*>(sub->widget()))
                shown << ids(form->recordset());
        QCOMPARE(shown, (QList<QList<qint64>>{{4}, {2}, {2}}));
        QVERIFY(DialogSeam::messages().isEmpty());
    }

    void doubleClickOpensThePersonnelForm()
    {
        mdiFrm frame(m_world->ctx);
        frame.show();
        frame.findChild<QAction*>(QStringLiteral("mnu_BroSound"))->trigger();
        uctlGrid* g = lastSearch(frame)->grid();
        QCOMPARE(g->SubFormName(), QStringLiteral("frmTureOver"));
        doubleClickRow(g, 1);
        // This form is a window of its own, so it is looked up among the frame's children and not
        // in the MDI area.
        const QList<frmOverTrue*> forms = frame.findChildren<frmOverTrue*>();
        QCOMPARE(forms.size(), 1);
        QVERIFY(forms.first()->isWindow() && forms.first()->isVisible());
        QCOMPARE(ids(forms.first()->recordset()), QList<qint64>{2});
    }

    void scrapQuestionAnsweredYesListsTheItemsDue()
    {
        // The date is reckoned from the current day because CheckScrapDates() is given none. Item
        // 3 is put exactly one month ahead and must still be in the list.
        m_world->db.conn().execute(QStringLiteral("update tblEquip set 报废日期 = ? where ID = 3"),
                                   {QDate::currentDate().addMonths(1)});
        mdiFrm frame(m_world->ctx);
        frame.show();
        // The answer is queued before the call, as the question is asked inside CheckScrapDates().
        DialogSeam::answerMessage(IdYes);
        frame.CheckScrapDates();
        QCOMPARE(DialogSeam::messages(), QStringList{mdiFrm::ScrapQuestion});
        frmInfo* w = lastSearch(frame);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("时间报废报警"));
        // The query has no order: a server may list the changed row last.
        QList<qint64> listed = ids(w->grid()->recordset());
        std::sort(listed.begin(), listed.end());
        QCOMPARE(listed, (QList<qint64>{1, 2, 3, 4, 5}));
        QCOMPARE(w->grid()->SubFormName(), QStringLiteral("frmCommitteeman"));

        DialogSeam::answerMessage(IdNo);
        frame.CheckScrapDates();
        QCOMPARE(frame.mdiArea()->subWindowList().size(), 1); // No leaves only what was open
    }
};

VX_TEST_EACH_BACKEND_WIDGETS(TestRecordOpen)
#include "test_recordopen.moc"
