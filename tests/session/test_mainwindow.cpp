// The main window: its menu, the rights rule and its refusal, windows opened by name (once, or anew for
// searches), the hand-over to the search window, the scrap-date warning, and logging in again or exiting.

#include "SessionTestEnv.h"

#include "session/FormRegistry.h"
#include "session/mdiFrm.h"
#include "support/EachBackend.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

using namespace vx;
using vx::test::SessionTestEnv;

namespace {

const QStringList kAllForms{"frmCommitteeman", "frmOverTrue", "frmInfo",        "frmOpt",
                            "frmTj",           "Form1",       "frmUser",        "frm装备类别",
                            "frm装备形势",     "frm装备状态", "frm部门单位信息"};

// A stand-in window that counts how often it was made and notes the search it was made with.
struct Dummies
{
    // The create functions registered by add() keep a pointer to this object. Declare it after the
    // environment and before the mdiFrm, so that it is destroyed after the window that may call
    // them.
    explicit Dummies(SessionTestEnv& env) : forms(env.ctx.forms) {}

    FormRegistry& forms;
    // Creations per form name, not windows now open. A name that was never created reads as 0
    // through value().
    QHash<QString, int> made;
    // Gets one entry per creation, an empty string when the form was made without a search, so its
    // length also counts creations.
    QStringList titlesSeen;
    // Overwritten by each creation, and emptied again when the newest form came without a search.
    std::optional<SearchRequest> lastSearch;

    // Registers a form under a name. With single set to false, repeated commands for that name are
    // expected to make further windows, as the frmInfo tests check.
    void add(const QString& name, FormPlacement placement, bool single = true)
    {
        FormSpec spec;
        spec.placement = placement;
        spec.single = single;
        // name and placement are captured by value because the function runs long after add() has
        // returned.
        spec.create = [this, name, placement](AppContext&, const FormArguments& arguments,
                                              QWidget* parent) -> QWidget* {
            ++made[name];
            lastSearch = arguments.search;
            titlesSeen << (arguments.search ? arguments.search->Title : QString());
            if (placement == FormPlacement::Modal) {
                auto* d = new QDialog(parent);
                // The form name doubles as window title, which is how openCount() recognises a
                // window later.
                d->setWindowTitle(name);
                // Closes itself as soon as its own loop runs, so that exec() returns.
                QMetaObject::invokeMethod(d, &QDialog::accept, Qt::QueuedConnection);
                return d;
            }
            auto* w = new QWidget(parent);
            w->setWindowTitle(name);
            w->resize(200, 120);
            return w;
        };
        forms.add(name, std::move(spec));
    }
};

// Finds a menu command by object name, not by caption. A wrong name ends the whole run through
// qFatal, so callers can use the result without a null check.
QAction* action(mdiFrm& w, const QString& name)
{
    QAction* a = w.findChild<QAction*>(name);
    if (!a)
        qFatal("no action %s", qPrintable(name));
    return a;
}

// Counts the open windows titled with a form name, whichever way they were placed: first the
// sub-windows of the MDI area, then separate windows owned by the main window. The comparisons
// give 0 or 1 and are summed.
int openCount(mdiFrm& w, const QString& name)
{
    int n = 0;
    // A sub-window can be without a widget, hence the test before its title is read.
    for (QMdiSubWindow* sub : w.mdiArea()->subWindowList())
        n += sub->widget() && sub->widget()->windowTitle() == name;
    // Direct children suffice because top-level forms are parented to the main window itself; MDI
    // children sit deeper, inside the area, so they are not counted twice. The visibility test
    // leaves out a form that was closed but still exists.
    for (QWidget* top : w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        n += top->isWindow() && top->isVisible() && top->windowTitle() == name;
    return n;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void frame();
    void menu_data();
    void menu();
    void rightsRule_data();
    void rightsRule();
    void guardedCommands_data();
    void guardedCommands();
    void windowExistsOnce_data();
    void windowExistsOnce();
    void newInstanceOnRequest();
    void unregisteredCommandDoesNothing();
    void searchCommands_data();
    void searchCommands();
    void shortcutsOpenSearches();
    void scrapDates_data();
    void scrapDates();
    void scrapQuestion();
    void scrapCheckFailureIsReported();
    void aboutBox();
    void databaseInUseAndNetworkWarning();
    void serverInUse();
    void loginAgain();
    void exitEndsSession();
    void exitWaitsForAWindowThatStaysOpen_data();
    void exitWaitsForAWindowThatStaysOpen();
};

// Checks that the context knows its main window exactly as long as that window lives: null before,
// the window inside the block, null again after its destructor.
void TestMainWindow::frame()
{
    SessionTestEnv env;
    QCOMPARE(env.ctx.mainWindow(), nullptr);
    {
        mdiFrm w(env.ctx);
        QCOMPARE(env.ctx.mainWindow(), &w);
        QCOMPARE(w.windowTitle(), QStringLiteral("Vexholm"));
        QCOMPARE(w.centralWidget(), static_cast<QWidget*>(w.mdiArea()));
        QCOMPARE(w.mdiArea()->background().color(), QColor(239, 239, 239));
        QVERIFY(!w.windowIcon().isNull());
    }
    QCOMPARE(env.ctx.mainWindow(), nullptr);

    mdiFrm* shown = mdiFrm::showMain(env.ctx);
    QVERIFY(shown->isMaximized() || (shown->windowState() & Qt::WindowMaximized));
    QVERIFY(DialogSeam::messages().isEmpty()); // no scrap dates in an empty database
    // showMain() hands back a window that the test deletes itself. It has to go before env leaves
    // scope, because it was built on env.ctx.
    delete shown;
}

// One row per command: the object name and caption of its menu, then those of the command and its
// shortcut. Captions are compared in full, including the ampersand mnemonics and trailing dots.
void TestMainWindow::menu_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("menuCaption");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("shortcut");
    // An empty key sequence equals the shortcut of an action that has none, so these rows also
    // fail if a shortcut is added.
    const QKeySequence none;
    QTest::newRow("users") << "mnu_SysTem"
                           << "系统设置(&F)"
                           << "mnu_UserSetting"
                           << "用户管理(&U)" << none;
    QTest::newRow("backup") << "mnu_SysTem"
                            << "系统设置(&F)"
                            << "mnuCopyData"
                            << "系统数据备份" << none;
    QTest::newRow("import sheet") << "mnu_SysTem"
                                  << "系统设置(&F)"
                                  << "mnuImportSheet"
                                  << "导入表格" << none;
    QTest::newRow("login again") << "mnu_SysTem"
                                 << "系统设置(&F)"
                                 << "mnu_LoginAgain"
                                 << "重新登陆(&R)" << none;
    QTest::newRow("exit") << "mnu_SysTem"
                          << "系统设置(&F)"
                          << "mnu_Exit"
                          << "退出系统(&X)" << none;
    QTest::newRow("categories") << "mnuAdd"
                                << "装备信息(&A)"
                                << "装备类别"
                                << "装备类别" << none;
    // Object name and caption differ here: the command is looked up as 装备形式 but reads 装备来源.
    // Changing the caption alone does not disturb the lookup.
    QTest::newRow("sources") << "mnuAdd"
                             << "装备信息(&A)"
                             << "装备形式"
                             << "装备来源" << none;
    QTest::newRow("statuses") << "mnuAdd"
                              << "装备信息(&A)"
                              << "装备状态"
                              << "装备状态" << none;
    QTest::newRow("equipment") << "mnuOpt"
                               << "装备操作信息"
                               << "mnu_AddFolder"
                               << "装备信息录入(&M)..." << none;
    QTest::newRow("equipment search") << "mnuOpt"
                                      << "装备操作信息"
                                      << "mnu_AddSound"
                                      << "装备信息查找(&E)" << QKeySequence(Qt::CTRL | Qt::Key_H);
    QTest::newRow("log") << "mnuOpt"
                         << "装备操作信息"
                         << "操作记录查询"
                         << "操作记录查询" << none;
    QTest::newRow("personnel") << "mnubrowse"
                               << "人员信息(&B)"
                               << "mnu_BroFolder"
                               << "人员信息(&M)" << none;
    QTest::newRow("personnel search") << "mnubrowse"
                                      << "人员信息(&B)"
                                      << "mnu_BroSound"
                                      << "人员信息查找(&E)" << QKeySequence(Qt::CTRL | Qt::Key_M);
    QTest::newRow("departments") << "mnubrowse"
                                 << "人员信息(&B)"
                                 << "部门单位信息"
                                 << "部门单位信息" << none;
    QTest::newRow("business") << "mnu_FindData"
                              << "业务处理(&K)"
                              << "mnu_Find"
                              << "业务处理操作(&C)" << none;
    QTest::newRow("scrap alarm") << "mnu_FindData"
                                 << "业务处理(&K)"
                                 << "报废报警"
                                 << "报废报警" << none;
    QTest::newRow("statistics") << "mnu_FindData"
                                << "业务处理(&K)"
                                << "mnuLost"
                                << "数据统计(&C)" << none;
    QTest::newRow("reminders") << "mnu_FindData"
                               << "业务处理(&K)"
                               << "mnuRemind"
                               << "提醒" << none;
    QTest::newRow("cascade") << "mnuWindow"
                             << "窗口(&W)"
                             << "mnuCascade"
                             << "层叠" << none;
    QTest::newRow("tile") << "mnuWindow"
                          << "窗口(&W)"
                          << "mnuTile"
                          << "平铺" << none;
    QTest::newRow("next window") << "mnuWindow"
                                 << "窗口(&W)"
                                 << "mnuNextWindow"
                                 << "下一个窗口" << QKeySequence(Qt::CTRL | Qt::Key_F6);
    QTest::newRow("previous window") << "mnuWindow"
                                     << "窗口(&W)"
                                     << "mnuPreviousWindow"
                                     << "上一个窗口" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6);
}

void TestMainWindow::menu()
{
    QFETCH(QString, menu);
    QFETCH(QString, menuCaption);
    QFETCH(QString, item);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, shortcut);
    SessionTestEnv env;
    mdiFrm w(env.ctx);
    auto* m = w.findChild<QMenu*>(menu);
    QVERIFY(m);
    QCOMPARE(m->title(), menuCaption);
    // Finding the menu by name shows only that it exists; this shows that it hangs in the menu
    // bar. The later check on m->actions() does the same for the command, which must sit directly
    // in this menu and not in a submenu.
    QVERIFY(w.menuBar()->actions().contains(m->menuAction()));
    QAction* a = action(w, item);
    QCOMPARE(a->text(), caption);
    QVERIFY(m->actions().contains(a));
    QCOMPARE(a->shortcut(), shortcut);
}

void TestMainWindow::rightsRule_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("level");
    QTest::addColumn<bool>("superAdmin");
    QTest::newRow("1") << true << "1" << true;
    QTest::newRow("2") << true << "2" << false;
    QTest::newRow("3") << true << "3" << false;
    QTest::newRow("empty") << true << "" << false;
    // Level 1 alone is not enough. With loggedIn false the same level gives no rights.
    QTest::newRow("1, not logged in") << false << "1" << false;
}

void TestMainWindow::rightsRule()
{
    QFETCH(bool, loggedIn);
    QFETCH(QString, level);
    QFETCH(bool, superAdmin);
    SessionTestEnv env;
    // The session is filled in directly, not through signIn(), so that a level can be set without
    // being logged in.
    env.ctx.session = {loggedIn, QStringLiteral("someone"), level};
    QCOMPARE(env.ctx.isSuperAdmin(), superAdmin);
}

// Crosses six guarded commands with four levels, giving 24 rows. For one command the levels 1, 2,
// 3 and empty expect opens to be true, false, false and false.
void TestMainWindow::guardedCommands_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("placement");
    QTest::addColumn<QString>("level");
    QTest::addColumn<bool>("opens");
    const struct
    {
        const char* item;
        const char* form;
        FormPlacement placement;
    } guarded[] = {{"mnu_UserSetting", "frmUser", FormPlacement::MdiChild},
                   {"mnuImportSheet", "frmImportSheet", FormPlacement::TopLevel},
                   {"装备类别", "frm装备类别", FormPlacement::Modal},
                   {"装备形式", "frm装备形势", FormPlacement::Modal},
                   {"装备状态", "frm装备状态", FormPlacement::Modal},
                   {"部门单位信息", "frm部门单位信息", FormPlacement::Modal}};
    for (const auto& g : guarded) {
        for (const char* level : {"1", "2", "3", ""}) {
            // The placement travels as an int and is cast back in guardedCommands(). Wrapping
            // level in a QByteArray compares its text; two plain char pointers would compare
            // addresses.
            QTest::addRow("%s, level '%s'", g.form, level)
                << QString::fromUtf8(g.item) << QString::fromUtf8(g.form) << int(g.placement)
                << QString::fromUtf8(level) << (QByteArray(level) == "1");
        }
    }
}

// Triggers one command at one level. Permission is judged by whether the form's create function
// ran, which works alike for MDI, top-level and modal forms.
void TestMainWindow::guardedCommands()
{
    QFETCH(QString, item);
    QFETCH(QString, form);
    QFETCH(int, placement);
    QFETCH(QString, level);
    QFETCH(bool, opens);
    SessionTestEnv env;
    env.signIn(QStringLiteral("u"), level);
    Dummies dummies(env);
    dummies.add(form, FormPlacement(placement));
    mdiFrm w(env.ctx);
    w.show();
    // For a modal form this call comes back because the dummy dialog accepts itself once its loop
    // runs.
    action(w, item)->trigger();
    QCOMPARE(dummies.made.value(form), opens ? 1 : 0);
    if (opens) {
        QVERIFY(DialogSeam::messages().isEmpty());
    } else {
        // A refusal gives exactly one message, and the form must not have been created even
        // briefly, which the count of 0 above covers.
        QCOMPARE(DialogSeam::messages(), QStringList{QStringLiteral("你没有权限查看")});
        QCOMPARE(DialogSeam::shown().constFirst().buttons, 64);
        QCOMPARE(w.mdiArea()->subWindowList().size(), 0);
    }
}

void TestMainWindow::windowExistsOnce_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("placement");
    QTest::newRow("users") << "mnu_UserSetting"
                           << "frmUser" << int(FormPlacement::MdiChild);
    QTest::newRow("equipment") << "mnu_AddFolder"
                               << "frmCommitteeman" << int(FormPlacement::MdiChild);
    QTest::newRow("log") << "操作记录查询"
                         << "Form1" << int(FormPlacement::TopLevel);
    QTest::newRow("personnel") << "mnu_BroFolder"
                               << "frmOverTrue" << int(FormPlacement::TopLevel);
    QTest::newRow("business") << "mnu_Find"
                              << "frmOpt" << int(FormPlacement::TopLevel);
    QTest::newRow("statistics") << "mnuLost"
                                << "frmTj" << int(FormPlacement::TopLevel);
}

// Follows one single-instance form through its life: created, brought forward again without a
// second creation, closed, then created anew. made therefore goes 1, 1, 2 while openCount() goes
// 1, 1, 0, 1.
void TestMainWindow::windowExistsOnce()
{
    QFETCH(QString, item);
    QFETCH(QString, form);
    QFETCH(int, placement);
    SessionTestEnv env;
    // Level 1 is needed for the user administration row, which is refused to other levels.
    env.signIn(QStringLiteral("admin"), QStringLiteral("1"));
    Dummies dummies(env);
    dummies.add(form, FormPlacement(placement));
    // The form that gets in front must be a different one and is registered as not single, so that
    // opening it does not touch the form under test.
    dummies.add(QStringLiteral("frmInfo"), FormPlacement::MdiChild, false);
    mdiFrm w(env.ctx);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    action(w, item)->trigger();
    QCOMPARE(dummies.made.value(form), 1);
    QWidget* first = w.findOpenForm(form);
    QVERIFY(first);
    QCOMPARE(openCount(w, form), 1);

    // Another window comes in front, then the command is chosen again.
    w.mnu_AddSound_Click();
    QCOMPARE(w.mdiArea()->activeSubWindow()->widget()->windowTitle(), QStringLiteral("frmInfo"));
    action(w, item)->trigger();
    QCOMPARE(dummies.made.value(form), 1);
    QCOMPARE(openCount(w, form), 1);
    QCOMPARE(w.findOpenForm(form), first);
    // Being in front means different things: an MDI child must be the active sub-window, whereas a
    // top-level form must be a window of its own, owned by the main window, and active on the
    // desktop.
    if (FormPlacement(placement) == FormPlacement::MdiChild) {
        QCOMPARE(w.mdiArea()->activeSubWindow()->widget(), first);
    } else {
        QVERIFY(first->isWindow());
        QCOMPARE(first->parentWidget(), &w);
        // The window system grants activation some time after the request, so this polls instead
        // of checking once.
        QTRY_VERIFY(first->isActiveWindow());
    }

    // Once closed, the command makes a new one.
    (placement == int(FormPlacement::MdiChild) ? first->parentWidget() : first)->close();
    // Waits because a closed window may be removed only when the event loop runs.
    QTRY_COMPARE(openCount(w, form), 0);
    action(w, item)->trigger();
    QCOMPARE(dummies.made.value(form), 2);
    QCOMPARE(openCount(w, form), 1);
}

// Asks for the same form with and without a forced new instance. Calls a and b share one window, c
// is a second, and d a third after a was closed, so made ends at 3 although two are open.
void TestMainWindow::newInstanceOnRequest()
{
    SessionTestEnv env;
    Dummies dummies(env);
    dummies.add(QStringLiteral("frmCommitteeman"), FormPlacement::MdiChild);
    mdiFrm w(env.ctx);
    QWidget* a = w.openForm(QStringLiteral("frmCommitteeman"));
    QWidget* b = w.openForm(QStringLiteral("frmCommitteeman"));
    QCOMPARE(a, b);
    QWidget* c = w.openForm(QStringLiteral("frmCommitteeman"), true); // a record opened from a grid
    QVERIFY(c && c != a);
    QCOMPARE(openCount(w, QStringLiteral("frmCommitteeman")), 2);
    QCOMPARE(dummies.made.value(QStringLiteral("frmCommitteeman")), 2);

    // The menu brings forward its own window over all rows, never one opened for a single record,
    // also when that is the only one open.
    QCOMPARE(w.openForm(QStringLiteral("frmCommitteeman")), a);
    // The parent of an MDI form is its QMdiSubWindow, and that is the one to close.
    a->parentWidget()->close();
    QTRY_COMPARE(openCount(w, QStringLiteral("frmCommitteeman")), 1);
    QWidget* d = w.openForm(QStringLiteral("frmCommitteeman"));
    // Compared with c but not with a: the closed window may have been deleted, and a new one could
    // receive the same address.
    QVERIFY(d && d != c);
    QCOMPARE(dummies.made.value(QStringLiteral("frmCommitteeman")), 3);
    QCOMPARE(w.mdiArea()->activeSubWindow()->widget(), d);
}

// With an empty registry the commands must end quietly and openForm() must return null. Signing in
// at level 1 gets the guarded commands past the rights check, so the refusal message cannot be
// what stops them.
void TestMainWindow::unregisteredCommandDoesNothing()
{
    SessionTestEnv env;
    env.signIn(QStringLiteral("admin"), QStringLiteral("1"));
    mdiFrm w(env.ctx);
    for (const char* item :
         {"mnu_UserSetting", "装备类别", "装备形式", "装备状态", "mnu_AddFolder", "mnu_AddSound",
          "操作记录查询", "mnu_BroFolder", "mnu_BroSound", "部门单位信息", "mnu_Find", "报废报警", "mnuLost"})
        action(w, QString::fromUtf8(item))->trigger();
    QCOMPARE(w.mdiArea()->subWindowList().size(), 0);
    QVERIFY(DialogSeam::messages().isEmpty());
    QCOMPARE(w.openForm(QStringLiteral("frmTj")), nullptr);
}

// The SQL is compared character for character, so the trailing blanks and the run of blanks after
// Where are part of the expected value.
void TestMainWindow::searchCommands_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("formName");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("title");
    QTest::newRow("equipment") << "mnu_AddSound"
                               << "frmCommitteeman"
                               << "Select * from tblEquip "
                               << "装备信息查找";
    QTest::newRow("personnel") << "mnu_BroSound"
                               << "frmTureOver"
                               << "Select * from tblTureOver "
                               << "人员信息查找";
    // DateDiff with 'm' counts month boundaries, not spans of days. From 31 January to 1 February
    // is 1, and to 1 March is 2, so the last day of next month is still included. Past dates give
    // zero or negative values and are included too.
    QTest::newRow("scrap alarm") << "报废报警"
                                 << "frmCommitteeman"
                                 << "Select * from tblEquip Where    DateDiff('m',Now(),[报废日期])<=1"
                                 << "时间报废报警";
}

void TestMainWindow::searchCommands()
{
    QFETCH(QString, item);
    QFETCH(QString, formName);
    QFETCH(QString, sql);
    QFETCH(QString, title);
    SessionTestEnv env;
    // Level 3 shows that these searches stay open to users who are refused the guarded forms.
    env.signIn(QStringLiteral("clerk"), QStringLiteral("3"));
    Dummies dummies(env);
    dummies.add(QStringLiteral("frmInfo"), FormPlacement::MdiChild, false);
    mdiFrm w(env.ctx);
    action(w, item)->trigger();
    QVERIFY(dummies.lastSearch);
    const SearchRequest& request = *dummies.lastSearch; // what the new window was made with
    QCOMPARE(request.FormName, formName);
    QCOMPARE(request.SourceSql, sql);
    QVERIFY(request.SourceValues.empty());
    QVERIFY(request.DateColumn.isEmpty());
    QCOMPARE(request.Title, title);
    QCOMPARE(dummies.titlesSeen, QStringList{title});
    QVERIFY(DialogSeam::messages().isEmpty());

    // Creating the second window assigns lastSearch again, so request now reads that window's
    // search. The command is the same, and so is its SQL.
    action(w, item)->trigger();
    QCOMPARE(openCount(w, QStringLiteral("frmInfo")), 2);
    // The query runs as given.
    QVERIFY(env.ctx.db().OpenRecordset(request.SourceSql, 1, 3)->isOpen());
}

// Sends real key presses through the main window instead of triggering the actions, so it fails if
// a shortcut is set but cannot be reached.
void TestMainWindow::shortcutsOpenSearches()
{
    SessionTestEnv env;
    env.signIn(QStringLiteral("clerk"), QStringLiteral("3"));
    Dummies dummies(env);
    dummies.add(QStringLiteral("frmInfo"), FormPlacement::MdiChild, false);
    mdiFrm w(env.ctx);
    w.show();
    w.activateWindow();
    // Window shortcuts are matched against the active window; without this wait the key press
    // could arrive too early and be ignored.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(dummies.titlesSeen, QStringList{QStringLiteral("装备信息查找")});
    // Also while a child window has the focus.
    w.mdiArea()->subWindowList().constFirst()->widget()->setFocus();
    // The key goes to the focused widget inside the MDI child, so the shortcut has to be found
    // from there. The second title is appended after the first, which shows that one search opened
    // per key press.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::ControlModifier);
    QCOMPARE(dummies.titlesSeen,
             (QStringList{QStringLiteral("装备信息查找"), QStringLiteral("人员信息查找")}));
}

// The rows lie around the month boundaries, worked out from the current date so that they hold on
// whatever day the test runs. On 15 March, thisMonth is 1 March, the last counted day is 30 April
// and 1 May is the first that is not.
void TestMainWindow::scrapDates_data()
{
    QTest::addColumn<QDateTime>("scrap");
    QTest::addColumn<bool>("counted");
    const QDate today = QDate::currentDate();
    const QTime noon(12, 0);
    const QDate thisMonth(today.year(), today.month(), 1);
    QTest::newRow("last year") << QDateTime(today.addYears(-1), noon) << true;
    QTest::newRow("yesterday") << QDateTime(today.addDays(-1), noon) << true;
    QTest::newRow("first of this month") << QDateTime(thisMonth, QTime(0, 0)) << true;
    // First of the following month minus one day gives the last day whatever the month's length: 1
    // April minus a day is 31 March.
    QTest::newRow("last of this month")
        << QDateTime(thisMonth.addMonths(1).addDays(-1), QTime(23, 59)) << true;
    QTest::newRow("first of next month") << QDateTime(thisMonth.addMonths(1), QTime(0, 0)) << true;
    QTest::newRow("last of next month")
        << QDateTime(thisMonth.addMonths(2).addDays(-1), QTime(23, 59)) << true;
    QTest::newRow("first of the month after") << QDateTime(thisMonth.addMonths(2), QTime(0, 0)) << false;
    // Adding months keeps the day or moves it back to the month's end, so from 31 December this
    // lands at the end of February. That is still two boundaries away, hence not counted.
    QTest::newRow("two months ahead") << QDateTime(today.addMonths(2), noon) << false;
    QTest::newRow("next year") << QDateTime(today.addYears(1), noon) << false;
    QTest::newRow("empty") << QDateTime() << false;
}

// Compares the two uses of the rule, the number from ScrapCount() and the rows selected by
// ScrapListSql. They have to agree, or the warning would announce items that the list does not
// show.
void TestMainWindow::scrapDates()
{
    QFETCH(QDateTime, scrap);
    QFETCH(bool, counted);
    SessionTestEnv env;
    // This row must not be counted. If an empty scrap date matched, the counted rows would give 2
    // and the others 1.
    env.db.addEquip(QStringLiteral("1"), QStringLiteral("plain"), 1); // no scrap date
    // An invalid QDateTime, as in the row named empty, is stored as an empty Value and not as a
    // date.
    const qint64 id = env.db.addEquip(QStringLiteral("2"), QStringLiteral("item"), 1,
                                      scrap.isValid() ? Value(scrap) : Value());
    QCOMPARE(mdiFrm::ScrapCount(env.ctx.db()), counted ? 1 : 0);
    // The alarm list shows exactly the counted rows.
    RecordsetPtr rs = env.ctx.db().OpenRecordset(mdiFrm::ScrapListSql, 1, 3);
    QCOMPARE(rs->recordCount(), counted ? 1 : 0);
    if (counted) {
        rs->moveFirst();
        // A count of 1 could also come from the wrong row, so the ID is checked as well.
        QCOMPARE(rs->value(QStringLiteral("ID")).toInt(), id);
    }
}

// Runs the check three times: with nothing due, with the question answered no, and with it
// answered yes. Only the last opens a search window.
void TestMainWindow::scrapQuestion()
{
    SessionTestEnv env;
    Dummies dummies(env);
    dummies.add(QStringLiteral("frmInfo"), FormPlacement::MdiChild, false);
    mdiFrm w(env.ctx);

    w.CheckScrapDates(); // nothing due: no question
    QVERIFY(DialogSeam::shown().isEmpty());

    const QDate today = QDate::currentDate();
    // The three items are 12 months past, 1 month ahead and 3 months ahead. Their month
    // differences are -12, 1 and 3, and the rule of at most 1 leaves two of them.
    env.db.addEquip(QStringLiteral("1"), QStringLiteral("old"), 1,
                    QDateTime(today.addYears(-1), QTime(9, 0)));
    env.db.addEquip(QStringLiteral("2"), QStringLiteral("due"), 1,
                    QDateTime(today.addMonths(1), QTime(9, 0)));
    env.db.addEquip(QStringLiteral("3"), QStringLiteral("later"), 1,
                    QDateTime(today.addMonths(3), QTime(9, 0)));
    QCOMPARE(mdiFrm::ScrapCount(env.ctx.db()), 2);

    // The answer has to be waiting before the check runs, because the question is asked and
    // answered inside that call.
    DialogSeam::answerMessage(IdNo);
    w.CheckScrapDates();
    QCOMPARE(DialogSeam::messages(), QStringList{QStringLiteral("有装备报废,是否查看?")});
    QCOMPARE(DialogSeam::shown().constFirst().buttons, 4);
    QCOMPARE(dummies.made.value(QStringLiteral("frmInfo")), 0);

    // Forgets the first question, so that the size of 1 below counts the second alone.
    DialogSeam::clear();
    DialogSeam::answerMessage(IdYes);
    w.CheckScrapDates();
    QCOMPARE(DialogSeam::messages().size(), 1);
    QCOMPARE(dummies.made.value(QStringLiteral("frmInfo")), 1);
    QVERIFY(dummies.lastSearch);
    QCOMPARE(dummies.lastSearch->Title, QStringLiteral("时间报废报警"));
    QCOMPARE(dummies.lastSearch->FormName, QStringLiteral("frmCommitteeman"));
    QCOMPARE(env.ctx.db().OpenRecordset(dummies.lastSearch->SourceSql, 1, 3)->recordCount(), 2);
}

// Dropping the table makes the query fail. The check must turn that into one message naming both
// the subject and the table, and must not let the error out of CheckScrapDates().
void TestMainWindow::scrapCheckFailureIsReported()
{
    SessionTestEnv env;
    env.db.conn().execute(QStringLiteral("drop table tblEquip"));
    mdiFrm w(env.ctx);
    w.CheckScrapDates();
    QCOMPARE(DialogSeam::messages().size(), 1);
    QVERIFY(DialogSeam::messages().constFirst().contains(QStringLiteral("报废")));
    QVERIFY(DialogSeam::messages().constFirst().contains(QStringLiteral("tblEquip")));
}

// Covers the label that names the open database file and the warning for a file on a network file
// system. The lookup can be passed in as a function, so a network drive is imitated without having
// one.
void TestMainWindow::databaseInUseAndNetworkWarning()
{
    SessionTestEnv env;
    QVERIFY(env.ctx.db().isOpen());
    mdiFrm w(env.ctx);
    const auto* label = w.findChild<QLabel*>(QStringLiteral("lblDatabase"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("数据库: ") +
                                QDir::toNativeSeparators(QFileInfo(env.db.path()).absoluteFilePath()));

    QVERIFY(!w.WarnIfNetworkFileSystem()); // the test's folder is on a local disk
    const auto local = [](const QString&) {
        return std::optional<FileSystemType>(FileSystemType{0xEF53, "ext4"});
    };
    // The calls that find a local disk must not use up the single warning, since the nfs lookup
    // afterwards still has to produce it.
    QVERIFY(!w.WarnIfNetworkFileSystem(local));
    QVERIFY(DialogSeam::messages().isEmpty());

    // Collects the paths the lookup is asked about. One entry after two calls shows that the
    // second returned before looking.
    QStringList examined;
    const auto nfs = [&](const QString& path) {
        examined << path;
        return std::optional<FileSystemType>(FileSystemType{0x6969, "nfs4"});
    };
    QVERIFY(w.WarnIfNetworkFileSystem(nfs));
    QVERIFY(!w.WarnIfNetworkFileSystem(nfs)); // once per start
    QCOMPARE(examined, QStringList{env.db.path()});
    QCOMPARE(DialogSeam::messages().size(), 1);
    const QString shown = DialogSeam::messages().constFirst();
    QVERIFY(shown.contains(QFileInfo(env.db.path()).fileName()));
    // The lookup reports nfs4 in lower case, whereas the message must contain NFS in capitals.
    QVERIFY(shown.contains(QStringLiteral("NFS")));
    QVERIFY(shown.contains(QStringLiteral("Server mode for several desktops")));
}

// The same label and warning with a server database in use. The lookup would report nfs, yet the
// result has to be false because the open database is not a file.
void TestMainWindow::serverInUse()
{
    VX_SKIP_UNAVAILABLE(Backend::Postgres);
    SessionTestEnv env;
    vx::test::TestDb server(Backend::Postgres);
    // Switches the context to the server before the window is built, so that the label shows the
    // server from the start.
    env.ctx.db().openFile(server.path());
    QVERIFY(env.ctx.db().isOpen());
    mdiFrm w(env.ctx);
    const QString shown = w.findChild<QLabel*>(QStringLiteral("lblDatabase"))->text();
    QCOMPARE(shown, QStringLiteral("数据库服务器: ") + server.conn().path());
    // The connection's path may carry settings that do not belong on screen; this keeps the schema
    // search path out of the label.
    QVERIFY(!shown.contains(QStringLiteral("search_path")));
    const auto nfs = [](const QString&) {
        return std::optional<FileSystemType>(FileSystemType{0x6969, "nfs"});
    };
    QVERIFY(!w.WarnIfNetworkFileSystem(nfs)); // no file of ours to warn about
    QVERIFY(DialogSeam::messages().isEmpty());
}

void TestMainWindow::aboutBox()
{
    SessionTestEnv env;
    // Uses the real session forms instead of dummies, because the title of the actual about box is
    // under test.
    registerSessionForms(env.ctx.forms);
    mdiFrm w(env.ctx);
    w.show();
    QString title;
    bool modal = false;
    // Queued before the command, since triggering it blocks in the box's own event loop. The timer
    // fires inside that loop, notes the title and closes the box, which lets trigger() return.
    QTimer::singleShot(0, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            title = box->windowTitle();
            modal = true;
            box->close();
        }
    });
    action(w, QStringLiteral("mnu_About"))->trigger();
    // Stays false if no modal window was up when the timer fired, so a box shown without blocking
    // fails here.
    QVERIFY(modal);
    QCOMPARE(title, QStringLiteral("关于 Vexholm"));
    QVERIFY(w.menuBar()->actions().contains(action(w, QStringLiteral("mnu_About"))));
}

// Logging in again means starting the program anew and ending this one. The test checks the order
// as well as the outcome.
void TestMainWindow::loginAgain()
{
    SessionTestEnv env;
    env.signIn(QStringLiteral("admin"), QStringLiteral("1"));
    QVERIFY(env.ctx.db().isOpen());
    QStringList started;
    bool sessionClearedFirst = false;
    // Takes the place of the real program start, so no second process appears. At the moment it is
    // called, the session must be cleared and the database released, while no end code may have
    // been recorded yet.
    env.ctx.setProgramStarter([&](const QString& program) {
        started << program;
        sessionClearedFirst = !env.ctx.session.loggedIn && !env.ctx.hasDb() && env.endCodes.isEmpty();
        return true;
    });
    mdiFrm w(env.ctx);
    action(w, QStringLiteral("mnu_LoginAgain"))->trigger();
    // The function refers to local variables of this test, which are destroyed before env, so it
    // is taken out of the context first.
    env.ctx.setProgramStarter({});
    QCOMPARE(started, QStringList{QCoreApplication::applicationFilePath()});
    QVERIFY(sessionClearedFirst);
    QCOMPARE(env.endCodes, QList<int>{0});
    QVERIFY(env.ctx.session.userName.isEmpty() && env.ctx.session.userLevel.isEmpty());
}

void TestMainWindow::exitEndsSession()
{
    SessionTestEnv env;
    env.signIn(QStringLiteral("admin"), QStringLiteral("1"));
    // Makes sure a database is open beforehand; otherwise hasDb() being false at the end would
    // prove nothing.
    QVERIFY(env.ctx.db().isOpen());
    mdiFrm w(env.ctx);
    action(w, QStringLiteral("mnu_Exit"))->trigger();
    QVERIFY(!env.ctx.session.loggedIn);
    QVERIFY(!env.ctx.hasDb());
    QCOMPARE(env.endCodes, QList<int>{0});
}

// A window that refuses to close (its user chose to go on editing) keeps the program running, whether
// the user chose 退出系统 or 重新登陆; once it lets go, the command goes through.
void TestMainWindow::exitWaitsForAWindowThatStaysOpen_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("退出系统") << QStringLiteral("mnu_Exit");
    QTest::newRow("重新登陆") << QStringLiteral("mnu_LoginAgain");
}

// Tries the command twice against one MDI child, first while it refuses to close and then after it
// gives in. The first attempt must leave the session, the end codes and the child as they were.
void TestMainWindow::exitWaitsForAWindowThatStaysOpen()
{
    QFETCH(QString, command);
    struct Stubborn : QWidget
    {
        bool refuse = true;
        // A close event that is not accepted leaves the widget open, which is how a form says that
        // it wants to stay.
        void closeEvent(QCloseEvent* e) override { e->setAccepted(!refuse); }
    };
    SessionTestEnv env;
    env.signIn(QStringLiteral("admin"), QStringLiteral("1"));
    QStringList started;
    env.ctx.setProgramStarter([&](const QString& program) {
        started << program;
        return true;
    });
    mdiFrm w(env.ctx);
    // Created without a parent; addSubWindow() wraps it in a sub-window that takes it over, so the
    // test does not delete it.
    auto* editing = new Stubborn;
    w.mdiArea()->addSubWindow(editing)->show();
    action(w, command)->trigger();
    QVERIFY(env.ctx.session.loggedIn);
    QVERIFY(env.endCodes.isEmpty());
    QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
    // The new program must not be started before the windows have agreed to close, or two would be
    // running at once.
    QVERIFY(started.isEmpty());
    editing->refuse = false;
    action(w, command)->trigger();
    env.ctx.setProgramStarter({});
    QVERIFY(!env.ctx.session.loggedIn);
    QCOMPARE(env.endCodes, QList<int>{0});
    // Both commands end with code 0, but only 重新登陆 starts the program again: 1 start for it, 0 for
    // 退出系统.
    QCOMPARE(started.size(), command == u"mnu_LoginAgain" ? 1 : 0);
}

// Supplies a main() that creates the application object the widgets need and runs the private
// slots in order of declaration, with one run per row for those that have a _data partner.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
