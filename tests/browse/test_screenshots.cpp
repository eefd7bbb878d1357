// Pictures of the browsing windows in use, saved under the build folder's screenshots/ for a person to look
// at: a search window with a filter applied and its popup open, the business query, the statistics with
// their chart, and the log viewer. Each scene also checks the state it shows.

#include "BrowseFixture.h"

#include "browse/BrowseForms.h"
#include "browse/Form1.h"
#include "browse/frmInfo.h"
#include "browse/frmOpt.h"
#include "browse/frmTj.h"
#include "browse/uctlGrid.h"
#include "controls/usrCombo.h"
#include "session/mdiFrm.h"

#include <QComboBox>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace vx;
using namespace vx::test;

namespace {

// The macro must be a string literal, because the folder path is built by joining two literals at
// compile time. The folder is made on each call, since saving a pixmap doesn't create missing
// folders; mkpath also succeeds when the folder is already there.
QString shotPath(const QString& name)
{
    const QString folder = QStringLiteral(VX_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

// Saves `window` with any popups lying over it painted in at their places.
bool save(QWidget* window, const QString& name, const QList<QWidget*>& over = {})
{
    QPixmap shot = window->grab();
    QPainter p(&shot);
    // A popup is a top-level window of its own, so grabbing the window leaves it out. Each one is
    // grabbed apart and drawn at the difference between the two global positions: a popup at (400,
    // 300) over a window at (100, 80) lands at (300, 220) in the picture.
    for (QWidget* w : over)
        p.drawPixmap(w->mapToGlobal(QPoint()) - window->mapToGlobal(QPoint()), w->grab());
    // The painter has to let go of the pixmap before it is saved below.
    p.end();
    return !shot.isNull() && shot.save(shotPath(name));
}

// Fills the lookup tables, the equipment and the log. The scenes check counts that follow from
// these rows, so a row added or changed here may need a new number there.
void fill(TestDb& db)
{
    for (const char* s : {"在用", "库存", "借出", "维修", "报废"})
        db.conn().execute(QStringLiteral("insert into 装备状态 ([名 称]) values (?)"),
                          {QString::fromUtf8(s)});
    for (const char* s : {"计算机", "打印设备", "网络设备"})
        db.conn().execute(QStringLiteral("insert into 装备类别 ([名 称]) values (?)"),
                          {QString::fromUtf8(s)});
    struct Row
    {
        const char *name, *category, *status, *person, *unit;
        int qty;
        QDate scrap;
    };
    // Six of the ten rows have the status 在用, which is the count the filtered search window must
    // show. The router has no scrap date.
    const Row rows[] = {
        {"联想台式计算机", "计算机", "在用", "张伟", "财务处", 4, QDate(2026, 6, 30)},
        {"惠普激光打印机", "打印设备", "维修", "李娜", "办公室", 1, QDate(2025, 12, 31)},
        {"华为交换机", "网络设备", "在用", "王强", "信息中心", 2, QDate(2028, 3, 1)},
        {"戴尔笔记本电脑", "计算机", "借出", "刘洋", "信息中心", 1, QDate(2027, 9, 15)},
        {"佳能复印机", "打印设备", "在用", "张伟", "办公室", 1, QDate(2026, 1, 20)},
        {"联想笔记本电脑", "计算机", "在用", "陈静", "人事处", 3, QDate(2027, 5, 1)},
        {"爱普生针式打印机", "打印设备", "报废", "李娜", "财务处", 1, QDate(2020, 4, 1)},
        {"思科路由器", "网络设备", "库存", "王强", "信息中心", 1, {}},
        {"戴尔服务器", "计算机", "在用", "赵磊", "信息中心", 2, QDate(2029, 8, 8)},
        {"联想显示器", "计算机", "在用", "陈静", "人事处", 6, QDate(2027, 11, 30)},
    };
    int n = 1;
    for (const Row& r : rows) {
        // IDs are padded with zeros to three digits, so n = 1 gives "001" and n = 10 gives "010".
        // An empty QDate is invalid and is stored as null.
        db.conn().execute(
            QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量, 装备类别, 装备状态, 操作人员, "
                           "相关单位, 报废日期) values (?,?,?,?,?,?,?,?)"),
            {QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')), QString::fromUtf8(r.name), r.qty,
             QString::fromUtf8(r.category), QString::fromUtf8(r.status), QString::fromUtf8(r.person),
             QString::fromUtf8(r.unit), r.scrap.isValid() ? Value(r.scrap) : Value()});
        // Only the first five rows get a log entry, each a day and an hour after the one before: n
        // = 1 is 1 May at 10:15, n = 5 is 5 May at 14:15.
        if (n <= 5)
            db.conn().execute(
                QStringLiteral("insert into tblLog (装备ID, 装备名称, 装备数量, 装备状态, 操作人员, istime) "
                               "values (?,?,?,?,?,?)"),
                {QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')), QString::fromUtf8(r.name), r.qty,
                 QString::fromUtf8(r.status), QString::fromUtf8(r.person),
                 QDateTime(QDate(2024, 5, n), QTime(9 + n, 15))});
        ++n;
    }
}

} // namespace

// All scenes share one World, filled once before the first of them. They only read from it; a
// scene that wrote to the database would change the counts the later ones expect.
class TestScreenshots : public QObject
{
    Q_OBJECT

    std::unique_ptr<World> m_world;

private slots:
    void initTestCase()
    {
        m_world = std::make_unique<World>();
        // Registered before any scene runs, because the first one opens its search window through
        // a menu command.
        registerBrowseForms(m_world->ctx.forms);
        fill(m_world->db);
    }

    void cleanupTestCase() { m_world.reset(); }

    void searchWindowWithFilterAndPopup()
    {
        mdiFrm frame(m_world->ctx);
        frame.resize(1100, 620);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.findChild<QAction*>(QStringLiteral("mnu_AddSound"))->trigger();
        auto* info = qobject_cast<frmInfo*>(frame.mdiArea()->subWindowList().value(0)->widget());
        QVERIFY(info);
        uctlGrid* g = info->grid();
        g->findChild<QComboBox*>(QStringLiteral("Combo1"))->setEditText(QStringLiteral("装备状态"));
        g->findChild<QComboBox*>(QStringLiteral("UsrText2"))->setEditText(QStringLiteral("在用"));
        // The two boxes above only hold the field and the value; this click applies them, leaving
        // 6 of the 10 rows.
        g->findChild<QPushButton*>(QStringLiteral("IsButton2"))->click();
        QCOMPARE(g->countText(), QStringLiteral("当前显示的记录数为:6"));
        QTableView* v = g->findChild<QTableView*>(QStringLiteral("dg"));
        // The field's position in the recordset serves as the model's column. Row 2 exists only
        // because the filter leaves more than two rows.
        const QModelIndex cell = v->model()->index(2, g->recordset()->fieldIndex(QStringLiteral("操作人员")));
        QTest::mousePress(v->viewport(), Qt::RightButton, {}, v->visualRect(cell).center());
        auto* menu = g->findChild<QMenu*>(QStringLiteral("mnu_"));
        // Waits for the popup to appear, as a picture taken too early would not have it.
        QTRY_VERIFY(menu->isVisible());
        QTest::qWait(200);
        QVERIFY(save(&frame, QStringLiteral("browse_search_filter_popup.png"), {menu}));
        menu->hide();
    }

    void businessQuery()
    {
        frmOpt w(m_world->ctx);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.findChild<usrCombo*>(QStringLiteral("UsrCombo1"))->setText(QStringLiteral("维修"));
        // The three entries are the three categories from fill().
        QCOMPARE(w.findChild<usrCombo*>(QStringLiteral("usrCombo4"))->entries().size(), 3);
        QVERIFY(save(&w, QStringLiteral("browse_business_query.png")));
    }

    void statisticsWithChart()
    {
        frmTj w(m_world->ctx);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(200);
        // One count for each of the five statuses, including those with a single item.
        QCOMPARE(w.counts().size(), 5);
        QVERIFY(save(&w, QStringLiteral("browse_statistics.png")));
    }

    void logViewer()
    {
        Form1 w(m_world->ctx);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.recordset()->recordCount(), 5);
        QVERIFY(save(&w, QStringLiteral("browse_log_viewer.png")));
    }
};

QTEST_MAIN(TestScreenshots)
#include "test_screenshots.moc"
