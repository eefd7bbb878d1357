// The lookup combo: its list from the query, the membership rule of the focus-lost question, Enter
// moving on, the fixed height, and DataShow doing nothing while nobody is signed in.

#include "controls/Entering.h"
#include "controls/usrCombo.h"
#include "core/CoreContext.h"
#include "core/ui/Dialogs.h"
#include "support/TestDb.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace vx;
using vx::test::TestDb;

namespace {

// The program as the lists see it: who is signed in, and the database once a test opens one.
struct ComboContext : CoreContext
{
    // The name DataShow sees as the signed-in user. A fresh context starts signed in; a test that
    // clears it makes DataShow succeed without touching the list, so entries added by hand survive
    // the window being shown.
    QString user = QStringLiteral("admin");
    QString signedInUser() const override { return user; }
};

// Writes through the test database's own connection, one insert per value in the order given. The
// value is bound as a parameter, so a name needs no quoting and a null Value() is stored as a
// null.
void AddCategories(TestDb& db, const QList<Value>& names)
{
    for (const Value& n : names)
        db.conn().execute(QStringLiteral("insert into 装备类别 ([名 称]) values (?)"), {n});
}

// A window with the combo between two plain boxes, shown and active so that focus moves are real.
struct Host
{
    // Declared first because members are built in declaration order and the others take it as
    // their parent. The window deletes them, so the raw pointers below own nothing.
    QWidget window;
    QLineEdit* before = new QLineEdit(&window);
    // Set in the constructor, between the two plain boxes. Qt's default tab order follows the
    // order in which children are made, so Tab and Enter lead from the combo to `after`; swapping
    // these declarations would change that.
    usrCombo* combo;
    QLineEdit* after;

    // The context is taken by reference and has to outlive the combo. A test's Host is a local,
    // while m_ctx is released in cleanup(), after the test function has returned.
    explicit Host(CoreContext& context) : combo(new usrCombo(context, &window)), after(new QLineEdit(&window))
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(combo);
        layout->addWidget(after);
    }
    // Nothing is to be focused until this returns true. In a window that is not active, setFocus()
    // merely marks the widget, and no focus event reaches it.
    bool show()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

} // namespace

class TestUsrCombo : public QObject
{
    Q_OBJECT
private slots:
    // With the seam on, message boxes are recorded in DialogSeam and answered from what a test put
    // there, so no test stops at a box waiting for a click.
    void initTestCase() { DialogSeam::enable(); }
    // A program of its own for each test.
    void init()
    {
        // The previous test may have emptied the user name or opened a database, so both start
        // over here. Clearing the seam lets tests compare exact message counts.
        m_ctx = std::make_unique<ComboContext>();
        DialogSeam::clear();
    }
    // Runs after the test's locals are destroyed, so the combos that were given the context are
    // gone before it is.
    void cleanup() { m_ctx.reset(); }

    // A record's value set before the field was ever shown is held whole, however long, and stays whole
    // once the field shows.
    void longValueSetBeforeShowingIsKeptWhole()
    {
        // With nobody signed in, the DataShow that showing sets off returns without a query; this
        // test opens no database for one.
        m_ctx->user.clear(); // no list to read
        Host host(*m_ctx);
        // 40000 characters lie above QLineEdit's default limit of 32767, so a cut would show as a
        // smaller size, both before the window is shown and after.
        const QString value = QString(40000, QChar(u'长'));
        host.combo->setText(value);
        QCOMPARE(host.combo->text().size(), value.size());
        QVERIFY(host.show());
        QCOMPARE(host.combo->lineEdit()->text().size(), value.size());
    }

    // The rows fit a case-sensitive search in the entries joined with "|" after each one:
    // "计算机|打印机|Laser|". So "算机" and "Laser|" are found, but "计算机|Laser" is not, because 打印机 stands
    // between the two. With no entries the joined text is empty and contains just the empty text.
    void membership_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("listed");
        const QStringList refs{QStringLiteral("计算机"), QStringLiteral("打印机"), QStringLiteral("Laser")};
        QTest::newRow("whole entry") << refs << QStringLiteral("打印机") << true;
        QTest::newRow("prefix of an entry") << refs << QStringLiteral("计算") << true;
        QTest::newRow("inside an entry") << refs << QStringLiteral("算机") << true;
        QTest::newRow("two neighbours joined") << refs << QStringLiteral("计算机|打印机") << true;
        QTest::newRow("entry with its separator") << refs << QStringLiteral("Laser|") << true;
        QTest::newRow("two entries not neighbours") << refs << QStringLiteral("计算机|Laser") << false;
        QTest::newRow("other letter case") << refs << QStringLiteral("laser") << false;
        QTest::newRow("not there") << refs << QStringLiteral("扫描仪") << false;
        QTest::newRow("empty text, empty list") << QStringList() << QString() << true;
        QTest::newRow("text, empty list") << QStringList() << QStringLiteral("a") << false;
    }
    // IsListed is static and gets the list as an argument, so the rule is tried without a control,
    // a database or a session.
    void membership()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, text);
        QFETCH(bool, listed);
        QCOMPARE(usrCombo::IsListed(entries, text), listed);
    }

    // What is saved is what differs from the defaults: nothing for a new control, then DataSource
    // before Text once both are changed.
    void newControlDefaults()
    {
        usrCombo c(*m_ctx);
        QCOMPARE(c.text(), QStringLiteral("Combo1"));
        QCOMPARE(c.dataSource(), QStringLiteral("Select * from tblCity"));
        QCOMPARE(c.count(), 0);
        QVERIFY(c.writeSettings().isEmpty());
        c.setDataSource(QStringLiteral("Select [名 称] from 装备状态"));
        // The default text is "Combo1", so an empty text is a difference too. If it were left out
        // of the saved settings, reading them back would give "Combo1".
        c.setText(QString());
        const auto saved = c.writeSettings();
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved[0].first, QStringLiteral("DataSource"));
        QCOMPARE(saved[1].first, QStringLiteral("Text"));
        usrCombo d(*m_ctx);
        QSignalSpy changes(&d, &usrCombo::settingsChanged);
        // The settings read here have no Text, and the field shows the default. Reading raises no
        // settingsChanged, which would otherwise report a layout as edited just by being loaded.
        d.readSettings({{QStringLiteral("DataSource"), c.dataSource()}});
        QCOMPARE(d.dataSource(), c.dataSource());
        QCOMPARE(d.text(), QStringLiteral("Combo1"));
        QCOMPARE(changes.count(), 0);
    }

    void dataShowFillsFromFirstColumn()
    {
        TestDb db;
        // The repeated name and the null are there on purpose: four rows give four entries, the
        // duplicate kept and the null as an empty entry.
        AddCategories(db, {Value("计算机"), Value("打印机"), Value("计算机"), Value()});
        m_ctx->openDatabase(db.path());
        usrCombo c(*m_ctx);
        // ID is selected as a second column to show that it stays out of the list; the order of
        // the entries is the query's own.
        c.setDataSource(QStringLiteral("Select [名 称], ID from 装备类别 order by ID"));
        c.setText(QStringLiteral("old"));
        QVERIFY(c.DataShow());
        QCOMPARE(c.entries(), (QStringList{"计算机", "打印机", "计算机", ""}));
        QCOMPARE(c.text(), QStringLiteral("old")); // refilling never changes what the field shows
        QVERIFY(DialogSeam::shown().isEmpty());
    }

    void dataShowWithoutSessionKeepsList()
    {
        TestDb db;
        AddCategories(db, {Value("计算机")});
        m_ctx->openDatabase(db.path());
        usrCombo c(*m_ctx);
        // These two entries are not in the table. A query would replace them with the single 计算机,
        // so finding them unchanged shows that none filled the list.
        c.addItems({QStringLiteral("旧一"), QStringLiteral("旧二")});
        c.setText(QStringLiteral("旧二"));
        c.setDataSource(QStringLiteral("Select [名 称] from 装备类别"));
        m_ctx->user.clear();
        // True, although nothing was read: having nobody signed in does not count as a failure,
        // unlike a query that fails.
        QVERIFY(c.DataShow());
        QCOMPARE(c.entries(), (QStringList{"旧一", "旧二"}));
        QCOMPARE(c.text(), QStringLiteral("旧二"));
    }

    void failingQueryIsReported()
    {
        TestDb db;
        m_ctx->openDatabase(db.path());
        usrCombo c(*m_ctx);
        c.addItem(QStringLiteral("旧"));
        c.setDataSource(QStringLiteral("Select [名 称] from 没有这个表"));
        // A failing query returns false and leaves the list empty; the old entry is not kept, so
        // outdated choices are not offered as current ones.
        QVERIFY(!c.DataShow());
        QCOMPARE(c.count(), 0);
        QCOMPARE(DialogSeam::messages().size(), 1);
        QVERIFY(DialogSeam::messages().first().startsWith(QStringLiteral("下拉列表的数据未能读取")));
        // Told once until the list reads again (the window the box closed over refills it again).
        QVERIFY(!c.DataShow());
        QCOMPARE(DialogSeam::messages().size(), 1);
        // One successful read ends the silence, so the same broken query is reported again and
        // makes the second message.
        c.setDataSource(QStringLiteral("Select [名 称] from 装备类别"));
        QVERIFY(c.DataShow());
        c.setDataSource(QStringLiteral("Select [名 称] from 没有这个表"));
        QVERIFY(!c.DataShow());
        QCOMPARE(DialogSeam::messages().size(), 2);
    }

    void showingRefills()
    {
        TestDb db;
        AddCategories(db, {Value("计算机"), Value("打印机")});
        m_ctx->openDatabase(db.path());
        // No event loop is needed: show() delivers the show event before it returns, and the combo
        // refills in it. The count can be checked on the next line.
        QWidget w;
        auto* c = new usrCombo(*m_ctx, &w);
        c->setDataSource(QStringLiteral("Select [名 称] from 装备类别"));
        w.show();
        QCOMPARE(c->count(), 2);
        QCOMPARE(c->text(), usrCombo::DefaultText);
        db.conn().execute(QStringLiteral("insert into 装备类别 ([名 称]) values ('扫描仪')"));
        db.conn().execute(QStringLiteral("delete from 装备类别 where [名 称] = '打印机'"));
        // After the refill the list holds 计算机 and 扫描仪, so this text has no entry of its own.
        // Hiding and showing the combo brings the second show event that rereads the table.
        c->setText(QStringLiteral("打印机"));
        c->hide();
        c->show();
        QCOMPARE(c->count(), 2);
        // The value shown stays, also when the list no longer holds it.
        QCOMPARE(c->text(), QStringLiteral("打印机"));
    }

    // Two rows expect no message: "打印" is part of the entry 打印机, and an empty field asks nothing.
    // "LASER" does draw the question, since the comparison minds letter case.
    void leavingAsks_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("messages");
        const QString q = usrCombo::AddQuestion;
        QTest::newRow("listed") << QStringLiteral("打印") << int(IdYes) << QStringList();
        QTest::newRow("empty") << QString() << int(IdYes) << QStringList();
        QTest::newRow("unknown, No") << QStringLiteral("扫描仪") << int(IdNo) << QStringList{q};
        QTest::newRow("unknown, Yes")
            << QStringLiteral("扫描仪") << int(IdYes) << QStringList{q, usrCombo::AddRefusal};
        QTest::newRow("case differs") << QStringLiteral("LASER") << int(IdNo) << QStringList{q};
    }
    void leavingAsks()
    {
        QFETCH(QString, typed);
        QFETCH(int, answer);
        QFETCH(QStringList, messages);
        Host h(*m_ctx);
        h.combo->addItems({QStringLiteral("打印机"), QStringLiteral("Laser")});
        // Has to come before show(); a signed-in user would make the combo reread its list and
        // lose the two entries.
        m_ctx->user.clear(); // keep the list set here when the window shows
        QVERIFY(h.show());
        h.combo->setFocus();
        // Text put in through the line edit counts as entered by the user. Setting it with the
        // combo's setText would count as a stored value, which draws no question.
        h.combo->lineEdit()->selectAll();
        h.combo->lineEdit()->insert(typed); // as typed or pasted
        // The first answer is for the question, the second for the refusal that follows a Yes.
        // Rows without those boxes leave them unused.
        DialogSeam::answerMessage(answer);
        DialogSeam::answerMessage(IdOk);
        h.after->setFocus(Qt::TabFocusReason);
        // Lets anything that leaving the field has posted to the event loop run before the
        // messages are compared.
        QCoreApplication::processEvents();
        QCOMPARE(DialogSeam::messages(), messages);
        for (const auto& s : DialogSeam::shown())
            QCOMPARE(s.buttons,
                     s.text == usrCombo::AddQuestion ? (MbYesNo | MbIconQuestion) : int(MbIconInformation));
        // Whatever the answer, the typed text stays, the focus is not pulled back and the list
        // still has its two entries: even a Yes adds nothing.
        QCOMPARE(h.combo->text(), typed);
        QVERIFY(h.after->hasFocus());
        QCOMPARE(h.combo->count(), 2);
    }

    // A line break pasted or dropped into the field shows as a blank, and the field holds that blank: what
    // a record saves is what the user saw. A stored value the program shows keeps its own characters.
    void enteredTextIsWhatTheFieldShows_data()
    {
        QTest::addColumn<QString>("road");
        for (const QString& road : test::EnteringRoads)
            QTest::newRow(qPrintable(road)) << road;
    }
    void enteredTextIsWhatTheFieldShows()
    {
        QFETCH(QString, road);
        Host h(*m_ctx);
        m_ctx->user.clear();
        QVERIFY(h.show());
        h.combo->setText(QStringLiteral("旧\n值"));
        QCOMPARE(h.combo->text(), QStringLiteral("旧\n值"));
        h.combo->setText(QStringLiteral("单位"));
        h.combo->lineEdit()->end(false);
        // "\r\n" is two characters and becomes two blanks, the line separator U+2028 becomes one:
        // "一  二 三". The keys road types plain text, as Enter in this field is a key with a meaning
        // of its own.
        const QString entered = road == u"keys" ? QStringLiteral("一处") : QStringLiteral("一\r\n二\u2028三");
        QVERIFY(test::enterText(h.combo->lineEdit(), road, entered));
        const QString shown = road == u"keys" ? QStringLiteral("单位一处") : QStringLiteral("单位一  二 三");
        QCOMPARE(h.combo->lineEdit()->displayText(), shown);
        QCOMPARE(h.combo->text(), shown);
    }

    void storedValueDrawsNoQuestion()
    {
        Host h(*m_ctx);
        h.combo->addItem(QStringLiteral("打印机"));
        m_ctx->user.clear();
        QVERIFY(h.show());
        // The same unlisted state as in leavingAsks, reached by setText. What decides is how the
        // text got in, so paging through old records and leaving the field stays quiet.
        h.combo->setText(QStringLiteral("已停用的类别")); // as a record's value is shown
        h.combo->setFocus(Qt::TabFocusReason);
        h.after->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QVERIFY(DialogSeam::messages().isEmpty());
        QCOMPARE(h.combo->text(), QStringLiteral("已停用的类别"));
    }

    void asksAgainEachTime()
    {
        Host h(*m_ctx);
        h.combo->addItem(QStringLiteral("打印机"));
        m_ctx->user.clear();
        QVERIFY(h.show());
        h.combo->setFocus();
        h.combo->lineEdit()->selectAll();
        h.combo->lineEdit()->insert(QStringLiteral("扫描仪"));
        // The text is entered once and then left twice without a change. Having been asked before
        // does not exempt it: each round adds one question and one refusal.
        for (int i = 0; i < 2; ++i) {
            DialogSeam::answerMessage(IdYes);
            h.after->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            h.combo->setFocus(Qt::TabFocusReason);
        }
        QCOMPARE(DialogSeam::messages().count(usrCombo::AddQuestion), 2);
        QCOMPARE(DialogSeam::messages().count(usrCombo::AddRefusal), 2);
    }

    void enterMovesOn_data()
    {
        QTest::addColumn<int>("replacement"); // what the host's KeyPress handler makes of the Enter; -1 none
        QTest::addColumn<bool>("moves");
        QTest::newRow("left alone") << -1 << true;
        QTest::newRow("changed by host") << int('x') << false;
        QTest::newRow("zeroed by host") << 0 << false;
    }
    void enterMovesOn()
    {
        QFETCH(int, replacement);
        QFETCH(bool, moves);
        Host h(*m_ctx);
        h.combo->addItem(QStringLiteral("打印机"));
        m_ctx->user.clear();
        QVERIFY(h.show());
        QList<int> seen;
        // The code is passed by reference, and the combo acts on what the handler leaves in it. An
        // Enter arrives as 13.
        QObject::connect(h.combo, &usrCombo::KeyPress, h.combo, [&](int& k) {
            seen << k;
            if (replacement >= 0)
                k = replacement;
        });
        h.combo->setFocus();
        h.combo->setText(QStringLiteral("打印"));
        QTest::keyClick(h.combo, Qt::Key_Return);
        QCOMPARE(seen, QList<int>{13});
        QCOMPARE(h.after->hasFocus(), moves);
        QCOMPARE(h.combo->count(), 1); // Enter never adds the typed text to the list
        // An 'x' put in place of the Enter is typed at the end and gives 打印x. Zero swallows the
        // key: no text, and the focus stays.
        QCOMPARE(h.combo->text(), replacement > 0 ? QStringLiteral("打印x") : QStringLiteral("打印"));
    }

    void typingRaisesKeyEvents()
    {
        Host h(*m_ctx);
        m_ctx->user.clear();
        QVERIFY(h.show());
        QList<int> down, press, up;
        QObject::connect(h.combo, &usrCombo::KeyDown, h.combo, [&](int& k, int&) { down << k; });
        QObject::connect(h.combo, &usrCombo::KeyPress, h.combo, [&](int& k) { press << k; });
        QObject::connect(h.combo, &usrCombo::KeyUp, h.combo, [&](int& k, int&) { up << k; });
        h.combo->setFocus();
        // Clears the default "Combo1", so that the field holds just the typed letter at the end.
        h.combo->setText(QString());
        QTest::keyClick(h.combo, Qt::Key_A);
        // KeyDown and KeyUp carry the key, 65 for A whatever the letter case; KeyPress carries the
        // character, 97 for a small a.
        QCOMPARE(down, QList<int>{'A'});  // virtual key
        QCOMPARE(press, QList<int>{'a'}); // character typed
        QCOMPARE(up, QList<int>{'A'});
        QCOMPARE(h.combo->text(), QStringLiteral("a"));
    }

    void selectingRaisesClick()
    {
        usrCombo c(*m_ctx);
        c.addItems({QStringLiteral("借出"), QStringLiteral("维修")});
        QSignalSpy clicks(&c, &usrCombo::Click);
        // Stands for the user picking the second entry, as QComboBox sends activated for a user's
        // choice and not for one made by code.
        emit c.activated(1);
        QCOMPARE(clicks.count(), 1);
    }

    // At 15 twips to the pixel, 600 twips are 40 pixels and 150 are 10. Both requests end at
    // FixedHeight, while the width asked for is granted.
    void heightIsFixed_data()
    {
        QTest::addColumn<int>("asked");
        QTest::newRow("600 twips") << 40;
        QTest::newRow("150 twips") << 10;
    }
    void heightIsFixed()
    {
        QFETCH(int, asked);
        usrCombo c(*m_ctx);
        c.resize(200, asked);
        QCOMPARE(c.height(), usrCombo::FixedHeight);
        QCOMPARE(c.width(), 200);
    }

private:
    std::unique_ptr<ComboContext> m_ctx;
};

// Makes a QApplication, which widgets need. The include after it brings in the moc output that a
// Q_OBJECT class defined in a .cpp file requires.
QTEST_MAIN(TestUsrCombo)
#include "test_usrCombo.moc"
