// The log viewer's second tab: the whole change history newest first, each filter (user, table, action,
// a range of days) narrowing it to the rows that match, and the list exported like any other.
#include "browse/BrowseFixture.h"
#include "browse/Form1.h"
#include "browse/uctlGrid.h"
#include "controls/DatePicker.h"
#include "core/History.h"
#include "core/Schema.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

using namespace vx;
using vx::test::TestDb;

namespace {

// Writes the history row `n` (1-based) at day n of 2026-01, alternating users, tables and actions.
void writeRow(Connection& c, int n)
{
    // The two indices run in cycles of different length: n % 3 picks the table and n % 4 the
    // action, so rows 1 to 12 cover each pairing of table and action exactly once. Row 1 is Person
    // and Modified, row 12 Equip and Added. Reordering either array changes which rows a filter
    // matches.
    const QString tables[] = {schema::Equip, schema::Person, schema::Category};
    const QString actions[] = {history::Added, history::Modified, history::Deleted, history::Imported};
    // Odd rows belong to 张三 and even ones to 李四. The day is n itself, so n must stay within 1 to
    // 31 to give a valid January date.
    history::write(c, n % 2 ? QStringLiteral("张三") : QStringLiteral("李四"),
                   {actions[n % 4],
                    tables[n % 3],
                    n,
                    QStringLiteral("N%1").arg(n),
                    {{QStringLiteral("备注"), Value(QStringLiteral("旧%1").arg(n)),
                      Value(QStringLiteral("新%1").arg(n))}}},
                   QDateTime(QDate(2026, 1, n), QTime(12, 0)));
}

} // namespace

// Each test starts from the twelve rows that init writes, opens a Form1 on them and, where it
// checks the list, reads it back through listed. The window is a local of the test, so it is
// destroyed before cleanup drops the World whose context it was given.
class TestHistoryTab : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::World> m_world;

    // Returns the 编号 column from top to bottom, so a single comparison checks both which rows are
    // listed and their order.
    QStringList listed(Form1& w)
    {
        uctlGrid* g = w.historyGrid();
        // Wait before asking for the recordset, so that the rows read belong to a finished list.
        g->waitForList();
        QStringList r;
        RecordsetPtr rs = g->recordset();
        // A missing recordset gives a marker instead of an empty list; otherwise it would pass as
        // the right answer in the cases where no row matches.
        if (!rs)
            return {QStringLiteral("<no list>")};
        for (int p = 0; p < rs->recordCount(); ++p)
            r << rs->textAt(p, rs->fieldIndex(QStringLiteral("编号")));
        return r;
    }

private slots:
    void init()
    {
        m_world = std::make_unique<test::World>();
        for (int n = 1; n <= 12; ++n)
            writeRow(m_world->db.conn(), n);
    }
    void cleanup() { m_world.reset(); }

    void theTabListsEveryChangeNewestFirst()
    {
        Form1 w(m_world->ctx);
        w.show();
        w.tabs()->setCurrentIndex(1);
        // The messages are joined so that a failure prints their text.
        QCOMPARE(DialogSeam::messages().join(u'\n'), QString());
        QStringList all;
        for (int n = 12; n >= 1; --n)
            all << QStringLiteral("N%1").arg(n);
        QCOMPARE(listed(w), all);
        RecordsetPtr rs = w.historyGrid()->recordset();
        QCOMPARE(rs->textAt(0, rs->fieldIndex(QStringLiteral("内容"))), QStringLiteral("备注: 旧12 → 新12"));
        QCOMPARE(rs->textAt(0, rs->fieldIndex(QStringLiteral("用户"))), QStringLiteral("李四"));
        QCOMPARE(rs->textAt(0, rs->fieldIndex(QStringLiteral("时间"))),
                 QStringLiteral("2026-01-12 12:00:00"));
        // The user filter offers who appears in the history.
        auto* users = w.findChild<QComboBox*>(QStringLiteral("cboUser"));
        // findText gives -1 for a missing text, and position 0 is refused too: both names must
        // stand after some other first entry.
        QVERIFY(users->findText(QStringLiteral("张三")) > 0 && users->findText(QStringLiteral("李四")) > 0);
    }

    void aFileWithoutHistoryKeepsTheTabClosed()
    {
        // The table is dropped before the window is built, so the window meets a database without
        // it from the start.
        m_world->db.conn().execute(QStringLiteral("drop table tblHistory"));
        Form1 w(m_world->ctx);
        w.show();
        QVERIFY(!w.tabs()->isTabEnabled(1));
        QCOMPARE(DialogSeam::messages(), QStringList());
    }

    // An empty text or a day of 0 leaves that filter alone. The expected rows are worked out in
    // the test itself, so a new case needs only its filter values here.
    void eachFilterNarrowsTheList_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("fromDay"); // 0: no date
        QTest::addColumn<int>("toDay");
        QTest::newRow("user") << "张三"
                              << ""
                              << "" << 0 << 0;
        QTest::newRow("table") << ""
                               << "tblTureOver"
                               << "" << 0 << 0;
        QTest::newRow("action") << ""
                                << ""
                                << "删除" << 0 << 0;
        QTest::newRow("from") << ""
                              << ""
                              << "" << 10 << 0;
        QTest::newRow("to") << ""
                            << ""
                            << "" << 0 << 3;
        // Both ends belong to the range: days 4 to 6 keep N6, N5 and N4.
        QTest::newRow("range") << ""
                               << ""
                               << "" << 4 << 6;
        // 李四 keeps the even rows, the table the multiples of 3 and the action the multiples of 4,
        // so N12 alone passes them all.
        QTest::newRow("all at once") << "李四"
                                     << "tblEquip"
                                     << "新增" << 1 << 12;
        QTest::newRow("nothing matches") << "nobody"
                                         << ""
                                         << "" << 0 << 0;
        // The text has to be compared with the user names as it stands and so match no row. Read
        // as part of the SQL, its "or 1=1" would let all rows through.
        QTest::newRow("quotes stay a value") << "' or 1=1 --"
                                             << ""
                                             << "" << 0 << 0;
    }
    void eachFilterNarrowsTheList()
    {
        QFETCH(QString, user);
        QFETCH(QString, table);
        QFETCH(QString, action);
        QFETCH(int, fromDay);
        QFETCH(int, toDay);
        Form1 w(m_world->ctx);
        w.show();
        w.tabs()->setCurrentIndex(1);
        // In a QComboBox, setCurrentText takes a text outside the list, such as "nobody", only
        // when the box is editable.
        w.findChild<QComboBox*>(QStringLiteral("cboUser"))->setCurrentText(user);
        w.findChild<QComboBox*>(QStringLiteral("cboTable"))->setCurrentText(table);
        w.findChild<QComboBox*>(QStringLiteral("cboAction"))->setCurrentText(action);
        for (auto [name, day] : {std::pair{"dtpFrom", fromDay}, std::pair{"dtpTo", toDay}}) {
            // With day 0 the picker is not touched and keeps the state the window gave it.
            if (day)
                w.findChild<DatePicker*>(QString::fromLatin1(name))->setValue(Value(QDate(2026, 1, day)));
        }
        w.findChild<QPushButton*>(QStringLiteral("cmdQuery"))->click();
        QCOMPARE(DialogSeam::messages(), QStringList());
        // What the rows written say about each one, newest first.
        const QString tables[] = {schema::Equip, schema::Person, schema::Category};
        const QString actions[] = {history::Added, history::Modified, history::Deleted, history::Imported};
        QStringList expected;
        for (int n = 12; n >= 1; --n) {
            const QString who = n % 2 ? QStringLiteral("张三") : QStringLiteral("李四");
            // This repeats the index rules of writeRow and must change together with them. The
            // rows are stamped at noon, so a last day of 3 has to reach past midnight at the start
            // of day 3, or N3 would be lost.
            if ((!user.isEmpty() && who != user) || (!table.isEmpty() && tables[n % 3] != table) ||
                (!action.isEmpty() && actions[n % 4] != action) || (fromDay && n < fromDay) ||
                (toDay && n > toDay))
                continue;
            expected << QStringLiteral("N%1").arg(n);
        }
        QCOMPARE(listed(w), expected);
    }
};

QTEST_MAIN(TestHistoryTab)
#include "test_history_tab.moc"
