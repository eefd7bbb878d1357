// Where windows open and what is remembered of them: separate windows and the About box centred on the main
// window, each window's size and place per user across a close and reopen, the 窗口 menu (cascade, tile,
// the list of open windows, the next window), and the user guide behind F1 and the About box's link.

#include "SessionTestEnv.h"

#include "core/UserPrefs.h"
#include "session/FormRegistry.h"
#include "session/WindowPlacement.h"
#include "session/frmAbout.h"
#include "session/frmHelp.h"
#include "session/mdiFrm.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

using namespace vx;
using vx::test::SessionTestEnv;

namespace {

// Names under which the two dummy forms are registered; the tests pass them to openForm and
// findOpenForm, and they also serve as window titles.
const QString kChild = QStringLiteral("testChild");
const QString kSeparate = QStringLiteral("testSeparate");

// Registers one form per placement, both plain 300 by 200 widgets, so that placement is tested
// without the content of a real form.
void registerDummies(FormRegistry& forms)
{
    for (const auto& [name, placement] :
         {std::pair{kChild, FormPlacement::MdiChild}, std::pair{kSeparate, FormPlacement::TopLevel}}) {
        FormSpec spec;
        spec.placement = placement;
        // The name is captured by value because the creator runs when a form is opened, long after
        // the loop variable is gone.
        spec.create = [name](AppContext&, const FormArguments&, QWidget* parent) -> QWidget* {
            auto* w = new QWidget(parent);
            w->setWindowTitle(name);
            w->resize(300, 200);
            return w;
        };
        forms.add(name, std::move(spec));
    }
}

// The rectangle that is remembered: the child's frame in the workspace, or the separate window itself.
QWidget* placed(QWidget* w)
{
    // A child opened in the workspace has the QMdiSubWindow as its parent; for a separate window
    // the cast gives null and the widget itself is used.
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    return sub ? static_cast<QWidget*>(sub) : w;
}

QPoint centreOf(const QWidget* w)
{
    return w->frameGeometry().center();
}

// Compares by Manhattan distance with a tolerance of 4, since QRect::center rounds to whole
// pixels: an offset of (3, 1) passes, (3, 2) does not.
bool near(const QPoint& a, const QPoint& b)
{
    return (a - b).manhattanLength() <= 4;
}

} // namespace

// Each test builds its own SessionTestEnv and main window, so open forms and the signed-in user do
// not carry over.
class TestWindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // QtTest calls init before each test function and each data row, so the second row of
        // geometryRememberedPerUser also starts with nothing remembered.
        QFile::remove(UserPrefs::file()); // nothing remembered from the test before
    }

    void separateWindowsOpenCentredOnTheFrame()
    {
        SessionTestEnv env;
        registerDummies(env.ctx.forms);
        env.signIn(QStringLiteral("admin"), QStringLiteral("1"));
        mdiFrm frame(env.ctx);
        frame.setGeometry(120, 80, 900, 640);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QWidget* w = frame.openForm(kSeparate);
        QVERIFY(w && w->isWindow());
        QVERIFY2(near(centreOf(w), centreOf(&frame)),
                 qPrintable(QStringLiteral("%1,%2").arg(centreOf(w).x()).arg(centreOf(w).y())));
        w->close();
    }

    void aboutBoxCentred()
    {
        SessionTestEnv env;
        registerDummies(env.ctx.forms);
        registerSessionForms(env.ctx.forms);
        mdiFrm frame(env.ctx);
        frame.setGeometry(40, 30, 1000, 700);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QPoint boxCentre;
        // The timer must be armed before the click: it fires inside the event loop of the modal
        // box and closes it, so that the call below can return. If no box is found, boxCentre
        // stays (0, 0) and the comparison fails, as the frame's centre lies near (539, 379).
        QTimer::singleShot(0, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                boxCentre = centreOf(box);
                box->close();
            }
        });
        frame.mnu_About_Click();
        QVERIFY2(near(boxCentre, centreOf(&frame)),
                 qPrintable(QStringLiteral("%1,%2").arg(boxCentre.x()).arg(boxCentre.y())));
    }

    void geometryRememberedPerUser_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("child of the frame") << kChild;
        QTest::newRow("separate window") << kSeparate;
    }

    void geometryRememberedPerUser()
    {
        QFETCH(QString, name);
        SessionTestEnv env;
        registerDummies(env.ctx.forms);
        env.signIn(QStringLiteral("admin"), QStringLiteral("1"));
        mdiFrm frame(env.ctx);
        frame.setGeometry(0, 0, 1100, 800);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // Opens the form and reads its rectangle at once, before the test moves anything.
        const auto openAndGeometry = [&] {
            QWidget* w = frame.openForm(name);
            return std::pair{w, placed(w)->geometry()};
        };
        // The default rectangle is kept as the yardstick for the second account further down.
        const auto [first, defaultGeometry] = openAndGeometry();
        // The child's rectangle is relative to the workspace, the separate window's to the screen.
        // Each differs in size from the 300 by 200 of the dummy, so a default cannot pass for a
        // remembered one.
        const QRect chosen = name == kChild ? QRect(37, 41, 420, 260) : QRect(150, 170, 480, 330);
        placed(first)->setGeometry(chosen);
        // Confirms that the rectangle was taken exactly; otherwise an adjusted size would look
        // like a fault in remembering it.
        QCOMPARE(placed(first)->geometry(), chosen);
        placed(first)->close();
        // Carries out pending deleteLater calls now, as the test does not return to the event loop
        // here. Without it the closed form could still exist and the reopening would not start
        // from a new window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!frame.findOpenForm(name));

        const auto [again, remembered] = openAndGeometry();
        QCOMPARE(remembered, chosen);
        placed(again)->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Another account of the same computer user has its own.
        env.ctx.session.userName = QStringLiteral("clerk");
        const auto [other, otherGeometry] = openAndGeometry();
        // The frame and the file are the same, only the user name changed, so getting the default
        // back shows that the rectangle is stored per account.
        QCOMPARE(otherGeometry, defaultGeometry);
        if (name == kSeparate)
            QVERIFY(near(placed(other)->frameGeometry().center(), centreOf(&frame)));
        placed(other)->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Kept in the user's configuration folder, never in UserDefault.ini.
        QVERIFY(QFileInfo::exists(UserPrefs::file()));
        QVERIFY(UserPrefs::file().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
        for (const QString& ini : {env.ctx.settings().besideProgramFile(), UserSettingsFile()}) {
            QFile f(ini);
            // A file that does not exist passes; one that exists must open, so that the search on
            // the next line really reads it.
            QVERIFY(!f.exists() || f.open(QIODevice::ReadOnly));
            QVERIFY(!f.isOpen() || !f.readAll().contains("windows"));
        }
    }

    void windowMenu()
    {
        SessionTestEnv env;
        registerDummies(env.ctx.forms);
        env.signIn(QStringLiteral("admin"), QStringLiteral("1"));
        mdiFrm frame(env.ctx);
        frame.resize(1000, 700);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QList<QWidget*> children;
        for (int i = 0; i < 3; ++i) {
            // A new instance is requested on each turn, because the menu needs three children of
            // the same form.
            children << frame.openForm(kChild, /*newInstance*/ true);
            children.last()->setWindowTitle(QStringLiteral("窗口%1").arg(i));
        }
        QWidget* separate = frame.openForm(kSeparate);
        QMdiArea* area = frame.mdiArea();

        frame.mnuTile_Click();
        // subWindowList returns creation order by default, so subs[i] is the window titled with
        // number i. The index checks below depend on this.
        const QList<QMdiSubWindow*> subs = area->subWindowList();
        QCOMPARE(subs.size(), 3);
        // Compares each pair once: 0 with 1, 0 with 2 and 1 with 2.
        for (int a = 0; a < subs.size(); ++a)
            for (int b = a + 1; b < subs.size(); ++b)
                QVERIFY(!subs[a]->geometry().intersects(subs[b]->geometry()));
        frame.mnuCascade_Click();
        QVERIFY(subs[0]->geometry().intersects(subs[1]->geometry()));
        QVERIFY(subs[0]->pos() != subs[1]->pos());

        // The list of open windows: every child and the separate window, the active one checked.
        area->setActiveSubWindow(subs[1]);
        auto* menu = frame.findChild<QMenu*>(QStringLiteral("mnuWindow"));
        // The menu is not really opened here, so its signal is sent by hand before the entries are
        // read.
        emit menu->aboutToShow();
        QList<QAction*> items;
        for (QAction* a : menu->actions())
            if (a->objectName() == QStringLiteral("mnuWindowItem"))
                items << a;
        // Three children and one separate window.
        QCOMPARE(items.size(), 4);
        // The number is the position counted from 1, with the ampersand making it the access key:
        // index 1 gives "&2".
        QCOMPARE(items[1]->text(), QStringLiteral("&2 窗口1"));
        QVERIFY(items[1]->isChecked() && !items[0]->isChecked());
        QCOMPARE(items[3]->text(), QStringLiteral("&4 ") + kSeparate);
        items[2]->trigger();
        QCOMPARE(area->activeSubWindow(), subs[2]);

        // Ctrl+F6 and Ctrl+Tab go to the next child, Ctrl+Shift+F6 back.
        auto* next = frame.findChild<QAction*>(QStringLiteral("mnuNextWindow"));
        QVERIFY(next->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_F6)));
        QVERIFY(next->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Tab)));
        next->trigger();
        // The third child was active, so the step forward wraps round to the first, and the step
        // back below wraps to the third again.
        QCOMPARE(area->activeSubWindow(), subs[0]);
        frame.findChild<QAction*>(QStringLiteral("mnuPreviousWindow"))->trigger();
        QCOMPARE(area->activeSubWindow(), subs[2]);
        separate->close();
    }

    void helpFromF1AndFromTheAboutBox()
    {
        SessionTestEnv env;
        registerDummies(env.ctx.forms);
        // The program as built: its bin folder, with no settings file of its own to read or write.
        env.ctx.placeSettings(Settings(QStringLiteral(VX_BINARY_DIR "/bin"), Settings::Place::UserFile));
        registerSessionForms(env.ctx.forms);
        const QString guide = frmHelp::guideFile(env.ctx.settings().programFolder());
        QVERIFY2(QFileInfo::exists(guide), qPrintable(guide));
        mdiFrm frame(env.ctx);
        auto* help = frame.findChild<QAction*>(QStringLiteral("mnuHelp"));
        QCOMPARE(help->text(), QStringLiteral("帮助"));
        QCOMPARE(help->shortcut(), QKeySequence(Qt::Key_F1));
        help->trigger();
        auto* shown = qobject_cast<frmHelp*>(frame.findOpenForm(QStringLiteral("frmHelp")));
        QVERIFY(shown);
        // Plain text is searched, so a topic has to be visible to the reader and not just part of
        // the markup.
        const QString text = shown->browser()->toPlainText();
        for (const char* topic : {"日常工作", "提醒", "打印", "备份"})
            QVERIFY2(text.contains(QString::fromUtf8(topic)), topic);
        shown->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The guide must be gone at this point, or the last check would find this window instead
        // of the one opened by the link.
        QVERIFY(!frame.findOpenForm(QStringLiteral("frmHelp")));

        // The About box's 帮助演示 closes the box and opens the guide.
        frmAbout about(&frame);
        auto* link = about.findChild<QLabel*>(QStringLiteral("lblHelp"));
        QVERIFY(link && link->text().contains(QStringLiteral("帮助演示")));
        about.show();
        // The signal stands in for a click on the link. The box was opened with show, which does
        // not block, so the test can go on to send it.
        emit link->linkActivated(QStringLiteral("help"));
        QVERIFY(!about.isVisible());
        QVERIFY(qobject_cast<frmHelp*>(frame.findOpenForm(QStringLiteral("frmHelp"))));
    }
};

// The tests create widgets, which need the QApplication that this macro sets up.
QTEST_MAIN(TestWindowPlacement)
#include "test_windowplacement.moc"
