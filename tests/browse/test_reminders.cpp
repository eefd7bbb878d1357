// The reminders: which equipment each group lists on a given day (a table of dates on both sides of every
// boundary, and every day of four months against the rule as stated), the 提醒 window's groups, counts and
// colours, its double-click, the per-user settings, and the window at login.

#include "BrowseFixture.h"

#include "browse/BrowseForms.h"
#include "browse/Reminders.h"
#include "browse/frmRemind.h"
#include "core/UserPrefs.h"
#include "session/FormRegistry.h"
#include "session/mdiFrm.h"

#include <QCheckBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

using namespace vx;
using namespace vx::test;

namespace {

// A fixed day, handed to collectReminders() and refresh(), so the boundaries fall on known dates:
// 30 days back is 13 February and one month on is 15 April. The login tests use the current date
// instead, because showMain() and CheckReminders() take no day.
const QDate kToday(2026, 3, 15);

// Turns the time of day into seconds since midnight for storedDateTime(): 23:59:59 becomes 86399.
// With the time left out, the value is midnight at the start of the day.
QDateTime at(const QDate& d, int h = 0, int m = 0, int s = 0)
{
    return storedDateTime(d, h * 3600 + m * 60 + s);
}

// Inserts one item with a single date column filled and returns its new ID. The column name is
// spliced into the SQL text, since a parameter can only stand for a value, so it must be the name
// of a real column; the date and status are bound.
qint64 addItem(TestDb& db, const QString& status, const QString& column, const Value& date)
{
    // Counts on through the whole run, so no two items share a number. The braced list below is
    // evaluated from left to right, so the ++n of the first text comes before the n of the second:
    // the first item is R1 and 件1.
    static int n = 0;
    db.conn().execute(QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量, 装备状态, [%1]) "
                                     "values (?,?,1,?,?)")
                          .arg(column),
                      {QStringLiteral("R%1").arg(++n), QStringLiteral("件%1").arg(n), status, date});
    return db.conn().lastInsertId();
}

} // namespace

// Lets Value be used as a column type in the data table, by addColumn and QFETCH.
Q_DECLARE_METATYPE(vx::Value)

class TestReminders : public QObject
{
    Q_OBJECT

    std::unique_ptr<World> m_world;

private slots:
    // Runs before each data row as well as each plain test, so an item added for one row of the
    // table is gone before the next is checked.
    void init()
    {
        m_world = std::make_unique<World>();
        registerBrowseForms(m_world->ctx.forms);
    }

    void cleanup() { m_world.reset(); }

    // Each row describes one item by its status and one date column, with the repair limit and the
    // urgency expected. The limit matters to the repair rows alone; the others carry 30 as a
    // filler.
    void selectionByDate_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("column");
        QTest::addColumn<Value>("date");
        QTest::addColumn<int>("repairDays");
        QTest::addColumn<QString>("expected"); // "" not listed, else "red" or "amber"
        const QString lent = QStringLiteral("借出"), repair = QStringLiteral("维修"),
                      inUse = QStringLiteral("在用");
        const QString due = QStringLiteral("预还日期"), since = QStringLiteral("维修日期"),
                      scrap = QStringLiteral("报废日期");
        const QString red = QStringLiteral("red"), amber = QStringLiteral("amber");
        // Lent out: overdue from the day after the return date.
        QTest::newRow("lent, due yesterday late")
            << lent << due << Value(at(kToday.addDays(-1), 23, 59, 59)) << 30 << red;
        QTest::newRow("lent, due a year ago") << lent << due << Value(at(kToday.addYears(-1))) << 30 << red;
        // Midnight and noon of the due day are both 0 days past, so neither is listed: the hour
        // stored with the date must not count.
        QTest::newRow("lent, due today at midnight") << lent << due << Value(at(kToday)) << 30 << QString();
        QTest::newRow("lent, due today at noon") << lent << due << Value(at(kToday, 12)) << 30 << QString();
        QTest::newRow("lent, due tomorrow") << lent << due << Value(at(kToday.addDays(1))) << 30 << QString();
        QTest::newRow("lent, no return date") << lent << due << Value() << 30 << QString();
        // The date is nine days past, but only an item with status 借出 can be overdue for return.
        QTest::newRow("in use, old return date")
            << inUse << due << Value(at(kToday.addDays(-9))) << 30 << QString();
        // In repair: more than the set number of whole days.
        QTest::newRow("repair, 31 days")
            << repair << since << Value(at(kToday.addDays(-31), 23, 59)) << 30 << red;
        // The limit itself is not over the limit: 13 February to 15 March is 30 days, and 30 > 30
        // is false. The row above starts on 12 February, 31 days back, and is listed although its
        // late hour makes the time elapsed less than 31 times 24 hours.
        QTest::newRow("repair, 30 days")
            << repair << since << Value(at(kToday.addDays(-30))) << 30 << QString();
        QTest::newRow("repair, 30 days, late")
            << repair << since << Value(at(kToday.addDays(-30), 23, 59)) << 30 << QString();
        // The same rule with another limit, which shows that the argument is used and not a fixed
        // 30: 11 > 10 is listed, 10 > 10 in the next row is not.
        QTest::newRow("repair, 11 days, limit 10")
            << repair << since << Value(at(kToday.addDays(-11))) << 10 << red;
        QTest::newRow("repair, 10 days, limit 10")
            << repair << since << Value(at(kToday.addDays(-10))) << 10 << QString();
        QTest::newRow("repair, no date") << repair << since << Value() << 30 << QString();
        // Ninety days is far over the limit, yet the status is not 维修, so the old repair date is
        // ignored.
        QTest::newRow("lent, old repair date")
            << lent << since << Value(at(kToday.addDays(-90))) << 30 << QString();
        // Scrap: red once the day has come, amber up to the same day next month.
        QTest::newRow("scrap, last year") << inUse << scrap << Value(at(kToday.addYears(-1))) << 30 << red;
        QTest::newRow("scrap, yesterday") << inUse << scrap << Value(at(kToday.addDays(-1))) << 30 << red;
        // Red although 23:59:59 may still lie ahead, because the day alone decides.
        QTest::newRow("scrap, today late") << inUse << scrap << Value(at(kToday, 23, 59, 59)) << 30 << red;
        QTest::newRow("scrap, tomorrow") << inUse << scrap << Value(at(kToday.addDays(1))) << 30 << amber;
        // The last amber day is 15 April, right up to its final second. The status here is 借出 and
        // not 在用, as the scrap date applies to lent items too.
        QTest::newRow("scrap, in a month, late")
            << lent << scrap << Value(at(kToday.addMonths(1), 23, 59, 59)) << 30 << amber;
        // 16 April is one day beyond the month and is not listed.
        QTest::newRow("scrap, a month and a day")
            << inUse << scrap << Value(at(kToday.addMonths(1).addDays(1))) << 30 << QString();
        QTest::newRow("scrap, no date") << inUse << scrap << Value() << 30 << QString();
    }

    void selectionByDate()
    {
        QFETCH(QString, status);
        QFETCH(QString, column);
        QFETCH(Value, date);
        QFETCH(int, repairDays);
        QFETCH(QString, expected);
        const qint64 id = addItem(m_world->db, status, column, date);
        addItem(m_world->db, QStringLiteral("在用"), QStringLiteral("报废日期"), Value()); // never listed
        const QList<Reminder> got = collectReminders(m_world->ctx.db(), kToday, repairDays);
        // An empty text means the item must not be listed; nothing is left to compare, so the row
        // ends here.
        if (expected.isEmpty()) {
            QVERIFY2(got.isEmpty(), qPrintable(QString::number(got.size())));
            return;
        }
        // QCOMPARE leaves the function when it fails, so got[0] below is read only when there is
        // exactly one entry.
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].id, id);
        // The empty text has already returned above, so whatever is not red here is amber.
        QCOMPARE(got[0].urgency, expected == QStringLiteral("red") ? Urgency::Overdue : Urgency::Soon);
        QCOMPARE(got[0].date, date.toDateTime().date());
        // The group follows from the column that was filled, since addItem() sets just one date
        // for each item.
        const ReminderGroup group = column == QStringLiteral("预还日期")   ? ReminderGroup::LentOverdue
                                    : column == QStringLiteral("维修日期") ? ReminderGroup::LongRepair
                                                                           : ReminderGroup::Scrap;
        QCOMPARE(got[0].group, group);
    }

    // Every day from two months before to two months after, at two times of day, in each group: what is
    // listed is exactly what the rule says, grouped and ordered by date.
    void everyDayAgainstTheRule()
    {
        // The test's own record of what it inserted. The hour is left out because the rule goes by
        // whole days.
        struct Row
        {
            qint64 id;
            ReminderGroup group;
            QDate date;
        };
        QList<Row> rows;
        const int repairDays = 30;
        // One transaction around 125 days times 2 hours times 3 groups, 750 inserts, so that they
        // are not each committed separately.
        m_world->db.conn().begin();
        // From 12 January to 16 May, which reaches past the 30-day repair limit on one side and
        // past the month ahead on the other.
        for (qint64 d = -62; d <= 62; ++d) {
            const QDate day = kToday.addDays(d);
            for (const int hour : {0, 18}) {
                rows.append(
                    {addItem(m_world->db, QStringLiteral("借出"), QStringLiteral("预还日期"), at(day, hour)),
                     ReminderGroup::LentOverdue, day});
                rows.append(
                    {addItem(m_world->db, QStringLiteral("维修"), QStringLiteral("维修日期"), at(day, hour)),
                     ReminderGroup::LongRepair, day});
                rows.append(
                    {addItem(m_world->db, QStringLiteral("在用"), QStringLiteral("报废日期"), at(day, hour)),
                     ReminderGroup::Scrap, day});
            }
        }
        m_world->db.conn().commit();
        // The expected list is worked out from the rule without the code under test, group by
        // group in the order of AllReminderGroups, which is also the order demanded of the result.
        QList<Row> expected;
        for (const ReminderGroup g : AllReminderGroups) {
            QList<Row> inGroup;
            for (const Row& r : rows) {
                if (r.group != g)
                    continue;
                // Days from the item's date to kToday: positive for the past, negative for days
                // ahead. Lent items count from 1 and give 62 days, repairs from 31 and give 32,
                // and scrap dates run up to 15 April and give 94. With two items a day that makes
                // 376 entries.
                const qint64 past = r.date.daysTo(kToday);
                const bool listed = g == ReminderGroup::LentOverdue  ? past >= 1
                                    : g == ReminderGroup::LongRepair ? past > repairDays
                                                                     : r.date <= kToday.addMonths(1);
                if (listed)
                    inGroup << r;
            }
            // Two items share each day, the one at hour 0 inserted before the one at hour 18. A
            // stable sort keeps them in that order; a plain sort could swap them, and the
            // comparison of IDs below would then fail for no good reason.
            std::stable_sort(inGroup.begin(), inGroup.end(),
                             [](const Row& a, const Row& b) { return a.date < b.date; });
            expected << inGroup;
        }
        const QList<Reminder> got = collectReminders(m_world->ctx.db(), kToday, repairDays);
        // Compared first, because the loop uses one index for both lists.
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].group, expected[i].group);
            QCOMPARE(got[i].id, expected[i].id);
            // daysPast has a sign: a scrap date of 15 April gives -31.
            QCOMPARE(got[i].daysPast, expected[i].date.daysTo(kToday));
            // Soon is for scrap dates after today and nothing else; a scrap date of today is
            // already Overdue.
            QCOMPARE(got[i].urgency, got[i].group == ReminderGroup::Scrap && got[i].date > kToday
                                         ? Urgency::Soon
                                         : Urgency::Overdue);
        }
    }

    void windowGroupsCountsAndColours()
    {
        addItem(m_world->db, QStringLiteral("借出"), QStringLiteral("预还日期"), at(kToday.addDays(-3)));
        addItem(m_world->db, QStringLiteral("借出"), QStringLiteral("预还日期"), at(kToday.addDays(-1)));
        addItem(m_world->db, QStringLiteral("维修"), QStringLiteral("维修日期"), at(kToday.addDays(-45)));
        const qint64 soon =
            addItem(m_world->db, QStringLiteral("在用"), QStringLiteral("报废日期"), at(kToday.addDays(5)));
        frmRemind w(m_world->ctx);
        QCOMPARE(w.windowTitle(), QStringLiteral("提醒"));
        // The fixed day is passed in, so the day counts in the texts below do not depend on when
        // the test runs.
        w.refresh(kToday);
        QTreeWidget* tree = w.tree();
        QCOMPARE(tree->topLevelItemCount(), 3);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("借出逾期未还 (2)"));
        QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("维修超过 30 天 (1)"));
        QCOMPARE(tree->topLevelItem(2)->text(0), QStringLiteral("报废日期已到或一月内到期 (1)"));
        // Children are ordered by date, the oldest first, so child 0 is the item due three days
        // ago, although one due yesterday is in the same group.
        QCOMPARE(tree->topLevelItem(0)->child(0)->text(4), QStringLiteral("逾期 3 天"));
        QCOMPARE(tree->topLevelItem(0)->child(0)->background(0).color(), frmRemind::OverdueColor);
        QTreeWidgetItem* amber = tree->topLevelItem(2)->child(0);
        QCOMPARE(amber->text(4), QStringLiteral("还有 5 天"));
        QCOMPARE(amber->background(1).color(), frmRemind::SoonColor);

        // A double-click opens the equipment form on that record, as a search grid does.
        mdiFrm frame(m_world->ctx);
        // Optional, so that a call without a record shows up in the list as an empty value and not
        // as some ID.
        QList<std::optional<qint64>> opened;
        QList<QWidget*> windows;
        // A factory for this test that notes the ID it is asked for and returns a bare widget, so
        // the double-click can be checked without the real equipment form. It holds references to
        // opened and windows, which live only as long as this test.
        m_world->ctx.forms.add(QStringLiteral("frmCommitteeman"),
                               {FormPlacement::TopLevel,
                                [&](AppContext&, const FormArguments& arguments, QWidget*) -> QWidget* {
                                    std::optional<qint64> id;
                                    if (arguments.record)
                                        id = arguments.record->ID;
                                    opened << id;
                                    windows << new QWidget;
                                    return windows.last();
                                },
                                false});
        // The signal is sent directly, with no need to show the window. The item is the scrap
        // entry, whose ID was kept in soon.
        emit tree->itemDoubleClicked(amber, 1);
        emit tree->itemDoubleClicked(tree->topLevelItem(1), 0); // a heading opens nothing
        QCOMPARE(opened, (QList<std::optional<qint64>>{soon}));
        QVERIFY(DialogSeam::messages().isEmpty());
        // The factory is taken out before the locals it refers to go away; the World, and the
        // registry with it, lasts until cleanup(). The widgets were made without a parent and are
        // deleted here.
        m_world->ctx.forms.remove(QStringLiteral("frmCommitteeman"));
        qDeleteAll(windows);

        // The days in repair are this user's setting, and change the list at once.
        auto* days = w.findChild<QSpinBox*>(QStringLiteral("txtRepairDays"));
        QCOMPARE(days->value(), 30);
        // No refresh() follows: changing the value must redraw the list by itself. The item has
        // been in repair for 45 days, and 45 > 50 is false, so it drops out, while its heading
        // stays with a count of 0.
        days->setValue(50);
        QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("维修超过 50 天 (0)"));
        // A fresh UserPrefs object reads the value back, so it has been stored and is not just
        // held by the window. Another user's value stays unset.
        QCOMPARE(UserPrefs(QStringLiteral("admin")).value(UserPrefs::RepairDays).toInt(), 50);
        QVERIFY(!UserPrefs(QStringLiteral("other")).value(UserPrefs::RepairDays).isValid());
    }

    void atLoginAfterTheScrapQuestion()
    {
        // Three days ahead lies within the month, so the one item gives rise to both the scrap
        // question and an amber reminder.
        addItem(m_world->db, QStringLiteral("在用"), QStringLiteral("报废日期"),
                at(QDate::currentDate().addDays(3)));
        // Queued before showMain(), which asks the question before it returns.
        DialogSeam::answerMessage(IdNo);
        mdiFrm* frame = mdiFrm::showMain(m_world->ctx);
        QCOMPARE(DialogSeam::messages(), QStringList{mdiFrm::ScrapQuestion});
        const QList<QMdiSubWindow*> subs = frame->mdiArea()->subWindowList();
        QCOMPARE(subs.size(), 1); // No to the question, and then the reminders
        auto* w = qobject_cast<frmRemind*>(subs[0]->widget());
        QVERIFY(w);
        QCOMPARE(w->reminders().size(), 1);
        QCOMPARE(w->reminders()[0].urgency, Urgency::Soon);
        // The frame goes before cleanup() resets the World whose context it was built on.
        delete frame;
    }

    void atLoginPerUser()
    {
        addItem(m_world->db, QStringLiteral("借出"), QStringLiteral("预还日期"),
                at(QDate::currentDate().addDays(-3)));
        // Counts only the reminder windows, as other kinds may be open too; each comparison adds 0
        // or 1.
        const auto reminderWindows = [](mdiFrm& f) {
            int n = 0;
            for (QMdiSubWindow* sub : f.mdiArea()->subWindowList())
                n += qobject_cast<frmRemind*>(sub->widget()) != nullptr;
            return n;
        };
        {
            mdiFrm frame(m_world->ctx);
            frame.CheckReminders();
            QCOMPARE(reminderWindows(frame), 1);
            frame.CheckReminders(); // not twice
            QCOMPARE(reminderWindows(frame), 1);
            // The menu's 提醒 is the same window.
            frame.findChild<QAction*>(QStringLiteral("mnuRemind"))->trigger();
            QCOMPARE(reminderWindows(frame), 1);
            // value(0) would be null for an empty list; the count of 1 checked just above rules
            // that out.
            auto* w = qobject_cast<frmRemind*>(frame.mdiArea()->subWindowList().value(0)->widget());
            auto* atLogin = w->findChild<QCheckBox*>(QStringLiteral("chkAtLogin"));
            QVERIFY(atLogin->isChecked());
            // There is no separate save step: unchecking the box must store the setting, as the
            // next block relies on it after this frame and its windows are gone.
            atLogin->setChecked(false);
        }
        {
            mdiFrm frame(m_world->ctx);
            frame.CheckReminders();
            QCOMPARE(reminderWindows(frame), 0); // turned off for admin
            // The user changes under the same frame, so CheckReminders() has to look up the
            // setting for the current user at each call and not once for each frame.
            m_world->ctx.session.userName = QStringLiteral("clerk");
            frame.CheckReminders();
            QCOMPARE(reminderWindows(frame), 1); // not for another user
        }
        // The user is still clerk, whose reminders are on, so the missing window below can only
        // come from the empty list and not from the setting.
        m_world->db.conn().execute(QStringLiteral("delete from tblEquip"));
        {
            mdiFrm frame(m_world->ctx);
            frame.CheckReminders();
            QCOMPARE(reminderWindows(frame), 0); // nothing due: no window at login
            frame.mnuRemind_Click();
            QCOMPARE(reminderWindows(frame), 1); // but from the menu
        }
    }
};

QTEST_MAIN(TestReminders)
#include "test_reminders.moc"
