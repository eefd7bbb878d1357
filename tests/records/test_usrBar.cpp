// The editing toolbar: its state table, the rights test before 新增, 编辑 and 删除, the order of events
// against the bar's own change, the save flag, the delete question, closing the host and the fixed size.

#include "core/ui/Dialogs.h"
#include "records/usrBar.h"
#include "session/AppContext.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace vx;

namespace {

// The order matters: each position in the masks below and the caption index in createdState()
// follow it. Position 1 is 新增, then 编辑, 删除, 保存, 取消 and 关闭.
const char* const Buttons[] = {"IsBAddNew", "IsBEdit", "IsBDelData", "IsBSave", "IsBCancel", "IsBClose"};

// "1" for every enabled button, in left-to-right order.
QString EnabledMask(const usrBar& bar)
{
    // Read a mask by position: "111011" means only 保存 is off, while "000111" leaves just 保存, 取消
    // and 关闭 on.
    QString mask;
    for (const char* b : Buttons)
        mask += bar.button(b)->isEnabled() ? u'1' : u'0';
    return mask;
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one from the slot of the same name ending
// in _data, where there is one. init() and cleanup() run around every data row, so no row sees
// another row's sign-in.
class TestUsrBar : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { DialogSeam::enable(); }
    // A program of its own for each test: the bar reads who is signed in there.
    void init()
    {
        // Several tests expect an empty dialog list, so anything recorded by the previous test has
        // to go first.
        DialogSeam::clear();
        m_ctx = std::make_unique<AppContext>();
    }
    // Runs after the test function has returned, so a bar on its stack is destroyed before the
    // context it was given.
    void cleanup() { m_ctx.reset(); }

    void createdState()
    {
        // Nobody is signed in here, so the starting mask doesn't depend on rights; those matter
        // only on a click.
        usrBar bar(*m_ctx);
        QCOMPARE(bar.CurrentSate(), 0);
        QCOMPARE(EnabledMask(bar), QStringLiteral("111011"));
        const QStringList captions{"新增", "编辑", "删除", "保存", "取消", "关闭"};
        // Starts below zero so that a first button at x = 0 still passes the strict comparison.
        int left = -1;
        for (int i = 0; i < 6; ++i) {
            QPushButton* b = bar.button(Buttons[i]);
            QCOMPARE(b->text(), captions[i]);
            QVERIFY(b->x() > left);
            left = b->x();
            QCOMPARE(b->size(), QSize(49, 20));
        }
    }

    // Clicks: A 新增, E 编辑, D 删除, S 保存, C 取消.
    void stateTable_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("addOnly");
        // What the host passes to SaveStatic() from its Save handler; it has no effect in rows
        // without an S click.
        QTest::addColumn<bool>("saveOk");
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QStringList>("messages");
        const QStringList none;
        const QString noRights = usrBar::NoRightsMessage;
        const QString noDelete = usrBar::NoDeleteRightsMessage;
        QTest::newRow("add") << "1" << false << true << "A" << QStringList{"AddNew"} << 1 << "000111" << none;
        // In add-only mode the event is raised but the state stays 0: 新增 itself goes off, 编辑 and
        // 删除 stay on, and 保存 is never enabled.
        QTest::newRow("add, add-only")
            << "1" << true << true << "A" << QStringList{"AddNew"} << 0 << "011011" << none;
        QTest::newRow("edit") << "1" << false << true << "E" << QStringList{"Edit"} << 2 << "000111" << none;
        QTest::newRow("delete") << "1" << false << true << "D" << QStringList{"DelData"} << 0 << "111011"
                                << none;
        QTest::newRow("delete button is off while adding")
            << "1" << false << true << "AD" << QStringList{"AddNew"} << 1 << "000111" << none;
        // An accepted save gives the buttons back but leaves the state at 1, so 删除 works again and
        // the final state is still 1, not 0.
        QTest::newRow("delete after a save")
            << "1" << false << true << "ASD" << QStringList{"AddNew", "Save", "DelData"} << 1 << "111011"
            << none;
        QTest::newRow("add, save accepted")
            << "1" << false << true << "AS" << QStringList{"AddNew", "Save"} << 1 << "111011" << none;
        QTest::newRow("add, save refused")
            << "1" << false << false << "AS" << QStringList{"AddNew", "Save"} << 1 << "000111" << none;
        QTest::newRow("edit, save accepted")
            << "1" << false << true << "ES" << QStringList{"Edit", "Save"} << 2 << "111011" << none;
        QTest::newRow("edit, cancel")
            << "1" << false << true << "EC" << QStringList{"Edit", "Cancel"} << 0 << "111011" << none;
        // Cancel is what returns the state to 0; the save before it restored only the buttons.
        QTest::newRow("add, save, cancel")
            << "1" << false << true << "ASC" << QStringList{"AddNew", "Save", "Cancel"} << 0 << "111011"
            << none;
        // A refused click raises no event and changes neither state nor buttons; the message is
        // its only effect. 删除 has a message of its own.
        QTest::newRow("no rights: add")
            << "2" << false << true << "A" << none << 0 << "111011" << QStringList{noRights};
        QTest::newRow("no rights: edit")
            << "3" << false << true << "E" << none << 0 << "111011" << QStringList{noRights};
        QTest::newRow("no rights: delete")
            << "2" << false << true << "D" << none << 0 << "111011" << QStringList{noDelete};
        QTest::newRow("no rights: cancel still works")
            << "2" << false << false << "C" << QStringList{"Cancel"} << 0 << "111011" << none;
        // This row and the next pin down how the level is compared: "1.0" must count as 1, which a
        // plain text comparison would miss, and "11" must not, which a test of the first character
        // would let through.
        QTest::newRow("level written 1.0")
            << "1.0" << false << true << "E" << QStringList{"Edit"} << 2 << "000111" << none;
        QTest::newRow("level 11") << "11" << false << true << "E" << none << 0 << "111011"
                                  << QStringList{noRights};
    }
    void stateTable()
    {
        QFETCH(QString, level);
        QFETCH(bool, addOnly);
        QFETCH(bool, saveOk);
        QFETCH(QString, clicks);
        QFETCH(QStringList, events);
        QFETCH(int, state);
        QFETCH(QString, enabled);
        QFETCH(QStringList, messages);
        SignIn(level);
        usrBar bar(*m_ctx);
        if (addOnly)
            bar.AddNewEnable();
        QStringList seen;
        connect(&bar, &usrBar::AddNew, this, [&] { seen << "AddNew"; });
        connect(&bar, &usrBar::Edit, this, [&] { seen << "Edit"; });
        connect(&bar, &usrBar::DelData, this, [&] { seen << "DelData"; });
        connect(&bar, &usrBar::Cancel, this, [&] { seen << "Cancel"; });
        // The connection is direct, so the host's answer is set while the signal is still being
        // raised, before the bar decides whether to restore its buttons.
        connect(&bar, &usrBar::Save, this, [&] {
            seen << "Save";
            bar.SaveStatic(saveOk);
        });
        // Any letter other than A, E, D or S presses 取消, so a mistyped row would cancel without
        // complaint.
        for (QChar c : clicks) {
            const char* name = c == u'A'   ? "IsBAddNew"
                               : c == u'E' ? "IsBEdit"
                               : c == u'D' ? "IsBDelData"
                               : c == u'S' ? "IsBSave"
                                           : "IsBCancel";
            bar.button(name)->click(); // a disabled button ignores the click, as a person would find
        }
        QCOMPARE(seen, events);
        QCOMPARE(bar.CurrentSate(), state);
        QCOMPARE(EnabledMask(bar), enabled);
        // Compared in every row, so an empty list also proves that no unexpected dialog appeared.
        QCOMPARE(DialogSeam::messages(), messages);
        for (const auto& s : DialogSeam::shown())
            QCOMPARE(s.buttons, int(MbIconInformation));
    }

    // The host's check before 新增 runs after the rights test; a check that says no leaves the bar as it
    // was and raises nothing.
    void addNewCheck_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("pass");
        QTest::addColumn<int>("checks");
        QTest::addColumn<int>("adds");
        QTest::addColumn<int>("state");
        QTest::newRow("passes") << "1" << true << 1 << 1 << 1;
        QTest::newRow("says no") << "1" << false << 1 << 0 << 0;
        // The check would say yes here, so zero adds can only come from the rights test.
        QTest::newRow("no rights: never asked") << "3" << true << 0 << 0 << 0;
    }
    void addNewCheck()
    {
        QFETCH(QString, level);
        QFETCH(bool, pass);
        QFETCH(int, checks);
        QFETCH(int, adds);
        QFETCH(int, state);
        SignIn(level);
        usrBar bar(*m_ctx);
        int asked = 0, added = 0;
        bar.setAddNewCheck([&] {
            ++asked;
            return pass;
        });
        connect(&bar, &usrBar::AddNew, this, [&] { ++added; });
        bar.button("IsBAddNew")->click();
        QCOMPARE(asked, checks);
        QCOMPARE(added, adds);
        QCOMPARE(bar.CurrentSate(), state);
        QCOMPARE(EnabledMask(bar), state ? QStringLiteral("000111") : QStringLiteral("111011"));
    }

    void eventsComeBeforeTheChange()
    {
        SignIn("1");
        usrBar bar(*m_ctx);
        QList<int> statesSeen;
        QList<bool> saveOnSeen;
        // Samples the bar from inside the signal, which shows what a host would read there.
        auto look = [&] {
            statesSeen << bar.CurrentSate();
            saveOnSeen << bar.button("IsBSave")->isEnabled();
        };
        connect(&bar, &usrBar::Edit, this, look);
        connect(&bar, &usrBar::Cancel, this, look);
        connect(&bar, &usrBar::AddNew, this, look);
        bar.button("IsBEdit")->click();
        bar.button("IsBCancel")->click();
        bar.button("IsBAddNew")->click();
        // Each handler sees the state before its own click takes effect: Edit still sees 0, Cancel
        // sees the 2 left by Edit, and AddNew sees the 0 left by Cancel. 保存 follows the same
        // pattern.
        QCOMPARE(statesSeen, (QList<int>{0, 2, 0}));
        QCOMPARE(saveOnSeen, (QList<bool>{false, true, false}));
    }

    void saveAndCloseNeedNoRights()
    {
        SignIn("1");
        usrBar bar(*m_ctx);
        int saves = 0, closes = 0;
        connect(&bar, &usrBar::Save, this, [&] {
            ++saves;
            bar.SaveStatic(true);
        });
        connect(&bar, &usrBar::CloseForm, this, [&] { ++closes; });
        bar.button("IsBEdit")->click();
        // Must come after the 编辑 click, which itself needs level 1.
        SignIn("3"); // rights lost while editing
        bar.button("IsBSave")->click();
        bar.button("IsBClose")->click();
        QCOMPARE(saves, 1);
        QCOMPARE(closes, 1);
        QVERIFY(DialogSeam::shown().isEmpty());
        QCOMPARE(EnabledMask(bar), QStringLiteral("111011"));
    }

    void saveFlagKeepsItsLastValue()
    {
        SignIn("1");
        usrBar bar(*m_ctx);
        int saves = 0;
        // Only the first Save gets an answer from the handler; later ones rely on the flag already
        // held by the bar.
        connect(&bar, &usrBar::Save, this, [&] {
            if (++saves == 1)
                bar.SaveStatic(false);
        });
        bar.button("IsBAddNew")->click();
        bar.button("IsBSave")->click();
        QCOMPARE(EnabledMask(bar), QStringLiteral("000111")); // refused
        bar.button("IsBSave")->click();                       // the host says nothing: the refusal stands
        QCOMPARE(EnabledMask(bar), QStringLiteral("000111"));
        // Set outside the handler this time, so the third click is accepted on a value given
        // beforehand.
        bar.SaveStatic(true);
        bar.button("IsBSave")->click();
        QCOMPARE(EnabledMask(bar), QStringLiteral("111011"));
    }

    void delInfo_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("asked");
        // The queued answer is No, so a true result shows that empty text skips the question
        // altogether.
        QTest::newRow("empty text") << QString() << int(IdNo) << true << false;
        QTest::newRow("yes") << QStringLiteral("装备名称:打印机") << int(IdYes) << true << true;
        QTest::newRow("no") << QStringLiteral("装备名称:打印机") << int(IdNo) << false << true;
    }
    void delInfo()
    {
        QFETCH(QString, text);
        QFETCH(int, answer);
        QFETCH(bool, result);
        QFETCH(bool, asked);
        usrBar bar(*m_ctx);
        // Has to be queued before DelInfo() is called, since the answer is consumed during that
        // call.
        DialogSeam::answerMessage(answer);
        QCOMPARE(bar.DelInfo(text), result);
        if (!asked) {
            QVERIFY(DialogSeam::shown().isEmpty());
            return;
        }
        // A failed comparison leaves the function, so the [0] below is reached only when there is
        // exactly one dialog.
        QCOMPARE(DialogSeam::shown().size(), 1);
        QCOMPARE(DialogSeam::shown()[0].text,
                 QStringLiteral("您确定要删除 ") + text + QStringLiteral(" 的信息?"));
        QCOMPARE(DialogSeam::shown()[0].buttons, int(MbYesNo | MbIconQuestion));
    }

    void closeUnloadsTheHost()
    {
        // QPointer turns null when the widget is destroyed, which is how the last check sees the
        // deletion.
        QPointer<QWidget> form = new QWidget;
        form->setAttribute(Qt::WA_DeleteOnClose);
        auto* bar = new usrBar(*m_ctx, form);
        bool told = false;
        connect(bar, &usrBar::CloseForm, this, [&] {
            told = true;
            // On failure this leaves only the lambda, though the test is still marked as failed.
            // The separate flag covers the case where the signal never arrives.
            QVERIFY(form->isVisible()); // raised before the form goes
        });
        form->show();
        bar->button("IsBClose")->click();
        QVERIFY(told);
        // Delete-on-close only posts a deferred delete, and no event loop is running here to carry
        // it out. The bar is a child of the form, so its pointer is dangling after this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(form.isNull());
    }

    void closeInsideTheMainWindow()
    {
        QMdiArea area;
        auto* form = new QWidget;
        auto* layout = new QVBoxLayout(form);
        auto* bar = new usrBar(*m_ctx);
        // The layout makes the bar a child of the form, which in turn sits in the subwindow, so
        // the bar has to close a host two levels up.
        layout->addWidget(bar);
        QPointer<QMdiSubWindow> sub = area.addSubWindow(form);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        area.show();
        sub->show();
        bar->button("IsBClose")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(sub.isNull());
        // Closing must stop at the subwindow and leave the surrounding area open.
        QVERIFY(area.isVisible());
    }

    void hostCannotStretchIt()
    {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* bar = new usrBar(*m_ctx);
        layout->addWidget(bar);
        host.resize(900, 600);
        host.show();
        // Tries the second route as well: the layout has already offered 900 by 600, and now a
        // direct resize asks for more.
        bar->resize(1000, 300);
        QCOMPARE(bar->size(), QSize(usrBar::BarWidth, usrBar::BarHeight));
    }

private:
    // Only the level varies between tests. It is passed as text, which lets rows try forms such as
    // "1.0". Calling it again replaces the level in the same context.
    void SignIn(const QString& level) { m_ctx->signIn(QStringLiteral("tester"), level); }

    std::unique_ptr<AppContext> m_ctx;
};

QTEST_MAIN(TestUsrBar)
#include "test_usrBar.moc"
