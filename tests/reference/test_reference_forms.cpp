/*
 * Drives the reference-list windows as a user would, with mouse clicks and key presses, and
 * compares what the window shows with what the database and its history hold afterwards. A test
 * first fills a table, then opens a window on it, runs a short script of steps and checks buttons,
 * status text, position, rows and dialogs. The world with its database and the window under test
 * are shared through two members that are set up and torn down around each test row. Filling has
 * to come before opening, because a window does not show rows added later until it reads again.
 * Writes through a second connection play the part of another desktop, and dialogs are read back
 * from DialogSeam.
 */
#include "core/Database.h"
#include "core/History.h"
#include "core/Schema.h"
#include "core/ui/Dialogs.h"
#include "reference/ReferenceForms.h"
#include "session/FormRegistry.h"
#include "session/Session.h"
#include "support/TestDb.h"
#include "support/Typing.h"
#include "support/World.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace vx;
using vx::test::World;

namespace {

// The order matters to accessKeys(), which keeps one spy per entry and pairs the two lists by
// index.
const QStringList Commands{QStringLiteral("cmdAdd"),    QStringLiteral("cmdUpdate"),
                           QStringLiteral("cmdEdit"),   QStringLiteral("cmdCancel"),
                           QStringLiteral("cmdDelete"), QStringLiteral("cmdRefresh"),
                           QStringLiteral("cmdClose")};
// Kept apart from the commands because these buttons stay in view and are checked for being
// enabled, while the commands are checked for being visible.
const QStringList Navigation{QStringLiteral("cmdFirst"), QStringLiteral("cmdPrevious"),
                             QStringLiteral("cmdNext"), QStringLiteral("cmdLast")};

// A misspelt window name ends the whole run: qFatal does not return, which is why nothing follows
// the loop.
const ReferenceTable& tableNamed(const QString& window)
{
    for (const ReferenceTable& t : referenceTables())
        if (t.windowName == window)
            return t;
    qFatal("no reference table %s", qPrintable(window));
}

// Reads the first column of the first row. No row at all gives -1, so a query that finds nothing
// cannot pass for a count of 0; a count(*) query yields a row even over an empty table.
qint64 countRows(Connection& c, const QString& sql, const Values& v = {})
{
    auto st = c.prepare(sql);
    st->bindAll(v);
    return st->step() ? st->intAt(0) : -1;
}

} // namespace

// The world is new for each data row, so inserted rows, shown dialogs and session settings of one
// row are not meant to carry over to the next. The helpers at the top assume a window is open,
// except fill(), which needs just the world.
class TestReferenceForms : public QObject
{
    Q_OBJECT

    std::unique_ptr<World> m_world;
    // Declared after m_world so that it is destroyed first: the window is built on the world's
    // context and must not outlive it.
    std::unique_ptr<ReferenceForm> m_form;

    // Fills `table` with the names given, in order.
    void fill(const QString& table, const QStringList& names)
    {
        // A table name cannot be a bound parameter, so it is put into the SQL text and must come
        // from the test itself, while the name is bound. The tests count on the insertion order
        // being the row order.
        for (const QString& n : names)
            m_world->db.conn().execute(QStringLiteral("insert into %1 ([名 称]) values (?)").arg(table), {n});
    }

    // Opens the category window unless another is named. The pointer returned stays owned by
    // m_form and is gone after the next open() or cleanup(). A window that does not become active
    // gives just a warning, so tests that need the focus check it themselves.
    ReferenceForm* open(const QString& window = QStringLiteral("frm装备类别"))
    {
        m_form = std::make_unique<ReferenceForm>(m_world->ctx, tableNamed(window));
        m_form->show();
        m_form->activateWindow();
        if (!QTest::qWaitForWindowActive(m_form.get()))
            qWarning("window not active");
        return m_form.get();
    }

    // The lookup goes by object name and by type, so a control of the right name but another class
    // also ends the run. The plain QWidget default is enough for clicking and for checks of
    // visibility or geometry.
    template <class T = QWidget> T* child(const QString& name) const
    {
        T* w = m_form->findChild<T*>(name);
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }
    // Box 1 holds the name and box 0 the ID, in the order of the columns the window selects; the
    // name is column 1 of the grid as well.
    QLineEdit* nameBox() const { return child<QLineEdit>(QStringLiteral("txtFields(1)")); }
    QString status() const { return child<QLabel>(QStringLiteral("lblStatus"))->text(); }
    // Counts from 1, unlike recordset()->position(), which counts from 0: the first row is 1 here
    // and 0 there. Must not be called once the window has closed, since recordset() is null then.
    int position() const { return m_form->recordset()->absolutePosition(); }
    void click(const QString& button) const { QTest::mouseClick(child(button), Qt::LeftButton); }
    // Moves the recordset directly, past the buttons and keys, so a test can start on any row
    // without depending on the navigation it is about to check.
    void goTo(int oneBased) const { m_form->recordset()->setAbsolutePosition(oneBased); }
    // Sends the key to the widget that has the focus, so that widget and the window both get their
    // chance at it. With no focus the window itself receives it.
    void press(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) const
    {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : m_form.get(), Qt::Key(k), mods);
    }
    // Selecting everything first makes the text replace the old name instead of being inserted
    // into it. It does not press Edit, so in browse mode the text stays an unsaved change of the
    // current row.
    void type(const QString& text) const
    {
        nameBox()->setFocus();
        nameBox()->selectAll();
        test::typeText(nameBox(), text);
    }
    // Runs a comma-separated list of steps: add, edit, update, cancel, or a name to type.
    void run(const QString& steps) const
    {
        // Empty parts are skipped, so an empty script does nothing. Whatever is not one of the
        // four words is typed as a name: "add,新类别,update" clicks, types and clicks. A name
        // therefore cannot hold a comma, and "delete" would be typed, not carried out.
        for (const QString& s : steps.split(u',', Qt::SkipEmptyParts)) {
            if (s == QLatin1String("add"))
                click(QStringLiteral("cmdAdd"));
            else if (s == QLatin1String("edit"))
                click(QStringLiteral("cmdEdit"));
            else if (s == QLatin1String("update"))
                click(QStringLiteral("cmdUpdate"));
            else if (s == QLatin1String("cancel"))
                click(QStringLiteral("cmdCancel"));
            else
                type(s);
        }
    }

private slots:
    // A failed check here makes Qt Test skip the test function for that row, so no test runs on a
    // closed database.
    void init()
    {
        m_world = std::make_unique<World>(World::Start::Open);
        QVERIFY(m_world->ctx.db().isOpen());
    }

    void cleanup()
    {
        // The window goes before the world, the same order the members would be destroyed in; the
        // other way round it would be left with a context that no longer exists.
        m_form.reset();
        m_world.reset();
    }

    void registeredWindows_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("table");
        QTest::newRow("categories") << "frm装备类别"
                                    << "装备类别"
                                    << "装备类别";
        // The one window whose title differs from its table name: it is titled 装备来源 and reads
        // 装备形势. The three columns are kept separate so that a mix-up of title and table shows
        // here.
        QTest::newRow("sources") << "frm装备形势"
                                 << "装备来源"
                                 << "装备形势";
        QTest::newRow("statuses") << "frm装备状态"
                                  << "装备状态"
                                  << "装备状态";
        QTest::newRow("units") << "frm部门单位信息"
                               << "部门单位信息"
                               << "部门单位信息";
    }
    void registeredWindows()
    {
        QFETCH(QString, window);
        QFETCH(QString, caption);
        QFETCH(QString, table);
        // Goes through the registry instead of open(), so the registration, the placement and the
        // create function are tested along with the window.
        registerReferenceForms(m_world->ctx.forms);
        const FormSpec* spec = m_world->ctx.forms.find(window);
        QVERIFY(spec);
        QCOMPARE(spec->placement, FormPlacement::Modal);
        fill(table, {QStringLiteral("甲"), QStringLiteral("乙")});
        // The null parent leaves m_form as the sole owner. The cast is unchecked and holds because
        // the spec found was registered by registerReferenceForms().
        m_form.reset(static_cast<ReferenceForm*>(spec->create(m_world->ctx, {}, nullptr)));
        QCOMPARE(m_form->objectName(), window);
        QCOMPARE(m_form->windowTitle(), caption);
        QVERIFY(m_form->isModal());
        m_form->show();
        // Compared as exact text: the column name keeps its inner space and its brackets, and the
        // table name stands without brackets.
        QCOMPARE(m_form->recordset()->sql(), QStringLiteral("select ID,[名 称] from ") + table);
        QCOMPARE(child<QTableView>(QStringLiteral("grdDataGrid"))->model()->rowCount(), 2);
        QCOMPARE(nameBox()->text(), QStringLiteral("甲"));
        QCOMPARE(nameBox()->accessibleName(), QStringLiteral("名 称:"));
        QCOMPARE(child<QPushButton>(QStringLiteral("cmdAdd"))->text(), QStringLiteral("添加(&A)"));
        // The status stays empty on opening although the first row is shown; a record number
        // appears after a move or a finished command.
        QCOMPARE(status(), QString());
    }

    void states_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("navigation");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("adding");
        QTest::addColumn<bool>("editing");
        // A command missing from the list in use must be hidden, so the two lists together also
        // check that no button of the other mode is left standing.
        const QStringList browse{"cmdAdd", "cmdEdit", "cmdDelete", "cmdRefresh", "cmdClose"};
        const QStringList changing{"cmdUpdate", "cmdCancel"};
        QTest::newRow("opened") << "" << browse << true << "" << false << false;
        QTest::newRow("add") << "add" << changing << false << "添加记录" << true << false;
        QTest::newRow("edit") << "edit" << changing << false << "编辑记录" << false << true;
        // Three rows are filled, so the new one is the fourth. The other three finished scripts
        // end on row 1, where the window opened.
        QTest::newRow("add-update") << "add,新类别,update" << browse << true << "Record: 4" << false << false;
        QTest::newRow("edit-update") << "edit,改名,update" << browse << true << "Record: 1" << false << false;
        QTest::newRow("add-cancel") << "add,cancel" << browse << true << "Record: 1" << false << false;
        QTest::newRow("edit-cancel") << "edit,cancel" << browse << true << "Record: 1" << false << false;
    }
    void states()
    {
        QFETCH(QString, steps);
        QFETCH(QStringList, shown);
        QFETCH(bool, navigation);
        QFETCH(QString, label);
        QFETCH(bool, adding);
        QFETCH(bool, editing);
        fill(schema::Category, {"枪械", "车辆", "通信"});
        open();
        run(steps);
        // Commands are hidden and shown with the mode, whereas navigation buttons are switched off
        // and on in place. That is why this loop asks for visibility and the next for the enabled
        // state.
        for (const QString& c : Commands)
            QVERIFY2(child(c)->isVisible() == shown.contains(c), qPrintable(c));
        for (const QString& n : Navigation)
            QVERIFY2(child(n)->isEnabled() == navigation, qPrintable(n));
        QCOMPARE(status(), label);
        QCOMPARE(m_form->addMode(), adding);
        QCOMPARE(m_form->editMode(), editing);
        // No dialog may have come up on the way, which also shows that the scripts were not
        // stopped by a message.
        QCOMPARE(DialogSeam::messages(), QStringList());
    }

    void addUpdateWritesAndShowsTheNewRow()
    {
        fill(schema::Category, {"枪械", "车辆"});
        open();
        run("add,新类别,update");
        QCOMPARE(countRows(m_world->db.conn(), "select count(*) from 装备类别 where [名 称]=?", {"新类别"}),
                 1);
        // Two rows were there before, so the added one is third and becomes the current row. The
        // filled ID box shows that the number given by the database was read back.
        QCOMPARE(position(), 3);
        QCOMPARE(nameBox()->text(), QStringLiteral("新类别"));
        QVERIFY(!child<QLineEdit>(QStringLiteral("txtFields(0)"))->text().isEmpty());
        QCOMPARE(status(), QStringLiteral("Record: 3"));
    }

    void editUpdateWritesTheName()
    {
        fill(schema::Status, {"在用", "借出"});
        open(QStringLiteral("frm装备状态"));
        goTo(2);
        run("edit,归还,update");
        // Both counts are needed: one row with the new name and none with the old shows that the
        // row was changed, not that a second one was added.
        QCOMPARE(countRows(m_world->db.conn(), "select count(*) from 装备状态 where [名 称]=?", {"归还"}), 1);
        QCOMPARE(countRows(m_world->db.conn(), "select count(*) from 装备状态 where [名 称]=?", {"借出"}), 0);
        QCOMPARE(position(), 2);
    }

    // Each change of a list leaves one history row with what the entry was and became; a save of an
    // unchanged entry and a cancelled add leave none.
    void everyChangeOfAListIsInTheHistory_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("expected"); // action, number and changes of each row, oldest first
        // Each expected row reads action, RecordNumber, then the change. For these lists
        // RecordNumber holds the name: the new one after an add or an edit, the old one after a
        // delete. An add has nothing before the arrow and a delete nothing after it.
        QTest::newRow("add") << "add,刀具,update"
                             << "新增 刀具 名 称:  → 刀具";
        QTest::newRow("edit") << "edit,弓弩,update"
                              << "修改 弓弩 名 称: 枪械 → 弓弩";
        QTest::newRow("edit to the same") << "edit,枪械,update"
                                          << "";
        QTest::newRow("add cancelled") << "add,刀具,cancel"
                                       << "";
        QTest::newRow("delete") << "delete"
                                << "删除 枪械 名 称: 枪械 → ";
        // Two saves give two rows, joined by a bar. The second starts from 刀具, the name the first
        // one wrote, and not from the row filled at the start.
        QTest::newRow("add then edit") << "add,刀具,update,edit,刀械,update"
                                       << "新增 刀具 名 称:  → 刀具|修改 刀械 名 称: 刀具 → 刀械";
    }
    void everyChangeOfAListIsInTheHistory()
    {
        QFETCH(QString, steps);
        QFETCH(QString, expected);
        fill(schema::Category, {"枪械"});
        // Set before the window opens, so that the history rows it writes can be checked for this
        // user.
        m_world->ctx.session.userName = QStringLiteral("李四");
        open();
        for (const QString& s : steps.split(u',')) {
            // run() has no delete step and would type the word as a name, so the script is split
            // here and handed on one step at a time.
            if (s == QLatin1String("delete"))
                click(QStringLiteral("cmdDelete"));
            else
                run(s);
        }
        QStringList rows;
        auto st = m_world->db.conn().prepare(QStringLiteral(
            "select Action, RecordNumber, Changes, UserName, TableName from tblHistory order by ID"));
        // Rows come in ID order, so the joined text follows the order of the saves. With no
        // history the loop does not run and the text stays empty, as the unchanged edit and the
        // cancelled add expect.
        while (st->step()) {
            rows << st->valueAt(0).toText() + u' ' + st->valueAt(1).toText() + u' ' +
                        history::changesText(st->valueAt(2).toText());
            QCOMPARE(st->valueAt(3).toText(), QStringLiteral("李四"));
            QCOMPARE(st->valueAt(4).toText(), schema::Category);
        }
        QCOMPARE(rows.join(u'|'), expected);
        // The check over the history table has to hold as well when the steps left no row in it.
        QVERIFY(history::verify(m_world->db.conn()).ok());
    }

    void failedUpdateKeepsTheStateAndShowsThePlainReason()
    {
        fill(schema::Category, {"枪械"});
        open();
        // The script stops before update, which leaves room for the other write between the
        // window's reading of the row and its own save.
        run("edit,刀具");
        // Another copy of the program changes the row meanwhile: the optimistic write is refused.
        m_world->db.second()->execute("update 装备类别 set [名 称]='弓弩'");
        click(QStringLiteral("cmdUpdate"));
        // One message with a single OK button: the user is told and not asked. The window then has
        // to stay in the edit, so that the typed name is not lost with the refused save.
        QCOMPARE(DialogSeam::shown().size(), 1);
        QCOMPARE(DialogSeam::shown().at(0).buttons, int(MbOk));
        QVERIFY(!DialogSeam::shown().at(0).text.isEmpty());
        QVERIFY(m_form->editMode());
        QVERIFY(child(QStringLiteral("cmdUpdate"))->isVisible());
        QCOMPARE(status(), QStringLiteral("编辑记录"));
        // Cancel must still lead out of the edit after a refused save, or the user could not get
        // back to browsing.
        click(QStringLiteral("cmdCancel"));
        QVERIFY(!m_form->editMode());
        QVERIFY(child(QStringLiteral("cmdAdd"))->isVisible());
    }

    void cancelReturns_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("expected");
        // Add remembers the current row; Cancel goes back to it.
        QTest::newRow("add-cancel") << 2 << "add,草稿,cancel" << 2;
        // Without an earlier Add there is nothing remembered: the first row.
        QTest::newRow("edit-cancel") << 3 << "edit,草稿,cancel" << 1;
    }
    void cancelReturns()
    {
        QFETCH(int, start);
        QFETCH(QString, steps);
        QFETCH(int, expected);
        const QStringList names{"枪械", "车辆", "通信"};
        fill(schema::Category, names);
        open();
        goTo(start);
        run(steps);
        QCOMPARE(position(), expected);
        // The expected position counts from 1 and the list from 0. Starting on 2, an add and its
        // cancel end on 2 and show 车辆; starting on 3, an edit and its cancel end on 1 and show 枪械.
        QCOMPARE(nameBox()->text(), names.at(expected - 1));
        QCOMPARE(status(), QStringLiteral("Record: %1").arg(expected));
        QCOMPARE(countRows(m_world->db.conn(), "select count(*) from 装备类别"), 3);
        QCOMPARE(countRows(m_world->db.conn(), "select count(*) from 装备类别 where [名 称]=?", {"草稿"}), 0);
    }

    void editCancelAfterAnAddGoesToTheRememberedRow()
    {
        fill(schema::Category, {"枪械", "车辆", "通信"});
        open();
        goTo(2);
        // The add remembers row 2 and its cancel does not forget it. The later edit starts on row
        // 3 but its cancel uses the remembered row, so the window ends on 2, neither staying on 3
        // nor going to 1.
        run("add,cancel");
        goTo(3);
        run("edit,cancel");
        QCOMPARE(position(), 2);
    }

    void navigationKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("expected");
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier;
        const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier,
                  ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
        // Five rows, starting on the third.
        QTest::newRow("Down") << int(Qt::Key_Down) << none << "box" << 4;
        QTest::newRow("Ctrl+Down") << int(Qt::Key_Down) << ctrl << "box" << 5;
        // Ctrl alone jumps to the end. With Shift or Alt held as well, the key counts as a plain
        // Down and moves from 3 to 4, so the modifiers have to be matched exactly and not just
        // tested for Ctrl.
        QTest::newRow("Ctrl+Shift+Down") << int(Qt::Key_Down) << ctrlShift << "box" << 4;
        QTest::newRow("Ctrl+Alt+Down") << int(Qt::Key_Down) << ctrlAlt << "box" << 4;
        QTest::newRow("PageDown") << int(Qt::Key_PageDown) << none << "box" << 4;
        QTest::newRow("Ctrl+PageDown") << int(Qt::Key_PageDown) << ctrl << "box" << 5;
        QTest::newRow("Up") << int(Qt::Key_Up) << none << "box" << 2;
        QTest::newRow("Ctrl+Up") << int(Qt::Key_Up) << ctrl << "box" << 1;
        QTest::newRow("Ctrl+Shift+Up") << int(Qt::Key_Up) << ctrlShift << "box" << 2;
        QTest::newRow("PageUp") << int(Qt::Key_PageUp) << none << "box" << 2;
        QTest::newRow("Ctrl+PageUp") << int(Qt::Key_PageUp) << ctrl << "box" << 1;
        // Home and End go to the ends without Ctrl, and Ctrl does not change End.
        QTest::newRow("Home") << int(Qt::Key_Home) << none << "box" << 1;
        QTest::newRow("End") << int(Qt::Key_End) << none << "box" << 5;
        QTest::newRow("Ctrl+End") << int(Qt::Key_End) << ctrl << "box" << 5;
        QTest::newRow("other key") << int(Qt::Key_Left) << none << "box" << 3;
        // In the grid the key moves one row, not one for the window and one more for the grid.
        QTest::newRow("grid Down") << int(Qt::Key_Down) << none << "grid" << 4;
        QTest::newRow("grid Up") << int(Qt::Key_Up) << none << "grid" << 2;
        QTest::newRow("grid Ctrl+Shift+Down") << int(Qt::Key_Down) << ctrlShift << "grid" << 4;
    }
    void navigationKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, focus);
        QFETCH(int, expected);
        fill(schema::Category, {"一", "二", "三", "四", "五"});
        open();
        goTo(3);
        QWidget* target = focus == QLatin1String("grid") ? child(QStringLiteral("grdDataGrid")) : nameBox();
        target->setFocus();
        // press() sends the key to whatever has the focus, so without this check a grid row could
        // pass while the key went to the box.
        QCOMPARE(QApplication::focusWidget(), target);
        press(key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(position(), expected);
        QCOMPARE(status(), QStringLiteral("Record: %1").arg(expected));
    }

    void keysReachTheFocusedBox()
    {
        fill(schema::Category, {"一二三", "四五六"});
        open();
        goTo(2);
        nameBox()->setFocus();
        // Caret 1 lies inside the three-character text, at neither end, so the 0 found afterwards
        // shows that the caret moved.
        nameBox()->setCursorPosition(1);
        press(Qt::Key_Home);
        QCOMPARE(position(), 1);
        // The box shows the first row now and Home still moved its caret.
        QCOMPARE(nameBox()->text(), QStringLiteral("一二三"));
        QCOMPARE(nameBox()->cursorPosition(), 0);
    }

    void keysAreIgnoredWhileChanging_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::newRow("adding") << "add";
        QTest::newRow("editing") << "edit";
    }
    void keysAreIgnoredWhileChanging()
    {
        QFETCH(QString, steps);
        fill(schema::Category, {"一", "二", "三"});
        open();
        // The middle of three rows, so that a key that did get through would show in either
        // direction: Ctrl+End would lead to 3 and Ctrl+Home to 1.
        goTo(2);
        run(steps);
        nameBox()->setFocus();
        for (int k : {int(Qt::Key_Down), int(Qt::Key_End), int(Qt::Key_Home), int(Qt::Key_PageUp)})
            press(k, Qt::ControlModifier);
        // During an add the position still reads as the row the add started from, so 2 is right
        // for both scripts.
        QCOMPARE(position(), 2);
        QVERIFY(m_form->isVisible());
    }

    void esc_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("closes");
        QTest::newRow("browse") << "" << true;
        // The word "ctrl" is a mark for this test and not a step; run() would type it into the
        // name box.
        QTest::newRow("browse, Ctrl") << "ctrl" << true;
        QTest::newRow("adding") << "add" << false;
        QTest::newRow("editing") << "edit" << false;
    }
    void esc()
    {
        QFETCH(QString, steps);
        QFETCH(bool, closes);
        fill(schema::Category, {"一"});
        open();
        const bool ctrl = steps == QLatin1String("ctrl");
        if (!ctrl)
            run(steps);
        nameBox()->setFocus();
        press(Qt::Key_Escape, ctrl ? Qt::ControlModifier : Qt::NoModifier);
        QCOMPARE(m_form->isVisible(), !closes);
        // Closing also lets go of the recordset, so recordset() is null afterwards. While adding
        // or editing, Esc leaves both the window and its recordset in place.
        QCOMPARE(m_form->recordset() == nullptr, closes);
    }

    void accessKeys_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("letter");
        QTest::addColumn<QString>("pressed"); // the button the key presses, empty for none
        QTest::addColumn<QString>("after");   // closed, browse, adding, editing
        QTest::newRow("Alt+A adds") << "" << int(Qt::Key_A) << "cmdAdd"
                                    << "adding";
        QTest::newRow("Alt+E edits") << "" << int(Qt::Key_E) << "cmdEdit"
                                     << "editing";
        // Alt+C belongs to two buttons, Close and Cancel. They are not visible at the same time,
        // so the mode decides which of them the key reaches, and a key whose button is hidden does
        // nothing.
        QTest::newRow("Alt+C closes in browse") << "" << int(Qt::Key_C) << "cmdClose"
                                                << "closed";
        QTest::newRow("Alt+U is not there in browse") << "" << int(Qt::Key_U) << ""
                                                      << "browse";
        QTest::newRow("Alt+C cancels an add") << "add" << int(Qt::Key_C) << "cmdCancel"
                                              << "browse";
        QTest::newRow("Alt+C cancels an edit") << "edit" << int(Qt::Key_C) << "cmdCancel"
                                               << "browse";
        QTest::newRow("Alt+U updates") << "edit" << int(Qt::Key_U) << "cmdUpdate"
                                       << "browse";
        QTest::newRow("Alt+E is not there while adding") << "add" << int(Qt::Key_E) << ""
                                                         << "adding";
    }
    void accessKeys()
    {
        QFETCH(QString, steps);
        QFETCH(int, letter);
        QFETCH(QString, pressed);
        QFETCH(QString, after);
        fill(schema::Category, {"一", "二"});
        open();
        run(steps);
        nameBox()->setFocus();
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        // One spy per command, in the order of the list, so that a second button reacting to the
        // same letter is noticed and not just the expected one.
        for (const QString& c : Commands)
            spies.push_back(std::make_unique<QSignalSpy>(child<QPushButton>(c), &QPushButton::pressed));
        press(letter, Qt::AltModifier);
        // An access key presses its button at once and clicks it a moment later.
        for (int i = 0; i < Commands.size(); ++i)
            QVERIFY2(spies[size_t(i)]->count() == (Commands.at(i) == pressed ? 1 : 0),
                     qPrintable(Commands.at(i)));
        // Visibility is asked first, because a closed window must read as closed whatever its
        // modes say.
        auto state = [this] {
            return !m_form->isVisible() ? QStringLiteral("closed")
                   : m_form->addMode()  ? QStringLiteral("adding")
                   : m_form->editMode() ? QStringLiteral("editing")
                                        : QStringLiteral("browse");
        };
        // Polls until the state fits, since the click that changes the mode comes after the press.
        // Where no button is pressed the state already fits at the first look.
        QTRY_COMPARE(state(), after);
    }

    void beepAtTheEnds_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("beeps");
        // Moving past an end leaves the position as it was and beeps once: from 3 of 3, Next stays
        // on 3. The First and Last buttons have nothing to run past and stay silent.
        QTest::newRow("next on the last") << 3 << 3 << "cmdNext" << 3 << 1;
        QTest::newRow("previous on the first") << 3 << 1 << "cmdPrevious" << 1 << 1;
        QTest::newRow("next in the middle") << 3 << 2 << "cmdNext" << 3 << 0;
        QTest::newRow("previous in the middle") << 3 << 2 << "cmdPrevious" << 1 << 0;
        QTest::newRow("first") << 3 << 3 << "cmdFirst" << 1 << 0;
        QTest::newRow("last") << 3 << 1 << "cmdLast" << 3 << 0;
    }
    void beepAtTheEnds()
    {
        QFETCH(int, rows);
        QFETCH(int, start);
        QFETCH(QString, button);
        QFETCH(int, expected);
        QFETCH(int, beeps);
        QStringList names;
        for (int i = 1; i <= rows; ++i)
            names << QString::number(i);
        fill(schema::Category, names);
        open();
        goTo(start);
        // Connected after goTo(), so that just the signals of the one click are counted.
        QSignalSpy beeped(m_form.get(), &ReferenceForm::beeped);
        click(button);
        QCOMPARE(position(), expected);
        QCOMPARE(beeped.count(), beeps);
        QCOMPARE(status(), QStringLiteral("Record: %1").arg(expected));
        QCOMPARE(DialogSeam::messages(), QStringList());
    }

    void emptyTable()
    {
        open();
        QSignalSpy beeped(m_form.get(), &ReferenceForm::beeped);
        QCOMPARE(child<QTableView>(QStringLiteral("grdDataGrid"))->model()->rowCount(), 0);
        QCOMPARE(nameBox()->text(), QString());
        // With no rows there is no end to run into: both buttons stay silent and the status stays
        // empty, unlike a filled table, where a refused move beeps and the record number is shown.
        click(QStringLiteral("cmdNext"));
        click(QStringLiteral("cmdPrevious"));
        QCOMPARE(beeped.count(), 0);
        QCOMPARE(status(), QString());
        QCOMPARE(DialogSeam::messages(), QStringList());
        // The first row of an empty table can be added.
        run("add,枪械,update");
        QCOMPARE(countRows(m_world->db.conn(), "select count(*) from 装备类别"), 1);
        QCOMPARE(status(), QStringLiteral("Record: 1"));
    }

    void deleteRow_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("shown");
        // The position is kept where a row still follows. Deleting 2 of 3 brings 通信 up into place
        // 2; deleting 3 leaves no row in that place, so the new last row, 2, becomes current.
        QTest::newRow("the last row: the new last") << 3 << 2 << "车辆";
        QTest::newRow("a middle row: the next") << 2 << 2 << "通信";
        QTest::newRow("the first row: the next") << 1 << 1 << "车辆";
    }
    void deleteRow()
    {
        QFETCH(int, start);
        QFETCH(int, expected);
        QFETCH(QString, shown);
        fill(schema::Category, {"枪械", "车辆", "通信"});
        open();
        goTo(start);
        click(QStringLiteral("cmdDelete"));
        QCOMPARE(countRows(m_world->db.conn(), "select count(*) from 装备类别"), 2);
        // The window's own rows must shrink along with the table, without a refresh in between.
        QCOMPARE(m_form->recordset()->recordCount(), 2);
        QCOMPARE(position(), expected);
        QCOMPARE(nameBox()->text(), shown);
        QCOMPARE(status(), QStringLiteral("Record: %1").arg(expected));
    }

    void deleteTheOnlyRow()
    {
        fill(schema::Source, {"采购"});
        open(QStringLiteral("frm装备形势"));
        click(QStringLiteral("cmdDelete"));
        QCOMPARE(countRows(m_world->db.conn(), "select count(*) from 装备形势"), 0);
        // With no row left to move to, the box is emptied instead of keeping the deleted name, and
        // no message appears.
        QCOMPARE(nameBox()->text(), QString());
        QCOMPARE(DialogSeam::messages(), QStringList());
    }

    void usedCategoryIsDeletedWithoutGuard()
    {
        fill(schema::Category, {"枪械"});
        // The item names 枪械 both as its category and as its unit. Neither link stops the delete
        // here, so the guard tested for departments does not reach the category window.
        m_world->db.conn().execute(
            "insert into tblEquip (装备ID, 装备名称, 装备数量, 装备类别, 相关单位) values "
            "('1', '步枪', 1, '枪械', '枪械')");
        open();
        click(QStringLiteral("cmdDelete"));
        QCOMPARE(countRows(m_world->db.conn(), "select count(*) from 装备类别"), 0);
        QCOMPARE(DialogSeam::messages(), QStringList());
    }

    void departmentGuard_data()
    {
        QTest::addColumn<QString>("boxText");    // what the name box shows at Delete
        QTest::addColumn<QString>("equipUnit");  // tblEquip.相关单位 of the one item
        QTest::addColumn<QString>("personUnit"); // tblTureOver.单位 of the one person
        QTest::addColumn<bool>("refused");
        QTest::newRow("used by equipment") << "销售部"
                                           << "销售部"
                                           << "其他" << true;
        QTest::newRow("used by personnel") << "销售部"
                                           << "其他"
                                           << "销售部" << true;
        QTest::newRow("spaces around the shown name") << "  销售部   "
                                                      << "销售部"
                                                      << "其他" << true;
        QTest::newRow("spaces, used by personnel") << " 销售部 "
                                                   << "其他"
                                                   << "销售部" << true;
        // Neither the shown nor the stored name is in use here, which makes this the one row where
        // the delete goes through.
        QTest::newRow("used by neither") << "销售部"
                                         << "其他"
                                         << "另一个" << false;
        // The guard reads the box, typing not yet written included.
        QTest::newRow("typed a used name") << "其他"
                                           << "其他"
                                           << "另一个" << true;
        // The row deleted is the stored one: a free name typed over it does not hide its use.
        QTest::newRow("free name typed over a used one") << "新名字"
                                                         << "销售部"
                                                         << "其他" << true;
    }
    void departmentGuard()
    {
        QFETCH(QString, boxText);
        QFETCH(QString, equipUnit);
        QFETCH(QString, personUnit);
        QFETCH(bool, refused);
        fill(schema::Department, {"销售部"});
        m_world->db.conn().execute(
            "insert into tblEquip (装备ID, 装备名称, 装备数量, 相关单位) values ('1', '电台', 1, ?)",
            {equipUnit});
        m_world->db.conn().execute(
            "insert into tblTureOver (人员编号, 人员名称, 单位) values ('7', '张三', ?)", {personUnit});
        open(QStringLiteral("frm部门单位信息"));
        // Typing is left out when the box already shows the text, so those rows test a delete with
        // no unsaved change in the box.
        if (boxText != nameBox()->text())
            type(boxText);
        // Confirms that the typed spaces are still in the box, so that the guard has to match the
        // name in spite of them and the rows with spaces do not pass for another reason.
        QCOMPARE(nameBox()->text(), boxText);
        click(QStringLiteral("cmdDelete"));
        const qint64 left = countRows(m_world->db.conn(), "select count(*) from 部门单位信息");
        QCOMPARE(left, refused ? 1 : 0);
        if (refused) {
            QCOMPARE(DialogSeam::shown().size(), 1);
            QCOMPARE(DialogSeam::shown().at(0).text, QStringLiteral("该单位企业已经被使用不得删除"));
            // The whole value is compared, so a further button or another icon would fail as well.
            QCOMPARE(DialogSeam::shown().at(0).buttons, int(MbIconInformation));
        } else {
            QCOMPARE(DialogSeam::messages(), QStringList());
        }
    }

    // A name typed over a row that another desktop changed meanwhile cannot be written when the user
    // clicks another row of the grid: after the message the grid shows the row the boxes show, so the
    // next command (a delete, an update) acts on the row the user sees highlighted.
    void aRefusedMoveLeavesTheGridOnTheCurrentRow()
    {
        fill(schema::Category, {"枪械", "车辆", "弹药"});
        open();
        auto* grid = child<QTableView>(QStringLiteral("grdDataGrid"));
        // Typed without pressing Edit: the name is an unsaved change that the window tries to
        // write when the user leaves the row.
        type(QStringLiteral("枪炮"));
        m_world->db.second()->execute("update 装备类别 set [名 称]='别人改的' where [名 称]='枪械'");
        // The rows of a table view take the mouse through its viewport, and visualRect() gives
        // viewport coordinates. Index 2 is the third row, and column 1 the name.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(2, 1)).center());
        QCOMPARE(DialogSeam::messages().size(), 1);
        QCOMPARE(m_form->recordset()->position(), 0);
        // Polls, because the highlight may be put back a moment after the click has been handled.
        QTRY_COMPARE(grid->currentIndex().row(), 0);
        QCOMPARE(nameBox()->text(), QStringLiteral("枪炮"));
        QCOMPARE(countRows(m_world->db.conn(), "select count(*) from 装备类别 where [名 称]='枪炮'"), 0);
    }

    void refreshShowsRowsWrittenElsewhere()
    {
        fill(schema::Category, {"枪械"});
        open();
        m_world->db.second()->execute("insert into 装备类别 ([名 称]) values ('车辆')");
        // The row written elsewhere is in the database but not yet in the window; without this
        // check the test would pass even if Refresh did nothing.
        QCOMPARE(m_form->recordset()->recordCount(), 1);
        click(QStringLiteral("cmdRefresh"));
        QCOMPARE(m_form->recordset()->recordCount(), 2);
        QCOMPARE(child<QTableView>(QStringLiteral("grdDataGrid"))->model()->rowCount(), 2);
        QCOMPARE(status(), QStringLiteral("Record: 1"));
    }

    // A save, a delete or a move that meets a row another desktop changed or deleted meanwhile: after the
    // one message, which says what the row holds now and what was not saved, the window shows the rows as
    // the database holds them, and the name the user typed stays in the box over a row still there.
    void aConflictReadsTheRowsAgain_data()
    {
        QTest::addColumn<QString>("steps");     // before the other desktop writes
        QTest::addColumn<QString>("elsewhere"); // what it writes, statements separated by ";"
        QTest::addColumn<QString>("road");      // the button pressed, or "grid" for a click on row 2
        QTest::addColumn<QStringList>("told");  // what the message names
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QStringList>("shown"); // the grid's names afterwards
        QTest::addColumn<QString>("box");
        const QString changed = "update 装备类别 set [名 称]='弓弩' where [名 称]='枪械'";
        const QString added = "insert into 装备类别 ([名 称]) values ('弹药')";
        // The database then holds 弓弩, 车辆 and 弹药. The grid shows the third row, which proves it was
        // read again, but 刀具 in the first, because the typed name is laid over the row that still
        // exists.
        QTest::newRow("update, changed")
            << "edit,刀具" << changed + ";" + added << "cmdUpdate" << QStringList{"弓弩", "刀具"} << true
            << QStringList{"刀具", "车辆", "弹药"} << "刀具";
        // The edited row is gone, so there is nothing left to lay the typed name over: the edit
        // ends and the window moves to 车辆, the one remaining row.
        QTest::newRow("update, deleted") << "edit,刀具"
                                         << "delete from 装备类别 where [名 称]='枪械'"
                                         << "cmdUpdate" << QStringList{"已被其他用户删除", "刀具"} << false
                                         << QStringList{"车辆"} << "车辆";
        // The delete is refused because the row is no longer the one the user saw. It stays in the
        // table and is shown under its new name.
        QTest::newRow("delete, changed") << "" << changed << "cmdDelete" << QStringList{"弓弩", "没有删除"}
                                         << false << QStringList{"弓弩", "车辆"} << "弓弩";
        QTest::newRow("typed, next") << "枪炮" << changed + ";" + added << "cmdNext"
                                     << QStringList{"弓弩", "枪炮"} << false
                                     << QStringList{"枪炮", "车辆", "弹药"} << "枪炮";
        QTest::newRow("typed, grid") << "枪炮" << changed + ";" + added << "grid"
                                     << QStringList{"弓弩", "枪炮"} << false
                                     << QStringList{"枪炮", "车辆", "弹药"} << "枪炮";
    }
    void aConflictReadsTheRowsAgain()
    {
        QFETCH(QString, steps);
        QFETCH(QString, elsewhere);
        QFETCH(QString, road);
        QFETCH(QStringList, told);
        QFETCH(bool, editing);
        QFETCH(QStringList, shown);
        QFETCH(QString, box);
        fill(schema::Category, {"枪械", "车辆"});
        open();
        run(steps);
        auto other = m_world->db.second();
        // Statements are split at the semicolon, so none of them may hold one inside its text.
        for (const QString& sql : elsewhere.split(u';'))
            other->execute(sql);
        auto* grid = child<QTableView>(QStringLiteral("grdDataGrid"));
        if (road == u"grid")
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualRect(grid->model()->index(1, 1)).center());
        else
            click(road);
        QCOMPARE(DialogSeam::messages().size(), 1);
        const QString message = DialogSeam::messages().first();
        QVERIFY2(message.startsWith(QStringLiteral("该记录已被其他用户修改或删除")), qPrintable(message));
        for (const QString& word : told)
            QVERIFY2(message.contains(word), qPrintable(message));
        QCOMPARE(DialogSeam::shown().first().buttons, int(MbOk));
        const auto gridNames = [grid] {
            QStringList names;
            for (int r = 0; r < grid->model()->rowCount(); ++r)
                names << grid->model()->index(r, 1).data().toString();
            return names;
        };
        // Polls until the grid has caught up with the rows read again.
        QTRY_COMPARE(gridNames(), shown);
        QCOMPARE(nameBox()->text(), box);
        // Both count from 0 and must agree, or the next command would act on another row than the
        // highlighted one.
        QCOMPARE(grid->currentIndex().row(), m_form->recordset()->position());
        QCOMPARE(m_form->editMode(), editing);
        QCOMPARE(child(QStringLiteral("cmdUpdate"))->isVisible(), editing);
        QCOMPARE(status(), editing ? QStringLiteral("编辑记录") : QStringLiteral("Record: 1"));
        // Nothing the user typed was written over the other desktop's change.
        QCOMPARE(
            countRows(m_world->db.conn(), "select count(*) from 装备类别 where [名 称] in ('刀具','枪炮')"),
            0);
        // Reading the rows again must not have raised a second message on top of the first.
        QCOMPARE(DialogSeam::messages().size(), 1);
        if (editing) {
            // Seen and kept: the user saves it again, now over what the database holds.
            click(QStringLiteral("cmdUpdate"));
            // Still the one earlier message: the second save starts from the row as read again, so
            // it meets no conflict. 刀具 then replaces 弓弩, as the two counts show.
            QCOMPARE(DialogSeam::messages().size(), 1);
            QCOMPARE(countRows(m_world->db.conn(), "select count(*) from 装备类别 where [名 称]='刀具'"), 1);
            QCOMPARE(countRows(m_world->db.conn(), "select count(*) from 装备类别 where [名 称]='弓弩'"), 0);
        }
    }

    // Coming back to the window after the program (another window's save) or another desktop wrote
    // meanwhile: the rows are read again on the same record, unless an edit or typing is under way, which
    // stays as it is.
    void comingBackReadsWhatWasWrittenMeanwhile_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("reread");
        QTest::addColumn<bool>("elsewhere"); // written by another desktop
        // Two writers, three ways of leaving and three states of the window make 18 rows. Both
        // writers are needed, since a save on the program's own connection and one from elsewhere
        // must be noticed alike.
        for (const bool elsewhere : {false, true}) {
            const char* writer = elsewhere ? "another desktop" : "this program";
            for (const char* way : {"another window", "message box", "hidden"}) {
                QTest::addRow("%s, %s, browsing", writer, way) << way << "" << true << elsewhere;
                QTest::addRow("%s, %s, editing", writer, way) << way << "edit,车" << false << elsewhere;
                QTest::addRow("%s, %s, typed", writer, way) << way << "车" << false << elsewhere;
            }
        }
    }
    void comingBackReadsWhatWasWrittenMeanwhile()
    {
        QFETCH(QString, way);
        QFETCH(QString, steps);
        QFETCH(bool, reread);
        QFETCH(bool, elsewhere);
        fill(schema::Category, {"枪械", "车辆"});
        open();
        goTo(2);
        run(steps);
        // Held in a variable of its own because the reference below points into it and must stay
        // valid for both writes.
        const std::unique_ptr<Connection> otherDesktop = elsewhere ? m_world->db.second() : nullptr;
        Connection& writer = elsewhere ? *otherDesktop : m_world->ctx.db().connection();
        // The insert shows in the row count, 2 becoming 3, and the update in the name of the
        // current row, so both the list and the box are tested.
        writer.execute("insert into 装备类别 ([名 称]) values ('弹药')");
        writer.execute("update 装备类别 set [名 称]='车队' where [名 称]='车辆'");
        if (way == u"another window") {
            // Lives just inside this branch, so it is closed again before the window is checked.
            QWidget separate;
            separate.show();
            separate.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&separate));
            m_form->activateWindow();
        } else if (way == u"message box") {
            QMessageBox mb(QMessageBox::Information, QStringLiteral("Vexholm"), QStringLiteral("提示"),
                           QMessageBox::Ok, m_form.get());
            // exec() blocks until the box closes, so the closing is queued beforehand and runs
            // inside its event loop. Making the box active first takes the activation away from
            // the window, which then gets it back.
            QTimer::singleShot(0, &mb, [&mb] {
                QApplication::setActiveWindow(&mb);
                mb.accept();
            });
            mb.exec();
            m_form->activateWindow();
        } else {
            m_form->hide();
            m_form->show();
            m_form->activateWindow();
        }
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        // Lets whatever the activation has queued run before the grid is looked at.
        QCoreApplication::processEvents();
        auto* grid = child<QTableView>(QStringLiteral("grdDataGrid"));
        QCOMPARE(grid->model()->rowCount(), reread ? 3 : 2);
        QCOMPARE(position(), 2);
        // The current row 2 was renamed from 车辆 to 车队. If it was read again the box shows that,
        // otherwise the unfinished 车 is left untouched.
        QCOMPARE(nameBox()->text(), reread ? QStringLiteral("车队") : QStringLiteral("车"));
        QCOMPARE(m_form->editMode(), steps.startsWith(u"edit"));
        QCOMPARE(DialogSeam::messages(), QStringList());
        if (reread)
            QCOMPARE(status(), QStringLiteral("Record: 2"));
    }

    // Rows that cannot be read again are told once, not again at each return to the window (the box's
    // own closing brings it back); what the window showed stays.
    void aFailedReadingIsToldOnce()
    {
        fill(schema::Category, {"枪械", "车辆"});
        open();
        // A write to another table on the program's own connection comes first, then the window's
        // table is dropped, so that the attempt to read it again fails.
        m_world->ctx.db().connection().execute("insert into 装备状态 ([名 称]) values ('在用')");
        m_world->db.conn().execute("drop table 装备类别");
        // Hiding and showing brings the window back twice. Both returns find the table missing,
        // yet one message is expected in total.
        for (int round = 0; round < 2; ++round) {
            m_form->hide();
            m_form->show();
        }
        QCOMPARE(DialogSeam::messages().size(), 1);
        QVERIFY2(DialogSeam::messages().first().startsWith(QStringLiteral("列表未能重新读取: ")),
                 qPrintable(DialogSeam::messages().first()));
        QCOMPARE(DialogSeam::shown().first().buttons, int(MbOk));
        // The two rows and the box keep what was read on opening, because a failed reading must
        // not clear the window.
        QCOMPARE(child<QTableView>(QStringLiteral("grdDataGrid"))->model()->rowCount(), 2);
        QCOMPARE(nameBox()->text(), QStringLiteral("枪械"));
    }

    void reopenAfterClosingWhileChanging_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("sameInstance");
        QTest::newRow("editing, new window") << "edit" << false;
        QTest::newRow("adding, new window") << "add,草稿" << false;
        QTest::newRow("editing, same window") << "edit" << true;
        QTest::newRow("adding, same window") << "add,草稿" << true;
    }
    void reopenAfterClosingWhileChanging()
    {
        QFETCH(QString, steps);
        QFETCH(bool, sameInstance);
        fill(schema::Status, {"在用", "借出", "维修"});
        registerReferenceForms(m_world->ctx.forms);
        const FormSpec* spec = m_world->ctx.forms.find(QStringLiteral("frm装备状态"));
        QVERIFY(spec);
        // Made through the registered spec and not with open(), because the same create function
        // is needed again for the second window.
        m_form.reset(static_cast<ReferenceForm*>(spec->create(m_world->ctx, {}, nullptr)));
        m_form->show();
        goTo(2);
        run(steps);
        // The title bar's close box: neither Update nor Cancel runs.
        m_form->close();
        QVERIFY(!m_form->isVisible());
        // The new window is created before reset() destroys the old one, so for a moment both
        // exist. In the other rows the closed object is shown again and has to shed its old mode
        // by itself.
        if (!sameInstance)
            m_form.reset(static_cast<ReferenceForm*>(spec->create(m_world->ctx, {}, nullptr)));
        m_form->show();
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QVERIFY(!m_form->addMode());
        QVERIFY(!m_form->editMode());
        QVERIFY(!m_form->savedPosition());
        QVERIFY(child(QStringLiteral("cmdAdd"))->isVisible());
        QVERIFY(child(QStringLiteral("cmdNext"))->isEnabled());
        // Empty as at a first opening: neither the edit or add text nor a record number may be
        // left over.
        QCOMPARE(status(), QString());
        nameBox()->setFocus();
        press(Qt::Key_Down);
        // One Down ends on row 2, so the window reopened on the first row and its keys are no
        // longer blocked by the unfinished change.
        QCOMPARE(position(), 2);
        // Cancel has no remembered row from the earlier opening.
        run("edit,cancel");
        QCOMPARE(position(), 1);
        // The three rows filled at the start and no more: closing during an add does not save the
        // draft.
        QCOMPARE(countRows(m_world->db.conn(), "select count(*) from 装备状态"), 3);
    }

    void resizeFollowsTheWidth()
    {
        fill(schema::Category, {"一"});
        open();
        m_form->resize(600, 320);
        QTRY_COMPARE(m_form->width(), 600);
        // The outer width with the window frame is what the label and the buttons follow, whereas
        // the grid below follows the inner width.
        const int outer = m_form->frameGeometry().width();
        auto* label = child(QStringLiteral("lblStatus"));
        // The sum is done in fifteenths of a pixel, and adding 7 before the integer division
        // rounds to the nearest one. For an outer width of 600 it is 9000 - 1500 + 7 = 7507, which
        // gives 500.
        QCOMPARE(label->width(), (outer * 15 - 1500 + 7) / 15);
        // The buttons move along with the right end of the label. For an outer width of 600,
        // cmdNext stands at 8207 / 15 = 547 and cmdLast at 8547 / 15 = 569.
        QCOMPARE(child(QStringLiteral("cmdNext"))->x(), (outer * 15 - 1500 + 700 + 7) / 15);
        QCOMPARE(child(QStringLiteral("cmdLast"))->x(), (outer * 15 - 1500 + 1040 + 7) / 15);
        auto* grid = child(QStringLiteral("grdDataGrid"));
        QCOMPARE(grid->width(), m_form->width());
        QCOMPARE(grid->y(), 47);
        // The grid takes the height that is left over: 320 - 47 - 2 - 20 - 20 = 231.
        QCOMPARE(grid->height(), 320 - 47 - 2 - 20 - 20);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file has to be included
// after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestReferenceForms)
#include "test_reference_forms.moc"
