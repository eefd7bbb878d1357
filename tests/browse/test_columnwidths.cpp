// The column widths of the lists are each user's: a width set by the user comes back in the next window of
// the same list, for that user only, and the program's own measuring is never taken for one. For the
// search grid, the equipment form's list and the operation log.

#include "BrowseFixture.h"

#include "browse/BrowseForms.h"
#include "browse/frmInfo.h"
#include "browse/uctlGrid.h"
#include "core/UserPrefs.h"
#include "records/RecordForms.h"
#include "session/mdiFrm.h"

#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <QTest>

#include <functional>

using namespace vx;
using namespace vx::test;

namespace {

using Opener = std::function<QWidget*(mdiFrm&)>;

QTableView* listOf(QWidget* w)
{
    // The log viewer's own grid first: its second tab holds a search list too.
    for (const char* name : {"DataGrid1", "dg"})
        if (auto* v = w->findChild<QTableView*>(QString::fromLatin1(name)))
            return v;
    return nullptr;
}

int section(QTableView* v, const QString& caption)
{
    // By the heading, or by the stored name that a readable heading (装备编号 for 装备ID) keeps as its
    // tooltip.
    for (int c = 0; c < v->model()->columnCount(); ++c)
        if (v->model()->headerData(c, Qt::Horizontal).toString() == caption ||
            v->model()->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString() == caption)
            return c;
    return -1;
}

void closeWindow(QWidget* w)
{
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    (sub ? static_cast<QWidget*>(sub) : w)->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

Q_DECLARE_METATYPE(Opener)

class TestColumnWidths : public QObject
{
    Q_OBJECT

    std::unique_ptr<World> m_world;

private slots:
    void init()
    {
        m_world = std::make_unique<World>();
        registerBrowseForms(m_world->ctx.forms);
        registerRecordForms(m_world->ctx.forms);
        addRows(m_world->db, sampleRows());
        m_world->db.conn().execute(
            QStringLiteral("insert into tblLog (装备ID, 装备名称) values ('001', '张三的电脑')"));
        QFile::remove(UserPrefs::file()); // nothing remembered from the test before
    }

    void cleanup() { m_world.reset(); }

    void widthsRememberedPerUser_data()
    {
        QTest::addColumn<Opener>("open");
        QTest::newRow("search grid") << Opener([](mdiFrm& f) {
            return f.OpenSearch(QStringLiteral("frmCommitteeman"), mdiFrm::EquipSearchSql,
                                QStringLiteral("装备信息查找"));
        });
        QTest::newRow("equipment form")
            << Opener([](mdiFrm& f) { return f.openForm(QStringLiteral("frmCommitteeman")); });
        QTest::newRow("operation log")
            << Opener([](mdiFrm& f) { return f.openForm(QStringLiteral("Form1")); });
    }

    void widthsRememberedPerUser()
    {
        QFETCH(Opener, open);
        mdiFrm frame(m_world->ctx);
        frame.resize(1000, 700);
        frame.show();
        const QString name = QStringLiteral("装备名称");
        QWidget* first = open(frame);
        QVERIFY(first);
        QTableView* v = listOf(first);
        QVERIFY(v);
        const int c = section(v, name);
        const int id = section(v, QStringLiteral("装备ID"));
        QVERIFY(c >= 0 && id >= 0);
        const int measured = v->horizontalHeader()->sectionSize(c);
        const int idMeasured = v->horizontalHeader()->sectionSize(id);
        const int chosen = measured + 137;
        v->horizontalHeader()->resizeSection(c, chosen); // as the user drags the column's edge
        closeWindow(first);

        QWidget* again = open(frame);
        QCOMPARE(listOf(again)->horizontalHeader()->sectionSize(c), chosen);
        // Only the column the user changed: the others keep their measured widths.
        QCOMPARE(listOf(again)->horizontalHeader()->sectionSize(id), idMeasured);
        closeWindow(again);

        m_world->ctx.session.userName = QStringLiteral("clerk");
        QWidget* other = open(frame);
        QCOMPARE(listOf(other)->horizontalHeader()->sectionSize(c), measured);
        closeWindow(other);
    }

    // Each list keeps its own: a width chosen in the search grid is not the log's.
    void listsKeepTheirOwn()
    {
        mdiFrm frame(m_world->ctx);
        frame.show();
        QWidget* search = frame.OpenSearch(QStringLiteral("frmCommitteeman"), mdiFrm::EquipSearchSql,
                                           QStringLiteral("装备信息查找"));
        QTableView* v = listOf(search);
        const int c = section(v, QStringLiteral("装备名称"));
        v->horizontalHeader()->resizeSection(c, v->horizontalHeader()->sectionSize(c) + 211);
        const int chosen = v->horizontalHeader()->sectionSize(c);
        closeWindow(search);
        QWidget* log = frame.openForm(QStringLiteral("Form1"));
        QTableView* lv = listOf(log);
        QVERIFY(lv->horizontalHeader()->sectionSize(section(lv, QStringLiteral("装备名称"))) != chosen);
        closeWindow(log);
    }
};

QTEST_MAIN(TestColumnWidths)
#include "test_columnwidths.moc"
