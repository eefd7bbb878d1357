// The change history seen from the record forms: every kind of save of a person leaves exactly one row
// with the right old and new values (none when nothing changed or nothing was written), the 历史 button
// lists the record's changes newest first, and an item's lendings are read back from its history.

#include "controls/UsrText.h"
#include "core/History.h"
#include "records/RecordsTestEnv.h"
#include "records/frmCommitteeman.h"
#include "records/frmHistory.h"
#include "records/frmOverTrue.h"
#include "records/usrBar.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

using namespace vx;
using vx::test::RecordsEnv;

namespace {

// Checks both ends of the change history: what the personnel form writes when it saves or deletes,
// and what the history window makes of rows already there. For the writing side, PersonForm clicks
// through scripted steps and HistoryRows flattens the table into text lines that are compared as a
// whole list. For the reading side, the tests write history rows directly, so users, values and
// order are known exactly, and then open the window on one record. Where history::verify is
// called, it must still accept the chain of rows after the writes.
struct PersonForm
{
    explicit PersonForm(AppContext& context) : f(std::make_unique<frmOverTrue>(context)) {}
    std::unique_ptr<frmOverTrue> f;

    template <class W> W* get(const char* name) const
    {
        W* w = f->findChild<W*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    void click(const char* button) const { get<usrBar>("usrBar1")->button(button)->click(); }
};

// Each history row as "action number | change lines", oldest first.
QStringList HistoryRows(Connection& c)
{
    QStringList r;
    auto st = c.prepare(QStringLiteral("select Action, RecordNumber, Changes from tblHistory order by ID"));
    // A save that changed several fields is stored as one row, and changesText puts each change on
    // its own line. Joining them with "; " keeps one list entry per row, so the length of the list
    // is the number of rows.
    while (st->step())
        r << st->valueAt(0).toText() + u' ' + st->valueAt(1).toText() + QStringLiteral(" | ") +
                 history::changesText(st->valueAt(2).toText()).replace(u'\n', QStringLiteral("; "));
    return r;
}

} // namespace

class TestHistoryView : public QObject
{
    Q_OBJECT
private slots:
    void everySaveOfAPersonLeavesOneRow_data()
    {
        // Steps are separated by commas and written as verb:number:name; delete stands alone and
        // acts on the current person.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("expected");
        // Only the filled fields are listed. The old value is empty, which leaves two spaces
        // before the arrow.
        QTest::newRow("add") << "add:009:赵六"
                             << QStringList{"新增 009 | 人员编号:  → 009; 人员名称:  → 赵六"};
        QTest::newRow("rename") << "edit:001:张三丰" << QStringList{"修改 001 | 人员名称: 张三 → 张三丰"};
        QTest::newRow("new number") << "edit:007:张三" << QStringList{"修改 007 | 人员编号: 001 → 007"};
        // Save is pressed here without a difference in any field, so no row may be written.
        QTest::newRow("saved unchanged") << "edit:001:张三" << QStringList{};
        QTest::newRow("number taken: nothing written") << "edit:002:张三" << QStringList{};
        // A delete records the filled fields with an empty new value, including 备注, which the
        // steps never type into.
        QTest::newRow("delete") << "delete"
                                << QStringList{"删除 001 | 人员编号: 001 → ; 人员名称: 张三 → ; 备注: 老 → "};
        QTest::newRow("add, then edit") << "add:009:赵六,edit:009:赵七"
                                        << QStringList{"新增 009 | 人员编号:  → 009; 人员名称:  → 赵六",
                                                       "修改 009 | 人员名称: 赵六 → 赵七"};
    }
    void everySaveOfAPersonLeavesOneRow()
    {
        QFETCH(QString, steps);
        QFETCH(QStringList, expected);
        RecordsEnv env;
        // The first person, 001, is the one the edit and delete steps work on. The second is there
        // so that 002 is a number already taken.
        env.db.conn().execute(QStringLiteral(
            "insert into tblTureOver (人员编号, 人员名称, 备注) values ('001', '张三', '老')"));
        env.db.conn().execute(
            QStringLiteral("insert into tblTureOver (人员编号, 人员名称) values ('002', '李四')"));
        PersonForm w(env.ctx);
        for (const QString& step : steps.split(u',')) {
            // A delete step has only part 0, so it is handled before parts 1 and 2 are read.
            const QStringList part = step.split(u':');
            if (part[0] == QLatin1String("delete")) {
                DialogSeam::answerMessage(IdYes);
                w.click("IsBDelData");
                continue;
            }
            // An edit after an add relies on the form staying on the person just saved: in
            // "add:009:赵六,edit:009:赵七" the second row must show 赵六 → 赵七.
            w.click(part[0] == QLatin1String("add") ? "IsBAddNew" : "IsBEdit");
            w.get<UsrText>("UsrText1")->setText(part[1]);
            w.get<UsrText>("UsrText2")->setText(part[2]);
            w.click("IsBSave");
            // An edit still open after Save means that the number was refused. Cancel ends it, so
            // the form is not left in the middle of an edit.
            if (w.get<usrBar>("usrBar1")->editUnderWay())
                w.click("IsBCancel"); // a refused number
        }
        QCOMPARE(HistoryRows(env.db.conn()), expected);
        // Counts the rows written under another user than admin. The comparison with 0 also holds
        // for the cases that write no history.
        auto users = env.db.conn().prepare(
            QStringLiteral("select count(*) from tblHistory where UserName <> 'admin'"));
        QVERIFY(users->step());
        QCOMPARE(users->intAt(0), 0);
        QVERIFY(history::verify(env.db.conn()).ok());
    }

    void theHistoryButtonListsTheRecordNewestFirst()
    {
        RecordsEnv env;
        const qint64 item = env.db.addEquip("E-1", "电台", 1);
        const qint64 other = env.db.addEquip("E-2", "天线", 1);
        // Writes 1 → 2 by u1, 2 → 3 by u2 and 3 → 4 by u3, so the user and the values both tell
        // which row is newest.
        for (int i = 1; i <= 3; ++i)
            history::write(env.db.conn(), QStringLiteral("u%1").arg(i),
                           {history::Modified,
                            QStringLiteral("tblEquip"),
                            item,
                            "E-1",
                            {{QStringLiteral("装备数量"), Value(i), Value(i + 1)}}});
        // A change of another item, written last. If the window did not filter by record, this row
        // would come first and the count would be 4.
        history::write(
            env.db.conn(), "x",
            {history::Modified, QStringLiteral("tblEquip"), other, "E-2", {{"备注", Value(), Value("b")}}});
        auto* form = new frmCommitteeman(env.ctx, RecordToOpen{item});
        form->show();
        form->findChild<QPushButton*>(QStringLiteral("IsBHistory"))->click();
        QVERIFY(DialogSeam::messages().isEmpty());
        frmHistory* h = form->historyWindow();
        QVERIFY(h);
        QCOMPARE(h->windowTitle(), QStringLiteral("历史 - E-1"));
        const RecordsetPtr rs = h->recordset();
        QCOMPARE(rs->recordCount(), 3);
        // Columns are found by their headings, so the test does not depend on their order.
        const int user = rs->fieldIndex(QStringLiteral("用户"));
        const int what = rs->fieldIndex(QStringLiteral("内容"));
        QCOMPARE(rs->textAt(0, user), QStringLiteral("u3"));
        QCOMPARE(rs->textAt(0, what), QStringLiteral("装备数量: 3 → 4"));
        QCOMPARE(rs->textAt(2, user), QStringLiteral("u1"));
        // The text box already shows the newest change although the test has selected no row.
        QVERIFY(h->findChild<QPlainTextEdit*>(QStringLiteral("txtChange"))
                    ->toPlainText()
                    .contains("装备数量: 3 → 4"));
        delete form;
    }

    void lendingsComeFromTheHistory()
    {
        RecordsEnv env;
        const qint64 item = env.db.addEquip("E-1", "电台", 1);
        // Writes one history row per call for the same item, so the calls below read as its life
        // in order.
        const auto change = [&](history::Changes ch) {
            history::write(env.db.conn(), "u",
                           {history::Modified, QStringLiteral("tblEquip"), item, "E-1", ch});
        };
        // The state going to 借出 opens the first lending.
        change({{"装备状态", Value("在用"), Value("借出")},
                {"借出人", Value(), Value("王五")},
                {"借出日期", Value(), Value("2026-01-02 00:00:00")}});
        // The due date comes in a save of its own, yet must be added to the lending that is still
        // open.
        change({{"预还日期", Value(), Value("2026-02-01 00:00:00")}}); // filled in later
        // The state leaving 借出 ends the lending, and the time of this save becomes its return
        // time.
        change({{"装备状态", Value("借出"), Value("在用")}});
        // A change that touches no lending field must neither open nor end a lending.
        change({{"备注", Value(), Value("检修")}});
        // The second lending changes only the state and the borrower. The dates were not changed,
        // so the item still holds the earlier ones and row 0 is expected to show them again.
        change({{"装备状态", Value("在用"), Value("借出")}, {"借出人", Value("王五"), Value("赵六")}});
        frmHistory h(env.ctx, QStringLiteral("tblEquip"), item, "E-1");
        QTableWidget* t = h.lendingsTable();
        QVERIFY(t);
        QCOMPARE(t->rowCount(), 2);
        const auto row = [t](int r) {
            QStringList cells;
            for (int c = 0; c < t->columnCount(); ++c)
                cells << t->item(r, c)->text();
            return cells;
        };
        QCOMPARE(row(0), (QStringList{"赵六", "2026-01-02 00:00:00", "2026-02-01 00:00:00", "(未归还)"}));
        QCOMPARE(row(1).mid(0, 3), (QStringList{"王五", "2026-01-02 00:00:00", "2026-02-01 00:00:00"}));
        // The time comes from the clock, so only its length is checked: a date of 10 characters, a
        // space and a time of 8 make 19.
        QCOMPARE(row(1)[3].size(), 19); // the time of the save that ended it
        // A person has no lendings.
        frmHistory person(env.ctx, QStringLiteral("tblTureOver"), 1, "001");
        // No table at all, unlike an item that was never lent, which gets a table without rows.
        QVERIFY(!person.lendingsTable());
    }

    void anItemWithTenThousandChangesListsThemAll()
    {
        RecordsEnv env;
        const qint64 item = env.db.addEquip("E-1", "电台", 1);
        {
            // All the rows are appended through one writer in one transaction. The block ends
            // after the commit, so the writer is gone before the window reads the rows.
            Transaction tx(env.db.conn());
            history::ChainWriter w(env.db.conn(), "u");
            for (int i = 0; i < 10000; ++i)
                w.append({history::Modified,
                          QStringLiteral("tblEquip"),
                          item,
                          "E-1",
                          {{QStringLiteral("装备数量"), Value(i), Value(i + 1)}}});
            tx.commit();
        }
        frmHistory h(env.ctx, QStringLiteral("tblEquip"), item, "E-1");
        // The full count shows that the list is not cut off at some limit.
        QCOMPARE(h.recordset()->recordCount(), 10000);
        // The last append has i = 9999, so the top row must read 9999 → 10000.
        QCOMPARE(h.recordset()->textAt(0, h.recordset()->fieldIndex(QStringLiteral("内容"))),
                 QStringLiteral("装备数量: 9999 → 10000"));
        QCOMPARE(h.lendingsTable()->rowCount(), 0);
        QVERIFY(history::verify(env.db.conn()).ok());
    }
};

QTEST_MAIN(TestHistoryView)
#include "test_history_view.moc"
