// The whole program on a real X display, used as a person uses it: the start-up of main() (the same
// application settings, windows and splash-to-login road), driven with key and mouse events on the real
// widgets; message boxes and modal windows are answered by clicking their buttons. Every window is saved
// as a PNG for a person to look at.
//
// Run by walkthrough.sh from a folder that holds this executable, Data.mdb (a demo database with the
// super administrator "admin" and the ordinary user "clerk"), and the file "password" with both accounts'
// password; it writes its screenshots to $VX_SCREENSHOTS and a few facts for the script to check against
// the database to "walk.facts" in that folder.

#include "app/Startup.h"
#include "controls/DatePicker.h"
#include "controls/UsrText.h"
#include "controls/usrCombo.h"
#include "core/Database.h"
#include "core/Settings.h"
#include "records/usrBar.h"
#include "session/Session.h"
#include "session/frmLogo.h"
#include "session/mdiFrm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace vx;

namespace {

QString shotFolder()
{
    static const QString folder = [] {
        QString f = qEnvironmentVariable("VX_SCREENSHOTS");
        if (f.isEmpty())
            f = QDir::currentPath() + QStringLiteral("/screenshots");
        QDir().mkpath(f);
        return f;
    }();
    return folder;
}

// The window itself, as it draws itself.
void shot(QWidget* w, const QString& name)
{
    QVERIFY2(w->grab().save(shotFolder() + u'/' + name + QStringLiteral(".png")), qPrintable(name));
}

// The whole screen: for menus and popups over their window.
void screenShot(const QString& name)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QVERIFY2(screen->grabWindow(0).save(shotFolder() + u'/' + name + QStringLiteral(".png")),
             qPrintable(name));
}

// Lets the window system catch up (painting after a show, a popup's opening) before the next event.
void settle(int ms = 150)
{
    QTest::qWait(ms);
}

// Makes `w`'s window the active one, as a click into it would under a window manager.
bool activate(QWidget* w)
{
    QWidget* top = w->window();
    if (!QTest::qWaitForWindowExposed(top))
        return false;
    top->raise();
    top->activateWindow();
    return QTest::qWaitForWindowActive(top);
}

template <typename T> T* visibleWindow(const QString& objectName, const QString& title = {})
{
    for (QWidget* w : QApplication::allWidgets()) {
        auto* t = qobject_cast<T*>(w);
        if (t && t->isVisible() && (objectName.isEmpty() || t->objectName() == objectName) &&
            (title.isEmpty() || t->windowTitle() == title))
            return t;
    }
    return nullptr;
}

template <typename T>
T* waitForWindow(const QString& objectName, const QString& title = {}, int timeoutMs = 10000)
{
    T* found = nullptr;
    if (!QTest::qWaitFor([&] { return (found = visibleWindow<T>(objectName, title)) != nullptr; }, timeoutMs))
        return nullptr;
    return found;
}

template <typename T = QWidget> T* child(QWidget* in, const QString& objectName)
{
    return in ? in->findChild<T*>(objectName) : nullptr;
}

void click(QWidget* w, QPoint at = {}, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(w, button, {}, at.isNull() ? w->rect().center() : at);
}

// What the window system delivers for a double click: press, release, the second press as a double
// click, release.
void doubleClick(QWidget* w, QPoint at)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    QTest::mouseDClick(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

// A cell of a grid, scrolled into sight first as a person would scroll to it.
QPoint cellPoint(QTableView* view, int row, int column)
{
    const QModelIndex index = view->model()->index(row, column);
    view->scrollTo(index);
    return view->visualRect(index).center();
}

int columnOf(QAbstractItemView* view, const QString& name)
{
    QAbstractItemModel* m = view->model();
    // By the heading shown, or by the stored name, which a readable heading keeps as its tooltip.
    for (int c = 0; c < m->columnCount(); ++c) {
        if (m->headerData(c, Qt::Horizontal).toString() == name ||
            m->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString() == name)
            return c;
    }
    return -1;
}

QString cell(QAbstractItemView* view, int row, const QString& column)
{
    const int c = columnOf(view, column);
    return c < 0 ? QStringLiteral("<no column %1>").arg(column)
                 : view->model()->index(row, c).data().toString();
}

// Watches, while the action that opens it runs, for the next modal window (a message box, a dialog) to be
// on the screen, and hands it to `handle`, which must close it. Remembers what it saw.
class ModalWatch
{
public:
    explicit ModalWatch(std::function<void(QWidget*)> handle) : m_handle(std::move(handle))
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    bool seen() const { return !m_title.isNull(); }
    QString text() const { return m_text; }
    QString title() const { return m_title; }

private:
    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || !w->windowHandle() || !w->windowHandle()->isExposed())
            return;
        m_timer.stop();
        settle(); // painted
        m_title = w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w))
            m_text = box->text();
        m_handle(w);
    }

    std::function<void(QWidget*)> m_handle;
    QTimer m_timer;
    QString m_title;
    QString m_text;
};

// A message box handler: saves it as `shotName` (unless empty) and clicks the button captioned `button`.
std::function<void(QWidget*)> answer(const QString& button, const QString& shotName = {})
{
    return [button, shotName](QWidget* w) {
        if (!shotName.isEmpty())
            shot(w, shotName);
        for (QPushButton* b : w->findChildren<QPushButton*>()) {
            if (b->text() == button && b->isVisible()) {
                click(b);
                return;
            }
        }
        qWarning("no button %s in the box; closing it", qPrintable(button));
        w->close();
    };
}

// Opens the menu `menuName` of the main window's menu bar with a click on its title.
QMenu* openMenu(mdiFrm* main, const QString& menuName)
{
    QMenu* menu = main->findChild<QMenu*>(menuName);
    if (!menu)
        return nullptr;
    QMenuBar* bar = main->menuBar();
    click(bar, bar->actionGeometry(menu->menuAction()).center());
    if (!QTest::qWaitFor([&] { return menu->isVisible(); }, 3000))
        return nullptr;
    if (!QTest::qWaitForWindowExposed(menu))
        return nullptr;
    settle();
    return menu;
}

// Chooses the item `actionName` of the menu `menuName` with two clicks.
bool choose(mdiFrm* main, const QString& menuName, const QString& actionName)
{
    QMenu* menu = openMenu(main, menuName);
    if (!menu)
        return false;
    for (QAction* a : menu->actions()) {
        if (a->objectName() == actionName) {
            click(menu, menu->actionGeometry(a).center());
            return true;
        }
    }
    return false;
}

// Picks `entry` from a drop-down list with the mouse: open the list, click the entry.
bool pick(QComboBox* box, const QString& entry)
{
    const int index = box->findText(entry, Qt::MatchExactly);
    if (index < 0)
        return false;
    click(box, QPoint(box->width() - 8, box->height() / 2)); // the arrow
    QAbstractItemView* list = box->view();
    if (!QTest::qWaitFor([&] { return list->isVisible(); }, 3000))
        return false;
    // A release too soon after the opening press is taken for the end of that press.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    const QModelIndex item = list->model()->index(index, box->modelColumn(), list->rootIndex());
    list->scrollTo(item);
    click(list->viewport(), list->visualRect(item).center());
    return QTest::qWaitFor([&] { return !list->isVisible(); }, 3000) && box->currentText() == entry;
}

// A date typed into a date picker: a double click selects the year, each full part moves on to the next.
void typeDate(QDateTimeEdit* picker, const QDate& date)
{
    QLineEdit* edit = picker->findChild<QLineEdit*>();
    doubleClick(edit, QPoint(8, edit->height() / 2));
    QTest::keyClicks(picker, date.toString(QStringLiteral("yyyyMMdd")));
}

// Types `text` over whatever a text box holds.
void retype(QLineEdit* box, const QString& text)
{
    click(box);
    box->selectAll(); // what the boxes of this program do on focus; done again for the plain ones
    QTest::keyClicks(box, text);
}

void closeWindow(QWidget* w)
{
    if (!w)
        return;
    QWidget* frame =
        w->parentWidget() && qobject_cast<QMdiSubWindow*>(w->parentWidget()) ? w->parentWidget() : w;
    frame->close();
    QTest::qWait(50);
}

} // namespace

class Walkthrough : public QObject
{
    Q_OBJECT

public:
    // Walks through the program that `context` runs, as main() makes it.
    explicit Walkthrough(AppContext& context) : m_ctx(context) {}

private slots:
    void initTestCase();
    void splashLeadsToLogin();
    void wrongPasswordIsCountedDown();
    void adminLogsIn();
    void menus();
    void searchFilterAndOpenARecord();
    void editTheRecordToRepairAndSave();
    void historyShowsTheSave();
    void logViewerListsTheChangeFirst();
    void comingBackChangesNothing();
    void everyOtherWindow();
    void referenceFormsAndAbout();
    void backup();
    void loginAgain();
    void ordinaryUserIsRefused();
    void exitEndsTheSession();
    void cleanupTestCase();

private:
    AppContext& m_ctx;
    QString m_password;
    QPointer<mdiFrm> m_main;
    QPointer<QWidget> m_search;
    QPointer<QWidget> m_form;
    QString m_id;     // ID of the record changed
    QString m_number; // its 装备ID
    QString m_status; // the status filtered on
    QList<int> m_endCodes;
    QStringList m_started;
    QStringList m_facts;
};

void Walkthrough::initTestCase()
{
    QFile f(AppFolder() + QStringLiteral("password"));
    QVERIFY2(f.open(QIODevice::ReadOnly), "the password file beside the program");
    m_password = QString::fromUtf8(f.readLine()).trimmed();
    QVERIFY(QFile::exists(AppFolder() + QStringLiteral("Data.mdb")));
    QVERIFY2(!QFile::exists(AppFolder() + QStringLiteral("UserDefault.ini")),
             "a first start: no settings file yet");
    // The program would end here; the walk records the end and goes on.
    m_ctx.setEndProgramHandler([this](int code) { m_endCodes << code; });
    m_ctx.setProgramStarter([this](const QString& program) {
        m_started << program;
        return true;
    });
}

void Walkthrough::splashLeadsToLogin()
{
    QWidget* logo = StartProgram(m_ctx);
    QVERIFY(QTest::qWaitForWindowExposed(logo));
    settle(100);
    shot(logo, QStringLiteral("walk-splash"));
    QVERIFY(logo->findChild<QLabel*>(QStringLiteral("Label1")));
    QCOMPARE(logo->findChild<QLabel*>(QStringLiteral("Label1"))->text(), QStringLiteral("Vexholm"));
    auto* login = waitForWindow<QWidget>(QStringLiteral("frmLogin"));
    QVERIFY2(login, "the login window follows the splash");
    QCOMPARE(login->windowTitle(), QStringLiteral("Vexholm用户登陆"));
    QVERIFY(QTest::qWaitFor([&] { return !visibleWindow<QWidget>(QStringLiteral("frmLogo")); }, 3000));
}

void Walkthrough::wrongPasswordIsCountedDown()
{
    auto* login = visibleWindow<QWidget>(QStringLiteral("frmLogin"));
    QVERIFY(login && activate(login));
    auto* user = child<UsrText>(login, QStringLiteral("TxtUser"));
    auto* password = child<QLineEdit>(login, QStringLiteral("txtPws"));
    QVERIFY(user && password);
    QVERIFY2(user->text().isEmpty() && user->hasFocus(), "first start: empty name box with the focus");
    QTest::keyClicks(user, QStringLiteral("admin"));
    QTest::keyClick(user, Qt::Key_Return); // Enter moves on like Tab
    QVERIFY(password->hasFocus());
    QTest::keyClicks(password, m_password.toUpper());
    settle();
    shot(login, QStringLiteral("walk-login"));

    ModalWatch box(answer(QStringLiteral("确定"), QStringLiteral("walk-msg-login-failure")));
    QTest::keyClick(password, Qt::Key_Return);
    QVERIFY(box.seen());
    QCOMPARE(box.title(), QStringLiteral("Vexholm"));
    QCOMPARE(box.text(), QStringLiteral("您输入的用户或密码不正确,请重新输入!\r\n还有9机会!"));
    QVERIFY(login->isVisible());
}

void Walkthrough::adminLogsIn()
{
    auto* login = visibleWindow<QWidget>(QStringLiteral("frmLogin"));
    QVERIFY(login && activate(login));
    auto* password = child<QLineEdit>(login, QStringLiteral("txtPws"));
    QVERIFY(password->hasFocus());
    QCOMPARE(password->selectedText().size(), password->text().size()); // typing replaces the wrong one
    QTest::keyClicks(password, m_password);
    QCOMPARE(password->text(), m_password);

    // The demo data has equipment at or near its scrap date: the main window asks at once.
    ModalWatch scrap(answer(QStringLiteral("是(&Y)"), QStringLiteral("walk-msg-scrap-question")));
    QTest::keyClick(password, Qt::Key_Return);
    m_main = waitForWindow<mdiFrm>(QStringLiteral("mdiFrm"));
    QVERIFY2(m_main, "the main window opens after the login");
    QVERIFY(scrap.seen());
    QCOMPARE(scrap.text(), QStringLiteral("有装备报废,是否查看?"));
    QVERIFY(m_ctx.session.loggedIn);
    QCOMPARE(m_ctx.session.userName, QStringLiteral("admin"));
    QCOMPARE(m_ctx.settings().read(QStringLiteral("UserName")), QStringLiteral("admin"));

    // 是 lists the items concerned.
    auto* alarm = waitForWindow<QWidget>(QStringLiteral("frmInfo"), QStringLiteral("时间报废报警"));
    QVERIFY2(alarm, "the scrap alarm list");
    QVERIFY(QTest::qWaitForWindowExposed(m_main));
    settle(300);
    shot(alarm->parentWidget(), QStringLiteral("walk-search-scrap-alarm"));
    closeWindow(alarm);
    QVERIFY(activate(m_main));
    settle();
    shot(m_main, QStringLiteral("walk-main"));
}

void Walkthrough::menus()
{
    QVERIFY(m_main && activate(m_main));
    const QStringList menus{QStringLiteral("mnu_SysTem"), QStringLiteral("mnuAdd"), QStringLiteral("mnuOpt"),
                            QStringLiteral("mnubrowse"), QStringLiteral("mnu_FindData")};
    for (const QString& name : menus) {
        QMenu* menu = openMenu(m_main, name);
        QVERIFY2(menu, qPrintable(name));
        screenShot(QStringLiteral("walk-main-menu-") + name);
        QTest::keyClick(menu, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !menu->isVisible(); }, 2000));
        if (m_main->menuBar()->activeAction()) // Escape leaves the bar itself selected
            QTest::keyClick(m_main->menuBar(), Qt::Key_Escape);
        settle(50);
    }
}

void Walkthrough::searchFilterAndOpenARecord()
{
    QVERIFY(m_main && activate(m_main));
    QTest::keyClick(m_main, Qt::Key_H, Qt::ControlModifier);
    auto* search = waitForWindow<QWidget>(QStringLiteral("frmInfo"), QStringLiteral("装备信息查找"));
    QVERIFY2(search, "Ctrl+H opens the equipment search");
    m_search = search;
    auto* grid = child<QTableView>(search, QStringLiteral("dg"));
    auto* count = child<QLabel>(search, QStringLiteral("lblCount"));
    QVERIFY(grid && count);
    // The first rows show at once; the rest are read meanwhile.
    QTRY_COMPARE(grid->model()->rowCount(), 300);
    QTRY_COMPARE(count->text(), QStringLiteral("当前显示的记录数为:300"));
    settle(300);
    shot(search->parentWidget(), QStringLiteral("walk-search"));

    // A row in a status other than repair, so that the change below is one.
    const int statusColumn = columnOf(grid, QStringLiteral("装备状态"));
    QVERIFY(statusColumn > 0);
    int row = 0;
    while (row < 300 && cell(grid, row, QStringLiteral("装备状态")) == QStringLiteral("维修"))
        ++row;
    QVERIFY(row < 300);
    m_status = cell(grid, row, QStringLiteral("装备状态"));
    const QPoint at = cellPoint(grid, row, statusColumn);
    click(grid->viewport(), at);
    QCOMPARE(child<QComboBox>(search, QStringLiteral("Combo1"))->currentText(), QStringLiteral("装备状态"));
    QCOMPARE(child<QComboBox>(search, QStringLiteral("UsrText2"))->currentText(), m_status);

    // The right button copies the cell the same way and shows the grid's menu; 筛选 there.
    click(grid->viewport(), at, Qt::RightButton);
    auto* popup = child<QMenu>(search, QStringLiteral("mnu_"));
    QVERIFY(popup && QTest::qWaitFor([&] { return popup->isVisible(); }, 3000));
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    settle();
    screenShot(QStringLiteral("walk-search-popup"));
    QAction* filter = popup->findChild<QAction*>(QStringLiteral("mnu_Filter"));
    QVERIFY(filter);
    click(popup, popup->actionGeometry(filter).center());
    QVERIFY(QTest::qWaitFor([&] { return !popup->isVisible(); }, 2000));

    const int rows = grid->model()->rowCount();
    QVERIFY2(rows > 0 && rows < 300, qPrintable(QString::number(rows)));
    QCOMPARE(count->text(), QStringLiteral("当前显示的记录数为:%1").arg(rows));
    for (int r = 0; r < rows; ++r)
        QCOMPARE(cell(grid, r, QStringLiteral("装备状态")), m_status);
    settle();
    shot(search->parentWidget(), QStringLiteral("walk-search-filtered"));

    // A double click on a row opens that record in a form of its own.
    m_id = cell(grid, 0, QStringLiteral("ID"));
    m_number = cell(grid, 0, QStringLiteral("装备ID"));
    doubleClick(grid->viewport(), cellPoint(grid, 0, columnOf(grid, QStringLiteral("装备名称"))));
    auto* form = waitForWindow<QWidget>(QStringLiteral("frmCommitteeman"));
    QVERIFY2(form, "the double click opens the equipment form");
    m_form = form;
    QCOMPARE(form->windowTitle(), QStringLiteral("装备信息录入"));
    auto* formGrid = child<QTableView>(form, QStringLiteral("dg"));
    QCOMPARE(formGrid->model()->rowCount(), 1);
    QCOMPARE(cell(formGrid, 0, QStringLiteral("ID")), m_id);
    QCOMPARE(child<UsrText>(form, QStringLiteral("UsrText1"))->text(), m_number);
    QCOMPARE(child<usrCombo>(form, QStringLiteral("UsrCombo1"))->currentText(), m_status);
    settle(300);
    shot(form->parentWidget(), QStringLiteral("walk-equipment-browse"));
}

void Walkthrough::editTheRecordToRepairAndSave()
{
    QWidget* form = m_form;
    QVERIFY(form && activate(form));
    auto* save = child<QPushButton>(form, QStringLiteral("IsBSave"));
    QVERIFY(save && !save->isEnabled());
    click(child<QPushButton>(form, QStringLiteral("IsBEdit")));
    QVERIFY2(save->isEnabled(), "编辑 turns 保存 on");

    auto* status = child<usrCombo>(form, QStringLiteral("UsrCombo1"));
    auto* lend = child<QGroupBox>(form, QStringLiteral("FraFmGh"));
    auto* repair = child<QGroupBox>(form, QStringLiteral("FraWx"));
    QVERIFY(status && lend && repair);
    QVERIFY(pick(status, QStringLiteral("借出")));
    QVERIFY2(lend->isVisible() && !repair->isVisible(), "借出 shows the lend panel");
    settle();
    shot(form->parentWidget(), QStringLiteral("walk-equipment-edit-lend"));

    QVERIFY(pick(status, QStringLiteral("维修")));
    QVERIFY2(repair->isVisible() && !lend->isVisible(), "维修 shows the repair panel");
    const QDate repairDate(2026, 3, 15);
    auto* picker = child<DatePicker>(form, QStringLiteral("DTPicker2"));
    QVERIFY(picker);
    if (picker->isNull()) // a record without a repair date: the user ticks the date first
        click(picker->checkBox());
    QVERIFY2(!picker->isNull(), "ticking the box gives the picker a date");
    typeDate(picker->editor(), repairDate);
    QCOMPARE(picker->date(), repairDate);
    auto* cost = child<UsrText>(form, QStringLiteral("usrMoney"));
    retype(cost, QStringLiteral("1234"));
    QCOMPARE(cost->text(), QStringLiteral("1234"));
    settle();
    shot(form->parentWidget(), QStringLiteral("walk-equipment-edit-repair"));

    click(save); // a message here would be a refusal; none is expected
    QVERIFY2(!save->isEnabled(), "a successful save turns 保存 off");
    QVERIFY(!QApplication::activeModalWidget());
    auto* formGrid = child<QTableView>(form, QStringLiteral("dg"));
    QCOMPARE(cell(formGrid, 0, QStringLiteral("装备状态")), QStringLiteral("维修"));
    m_facts << QStringLiteral("id=") + m_id << QStringLiteral("number=") + m_number
            << QStringLiteral("repair_date=") + repairDate.toString(Qt::ISODate)
            << QStringLiteral("cost=1234");
    settle();
    shot(form->parentWidget(), QStringLiteral("walk-equipment-saved"));
}

void Walkthrough::historyShowsTheSave()
{
    QWidget* form = m_form;
    QVERIFY(form && activate(form));
    click(child<QPushButton>(form, QStringLiteral("IsBHistory")));
    auto* history = waitForWindow<QWidget>(QStringLiteral("frmHistory"));
    QVERIFY2(history, "历史 opens the record's history");
    QCOMPARE(history->windowTitle(), QStringLiteral("历史 - ") + m_number);
    auto* grid = child<QTableView>(history, QStringLiteral("dgHistory"));
    QVERIFY(grid && grid->model()->rowCount() >= 1);
    QCOMPARE(cell(grid, 0, QStringLiteral("用户")), QStringLiteral("admin"));
    QCOMPARE(cell(grid, 0, QStringLiteral("操作")), QStringLiteral("修改"));
    const QString what = cell(grid, 0, QStringLiteral("内容"));
    QVERIFY2(what.contains(QStringLiteral("装备状态: %1 → 维修").arg(m_status)) &&
                 what.contains(QStringLiteral("维修日期: ")) && what.contains(QStringLiteral("→ 1234")),
             qPrintable(what));
    settle(300);
    shot(history, QStringLiteral("walk-history"));
    auto* tabs = child<QTabWidget>(history, QStringLiteral("tabHistory"));
    QVERIFY(tabs && tabs->count() == 2);
    tabs->setCurrentIndex(1);
    settle(300);
    shot(history, QStringLiteral("walk-history-lendings"));
    closeWindow(history);
}

void Walkthrough::logViewerListsTheChangeFirst()
{
    QVERIFY(m_main && activate(m_main));
    QVERIFY(choose(m_main, QStringLiteral("mnuOpt"), QStringLiteral("操作记录查询")));
    auto* log = waitForWindow<QWidget>(QStringLiteral("Form1"));
    QVERIFY2(log, "操作记录查询 opens the log viewer");
    QCOMPARE(log->windowTitle(), QStringLiteral("操作日志"));
    auto* grid = child<QTableView>(log, QStringLiteral("DataGrid1"));
    QVERIFY(grid && grid->model()->rowCount() > 1);
    QCOMPARE(cell(grid, 0, QStringLiteral("装备ID")), m_number);
    QCOMPARE(cell(grid, 0, QStringLiteral("装备状态")), QStringLiteral("维修"));
    QVERIFY2(cell(grid, 0, QStringLiteral("维修日期")).startsWith(QStringLiteral("2026-03-15")),
             qPrintable(cell(grid, 0, QStringLiteral("维修日期"))));
    QVERIFY(cell(grid, 0, QStringLiteral("维修经费")).startsWith(QStringLiteral("1234")));
    QVERIFY(activate(log));
    settle(300);
    shot(log, QStringLiteral("walk-log-viewer"));
    // The second tab lists the whole change history, the save first.
    auto* tabs = child<QTabWidget>(log, QStringLiteral("tabLog"));
    QVERIFY(tabs);
    tabs->setCurrentIndex(1);
    auto* history = child<QTableView>(log, QStringLiteral("dg"));
    QVERIFY(history);
    QVERIFY(QTest::qWaitFor([&] { return history->model() && history->model()->rowCount() > 0; }));
    QCOMPARE(cell(history, 0, QStringLiteral("编号")), m_number);
    QCOMPARE(cell(history, 0, QStringLiteral("用户")), QStringLiteral("admin"));
    settle(300);
    shot(log, QStringLiteral("walk-log-history"));
    closeWindow(log);
}

namespace {

// Every row of tblEquip, each column as the database quotes it (5, 5.0 and '5' differ), in ID order.
QStringList equipmentRows(clsCurrentDb& db)
{
    QStringList columns;
    RecordsetPtr names = db.OpenRecordset(QStringLiteral("select name from pragma_table_info('tblEquip')"));
    for (int p = 0; p < names->recordCount(); ++p)
        columns << QStringLiteral("quote([%1])").arg(names->textAt(p, 0));
    RecordsetPtr rows = db.OpenRecordset(QStringLiteral("select %1 from tblEquip order by ID")
                                             .arg(columns.join(QStringLiteral(" || '|' || "))));
    QStringList out;
    for (int p = 0; p < rows->recordCount(); ++p)
        out << rows->textAt(p, 0);
    return out;
}

} // namespace

// The record just repaired, opened in the menu's form over all rows: the user goes to other windows and
// comes back by each road a desktop offers, 编辑, goes away and back again, and 保存 without a change.
// Not one column of any row may change.
void Walkthrough::comingBackChangesNothing()
{
    QVERIFY(m_main && activate(m_main));
    const QStringList before = equipmentRows(m_ctx.db());
    QCOMPARE(before.size(), 300);
    QVERIFY(choose(m_main, QStringLiteral("mnuOpt"), QStringLiteral("mnu_AddFolder")));
    QWidget* form = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::allWidgets())
                if (w->objectName() == u"frmCommitteeman" && w->isVisible() && w != m_form)
                    form = w;
            return form != nullptr;
        },
        10000));
    auto* grid = child<QTableView>(form, QStringLiteral("dg"));
    QCOMPARE(grid->model()->rowCount(), 300);
    int row = 0;
    while (row < 300 && cell(grid, row, QStringLiteral("ID")) != m_id)
        ++row;
    QVERIFY(row < 300);
    grid->scrollTo(grid->model()->index(row, 1));
    click(grid->viewport(), cellPoint(grid, row, columnOf(grid, QStringLiteral("装备名称"))));
    QCOMPARE(child<UsrText>(form, QStringLiteral("UsrText1"))->text(), m_number);
    auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget());
    QVERIFY(sub);
    const auto comeBack = [&](int road) {
        switch (road) {
        case 0: // Ctrl+Tab to the next child window and back
            QTest::keyClick(m_main, Qt::Key_Tab, Qt::ControlModifier);
            settle();
            QTest::keyClick(m_main, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
            break;
        case 1: // minimised and restored
            sub->showMinimized();
            settle();
            sub->showMaximized();
            m_main->mdiArea()->setActiveSubWindow(sub);
            break;
        case 2: { // a separate window of the program, then a click back into the main window
            QVERIFY(choose(m_main, QStringLiteral("mnubrowse"), QStringLiteral("mnu_BroFolder")));
            auto* person = waitForWindow<QWidget>(QStringLiteral("frmOverTrue"));
            QVERIFY(person && activate(person));
            settle();
            QVERIFY(activate(m_main));
            click(sub);
            break;
        }
        }
        settle();
        QCOMPARE(m_main->mdiArea()->activeSubWindow(), sub);
    };
    for (int road = 0; road < 3; ++road)
        comeBack(road);
    QCOMPARE(child<UsrText>(form, QStringLiteral("UsrText1"))->text(), m_number);
    QCOMPARE(child<usrCombo>(form, QStringLiteral("UsrCombo1"))->text(), QStringLiteral("维修"));
    QVERIFY(!child<usrCombo>(form, QStringLiteral("usrCombo4"))->text().isEmpty());
    auto* save = child<QPushButton>(form, QStringLiteral("IsBSave"));
    click(child<QPushButton>(form, QStringLiteral("IsBEdit")));
    QVERIFY(save->isEnabled());
    for (int road = 0; road < 3; ++road)
        comeBack(road);
    settle();
    shot(sub, QStringLiteral("walk-equipment-came-back"));
    click(save);
    QVERIFY2(!save->isEnabled(), "the save went through without a question");
    QVERIFY(!QApplication::activeModalWidget());
    const QStringList after = equipmentRows(m_ctx.db());
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < before.size(); ++i)
        QCOMPARE(after[i], before[i]);
    closeWindow(visibleWindow<QWidget>(QStringLiteral("frmOverTrue")));
    closeWindow(form);
}

void Walkthrough::everyOtherWindow()
{
    QVERIFY(m_main && activate(m_main));
    closeWindow(m_form);
    closeWindow(m_search);

    // The equipment form over all rows, from the menu.
    QVERIFY(choose(m_main, QStringLiteral("mnuOpt"), QStringLiteral("mnu_AddFolder")));
    auto* equipment = waitForWindow<QWidget>(QStringLiteral("frmCommitteeman"));
    QVERIFY(equipment);
    QCOMPARE(child<QTableView>(equipment, QStringLiteral("dg"))->model()->rowCount(), 300);
    settle(300);
    shot(equipment->parentWidget(), QStringLiteral("walk-equipment-all"));
    closeWindow(equipment);

    // The personnel form and the personnel search.
    QVERIFY(choose(m_main, QStringLiteral("mnubrowse"), QStringLiteral("mnu_BroFolder")));
    auto* person = waitForWindow<QWidget>(QStringLiteral("frmOverTrue"));
    QVERIFY2(person, "人员信息(&M) opens the personnel form");
    QCOMPARE(person->windowTitle(), QStringLiteral("人员信息录入"));
    QVERIFY(activate(person));
    settle(300);
    shot(person, QStringLiteral("walk-personnel"));
    closeWindow(person);

    QVERIFY(activate(m_main));
    QTest::keyClick(m_main, Qt::Key_M, Qt::ControlModifier);
    auto* people = waitForWindow<QWidget>(QStringLiteral("frmInfo"), QStringLiteral("人员信息查找"));
    QVERIFY2(people, "Ctrl+M opens the personnel search");
    QVERIFY(child<QTableView>(people, QStringLiteral("dg"))->model()->rowCount() > 0);
    settle(300);
    shot(people->parentWidget(), QStringLiteral("walk-search-personnel"));
    closeWindow(people);

    // The business query: the status just given lists the changed record.
    QVERIFY(choose(m_main, QStringLiteral("mnu_FindData"), QStringLiteral("mnu_Find")));
    auto* business = waitForWindow<QWidget>(QStringLiteral("frmOpt"));
    QVERIFY2(business, "业务处理操作(&C) opens the business query");
    QVERIFY(activate(business));
    QVERIFY(pick(child<usrCombo>(business, QStringLiteral("UsrCombo1")), QStringLiteral("维修")));
    settle();
    shot(business, QStringLiteral("walk-business-query"));
    click(child<QPushButton>(business, QStringLiteral("Command3")));
    auto* inRepair = waitForWindow<QWidget>(QStringLiteral("frmInfo"), QStringLiteral("维修 对应的信息"));
    QVERIFY2(inRepair, "操作 opens a search on the chosen status");
    auto* repairGrid = child<QTableView>(inRepair, QStringLiteral("dg"));
    bool listed = false;
    for (int r = 0; r < repairGrid->model()->rowCount(); ++r) {
        QCOMPARE(cell(repairGrid, r, QStringLiteral("装备状态")), QStringLiteral("维修"));
        listed = listed || cell(repairGrid, r, QStringLiteral("ID")) == m_id;
    }
    QVERIFY2(listed, "the record changed to 维修 is among them");
    settle(300);
    shot(inRepair->parentWidget(), QStringLiteral("walk-search-business"));
    closeWindow(inRepair);
    closeWindow(business);

    // Statistics: the text and the chart of the same counts.
    QVERIFY(activate(m_main));
    QVERIFY(choose(m_main, QStringLiteral("mnu_FindData"), QStringLiteral("mnuLost")));
    auto* stats = waitForWindow<QWidget>(QStringLiteral("frmTj"));
    QVERIFY2(stats, "数据统计(&C) opens the statistics");
    QCOMPARE(stats->windowTitle(), QStringLiteral("统计"));
    QVERIFY(child<QPlainTextEdit>(stats, QStringLiteral("Text1"))
                ->toPlainText()
                .contains(QStringLiteral("状态 维修 记录数为")));
    QVERIFY(activate(stats));
    settle(300);
    shot(stats, QStringLiteral("walk-statistics"));
    closeWindow(stats);

    // User accounts.
    QVERIFY(activate(m_main));
    QVERIFY(choose(m_main, QStringLiteral("mnu_SysTem"), QStringLiteral("mnu_UserSetting")));
    auto* users = waitForWindow<QWidget>(QStringLiteral("frmUser"));
    QVERIFY2(users, "用户管理(&U) opens the user accounts");
    QCOMPARE(child<QTableView>(users, QStringLiteral("dgUser"))->model()->rowCount(), 2);
    settle(300);
    shot(users->parentWidget() ? users->parentWidget() : users, QStringLiteral("walk-users"));
    closeWindow(users);
}

void Walkthrough::referenceFormsAndAbout()
{
    struct Item
    {
        const char* menu;
        const char* action;
        const char* window;
        const char* caption;
        const char* shotName;
    };
    const Item items[] = {
        {"mnuAdd", "装备类别", "frm装备类别", "装备类别", "walk-reference-categories"},
        {"mnuAdd", "装备形式", "frm装备形势", "装备来源", "walk-reference-sources"},
        {"mnuAdd", "装备状态", "frm装备状态", "装备状态", "walk-reference-statuses"},
        {"mnubrowse", "部门单位信息", "frm部门单位信息", "部门单位信息", "walk-reference-departments"},
    };
    for (const Item& item : items) {
        QVERIFY(m_main && activate(m_main));
        QString name;
        int rows = -1;
        ModalWatch form([&](QWidget* w) {
            name = w->objectName();
            if (auto* grid = w->findChild<QTableView*>(QStringLiteral("grdDataGrid")))
                rows = grid->model()->rowCount();
            shot(w, QString::fromUtf8(item.shotName));
            click(w->findChild<QPushButton*>(QStringLiteral("cmdClose")));
        });
        QVERIFY(choose(m_main, QString::fromUtf8(item.menu), QString::fromUtf8(item.action)));
        QVERIFY2(form.seen(), item.action);
        QCOMPARE(name, QString::fromUtf8(item.window));
        QCOMPARE(form.title(), QString::fromUtf8(item.caption));
        QVERIFY2(rows > 0, item.window);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // 关于 is a command of the menu bar itself.
    QVERIFY(activate(m_main));
    ModalWatch about([](QWidget* w) {
        shot(w, QStringLiteral("walk-about"));
        click(w->findChild<QPushButton*>(QStringLiteral("cmdOK")));
    });
    QAction* aboutAction = m_main->findChild<QAction*>(QStringLiteral("mnu_About"));
    QVERIFY(aboutAction);
    click(m_main->menuBar(), m_main->menuBar()->actionGeometry(aboutAction).center());
    QVERIFY(QTest::qWaitFor([&] { return about.seen(); }, 5000));
    QCOMPARE(about.title(), QStringLiteral("关于 Vexholm"));
    QVERIFY(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 3000));
}

void Walkthrough::backup()
{
    QVERIFY(m_main && activate(m_main));
    const QDir folder(AppFolder());
    const QStringList pattern{QStringLiteral("*数据库备份.mdb")};
    QVERIFY(folder.entryList(pattern, QDir::Files).isEmpty());
    ModalWatch done(answer(QStringLiteral("确定"), QStringLiteral("walk-msg-backup")));
    QVERIFY(choose(m_main, QStringLiteral("mnu_SysTem"), QStringLiteral("mnuCopyData")));
    QVERIFY(QTest::qWaitFor([&] { return done.seen(); }, 30000));
    QCOMPARE(done.text(), QStringLiteral("备份成功!"));
    const QStringList backups = folder.entryList(pattern, QDir::Files);
    QCOMPARE(backups.size(), 1);
    QVERIFY(QFileInfo(folder.filePath(backups.first())).size() > 0);
    m_facts << QStringLiteral("backup=") + backups.first();
}

void Walkthrough::loginAgain()
{
    QVERIFY(m_main && activate(m_main));
    QVERIFY(choose(m_main, QStringLiteral("mnu_SysTem"), QStringLiteral("mnu_LoginAgain")));
    QVERIFY(QTest::qWaitFor([&] { return !m_endCodes.isEmpty(); }, 5000));
    QCOMPARE(m_started, QStringList{QCoreApplication::applicationFilePath()});
    QCOMPARE(m_endCodes, QList<int>{0});
    QVERIFY2(!m_ctx.session.loggedIn && m_ctx.session.userName.isEmpty(), "the session is over");

    // This copy would end now and the new one start with its splash: the walk does both in-process
    // (walkthrough.sh checks a real new process with the program itself).
    m_main->close();
    QVERIFY(QTest::qWaitFor([&] { return m_main.isNull(); }, 3000));
    m_endCodes.clear();
    m_ctx.setEndProgramHandler([this](int code) { m_endCodes << code; });
    StartProgram(m_ctx);
    auto* login = waitForWindow<QWidget>(QStringLiteral("frmLogin"));
    QVERIFY(login && activate(login));
    auto* user = child<UsrText>(login, QStringLiteral("TxtUser"));
    auto* password = child<QLineEdit>(login, QStringLiteral("txtPws"));
    QCOMPARE(user->text(), QStringLiteral("admin"));
    QVERIFY2(password->hasFocus(), "a remembered name puts the focus in the password box");
}

void Walkthrough::ordinaryUserIsRefused()
{
    auto* login = visibleWindow<QWidget>(QStringLiteral("frmLogin"));
    QVERIFY(login && activate(login));
    auto* user = child<UsrText>(login, QStringLiteral("TxtUser"));
    auto* password = child<QLineEdit>(login, QStringLiteral("txtPws"));
    retype(user, QStringLiteral("clerk"));
    click(password);
    QTest::keyClicks(password, m_password);
    // The clerk is asked about the scrap dates as well: 否 this time.
    ModalWatch scrap(answer(QStringLiteral("否(&N)")));
    QTest::keyClick(password, Qt::Key_Return);
    m_main = waitForWindow<mdiFrm>(QStringLiteral("mdiFrm"));
    QVERIFY(m_main);
    QVERIFY(scrap.seen());
    QCOMPARE(m_ctx.session.userName, QStringLiteral("clerk"));
    QVERIFY(!m_ctx.isSuperAdmin());
    QVERIFY(!visibleWindow<QWidget>(QStringLiteral("frmInfo")));

    // The guarded menu commands refuse and open nothing.
    const QList<QPair<QString, QString>> guarded{
        {QStringLiteral("mnu_SysTem"), QStringLiteral("mnu_UserSetting")},
        {QStringLiteral("mnuAdd"), QStringLiteral("装备类别")},
        {QStringLiteral("mnuAdd"), QStringLiteral("装备形式")},
        {QStringLiteral("mnuAdd"), QStringLiteral("装备状态")},
        {QStringLiteral("mnubrowse"), QStringLiteral("部门单位信息")},
    };
    bool first = true;
    for (const auto& [menu, action] : guarded) {
        QVERIFY(activate(m_main));
        ModalWatch refusal(
            answer(QStringLiteral("确定"), first ? QStringLiteral("walk-msg-no-rights-menu") : QString()));
        QVERIFY(choose(m_main, menu, action));
        QVERIFY2(QTest::qWaitFor([&] { return refusal.seen(); }, 5000), qPrintable(action));
        QCOMPARE(refusal.text(), QStringLiteral("你没有权限查看"));
        QVERIFY(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 3000));
        first = false;
    }
    QVERIFY(!visibleWindow<QWidget>(QStringLiteral("frmUser")));

    // The record toolbar refuses 新增, 编辑 and 删除; the clerk may still browse.
    QVERIFY(choose(m_main, QStringLiteral("mnuOpt"), QStringLiteral("mnu_AddFolder")));
    auto* form = waitForWindow<QWidget>(QStringLiteral("frmCommitteeman"));
    QVERIFY(form && activate(form));
    auto* save = child<QPushButton>(form, QStringLiteral("IsBSave"));
    const QList<QPair<QString, QString>> buttons{
        {QStringLiteral("IsBAddNew"), QStringLiteral("你没有权限完成此操作")},
        {QStringLiteral("IsBEdit"), QStringLiteral("你没有权限完成此操作")},
        {QStringLiteral("IsBDelData"), QStringLiteral("你没有权限删除")},
    };
    const QString numberBefore = child<UsrText>(form, QStringLiteral("UsrText1"))->text();
    first = true;
    for (const auto& [button, message] : buttons) {
        ModalWatch refusal(
            answer(QStringLiteral("确定"), first ? QStringLiteral("walk-msg-no-rights-toolbar") : QString()));
        click(child<QPushButton>(form, button));
        QVERIFY2(refusal.seen(), qPrintable(button));
        QCOMPARE(refusal.text(), message);
        QVERIFY2(!save->isEnabled(), "the refused command changed nothing");
        first = false;
    }
    QCOMPARE(child<UsrText>(form, QStringLiteral("UsrText1"))->text(), numberBefore);
    QCOMPARE(child<QTableView>(form, QStringLiteral("dg"))->model()->rowCount(), 300);
    closeWindow(form);
}

void Walkthrough::exitEndsTheSession()
{
    QVERIFY(m_main && activate(m_main));
    QVERIFY(choose(m_main, QStringLiteral("mnu_SysTem"), QStringLiteral("mnu_Exit")));
    QVERIFY(QTest::qWaitFor([&] { return !m_endCodes.isEmpty(); }, 5000));
    QCOMPARE(m_endCodes, QList<int>{0});
    QVERIFY(!m_ctx.session.loggedIn);
    QVERIFY(m_started.size() == 1); // only 重新登陆 started a copy
}

void Walkthrough::cleanupTestCase()
{
    QFile facts(AppFolder() + QStringLiteral("walk.facts"));
    if (facts.open(QIODevice::WriteOnly | QIODevice::Truncate))
        facts.write((m_facts.join(u'\n') + u'\n').toUtf8());
    for (QWidget* w : QApplication::topLevelWidgets())
        w->close();
    m_ctx.releaseDb();
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    AppContext context;
    ConfigureApplication(app, context);
    RegisterProgramWindows(context);
    Walkthrough walk(context);
    return QTest::qExec(&walk, argc, argv);
}

#include "walkthrough.moc"
