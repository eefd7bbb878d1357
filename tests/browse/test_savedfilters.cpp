// Saved filters of the search window: the stacked filter saved under a name and opened again in a new
// window gives the same rows; names with any characters; per program user and per kind of list; values
// kept exactly.

#include "BrowseFixture.h"

#include "browse/SavedFilters.h"
#include "browse/uctlGrid.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

using namespace vx;
using namespace vx::test;

Q_DECLARE_METATYPE(vx::Value)

namespace {

// The form name that stands for the equipment list. It is given to the grid as its sub-form and to
// SavedFilters as the kind of list, and the two must agree for the tests to find what the grid
// saved.
const QString Equip = QStringLiteral("frmCommitteeman");

// The IDs of the rows the grid shows now, in their order, with the filter applied. A null
// recordset gives an empty list.
QList<qint64> ids(const uctlGrid& g)
{
    QList<qint64> out;
    const RecordsetPtr rs = g.recordset();
    for (int p = 0; rs && p < rs->recordCount(); ++p)
        out << rs->valueAt(p, 0).toInt();
    return out;
}

// Builds a shown grid with no filter, owned by the caller. Some tests pass a temporary one
// straight to entry() or menuEntries(); it lives until the end of that statement, long enough to
// check what was found but not to keep an action from it.
std::unique_ptr<uctlGrid> openGrid(AppContext& context, const QString& form = Equip,
                                   const QString& sql = QStringLiteral("Select * from tblEquip "))
{
    auto g = std::make_unique<uctlGrid>(context);
    g->resize(900, 500);
    g->setSubFormName(form);
    g->setDataSource(sql);
    g->show();
    return g;
}

// Adds one filter step through the grid's own controls: field and value are typed in, then the
// menu action excludes the matches or the button keeps them. Repeated calls stack, each narrowing
// what the earlier ones left.
void filterBy(uctlGrid& g, const QString& field, const QString& value, bool exclude)
{
    g.findChild<QComboBox*>(QStringLiteral("Combo1"))->setEditText(field);
    g.findChild<QComboBox*>(QStringLiteral("UsrText2"))->setEditText(value);
    if (exclude)
        g.findChild<QMenu*>(QStringLiteral("mnu_"))
            ->findChild<QAction*>(QStringLiteral("mnu_NotFiter"))
            ->trigger();
    else
        g.findChild<QPushButton*>(QStringLiteral("IsButton2"))->click();
}

// The saved names as the 常用筛选 menu lists them.
QList<QAction*> menuEntries(uctlGrid& g)
{
    auto* menu = g.findChild<QMenu*>(QStringLiteral("mnuSavedFilters"));
    // The menu is never popped up here, so the signal that makes the grid fill it is sent by hand.
    emit menu->aboutToShow();
    QList<QAction*> out;
    // Leaves out separators, submenus such as the one for removing, and disabled entries, so that
    // only the saved names remain.
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && !a->menu() && a->isEnabled())
            out << a;
    return out;
}

// A menu shows a single & as a shortcut mark, so a name has it doubled in the action's text: A&&B
// is turned back into A&B before comparing. Gives null when no entry has the name.
QAction* entry(uctlGrid& g, const QString& name)
{
    for (QAction* a : menuEntries(g))
        if (QString(a->text()).replace(QStringLiteral("&&"), QStringLiteral("&")) == name)
            return a;
    return nullptr;
}

} // namespace

class TestSavedFilters : public QObject
{
    Q_OBJECT
    std::unique_ptr<World> m_world;

private slots:
    // Moves the QStandardPaths locations to test ones before init() first asks for defaultFile(),
    // so a user's own files are left alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // Removed before a test as well as after it, since a run that was broken off never reaches
        // cleanup().
        QFile::remove(SavedFilters::defaultFile());
        m_world = std::make_unique<World>();
        addRows(m_world->db, sampleRows());
    }

    void cleanup()
    {
        m_world.reset();
        QFile::remove(SavedFilters::defaultFile());
    }

    // Apart from the plain one, the names hold characters that mean something elsewhere: slashes
    // part the keys of a settings file, brackets and = are its syntax, & marks a shortcut in a
    // menu. Each must come back unchanged.
    void saveAndOpenInANewWindow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("在用的, 不是张三");
        QTest::newRow("slashes") << QStringLiteral("在用/借出\\维修");
        QTest::newRow("ini syntax") << QStringLiteral("[UserDefault] a=b; #c");
        QTest::newRow("quotes and percent") << QStringLiteral("O'Brien \"50%\" _x_");
        QTest::newRow("ampersand") << QStringLiteral("A&B");
        QTest::newRow("settings array keys") << QStringLiteral("filters/1/name");
        QTest::newRow("emoji and tabs") << QStringLiteral("🔧\t维修");
    }
    void saveAndOpenInANewWindow()
    {
        QFETCH(QString, name);
        std::unique_ptr<uctlGrid> first = openGrid(m_world->ctx);
        filterBy(*first, QStringLiteral("装备状态"), QStringLiteral("在用"), false);
        filterBy(*first, QStringLiteral("操作人员"), QStringLiteral("张三"), true);
        filterBy(*first, QStringLiteral("装备数量"), QStringLiteral("5"), false);
        QCOMPARE(ids(*first), QList<qint64>{3});
        // The answer must be waiting before the click, because the name is asked for while the
        // click is handled.
        DialogSeam::answerInput(name);
        first->findChild<QPushButton*>(QStringLiteral("cmdSaveFilter"))->click();
        QCOMPARE(DialogSeam::messages(), QStringList());
        // The name proposed is the filter in words.
        QCOMPARE(DialogSeam::shown().last().proposed, first->filterDescription());
        // The steps are joined in the order they were added. The two text columns are matched by
        // 包含 or 不包含 with the value in quotes; the quantity is compared by 等于 without them.
        QCOMPARE(first->filterDescription(),
                 QStringLiteral("装备状态 包含 “在用”; 操作人员 不包含 “张三”; 装备数量 等于 5"));

        std::unique_ptr<uctlGrid> second = openGrid(m_world->ctx);
        QCOMPARE(ids(*second).size(), 5);
        QCOMPARE(menuEntries(*second).size(), 1);
        QAction* saved = entry(*second, name); // the menu is filled anew as it opens
        QVERIFY2(saved, qPrintable(name));
        saved->trigger();
        // Equal rows alone could come from a different filter, so the steps and the values bound
        // in the query are compared as well.
        QCOMPARE(ids(*second), ids(*first));
        QCOMPARE(second->filterSteps(), first->filterSteps());
        QCOMPARE(second->FilterQuery().values, first->FilterQuery().values);
        // 返回 shows every row again; the saved filter stays.
        second->findChild<QPushButton*>(QStringLiteral("IsButton3"))->click();
        QCOMPARE(ids(*second).size(), 5);
        QVERIFY(second->filterSteps().isEmpty());
        QVERIFY(entry(*second, name));
    }

    void keptPerUserAndPerKindOfList()
    {
        std::unique_ptr<uctlGrid> g = openGrid(m_world->ctx);
        filterBy(*g, QStringLiteral("装备状态"), QStringLiteral("维修"), false);
        DialogSeam::answerInput(QStringLiteral("维修中"));
        g->findChild<QPushButton*>(QStringLiteral("cmdSaveFilter"))->click();
        QVERIFY(entry(*openGrid(m_world->ctx), QStringLiteral("维修中")));
        // The personnel list has its own form name, so a filter saved for equipment must not show
        // in its menu.
        QVERIFY(menuEntries(*openGrid(m_world->ctx, QStringLiteral("frmTureOver"),
                                      QStringLiteral("Select * from tblTureOver ")))
                    .isEmpty());
        m_world->ctx.session.userName = QStringLiteral("another");
        QVERIFY(menuEntries(*openGrid(m_world->ctx)).isEmpty());
        // Back to the first user: the filter was hidden from the other one, not lost.
        m_world->ctx.session.userName = QStringLiteral("admin");
        QVERIFY(entry(*openGrid(m_world->ctx), QStringLiteral("维修中")));
    }

    void sameNameAsksBeforeReplacing()
    {
        std::unique_ptr<uctlGrid> g = openGrid(m_world->ctx);
        filterBy(*g, QStringLiteral("装备状态"), QStringLiteral("维修"), false);
        DialogSeam::answerInput(QStringLiteral("常用"));
        g->findChild<QPushButton*>(QStringLiteral("cmdSaveFilter"))->click();
        // The grid now has two steps while the stored filter still has one, so the number of steps
        // tells whether it was replaced.
        filterBy(*g, QStringLiteral("装备名称"), QStringLiteral("打印机"), false);
        // No comes first, while one step is stored: the count must stay 1 and become 2 only after
        // Yes. The other way round, No would find two steps already there and prove nothing.
        for (int answer : {IdNo, IdYes}) {
            // Drops the messages of the round before, so that exactly one question is expected
            // each time.
            DialogSeam::clear();
            DialogSeam::answerInput(QStringLiteral("常用"));
            DialogSeam::answerMessage(answer);
            g->findChild<QPushButton*>(QStringLiteral("cmdSaveFilter"))->click();
            QCOMPARE(DialogSeam::messages(), QStringList{QStringLiteral("已有名为“常用”的筛选, 是否替换?")});
            const auto steps =
                SavedFilters(m_world->ctx.session.userName, Equip).load(QStringLiteral("常用"));
            QVERIFY(steps);
            QCOMPARE(steps->size(), answer == IdYes ? 2 : 1);
        }
        QCOMPARE(SavedFilters(m_world->ctx.session.userName, Equip).names(),
                 QStringList{QStringLiteral("常用")});
    }

    void refusals()
    {
        std::unique_ptr<uctlGrid> g = openGrid(m_world->ctx);
        auto* save = g->findChild<QPushButton*>(QStringLiteral("cmdSaveFilter"));
        save->click();
        QCOMPARE(DialogSeam::messages(), QStringList{QStringLiteral("当前列表没有筛选, 没有可保存的筛选。")});
        filterBy(*g, QStringLiteral("装备状态"), QStringLiteral("维修"), false);
        DialogSeam::clear();
        // A name of spaces only is treated as empty.
        DialogSeam::answerInput(QStringLiteral("   "));
        save->click();
        QCOMPARE(DialogSeam::messages(), QStringList{QStringLiteral("筛选的名称不能为空。")});
        DialogSeam::clear();
        save->click(); // the name box cancelled
        QVERIFY(DialogSeam::messages().isEmpty());
        QVERIFY(SavedFilters(m_world->ctx.session.userName, Equip).names().isEmpty());
        // A saved filter on a column this list does not have: told, the rows stay.
        SavedFilters(m_world->ctx.session.userName, Equip)
            .save(QStringLiteral("旧的"),
                  {{QStringLiteral("不存在的列"), QStringLiteral(" = "), Value(qint64(1))}});
        QVERIFY(!g->openSavedFilter(QStringLiteral("旧的")));
        // Item 2 is what the filter on 维修 left, so the failed opening has not touched the filter
        // in force.
        QCOMPARE(ids(*g), QList<qint64>{2});
        QVERIFY(DialogSeam::messages().last().startsWith(QStringLiteral("筛选“旧的”未能打开: ")));
        // Removing from the menu.
        DialogSeam::clear();
        DialogSeam::answerMessage(IdYes);
        auto* menu = g->findChild<QMenu*>(QStringLiteral("mnuSavedFilters"));
        // Sent before the submenu is looked up, so that it lists what is stored at this moment.
        emit menu->aboutToShow();
        QMenu* remove = menu->findChild<QMenu*>(QStringLiteral("mnuRemoveFilter"));
        QVERIFY(remove);
        // Only one filter is stored, so the first action is the one to remove; the Yes queued
        // above answers the question.
        remove->actions().first()->trigger();
        QVERIFY(SavedFilters(m_world->ctx.session.userName, Equip).names().isEmpty());
    }

    void valuesComeBackExactly_data()
    {
        QTest::addColumn<Value>("value");
        // 9223372036854775807 has more digits than a double can hold, so it would come back
        // changed if it were passed through one.
        QTest::newRow("largest whole number") << Value(std::numeric_limits<qint64>::max());
        QTest::newRow("negative") << Value(qint64(-42));
        // The sum is 0.30000000000000004; written with 15 digits it would come back as 0.3.
        QTest::newRow("0.1 + 0.2") << Value(0.1 + 0.2);
        // The smallest positive double, which any loss of precision would turn into 0.
        QTest::newRow("tiny") << Value(5e-324);
        QTest::newRow("date and time")
            << Value(QDateTime(QDate(2008, 5, 12), QTime(23, 59, 58, 123), Qt::UTC));
        QTest::newRow("text with wildcards") << Value(QStringLiteral("%O'Brien \"x\"\n第二行%"));
        QTest::newRow("empty text") << Value(QString());
    }
    void valuesComeBackExactly()
    {
        QFETCH(Value, value);
        // The column name holds a space and a bracket, and the operator keeps the spaces around
        // it, so neither may be trimmed or altered.
        const FilterSteps steps{{QStringLiteral("名 称]"), QStringLiteral(" <> "), value}};
        const auto back = SavedFilters::decode(SavedFilters::encode(steps));
        QVERIFY(back);
        QCOMPARE(back->size(), 1);
        // A null value has no kind of its own once encoded: it comes back as empty text, which is
        // why both comparisons make an exception for it.
        QCOMPARE(back->first().value.kind(),
                 value.kind() == ValueKind::Null ? ValueKind::Text : value.kind());
        QCOMPARE(back->first().value, value.isNull() ? Value(QString()) : value);
        QCOMPARE(back->first().column, steps.first().column);
        // The same steps again, now through the store: saved by one object and loaded by another.
        QVERIFY(SavedFilters(m_world->ctx.session.userName, Equip).save(QStringLiteral("v"), steps));
        QCOMPARE(SavedFilters(m_world->ctx.session.userName, Equip).load(QStringLiteral("v"))->first().value,
                 back->first().value);
    }

    // In turn: no JSON at all, an object where a list is needed, a list entry that is not an
    // object, an unknown kind, an empty column name, and an integer that is not a number. decode()
    // must give no filter for each, rather than one with the bad step left out.
    void unreadableTextIsNoFilter()
    {
        for (const char* text :
             {"", "{}", "[1]", "[{\"column\":\"a\",\"op\":\" = \",\"kind\":\"blob\",\"value\":\"\"}]",
              "[{\"column\":\"\",\"op\":\" = \",\"kind\":\"text\",\"value\":\"\"}]",
              "[{\"column\":\"a\",\"op\":\" = \",\"kind\":\"integer\",\"value\":\"x\"}]"})
            QVERIFY2(!SavedFilters::decode(QString::fromUtf8(text)), text);
    }
};

QTEST_MAIN(TestSavedFilters)
#include "test_savedfilters.moc"
