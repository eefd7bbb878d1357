// The search grid: loading and its count, find, histories, sort, filter and exclude with their stacking,
// 返回, the refused field names, the mouse rules and the double-click hand-over to the record forms.

#include "BrowseFixture.h"
#include "support/EachBackend.h"

#include "browse/uctlGrid.h"
#include "session/FormRegistry.h"
#include "session/mdiFrm.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using namespace vx;
using namespace vx::test;

// QTest::addColumn and QFETCH carry each value through Qt's type system, so a type of the
// project's own must be declared to it. The macro specialises a global template, so it has to
// stand outside the unnamed namespace and before the first use of the type.
Q_DECLARE_METATYPE(Recordset::Direction)

namespace {

// One layer of a filter chain as stacking() applies it: the text for the field box, the text for
// the value boxes, and whether the layer is applied with the exclude menu item (true) or the
// filter button (false).
struct Step
{
    QString field, value;
    bool exclude;
};
using Steps = QList<Step>;

} // namespace
// The unnamed namespace is closed before this line and opened again after it, because the macro
// works at global scope only. Steps is complete here, which the declaration needs.
Q_DECLARE_METATYPE(Steps)

namespace {

// Looks a combo box up by object name. The match is exact, letter case included, and a wrong name
// gives null, which the callers here dereference without asking.
QComboBox* box(uctlGrid& g, const char* name)
{
    return g.findChild<QComboBox*>(QString::fromLatin1(name));
}

// Clicks a button by object name. The names mix "IsButton1" and "isButton5", and the lookup tells
// the two spellings apart.
void press(uctlGrid& g, const char* name)
{
    QPushButton* b = g.findChild<QPushButton*>(QString::fromLatin1(name));
    // A failed check returns from this helper and not from the test that called it: the test is
    // marked as failed but goes on to its next line.
    QVERIFY2(b, name);
    b->click();
}

// Reaches an entry of the popup menu without opening the menu: the action is found below "mnu_"
// and can be triggered directly, which keeps menu tests free of popup timing.
QAction* menuItem(uctlGrid& g, const char* name)
{
    return g.findChild<QMenu*>(QStringLiteral("mnu_"))->findChild<QAction*>(QString::fromLatin1(name));
}

QTableView* view(uctlGrid& g)
{
    return g.findChild<QTableView*>(QStringLiteral("dg"));
}

// The IDs of the rows shown, in the order shown.
QList<qint64> ids(const uctlGrid& g)
{
    // A grid that has loaded nothing has a null recordset. The loop condition tests for that
    // first, so such a grid gives an empty list, the same as a query without rows.
    QList<qint64> out;
    const RecordsetPtr rs = g.recordset();
    for (int p = 0; rs && p < rs->recordCount(); ++p)
        out << rs->valueAt(p, 0).toInt();
    return out;
}

// The ID of the current row, or -1 when the recordset stands before the first or after the last
// row, as it does on an empty set. The grid must have loaded a recordset, since the pointer is
// used unchecked.
qint64 currentId(const uctlGrid& g)
{
    const RecordsetPtr rs = g.recordset();
    return rs->isBOF() || rs->isEOF() ? -1 : rs->value(0).toInt();
}

// Fills the field box and both value boxes, the one for find (UsrText1) and the one for filter
// (UsrText2), so the same call prepares either action. Setting the edit text alone adds nothing to
// the histories; pressing the button does that.
void setBoxes(uctlGrid& g, const QString& field, const QString& value)
{
    box(g, "Combo1")->setEditText(field);
    box(g, "UsrText1")->setEditText(value);
    box(g, "UsrText2")->setEditText(value);
}

// The point to click for a cell, in viewport coordinates. The recordset's field index serves as
// the model's column, so the two must keep the same order.
QPoint cellCenter(uctlGrid& g, int row, const QString& column)
{
    QTableView* v = view(g);
    const int col = g.recordset()->fieldIndex(column);
    const QModelIndex idx = v->model()->index(row, col);
    // visualRect depends on the scroll position, so the scroll has to come first. Otherwise a cell
    // outside the visible part would give a point that a click on the viewport cannot reach.
    v->scrollTo(idx);
    return v->visualRect(idx).center();
}

// A double-click as the mouse makes it: a click, then the second press reported as a double-click.
void doubleClick(QTableView* v, const QPoint& at)
{
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, at);
}

QString findChildText(uctlGrid& g)
{
    return g.countText();
}

} // namespace

// Runs the grid against a real database of the given backend, through its buttons, menu actions,
// keys and mouse events. Each test, and each data row of a test, starts from a new world holding
// the same sample rows, so a test may change rows or even drop the table. Dialogs are recorded by
// DialogSeam, and the tests compare the recorded texts instead of answering windows.
class TestGrid : public QObject
{
    Q_OBJECT
public:
    explicit TestGrid(Backend backend) : m_backend(backend) {}

private:
    const Backend m_backend;

    // The world is declared before the grid because the grid is built on its context. Members are
    // destroyed in reverse order, so the grid goes first even where cleanup() did not run.
    std::unique_ptr<World> m_world;
    std::unique_ptr<uctlGrid> m_grid;

    // Builds the grid, gives it a query with its bound values and shows it. Showing is what loads
    // the rows, so the source has to be set before. A second call in the same test replaces the
    // grid, and references and widget pointers taken from the first one are dead from then on.
    uctlGrid& openGrid(const QString& sql = QStringLiteral("Select * from tblEquip "),
                       const Values& values = {})
    {
        m_grid = std::make_unique<uctlGrid>(m_world->ctx);
        m_grid->resize(900, 500);
        m_grid->setDataSource(sql, values);
        m_grid->show();
        return *m_grid;
    }

private slots:
    void init()
    {
        VX_SKIP_UNAVAILABLE(m_backend);
        // Built anew for each data row, so the IDs, counts and orders expected below hold
        // whichever test ran before.
        m_world = std::make_unique<World>(World::Start::SignedIn, m_backend);
        addRows(m_world->db, sampleRows());
    }

    void cleanup()
    {
        // The grid has to go before the world whose context it works on.
        m_grid.reset();
        m_world.reset();
    }

    // Checks what a plain load leaves on screen. The field box lists the columns in recordset
    // order under their stored names, while the headings may read differently.
    void loadShowsRowsCountAndFields()
    {
        uctlGrid& g = openGrid();
        QCOMPARE(g.countText(), QStringLiteral("当前显示的记录数为:5"));
        QCOMPARE(ids(g), (QList<qint64>{1, 2, 3, 4, 5}));
        QComboBox* fields = box(g, "Combo1");
        // One entry for each column, in the same order, so an index in this box is also a field
        // index. readableHeadingsKeepStoredNames relies on that.
        QCOMPARE(fields->count(), g.recordset()->fieldCount());
        QCOMPARE(fields->itemText(0), QStringLiteral("ID"));
        QCOMPARE(fields->itemText(2), QStringLiteral("装备名称"));
        // The heading reads as the form labels it; the stored name stays the field box's and the tooltip's.
        QCOMPARE(view(g)->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("装备编号"));
        QCOMPARE(view(g)->model()->headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString(),
                 QStringLiteral("装备ID"));
        QCOMPARE(fields->itemText(1), QStringLiteral("装备ID"));
        QVERIFY(!(view(g)->model()->flags(view(g)->model()->index(0, 1)) & Qt::ItemIsEditable));

        // This replaces the first grid, so g and fields must not be used below. No sample row has
        // a quantity above 100, and an empty result counts as 0 without a message.
        uctlGrid& empty = openGrid(QStringLiteral("Select * from tblEquip where 装备数量 > ?"), {100});
        QCOMPARE(empty.countText(), QStringLiteral("当前显示的记录数为:0"));
        QVERIFY(DialogSeam::messages().isEmpty());
    }

    void nobodySignedInLoadsNothing()
    {
        // The name is cleared before the grid is built, because openGrid() shows the grid at once
        // and the load on showing is what must not happen.
        m_world->ctx.session.userName.clear();
        uctlGrid& g = openGrid();
        QVERIFY(!g.recordset());
        // With nothing loaded the label is the bare prefix. An empty result reads differently: it
        // ends in 0.
        QCOMPARE(g.countText(), uctlGrid::CountPrefix);
        // Signing in later: showing the grid again loads the query it was given.
        m_world->ctx.session.userName = QStringLiteral("admin");
        g.hide();
        g.show();
        QCOMPARE(ids(g).size(), 5);
    }

    // Columns mix two ways of naming a row: start is a position counted from zero, visits holds
    // IDs. Position 4 is therefore the row with ID 5. A start of -1 leaves the position as loaded.
    void find_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Recordset::Direction>("dir");
        QTest::addColumn<QList<qint64>>("visits"); // the current ID after each press
        QTest::addColumn<QStringList>("messages");
        const QString all = QStringLiteral("Select * from tblEquip ");
        const auto fwd = Recordset::Direction::Forward, back = Recordset::Direction::Backward;
        // From ID 1 the search begins at the following row: the first press finds ID 2, the second
        // skips ID 3 and finds ID 4. No name after that contains the text, so the third press
        // moves to the last row, ID 5, and gives the one message.
        QTest::newRow("toward the last row, then the end")
            << all << 0 << QStringLiteral("的") << fwd << QList<qint64>{2, 4, 5}
            << QStringList{uctlGrid::FindLastMessage};
        // Backward from ID 5 the presses find 4, 2 and 1. The fourth has no row left to look at,
        // stays on ID 1 and gives the message, hence four visits but one message.
        QTest::newRow("toward the first row, then the start")
            << all << 4 << QStringLiteral("的") << back << QList<qint64>{4, 2, 1, 1}
            << QStringList{uctlGrid::FindFirstMessage};
        // The current row is not searched itself. On the last row nothing lies ahead, so the
        // position stays and the message comes at once.
        QTest::newRow("from the last row toward the last")
            << all << 4 << QStringLiteral("扫") << fwd << QList<qint64>{5}
            << QStringList{uctlGrid::FindLastMessage};
        QTest::newRow("from the first row toward the first")
            << all << 0 << QStringLiteral("张") << back << QList<qint64>{1}
            << QStringList{uctlGrid::FindFirstMessage};
        // A search without a match still moves: from ID 2 it ends on the last row, not back where
        // it started.
        QTest::newRow("no match anywhere goes to the last row")
            << all << 1 << QStringLiteral("没有") << fwd << QList<qint64>{5}
            << QStringList{uctlGrid::FindLastMessage};
        QTest::newRow("quote taken literally")
            << all << 0 << QStringLiteral("O'B") << fwd << QList<qint64>{3} << QStringList{};
        // There is no row to stand on, so currentId() gives -1 after the press, and the message is
        // the same as at the end of a filled list.
        QTest::newRow("empty set: only the message")
            << QStringLiteral("Select * from tblEquip where ID < 0") << -1 << QStringLiteral("的") << fwd
            << QList<qint64>{-1} << QStringList{uctlGrid::FindLastMessage};
    }

    void find()
    {
        QFETCH(QString, sql);
        QFETCH(int, start);
        QFETCH(QString, text);
        QFETCH(Recordset::Direction, dir);
        QFETCH(QList<qint64>, visits);
        QFETCH(QStringList, messages);
        uctlGrid& g = openGrid(sql);
        if (start >= 0)
            g.recordset()->setPosition(start);
        setBoxes(g, QStringLiteral("装备名称"), text);
        QList<qint64> seen;
        // The number of expected visits sets the number of presses, so a data row that needs a
        // further press lists its landing ID once more.
        for (int i = 0; i < visits.size(); ++i) {
            press(g, dir == Recordset::Direction::Forward ? "IsButton1" : "isButton5");
            seen << currentId(g);
        }
        QCOMPARE(seen, visits);
        QCOMPARE(DialogSeam::messages(), messages);
        for (const DialogSeam::Shown& s : DialogSeam::shown())
            QCOMPARE(s.buttons, int(MbOk));   // OK button, no icon
        // On an empty set the view has no current index to compare with the recordset's position.
        if (g.recordset()->recordCount() > 0) // the grid shows the row found
            QCOMPARE(view(g)->currentIndex().row(), g.recordset()->position());
    }

    // Find ignores an unusable field without a word. Sort and filter answer the same input with a
    // message, as sortNeedsAColumn and filterRefusals show.
    void findWithoutAFieldDoesNothing_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("empty field box") << QString();
        QTest::newRow("no such column") << QStringLiteral("没有这列");
    }

    void findWithoutAFieldDoesNothing()
    {
        QFETCH(QString, field);
        uctlGrid& g = openGrid();
        // Position 2 is ID 3, which has rows on both sides, so a search in either direction would
        // have somewhere to move to if it ran.
        g.recordset()->setPosition(2);
        setBoxes(g, field, QStringLiteral("的"));
        press(g, "IsButton1");
        press(g, "isButton5");
        QCOMPARE(currentId(g), 3);
        QVERIFY(DialogSeam::messages().isEmpty());
    }

    // The menu entry and the Return key in the find box run the same forward search as the button.
    // Each goes on from where the other stopped: ID 1 to 2, then to 4.
    void popupFindAndEnterSearchTowardTheLastRow()
    {
        uctlGrid& g = openGrid();
        setBoxes(g, QStringLiteral("装备名称"), QStringLiteral("的"));
        menuItem(g, "mnu_Find")->trigger();
        QCOMPARE(currentId(g), 2);
        QTest::keyClick(box(g, "UsrText1"), Qt::Key_Return);
        QCOMPARE(currentId(g), 4);
        // Two searches ran with the same text, and it is remembered once.
        QCOMPARE(g.findHistory(), QStringList{QStringLiteral("的")});
    }

    void histories()
    {
        uctlGrid& g = openGrid();
        box(g, "Combo1")->setEditText(QStringLiteral("装备名称"));
        QComboBox* findBox = box(g, "UsrText1");
        QComboBox* filterBox = box(g, "UsrText2");
        // Four searches leave two entries: the empty text is not remembered, and the repeated one
        // is not added a second time.
        for (const char* t : {"的", "", "的", "扫"}) {
            findBox->setEditText(QString::fromUtf8(t));
            press(g, "IsButton1");
        }
        QCOMPARE(g.findHistory(), (QStringList{QStringLiteral("的"), QStringLiteral("扫")}));

        filterBox->setEditText(QStringLiteral("的"));
        menuItem(g, "mnu_NotFiter")->trigger(); // exclude leaves the history alone
        QCOMPARE(g.filterHistory(), QStringList{});
        // Three of the five names contain the text (IDs 1, 2 and 4), so excluding it leaves two
        // rows.
        QCOMPARE(g.countText(), QStringLiteral("当前显示的记录数为:2"));
        // The exclusion has to be undone first. Filtering for the same text over the rows without
        // it would leave none, and a grid without a current row refuses further filters.
        press(g, "IsButton3");
        press(g, "IsButton2");
        // Button, Return key and menu entry each add a layer with the same text. The rows stay the
        // same three, so none of the layers is refused, and the history still gets a single entry.
        QTest::keyClick(filterBox, Qt::Key_Return);
        menuItem(g, "mnu_Filter")->trigger();
        QCOMPARE(g.filterHistory(), QStringList{QStringLiteral("的")});
        filterBox->setEditText(QString());
        press(g, "IsButton2");
        QCOMPARE(g.filterHistory(), QStringList{QStringLiteral("的")});
    }

    void sort_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QList<qint64>>("ascending");
        QTest::addColumn<QList<qint64>>("descending");
        QTest::newRow("text") << QStringLiteral("装备ID") << QList<qint64>{1, 2, 3, 4, 5}
                              << QList<qint64>{5, 4, 3, 2, 1};
        // IDs 1 and 3 both have the quantity 5. They keep the order 1, 3 in both directions, so
        // the descending list is not simply the ascending one reversed.
        QTest::newRow("number, ties in query order")
            << QStringLiteral("装备数量") << QList<qint64>{5, 2, 1, 3, 4} << QList<qint64>{4, 1, 3, 2, 5};
        // ID 3 has no date and counts as the smallest value: first when ascending, last when
        // descending. IDs 1 and 4 share a date and stay in query order both ways.
        QTest::newRow("date, empty first")
            << QStringLiteral("报废日期") << QList<qint64>{3, 1, 4, 2, 5} << QList<qint64>{5, 2, 1, 4, 3};
        // The field text is trimmed and compared without regard to letter case, so " id " names
        // the column ID.
        QTest::newRow("name in any letter case")
            << QStringLiteral(" id ") << QList<qint64>{1, 2, 3, 4, 5} << QList<qint64>{5, 4, 3, 2, 1};
    }

    void sort()
    {
        QFETCH(QString, field);
        QFETCH(QList<qint64>, ascending);
        QFETCH(QList<qint64>, descending);
        uctlGrid& g = openGrid();
        // The recordset is kept for comparison: the same pointer after sorting shows that the
        // loaded rows were reordered in place.
        const RecordsetPtr before = g.recordset();
        box(g, "Combo1")->setEditText(field);
        // Descending comes first on purpose. For some of the data rows the ascending order equals
        // the order as loaded, and a sort button that did nothing would pass unnoticed.
        press(g, "IsBDown");
        QCOMPARE(ids(g), descending);
        press(g, "IsBUP");
        QCOMPARE(ids(g), ascending);
        menuItem(g, "mnu_Down")->trigger();
        QCOMPARE(ids(g), descending);
        QCOMPARE(g.recordset(), before); // no new query
        QCOMPARE(g.countText(), QStringLiteral("当前显示的记录数为:5"));
        QVERIFY(DialogSeam::messages().isEmpty());
    }

    // The same rows and orders apply, so heading clicks and buttons are held to one table of
    // expectations.
    void headerClickSortsAsTheButtons_data() { sort_data(); }

    void headerClickSortsAsTheButtons()
    {
        QFETCH(QString, field);
        QFETCH(QList<qint64>, ascending);
        QFETCH(QList<qint64>, descending);
        uctlGrid& g = openGrid();
        const RecordsetPtr before = g.recordset();
        // The data also holds " id " with blanks around it. They are trimmed here because this
        // lookup goes straight to the recordset and not through the field box.
        const int f = before->fieldIndex(field.trimmed());
        QHeaderView* header = view(g)->horizontalHeader();
        // Clicks the middle of the heading, as a press near the edge of a section would start
        // resizing it. The column is scrolled into view first, and the section's position is read
        // afterwards, because scrolling changes it.
        auto clickHeading = [&] {
            view(g)->scrollTo(view(g)->model()->index(0, f));
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(f) + header->sectionSize(f) / 2,
                                     header->height() / 2));
        };
        clickHeading();
        QCOMPARE(ids(g), ascending);
        // A heading press leaves no column selected (labels print for the selected rows).
        QVERIFY(view(g)->selectionModel()->selectedIndexes().size() <= 1);
        // The click writes the stored column name into the field box, so the sort buttons pressed
        // further down work on the same column.
        QCOMPARE(box(g, "Combo1")->currentText(), before->fieldName(f));
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), f);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        // A second click on the same heading turns the order round, and a third turns it back.
        clickHeading();
        QCOMPARE(ids(g), descending);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        clickHeading();
        QCOMPARE(ids(g), ascending);
        // The buttons sort to the same order, and a heading click after 降序 reverses that.
        press(g, "IsBDown");
        QCOMPARE(ids(g), descending);
        clickHeading();
        QCOMPARE(ids(g), ascending);
        // The button names its direction outright and does not toggle: the list is ascending
        // already and stays so.
        press(g, "IsBUP");
        QCOMPARE(ids(g), ascending);
        QCOMPARE(g.recordset(), before); // no new query
        QVERIFY(DialogSeam::messages().isEmpty());
    }

    void readableHeadingsKeepStoredNames_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("heading");
        const QString equip = QStringLiteral("Select * from tblEquip ");
        const QString log = QStringLiteral("select * from tbllog  order by  istime desc");
        QTest::newRow("ID") << equip << QStringLiteral("ID") << QStringLiteral("记录号");
        QTest::newRow("装备ID") << equip << QStringLiteral("装备ID") << QStringLiteral("装备编号");
        QTest::newRow("图片对应ID") << equip << QStringLiteral("图片对应ID") << QStringLiteral("图片文件");
        QTest::newRow("istime") << log << QStringLiteral("istime") << QStringLiteral("操作时间");
        // A name that reads well already is its own heading, so translating it changes nothing.
        QTest::newRow("readable name") << equip << QStringLiteral("装备名称") << QStringLiteral("装备名称");
    }

    void readableHeadingsKeepStoredNames()
    {
        QFETCH(QString, sql);
        QFETCH(QString, stored);
        QFETCH(QString, heading);
        m_world->db.conn().execute(QStringLiteral("insert into tblLog (装备ID, 装备名称) values (?, ?)"),
                                   {QStringLiteral("001"), QStringLiteral("张三的电脑")});
        uctlGrid& g = openGrid(sql);
        const int f = g.recordset()->fieldIndex(stored);
        QVERIFY(f >= 0);
        QCOMPARE(view(g)->model()->headerData(f, Qt::Horizontal).toString(), heading);
        // The field box keeps the stored name even where the heading above the column differs.
        QCOMPARE(box(g, "Combo1")->itemText(f), stored);
        // The heading names the column in the field box as well as the stored name does.
        box(g, "Combo1")->setEditText(heading);
        press(g, "IsBDown");
        QVERIFY(DialogSeam::messages().isEmpty());
        // The sort text holds the stored name in brackets although the heading was typed, so the
        // heading was translated before the sort was set. Only the start is compared; the
        // direction follows the bracket.
        QVERIFY(g.recordset()->sort().startsWith(u'[' + stored + u']'));
    }

    void idColumnHoldsItsLargestNumber()
    {
        // Past the first rows, which the list shows at once: the largest number comes in a later batch.
        const QString insert =
            QStringLiteral("insert into tblEquip (ID, 装备ID, 装备名称, 装备数量) values (?,?,?,?)");
        {
            // One transaction covers all 3001 inserts, which spares the database a commit for each
            // row.
            Transaction t(m_world->db.conn());
            for (int i = 0; i < 3000; ++i)
                m_world->db.conn().execute(insert, {qint64(100 + i), QStringLiteral("B%1").arg(i),
                                                    QStringLiteral("批量"), qint64(1)});
            // The other new rows have IDs from 100 to 3099, four digits at most. This ten-digit ID
            // is what the column width has to follow.
            m_world->db.conn().execute(
                insert, {qint64(1234567890), QStringLiteral("900"), QStringLiteral("后加的"), qint64(1)});
            t.commit();
        }
        uctlGrid& g = openGrid();
        // The list goes on filling after it is shown. Without this wait the width would be checked
        // before the row with the long number has arrived.
        QVERIFY(g.waitForList());
        QTableView* v = view(g);
        QVERIFY(v->columnWidth(0) > v->fontMetrics().horizontalAdvance(QStringLiteral("1234567890")));
        // A row saved meanwhile with a longer number widens the column when the list is read again.
        m_world->ctx.db().connection().execute(
            insert, {qint64(123456789012345), QStringLiteral("901"), QStringLiteral("再加的"), qint64(1)});
        // Asks for the reading again directly, without hiding and showing the grid.
        g.refreshIfStale();
        // 5 sample rows, 3000 in bulk, the ten-digit one and the one saved just now make 3007.
        QCOMPARE(g.recordset()->recordCount(), 3007);
        QVERIFY(v->columnWidth(0) > v->fontMetrics().horizontalAdvance(QStringLiteral("123456789012345")));
    }

    void sortNeedsAColumn_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QString() << uctlGrid::NoFieldMessage;
        // Blanks are trimmed away before the test for an empty box, so both cases give the same
        // message.
        QTest::newRow("blanks only") << QStringLiteral("  ") << uctlGrid::NoFieldMessage;
        // The text has to match a column of the result before it is used in a sort. One that does
        // not is quoted back in the message, and the order stays as loaded.
        QTest::newRow("no such column") << QStringLiteral("x] or 1=1 --")
                                        << QStringLiteral("“x] or 1=1 --”不是当前结果中的字段,无法继续!");
    }

    void sortNeedsAColumn()
    {
        QFETCH(QString, field);
        QFETCH(QString, message);
        uctlGrid& g = openGrid();
        box(g, "Combo1")->setEditText(field);
        press(g, "IsBUP");
        QCOMPARE(DialogSeam::messages(), QStringList{message});
        // A refusal carries the information icon, while the messages of find are compared with
        // plain MbOk.
        QCOMPARE(DialogSeam::shown().first().buttons, int(MbIconInformation));
        QCOMPARE(ids(g), (QList<qint64>{1, 2, 3, 4, 5}));
    }

    void filter_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("exclude");
        QTest::addColumn<QList<qint64>>("expected");
        // Text columns are matched by containing the value anywhere, so one character finds both
        // rows whose operator name includes it.
        QTest::newRow("text contains")
            << QStringLiteral("操作人员") << QStringLiteral("张") << false << QList<qint64>{1, 5};
        // ID 4 has no operator. In SQL a comparison with null is neither true nor false, so that
        // row is missing from the filtered list {1, 5} and from the excluded list {2, 3} alike.
        QTest::newRow("text excluded; no value disappears")
            << QStringLiteral("操作人员") << QStringLiteral("张") << true << QList<qint64>{2, 3};
        // An empty text becomes the pattern "%%", which matches any value but not null, so just ID
        // 4 drops out.
        QTest::newRow("empty box keeps rows with a value")
            << QStringLiteral("操作人员") << QString() << false << QList<qint64>{1, 2, 3, 5};
        // The reverse of the case above: no value fails to match "%%", and the null row drops out
        // again, so nothing is left.
        QTest::newRow("empty box excluded leaves none")
            << QStringLiteral("操作人员") << QString() << true << QList<qint64>{};
        QTest::newRow("quote literal")
            << QStringLiteral("操作人员") << QStringLiteral("O'Brien") << false << QList<qint64>{3};
        QTest::newRow("quote literal excluded")
            << QStringLiteral("装备名称") << QStringLiteral("'s") << true << QList<qint64>{1, 2, 4, 5};
        QTest::newRow("text matches letter case loosely")
            << QStringLiteral("操作人员") << QStringLiteral("o'brien") << false << QList<qint64>{3};
        QTest::newRow("whole number")
            << QStringLiteral("装备数量") << QStringLiteral("5") << false << QList<qint64>{1, 3};
        // Blanks around a number are dropped before it is read, so " 5 " excludes IDs 1 and 3 as
        // "5" would.
        QTest::newRow("whole number excluded")
            << QStringLiteral("装备数量") << QStringLiteral(" 5 ") << true << QList<qint64>{2, 4, 5};
        QTest::newRow("floating number")
            << QStringLiteral("维修经费") << QStringLiteral("1.5") << false << QList<qint64>{1};
        // Only IDs 1 and 3 have an amount. The other three rows hold null and vanish under an
        // exclusion, which leaves ID 3.
        QTest::newRow("floating number excluded")
            << QStringLiteral("维修经费") << QStringLiteral("1.5") << true << QList<qint64>{3};
        QTest::newRow("date") << QStringLiteral("报废日期") << QStringLiteral("2008-05-12") << false
                              << QList<qint64>{1, 4};
        // A value with a time is compared as a full date and time and finds the one row stored
        // with exactly that moment.
        QTest::newRow("date and time") << QStringLiteral("报废日期") << QStringLiteral("2010-01-01 10:30:00")
                                       << false << QList<qint64>{2};
        // Slashes and a month without a leading zero are read as the same date as 2008-05-12. IDs
        // 1 and 4 are excluded by value, and ID 3 drops out because it has no date.
        QTest::newRow("date excluded")
            << QStringLiteral("报废日期") << QStringLiteral("2008/5/12") << true << QList<qint64>{2, 5};
        QTest::newRow("the ID column")
            << QStringLiteral("ID") << QStringLiteral("4") << false << QList<qint64>{4};
    }

    void filter()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, exclude);
        QFETCH(QList<qint64>, expected);
        uctlGrid& g = openGrid();
        setBoxes(g, field, value);
        if (exclude)
            menuItem(g, "mnu_NotFiter")->trigger();
        else
            press(g, "IsButton2");
        // Compared before the rows, so that a refused filter shows its own text in the test report
        // and not just a wrong list of IDs.
        QCOMPARE(DialogSeam::messages(), QStringList{});
        QCOMPARE(ids(g), expected);
        QCOMPARE(g.countText(), uctlGrid::CountPrefix + QString::number(expected.size()));
        // The value is bound, never part of the statement's text.
        const BoundQuery& q = g.FilterQuery();
        // A filter does not edit the source query. It wraps the query as a subselect with an alias
        // of its own and puts the condition outside.
        QVERIFY(q.sql.startsWith(QStringLiteral("Select * From (Select * from tblEquip ) as QryTemp")));
        // The form of the condition depends on the column: text uses like and not like, numbers
        // and dates use = and <>. The column appears in brackets under its stored name, however it
        // was typed.
        QVERIFY(q.sql.endsWith(u'[' + g.recordset()->fieldName(g.recordset()->fieldIndex(field.trimmed())) +
                               u']' +
                               (exclude ? QStringLiteral(" not like ?") : QStringLiteral(" like ?"))) ||
                q.sql.endsWith(exclude ? QStringLiteral(" <> ?") : QStringLiteral(" = ?")));
        QCOMPARE(q.values.size(), size_t(1));
        // The pattern also matches an empty value, which has to be left out of the check below:
        // any string contains the empty string.
        static const QRegularExpression digitsOnly(QStringLiteral("^[0-9 ]*$"));
        if (!digitsOnly.match(value).hasMatch()) // the time-stamped alias holds digits of its own
            QVERIFY(!q.sql.contains(value.trimmed()));
    }

    void stacking_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QList<qint64>>("expected");
        // The second filter narrows the rows of the first and does not replace it, so the name
        // must hold both characters, as 王五的张桌子 does.
        QTest::newRow("two on the same text column keep rows holding both")
            << Steps{{QStringLiteral("装备名称"), QStringLiteral("张"), false},
                     {QStringLiteral("装备名称"), QStringLiteral("桌"), false}}
            << QList<qint64>{4};
        // The status leaves IDs 1, 3 and 5. Excluding the operator then removes 1 and 5.
        QTest::newRow("filter then exclude")
            << Steps{{QStringLiteral("装备状态"), QStringLiteral("在用"), false},
                     {QStringLiteral("操作人员"), QStringLiteral("张"), true}}
            << QList<qint64>{3};
        // The status leaves {1, 3, 5}, the operator {1, 5}, and excluding the quantity 1 removes
        // ID 5.
        QTest::newRow("three layers, text, text and number")
            << Steps{{QStringLiteral("装备状态"), QStringLiteral("在用"), false},
                     {QStringLiteral("操作人员"), QStringLiteral("张"), false},
                     {QStringLiteral("装备数量"), QStringLiteral("1"), true}}
            << QList<qint64>{1};
        // The date leaves {1, 4}, and excluding the quantity 5 removes ID 1. The last layer
        // repeats the first condition, so the same date is bound twice, in the innermost and in
        // the outermost layer.
        QTest::newRow("three layers with a date inside")
            << Steps{{QStringLiteral("报废日期"), QStringLiteral("2008-05-12"), false},
                     {QStringLiteral("装备数量"), QStringLiteral("5"), true},
                     {QStringLiteral("报废日期"), QStringLiteral("2008-05-12"), false}}
            << QList<qint64>{4};
    }

    void stacking()
    {
        QFETCH(Steps, steps);
        QFETCH(QList<qint64>, expected);
        uctlGrid& g = openGrid();
        for (const Step& s : steps) {
            setBoxes(g, s.field, s.value);
            if (s.exclude)
                menuItem(g, "mnu_NotFiter")->trigger();
            else
                press(g, "IsButton2");
        }
        QCOMPARE(DialogSeam::messages(), QStringList{});
        QCOMPARE(ids(g), expected);
        // Each step wraps the query before it exactly once, so the number of aliases equals the
        // number of steps, and each step adds one bound value.
        QCOMPARE(g.FilterQuery().sql.count(QStringLiteral(") as QryTemp")), steps.size());
        QCOMPARE(g.FilterQuery().values.size(), size_t(steps.size()));
        // The field list is not refilled and still names the wrapped query's columns.
        QCOMPARE(box(g, "Combo1")->count(), g.recordset()->fieldCount());
    }

    // Find and sort work on what the filter left and not on the whole table.
    void findAndSortWorkOnTheFilteredRows()
    {
        uctlGrid& g = openGrid();
        setBoxes(g, QStringLiteral("装备状态"), QStringLiteral("在用"));
        press(g, "IsButton2");
        box(g, "Combo1")->setEditText(QStringLiteral("装备数量"));
        press(g, "IsBUP");
        // The quantities are 1 for ID 5 and 5 for IDs 1 and 3, and the tie keeps the query's
        // order.
        QCOMPARE(ids(g), (QList<qint64>{5, 1, 3}));
        // Find goes on from the current row, so the position is set to the first row, ID 5, to
        // make the landings predictable.
        g.recordset()->moveFirst();
        setBoxes(g, QStringLiteral("装备名称"), QStringLiteral("的"));
        press(g, "IsButton1");
        QCOMPARE(currentId(g), 1);
        press(g, "IsButton1"); // 李四的打印机 and 王五的张桌子 are not among the filtered rows
        // ID 3 does not contain the text. It is the last row in the sorted order, and a search
        // without a match ends there with the message.
        QCOMPARE(currentId(g), 3);
        QCOMPARE(DialogSeam::messages(), QStringList{uctlGrid::FindLastMessage});
    }

    // Going back drops the filters and the sort together. The menu entry and IsButton3 both do it.
    void backShowsAllRowsAndRestartsTheChain()
    {
        uctlGrid& g = openGrid();
        setBoxes(g, QStringLiteral("装备状态"), QStringLiteral("在用"));
        press(g, "IsButton2");
        setBoxes(g, QStringLiteral("装备数量"), QStringLiteral("5"));
        press(g, "IsButton2");
        box(g, "Combo1")->setEditText(QStringLiteral("装备ID"));
        press(g, "IsBDown");
        QCOMPARE(ids(g), (QList<qint64>{3, 1}));
        menuItem(g, "mnu_Refresh")->trigger();
        QCOMPARE(ids(g), (QList<qint64>{1, 2, 3, 4, 5})); // in the query's order again
        QCOMPARE(g.countText(), QStringLiteral("当前显示的记录数为:5"));
        // The chain must be empty again. Otherwise the next filter would wrap the old layers, and
        // the alias count below would be more than 1.
        QVERIFY(g.FilterQuery().isEmpty());
        setBoxes(g, QStringLiteral("装备数量"), QStringLiteral("5"));
        press(g, "IsButton2");
        QCOMPARE(ids(g), (QList<qint64>{1, 3}));
        QCOMPARE(g.FilterQuery().sql.count(QStringLiteral("QryTemp")), 1);
        press(g, "IsButton3");
        QCOMPARE(ids(g).size(), 5);
    }

    void filterRefusals_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty field box") << QString() << QStringLiteral("张") << uctlGrid::NoFieldMessage;
        QTest::newRow("a field text naming no column")
            << QStringLiteral("x] or 1=1 --") << QStringLiteral("张")
            << QStringLiteral("“x] or 1=1 --”不是当前结果中的字段,无法继续!");
        QTest::newRow("not a number") << QStringLiteral("装备数量") << QStringLiteral("五")
                                      << QStringLiteral("筛选的内容“五”不是数字,无法按字段[装备数量]筛选!");
        // For a number column an empty text is refused because it cannot be read as a number. For
        // a text column the same empty box is accepted, as filter_data shows.
        QTest::newRow("an empty value for a number")
            << QStringLiteral("维修经费") << QString()
            << QStringLiteral("筛选的内容“”不是数字,无法按字段[维修经费]筛选!");
        QTest::newRow("not a date") << QStringLiteral("报废日期") << QStringLiteral("明年")
                                    << QStringLiteral("筛选的内容“明年”不是日期,无法按字段[报废日期]筛选!");
        // This string has a length of one and holds a NUL character. It is not the empty string,
        // which a text column would accept.
        QTest::newRow("a NUL in the text")
            << QStringLiteral("操作人员") << QString(QChar(0))
            << QStringLiteral("筛选的内容含有空字符(NUL),无法按字段[操作人员]筛选!");
    }

    void filterRefusals()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        uctlGrid& g = openGrid();
        // A filter is put in place first, so that the test can show a refusal leaves an existing
        // chain and its rows untouched.
        setBoxes(g, QStringLiteral("装备状态"), QStringLiteral("在用"));
        press(g, "IsButton2");
        const RecordsetPtr shown = g.recordset();
        const BoundQuery chain = g.FilterQuery();
        // Clears what the setup may have recorded, so that exactly the two refusals are counted
        // below.
        DialogSeam::clear();
        setBoxes(g, field, value);
        press(g, "IsButton2");
        menuItem(g, "mnu_NotFiter")->trigger();
        // Filter and exclude check their input the same way, so each gives the same message once.
        QCOMPARE(DialogSeam::messages(), (QStringList{message, message}));
        // The same recordset pointer means that no query replaced the rows.
        QCOMPARE(g.recordset(), shown); // nothing ran
        QCOMPARE(g.FilterQuery(), chain);
        QCOMPARE(ids(g), (QList<qint64>{1, 3, 5}));
    }

    void typedTextIsNeverCompletedFromTheHistory_data()
    {
        QTest::addColumn<QString>("boxName");
        QTest::newRow("find box") << "UsrText1";
        QTest::newRow("filter box") << "UsrText2";
    }
    void typedTextIsNeverCompletedFromTheHistory()
    {
        QFETCH(QString, boxName);
        uctlGrid& g = openGrid();
        g.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&g)); // completion works in the active window only
        QComboBox* typed = g.findChild<QComboBox*>(boxName);
        box(g, "Combo1")->setEditText(QStringLiteral("装备ID"));
        typed->setEditText(QStringLiteral("005"));
        // This run puts "005" into the history of the box under test, so there is an entry that
        // completion could offer.
        press(g, boxName == "UsrText1" ? "IsButton1" : "IsButton2");
        // Returns to the full list, so that the search or filter typed below starts from all five
        // rows.
        press(g, "IsButton3");
        QCOMPARE(typed->count(), 1); // "005" is remembered
        typed->setEditText(QString());
        typed->setFocus();
        QTest::keyClicks(typed, "00");
        // "00" is the beginning of the remembered "005". Completion would have put in the missing
        // "5" and selected it, so both the text and the selection are checked.
        QCOMPARE(typed->currentText(), QStringLiteral("00"));
        QCOMPARE(typed->lineEdit()->selectedText(), QString());
        DialogSeam::clear();
        QTest::keyClick(typed, Qt::Key_Return);
        if (boxName == "UsrText2") {
            // All five stored numbers contain "00". A completed "005" would have left one row.
            QCOMPARE(ids(g), (QList<qint64>{1, 2, 3, 4, 5}));
            QCOMPARE(g.FilterQuery().values, Values{QStringLiteral("%00%")});
        } else {
            QCOMPARE(DialogSeam::messages(), QStringList{}); // "00" is found, on the next row
            QCOMPARE(currentId(g), 2);
        }
    }

    void clickedFloatingCellFiltersOnItsStoredValue_data()
    {
        QTest::addColumn<bool>("exclude");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("filter") << false << QList<qint64>{2};
        // After the update IDs 1, 2 and 3 have an amount. IDs 4 and 5 hold null and are missing
        // from the exclusion as well.
        QTest::newRow("exclude") << true << QList<qint64>{1, 3};
    }
    void clickedFloatingCellFiltersOnItsStoredValue()
    {
        QFETCH(bool, exclude);
        QFETCH(QList<qint64>, expected);
        // In binary floating point this sum is slightly more than 0.3, yet the cell shows 0.3. A
        // filter that read the shown text back would compare with 0.3 and miss the row.
        const double stored = 0.1 + 0.2;
        QVERIFY(stored != 0.3);
        m_world->db.conn().execute(QStringLiteral("update tblEquip set 维修经费 = ? where ID = 2"), {stored});
        uctlGrid& g = openGrid();
        // A query without an order lists a changed row anywhere on a server: the row is found by its ID.
        QTest::mouseClick(view(g)->viewport(), Qt::LeftButton, {},
                          cellCenter(g, int(ids(g).indexOf(2)), QStringLiteral("维修经费")));
        QCOMPARE(box(g, "UsrText2")->currentText(), QStringLiteral("0.3")); // as shown
        if (exclude)
            menuItem(g, "mnu_NotFiter")->trigger();
        else
            press(g, "IsButton2");
        QCOMPARE(DialogSeam::messages(), QStringList{});
        QCOMPARE(ids(g), expected);
        // Text typed over the clicked value is read as typed again.
        press(g, "IsButton3");
        // Setting the boxes replaces the clicked text, so the stored value remembered from the
        // click must no longer apply, and 1.5 finds ID 1.
        setBoxes(g, QStringLiteral("维修经费"), QStringLiteral("1.5"));
        press(g, "IsButton2");
        QCOMPARE(ids(g), QList<qint64>{1});
    }

    void filterWithNoCurrentRowOrARejectedQuery()
    {
        uctlGrid& g = openGrid();
        setBoxes(g, QStringLiteral("装备名称"), QStringLiteral("没有这种"));
        press(g, "IsButton2");
        QCOMPARE(ids(g), QList<qint64>{});
        // A copy, so that the chain as it was can be compared with the chain after the refused
        // press.
        const BoundQuery chain = g.FilterQuery();
        press(g, "IsButton2");
        // With no current row a further filter is refused before it runs, and the chain keeps its
        // single layer.
        QCOMPARE(DialogSeam::messages(), QStringList{QStringLiteral("当前没有记录,无法继续筛选!")});
        QCOMPARE(g.FilterQuery(), chain);

        press(g, "IsButton3");
        DialogSeam::clear();
        // The rows are loaded already, so the list stays on screen. The next query is what fails,
        // and it fails in the database rather than in the grid's own checks.
        m_world->db.conn().execute(QStringLiteral("drop table tblEquip"));
        setBoxes(g, QStringLiteral("装备名称"), QStringLiteral("的"));
        press(g, "IsButton2");
        QCOMPARE(DialogSeam::messages().size(), 1);
        QVERIFY(DialogSeam::messages().first().startsWith(QStringLiteral("筛选失败: ")));
        // A layer whose query was rejected is not left in the chain, and the rows shown before
        // stay.
        QVERIFY(g.FilterQuery().isEmpty());
        QCOMPARE(ids(g).size(), 5);
    }

    void boundSourceValuesCarryThroughTheChain()
    {
        // The source ends in a semicolon and has a bound value of its own. The semicolon must be
        // dropped, because inside the brackets of a subselect it would end the statement too
        // early.
        uctlGrid& g = openGrid(QStringLiteral("Select * from tblEquip Where [装备状态] = ?;"),
                               {QStringLiteral("在用")});
        QCOMPARE(ids(g), (QList<qint64>{1, 3, 5}));
        setBoxes(g, QStringLiteral("操作人员"), QStringLiteral("张三"));
        press(g, "IsButton2");
        QCOMPARE(ids(g), (QList<qint64>{1, 5}));
        // The source's value comes first because its placeholder sits in the inner query, ahead of
        // the filter's placeholder in the text. Adding values in another order would bind them to
        // the wrong conditions.
        QCOMPARE(g.FilterQuery().values, (Values{QStringLiteral("在用"), QStringLiteral("%张三%")}));
        QVERIFY(!g.FilterQuery().sql.contains(u';'));
    }

    void listIsReadAgainWhenShownAfterASave()
    {
        uctlGrid& g = openGrid();
        setBoxes(g, QStringLiteral("装备状态"), QStringLiteral("在用"));
        press(g, "IsButton2");
        g.recordset()->setSort(QStringLiteral("[装备ID] DESC"));
        const QList<qint64> before = ids(g);
        QCOMPARE(before.size(), 3);
        // In descending order the rows are 5, 3, 1, so position 1 is ID 3. The new row will sort
        // ahead of it and shift its position.
        g.recordset()->setPosition(1);
        const qint64 current = currentId(g);
        // A record form saves through the same connection: a name changes, an item comes into use.
        Connection& c = m_world->ctx.db().connection();
        c.execute(QStringLiteral("update tblEquip set 装备名称 = '改过的名字' where ID = ?"), {current});
        c.execute(QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量, 装备状态) "
                                 "values ('009', '新来的', 1, '在用')"));
        QCOMPARE(ids(g), before); // nothing moves while the list is not looked at
        // Showing the grid again is what makes it check for changes. Until then it keeps the rows
        // as they were.
        g.hide();
        g.show();
        const RecordsetPtr rs = g.recordset();
        QCOMPARE(rs->recordCount(), 4);                        // the same filter, over the rows as stored now
        QCOMPARE(rs->sort(), QStringLiteral("[装备ID] DESC")); // in the same order
        QCOMPARE(rs->textAt(0, rs->fieldIndex(QStringLiteral("装备ID"))), QStringLiteral("009"));
        // The place is found again by record and not by position: the row was second and is now
        // third, behind 009.
        QCOMPARE(currentId(g), current); // on the same record
        QCOMPARE(rs->value(QStringLiteral("装备名称")).toText(), QStringLiteral("改过的名字"));
        QVERIFY(findChildText(g).contains(QStringLiteral("4")));
        // Shown again with nothing written meanwhile, the list is not read again.
        QSignalSpy reset(view(g)->model(), &QAbstractItemModel::modelReset);
        g.hide();
        g.show();
        QCOMPARE(reset.count(), 0);
        // The reading ran the existing chain again and did not add a layer to it.
        QCOMPARE(g.FilterQuery().sql.count(QStringLiteral(") as QryTemp")), 1);
    }

    // What another desktop saved while the user was elsewhere is in the list on return: the same filter
    // over the rows as stored now, on the same record; what the user was typing into the filter boxes
    // stays as typed.
    void listShowsWhatAnotherDesktopSaved()
    {
        uctlGrid& g = openGrid();
        setBoxes(g, QStringLiteral("装备状态"), QStringLiteral("在用"));
        press(g, "IsButton2");
        QCOMPARE(ids(g), (QList<qint64>{1, 3, 5}));
        // The user stands on the second row's name.
        const int nameColumn = g.recordset()->fieldIndex(QStringLiteral("装备名称"));
        QVERIFY(nameColumn > 0);
        view(g)->setCurrentIndex(view(g)->model()->index(1, nameColumn));
        // Moving the view's current cell moves the recordset along, which is the position that the
        // reading has to restore.
        QCOMPARE(g.recordset()->position(), 1);
        // A copy for the comparison after the reading. The alias holds a time stamp, so an equal
        // text shows that the chain was kept and not built a second time.
        const BoundQuery filter = g.FilterQuery();
        box(g, "UsrText1")->setEditText(QStringLiteral("正在输入"));
        // Taken before the other connection writes, so that the wait further down can see the
        // count move.
        const quint64 seen = m_world->ctx.db().changeCount();
        {
            // A second connection plays the other desktop. The transaction is declared after it
            // and so ends before the connection closes.
            auto other = m_world->db.second();
            Transaction t(*other);
            other->execute(QStringLiteral("update tblEquip set 装备名称 = '别处改的' where ID = 3"));
            other->execute(QStringLiteral("insert into tblEquip (ID, 装备ID, 装备名称, 装备数量, 装备状态) "
                                          "values (9, '009', '别处新增的', 1, '在用')"));
            t.commit();
        }
        // On a server the word of the commit comes a moment after it.
        QTRY_VERIFY(m_world->ctx.db().changeCount() != seen);
        g.hide();
        g.show();
        QList<qint64> shown = ids(g); // a server gives a changed row back in an order of its own
        std::sort(shown.begin(), shown.end());
        QCOMPARE(shown, (QList<qint64>{1, 3, 5, 9}));
        // The user stood on the second of three rows, ID 3. That record is current again wherever
        // it is now listed.
        QCOMPARE(currentId(g), 3);
        QCOMPARE(view(g)->currentIndex().column(), nameColumn); // in the same column
        QCOMPARE(g.recordset()->value(QStringLiteral("装备名称")).toText(), QStringLiteral("别处改的"));
        QCOMPARE(g.FilterQuery().sql, filter.sql);
        QCOMPARE(box(g, "UsrText1")->currentText(), QStringLiteral("正在输入"));
        QCOMPARE(DialogSeam::messages(), QStringList());
        // Nothing saved anywhere since: a further return reads nothing again.
        QSignalSpy reset(view(g)->model(), &QAbstractItemModel::modelReset);
        g.hide();
        g.show();
        QCOMPARE(reset.count(), 0);
    }

    // A left click makes the row current and copies the column's name into the field box and the
    // cell's shown text into both value boxes, ready for find or filter.
    void clickCopiesTheCell()
    {
        uctlGrid& g = openGrid();
        QTableView* v = view(g);
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cellCenter(g, 1, QStringLiteral("装备名称")));
        QCOMPARE(box(g, "Combo1")->currentText(), QStringLiteral("装备名称"));
        QCOMPARE(box(g, "UsrText1")->currentText(), QStringLiteral("李四的打印机"));
        QCOMPARE(box(g, "UsrText2")->currentText(), QStringLiteral("李四的打印机"));
        QCOMPARE(currentId(g), 2);
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cellCenter(g, 0, QStringLiteral("报废日期")));
        QCOMPARE(box(g, "Combo1")->currentText(), QStringLiteral("报废日期"));
        // A date stored without a time is shown as the date alone, and that text is what gets
        // copied.
        QCOMPARE(box(g, "UsrText2")->currentText(), QStringLiteral("2008-05-12"));
        // The first column (the ID) copies nothing.
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cellCenter(g, 3, QStringLiteral("ID")));
        // The click on the ID column still moves the current row. Just the copying is left out, so
        // the boxes keep the texts of the click before.
        QCOMPARE(currentId(g), 4);
        QCOMPARE(box(g, "Combo1")->currentText(), QStringLiteral("报废日期"));
        QCOMPARE(box(g, "UsrText1")->currentText(), QStringLiteral("2008-05-12"));
        // Copied text enters a history only when a search or filter is run with it.
        QVERIFY(g.findHistory().isEmpty() && g.filterHistory().isEmpty());
        QVERIFY(!g.findChild<QMenu*>(QStringLiteral("mnu_"))->isVisible());

        // A clicked date cell filters as a date.
        press(g, "IsButton2");
        QCOMPARE(ids(g), (QList<qint64>{1, 4}));
    }

    // The right button copies the cell as the left one does and then opens the menu, so its
    // entries act on the cell under the pointer.
    void rightClickCopiesThenShowsThePopup()
    {
        uctlGrid& g = openGrid();
        QTableView* v = view(g);
        QMenu* menu = g.findChild<QMenu*>(QStringLiteral("mnu_"));
        QStringList items;
        for (QAction* a : menu->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(items, (QStringList{"查找", "筛选", "排除", "-", "升序", "降序", "-", "返回"}));
        // A press is enough to bring up the menu. It appears with a delay, hence the waiting check
        // on the next line.
        QTest::mousePress(v->viewport(), Qt::RightButton, {}, cellCenter(g, 2, QStringLiteral("操作人员")));
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(box(g, "Combo1")->currentText(), QStringLiteral("操作人员"));
        QCOMPARE(box(g, "UsrText2")->currentText(), QStringLiteral("O'Brien"));
        menu->hide();
        menuItem(g, "mnu_NotFiter")->trigger();
        // ID 3 is excluded by its value, and ID 4 drops out because it has no operator.
        QCOMPARE(ids(g), (QList<qint64>{1, 2, 5}));
        QVERIFY(g.filterHistory().isEmpty());
    }

    void doubleClickOpensTheRecordForm_data()
    {
        QTest::addColumn<QString>("subForm");
        QTest::addColumn<QString>("window");
        QTest::newRow("equipment") << QStringLiteral("frmCommitteeman") << QStringLiteral("frmCommitteeman");
        // The form name set on the grid need not be the window that opens: frmTureOver leads to
        // frmOverTrue, and both spellings are in use.
        QTest::newRow("personnel") << QStringLiteral("frmTureOver") << QStringLiteral("frmOverTrue");
        QTest::newRow("any other name opens nothing") << QStringLiteral("frmInfo") << QString();
    }

    void doubleClickOpensTheRecordForm()
    {
        QFETCH(QString, subForm);
        QFETCH(QString, window);
        // IDs past 32 bits reach the form whole.
        m_world->db.conn().execute(
            QStringLiteral("insert into tblEquip (ID, 装备ID, 装备名称, 装备数量) values (?,?,?,?)"),
            {qint64(5000000000), QStringLiteral("006"), QStringLiteral("大号"), 1});
        mdiFrm frame(m_world->ctx); // the record forms open through the main window
        QList<QPair<QString, std::optional<qint64>>> opened;
        QList<QWidget*> windows;
        // frmInfo is registered too, so when it opens nothing the grid has declined the name; the
        // form is not missing.
        for (const QString& name :
             {QStringLiteral("frmCommitteeman"), QStringLiteral("frmOverTrue"), QStringLiteral("frmInfo")}) {
            m_world->ctx.forms.add(name,
                                   {FormPlacement::TopLevel,
                                    [name, &opened, &windows](AppContext&, const FormArguments& arguments,
                                                              QWidget*) -> QWidget* {
                                        // An optional keeps a form opened without a record apart
                                        // from one opened for a record whose ID happens to be 0.
                                        std::optional<qint64> id;
                                        if (arguments.record)
                                            id = arguments.record->ID;
                                        opened.append({name, id});
                                        windows << new QWidget;
                                        return windows.last();
                                    },
                                    false});
        }
        uctlGrid& g = openGrid();
        g.setSubFormName(subForm);
        QTableView* v = view(g);
        doubleClick(v, cellCenter(g, 5, QStringLiteral("装备名称")));
        doubleClick(v, cellCenter(g, 1, QStringLiteral("装备名称")));
        // The ID column copies nothing on a click, but a double-click there opens the record like
        // any other cell.
        doubleClick(v, cellCenter(g, 1, QStringLiteral("ID")));
        if (window.isEmpty()) {
            QVERIFY(opened.isEmpty());
        } else {
            QCOMPARE(opened.size(), 3); // a new window every time, also for a record already open
            QCOMPARE(opened[0], (QPair<QString, std::optional<qint64>>{window, qint64(5000000000)}));
            QCOMPARE(opened[1], (QPair<QString, std::optional<qint64>>{window, qint64(2)}));
            QCOMPARE(opened[2].second, std::optional<qint64>(2));
            // The factory only creates the widget. That it is visible shows that the code opening
            // the form has shown it.
            QVERIFY(windows[0]->isVisible() && windows[1]->isVisible());
        }
        // The factories create their widgets without a parent, so no other widget deletes them.
        qDeleteAll(windows);
    }

    void doubleClickOnAnEmptyGridDoesNothing()
    {
        mdiFrm frame(m_world->ctx);
        bool created = false;
        // The form is registered and named on the grid, so an open would succeed if the
        // double-click asked for one. The missing record is what holds it back.
        m_world->ctx.forms.add(QStringLiteral("frmCommitteeman"),
                               {FormPlacement::TopLevel,
                                [&created](AppContext&, const FormArguments&, QWidget*) -> QWidget* {
                                    created = true;
                                    return new QWidget;
                                },
                                false});
        uctlGrid& g = openGrid(QStringLiteral("Select * from tblEquip where ID < 0"));
        g.setSubFormName(QStringLiteral("frmCommitteeman"));
        // There is no cell to aim at, so a fixed point inside the viewport is used. cellCenter()
        // needs an existing row.
        doubleClick(view(g), QPoint(20, 20));
        QVERIFY(!created);
        QVERIFY(DialogSeam::messages().isEmpty());
    }

    void layoutRules()
    {
        uctlGrid& g = openGrid();
        QTableView* v = view(g);
        g.resize(900, 500);
        QTRY_COMPARE(v->geometry(), QRect(0, uctlGrid::GridTop, 900, 500 - uctlGrid::GridHeightAllowance));
        // Both sizes are below what the grid allows. The width is pushed back up to the minimum,
        // and that may take an event round, hence the waiting checks.
        g.resize(200, 80);
        QTRY_COMPARE(g.width(), uctlGrid::MinimumWidth);
        QTRY_COMPARE(v->width(), uctlGrid::MinimumWidth);
        // A height of 80 leaves no useful room after the allowance, so the table keeps the height
        // worked out for 500.
        QCOMPARE(v->height(), 500 - uctlGrid::GridHeightAllowance); // too low: the height stays
        QCOMPARE(v->toolTip(), QStringLiteral("(双击显示详细信息!)"));
        QCOMPARE(box(g, "UsrText1")->accessibleName(), QStringLiteral("查找的内容"));
    }

    void savedSettings()
    {
        // Built directly and not through openGrid(), which would set a source and show the grid.
        // The defaults have to be seen as the constructor leaves them.
        uctlGrid g(m_world->ctx);
        QCOMPARE(g.DataSource(), uctlGrid::DefaultDataSource);
        QCOMPARE(g.IsDate(), uctlGrid::DefaultIsDate);
        // Settings that still have their default value are not written, so a new grid writes
        // nothing.
        QVERIFY(g.writeSettings().isEmpty());
        g.readSettings(
            {{QStringLiteral("IsDate"), QStringLiteral("报废日期")}, {QStringLiteral("Enabled"), false}});
        QCOMPARE(g.IsDate(), QStringLiteral("报废日期"));
        QVERIFY(!g.isEnabled());
        // Just the two changed settings come back, with Enabled ahead of IsDate although they were
        // read in the other order.
        QCOMPARE(g.writeSettings(),
                 (QList<QPair<QString, QVariant>>{{QStringLiteral("Enabled"), false},
                                                  {QStringLiteral("IsDate"), QStringLiteral("报废日期")}}));
        QVERIFY(!g.recordset()); // reading the settings runs no query
    }
};

// The constructor takes a backend, so QTEST_MAIN, which creates its test object without arguments,
// could not run this class.
VX_TEST_EACH_BACKEND_WIDGETS(TestGrid)
#include "test_grid.moc"
