// What the record forms must never do, checked over every row of a sample database: a save without a
// change leaves every column as it was, however the user left the window and came back (another child
// window, minimised and restored, hidden and shown, another top-level window, a message box), before or
// during the edit; and a change of one field changes that column only. The log row of a save holds the
// row as saved.

#include "admin/DemoData.h"
#include "controls/DatePicker.h"
#include "controls/UsrText.h"
#include "controls/usrCombo.h"
#include "core/History.h"
#include "records/RecordsTestEnv.h"
#include "records/frmCommitteeman.h"
#include "records/frmOverTrue.h"
#include "records/usrBar.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <map>

using namespace vx;
using vx::test::RecordsEnv;

namespace {

// Every column of every row of `table`, as SQLite quotes it (so that 5, 5.0 and '5' differ), by ID.
using Snapshot = std::map<qint64, QStringList>;

Snapshot Snap(Connection& c, const QString& table)
{
    QStringList quoted;
    for (const ColumnInfo& col : c.tableColumns(table))
        quoted << QStringLiteral("quote([%1])").arg(col.name);
    auto st = c.prepare(QStringLiteral("select ID, %1 from %2").arg(quoted.join(u','), table));
    Snapshot out;
    while (st->step()) {
        QStringList row;
        for (int i = 1; i < st->columnCount(); ++i)
            row << st->valueAt(i).toText();
        out[st->valueAt(0).toInt()] = row;
    }
    return out;
}

QStringList ColumnNames(Connection& c, const QString& table)
{
    QStringList names;
    for (const ColumnInfo& col : c.tableColumns(table))
        names << col.name;
    return names;
}

// The columns in which two snapshots of one row differ.
QStringList Differences(const QStringList& names, const QStringList& a, const QStringList& b)
{
    QStringList out;
    for (int i = 0; i < names.size(); ++i) {
        if (a.value(i) != b.value(i))
            out << names[i] + QStringLiteral(": ") + a.value(i) + QStringLiteral(" -> ") + b.value(i);
    }
    return out;
}

// The sample data, then rows as old data holds them: lend details left from an earlier lending on items
// back in use, values no list holds, blanks around texts, empty texts beside nulls, a quantity and a cost
// stored as reals or whole numbers, a postal code with a blank, dates with and without a time of day.
void FillMessyDatabase(Connection& c)
{
    admin::fillReferenceTables(c);
    admin::fillDemoData(c, 240, QDate(2026, 6, 1));
    c.execute(QStringLiteral("update tblEquip set 借出人 = '王五', 借出日期 = '2025-01-02 00:00:00', "
                             "预还日期 = '2025-02-03 00:00:00' where ID % 7 = 0 and 装备状态 <> '借出'"));
    c.execute(QStringLiteral("update tblEquip set 维修经费 = 125.5, 维修日期 = '2024-11-30 16:45:10' "
                             "where ID % 9 = 0 and 装备状态 <> '维修'"));
    c.execute(QStringLiteral("update tblEquip set 维修经费 = null where ID % 5 = 0"));
    c.execute(QStringLiteral("update tblEquip set 维修经费 = 300 where ID % 13 = 0"));
    c.execute(QStringLiteral("update tblEquip set 装备数量 = 2.0 where ID % 11 = 0"));
    c.execute(QStringLiteral("update tblEquip set 装备类别 = '已停用的类别', 相关单位 = '撤销的单位' "
                             "where ID % 17 = 0"));
    c.execute(QStringLiteral("update tblEquip set 装备名称 = ' ' || 装备名称 || '  ', 邮编 = '100 080' "
                             "where ID % 19 = 0"));
    c.execute(QStringLiteral("update tblEquip set 电话 = '', 传真 = null, 备注 = '第一行' || char(10) || "
                             "'第二行' where ID % 23 = 0"));
    c.execute(QStringLiteral("update tblEquip set 报废日期 = '2027-05-06 13:14:15' where ID % 29 = 0"));
    c.execute(QStringLiteral("update tblEquip set 图片对应ID = '20240101120000111.png' where ID % 31 = 0"));
    c.execute(QStringLiteral("update tblTureOver set 备注 = ' 兼任 ', 单位 = '撤销的单位' where ID % 3 = 0"));
    c.execute(QStringLiteral("update tblTureOver set 单位 = null where ID % 4 = 0"));
}

enum class Way
{
    OtherChild,   // another child window of the main window, then back
    MinimiseBack, // the form's frame minimised and restored
    HideShow,     // the window hidden and shown again
    OtherWindow,  // a separate window of the program, then the main window again
    MessageBox,   // a modal message box over the window
};
constexpr Way AllWays[] = {Way::OtherChild, Way::MinimiseBack, Way::HideShow, Way::OtherWindow,
                           Way::MessageBox};

// A main-window stand-in: the form in a child frame, a second child, and a separate window.
struct Desk
{
    QMdiArea area;
    QMdiSubWindow* other = nullptr;
    QMdiSubWindow* sub = nullptr;
    QWidget separate;

    explicit Desk(QWidget* form)
    {
        area.resize(1200, 800);
        area.show();
        other = area.addSubWindow(new QWidget);
        other->show();
        sub = area.addSubWindow(form);
        sub->show();
        area.setActiveSubWindow(sub);
        separate.resize(200, 100);
    }
    bool ready() { return QTest::qWaitForWindowExposed(&area); }

    void comeBack(Way way)
    {
        switch (way) {
        case Way::OtherChild:
            area.setActiveSubWindow(other);
            area.setActiveSubWindow(sub);
            break;
        case Way::MinimiseBack:
            sub->showMinimized();
            sub->showMaximized();
            area.setActiveSubWindow(sub);
            break;
        case Way::HideShow:
            sub->hide();
            sub->show();
            area.setActiveSubWindow(sub);
            break;
        case Way::OtherWindow:
            separate.show();
            separate.activateWindow();
            QCoreApplication::processEvents();
            area.activateWindow();
            area.setActiveSubWindow(sub);
            break;
        case Way::MessageBox: {
            QMessageBox box(QMessageBox::Information, QStringLiteral("Vexholm"), QStringLiteral("提示"),
                            QMessageBox::Ok, &area);
            QTimer::singleShot(0, &box, &QMessageBox::accept);
            box.exec();
            area.activateWindow();
            break;
        }
        }
        QCoreApplication::processEvents();
    }
};

usrBar* BarOf(QWidget* form)
{
    return form->findChild<usrBar*>(QStringLiteral("usrBar1"));
}

void Click(QWidget* form, const char* button)
{
    BarOf(form)->button(button)->click();
}

// A column's stored value as the history writes it.
QString StoredText(Connection& c, const QString& column, qint64 id)
{
    auto st = c.prepare(QStringLiteral("select [%1] from tblEquip where ID = ?").arg(column));
    st->bind(0, Value(id));
    return st->step() ? st->valueAt(0).toText() : QStringLiteral("<none>");
}

} // namespace

class TestRecordInvariants : public QObject
{
    Q_OBJECT
private slots:
    void equipmentSavedUnchangedEveryWay()
    {
        RecordsEnv env;
        FillMessyDatabase(env.db.conn());
        const Snapshot before = Snap(env.db.conn(), QStringLiteral("tblEquip"));
        const QStringList names = ColumnNames(env.db.conn(), QStringLiteral("tblEquip"));
        QVERIFY(before.size() >= 240);
        auto* form = new frmCommitteeman(env.ctx);
        Desk desk(form);
        QVERIFY(desk.ready());
        auto* grid = form->findChild<QTableView*>(QStringLiteral("dg"));
        const int rows = grid->model()->rowCount();
        QCOMPARE(rows, int(before.size()));
        for (int r = 0; r < rows; ++r) {
            const Way way = AllWays[r % std::size(AllWays)];
            const bool duringEdit = (r / std::size(AllWays)) % 2 == 1;
            grid->setCurrentIndex(grid->model()->index(r, 1));
            if (!duringEdit)
                desk.comeBack(way);
            Click(form, "IsBEdit");
            if (duringEdit)
                desk.comeBack(way);
            Click(form, "IsBSave");
            QVERIFY2(DialogSeam::messages().isEmpty(),
                     qPrintable(QString::number(r) + u' ' + DialogSeam::messages().join('\n')));
            QVERIFY2(!BarOf(form)->editUnderWay(), qPrintable(QString::number(r)));
        }
        const Snapshot after = Snap(env.db.conn(), QStringLiteral("tblEquip"));
        for (const auto& [id, row] : before) {
            const QStringList diff = Differences(names, row, after.at(id));
            QVERIFY2(diff.isEmpty(),
                     qPrintable(QStringLiteral("ID %1: ").arg(id) + diff.join(QStringLiteral("; "))));
        }
        // Each save logged the row as it is stored, the lend, repair and photo values included.
        QStringList shared;
        for (const QString& n : ColumnNames(env.db.conn(), QStringLiteral("tblLog")))
            if (names.contains(n) && n != u"ID")
                shared << n;
        QStringList pairs;
        for (const QString& n : shared)
            pairs << QStringLiteral("e.[%1] IS l.[%1]").arg(n);
        // Nothing changed, so the change history holds nothing.
        QCOMPARE(env.count(QStringLiteral("select count(*) from tblHistory")), qint64(0));
        const qint64 logged = env.count(QStringLiteral("select count(*) from tblLog l where l.istime >= "
                                                       "datetime('now', 'localtime', '-1 hour')"));
        QCOMPARE(logged, qint64(rows));
        QCOMPARE(env.count(QStringLiteral("select count(*) from tblLog l where l.istime >= datetime('now', "
                                          "'localtime', '-1 hour') and not exists (select 1 from tblEquip e "
                                          "where %1)")
                               .arg(pairs.join(QStringLiteral(" and ")))),
                 qint64(0));
    }

    void oneRecordWindowsSavedUnchanged()
    {
        RecordsEnv env;
        FillMessyDatabase(env.db.conn());
        const Snapshot before = Snap(env.db.conn(), QStringLiteral("tblEquip"));
        const QStringList names = ColumnNames(env.db.conn(), QStringLiteral("tblEquip"));
        int n = 0;
        for (const auto& [id, row] : before) {
            if (n++ % 4 != 0) // a quarter of the rows, each way in turn
                continue;
            auto* form = new frmCommitteeman(env.ctx, RecordToOpen{id});
            Desk desk(form);
            QVERIFY(desk.ready());
            desk.comeBack(AllWays[n % std::size(AllWays)]);
            Click(form, "IsBEdit");
            desk.comeBack(AllWays[(n + 1) % std::size(AllWays)]);
            Click(form, "IsBSave");
            QVERIFY2(DialogSeam::messages().isEmpty(), qPrintable(DialogSeam::messages().join('\n')));
            const QStringList diff =
                Differences(names, row, Snap(env.db.conn(), QStringLiteral("tblEquip")).at(id));
            QVERIFY2(diff.isEmpty(),
                     qPrintable(QStringLiteral("ID %1: ").arg(id) + diff.join(QStringLiteral("; "))));
        }
    }

    void personnelSavedUnchangedEveryWay()
    {
        RecordsEnv env;
        FillMessyDatabase(env.db.conn());
        const Snapshot before = Snap(env.db.conn(), QStringLiteral("tblTureOver"));
        const QStringList names = ColumnNames(env.db.conn(), QStringLiteral("tblTureOver"));
        QVERIFY(before.size() >= 20);
        frmOverTrue form(env.ctx);
        QMdiArea area; // the window the user comes back from
        area.show();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* grid = form.findChild<QTableView*>(QStringLiteral("dg"));
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            grid->setCurrentIndex(grid->model()->index(r, 1));
            Click(&form, "IsBEdit");
            area.activateWindow();
            QCoreApplication::processEvents();
            if (r % 2) {
                form.hide();
                form.show();
            }
            form.activateWindow();
            QCoreApplication::processEvents();
            Click(&form, "IsBSave");
            QVERIFY2(DialogSeam::messages().isEmpty(), qPrintable(DialogSeam::messages().join('\n')));
        }
        QCOMPARE(env.count(QStringLiteral("select count(*) from tblHistory")), qint64(0));
        const Snapshot after = Snap(env.db.conn(), QStringLiteral("tblTureOver"));
        for (const auto& [id, row] : before) {
            const QStringList diff = Differences(names, row, after.at(id));
            QVERIFY2(diff.isEmpty(),
                     qPrintable(QStringLiteral("ID %1: ").arg(id) + diff.join(QStringLiteral("; "))));
        }
    }

    // One field changed by the user: that column changes, every other stays, on every sort of row.
    void oneChangeChangesOneColumn_data()
    {
        QTest::addColumn<QString>("field");  // objectName on the form
        QTest::addColumn<QString>("status"); // rows of this status only; empty for any
        QTest::addColumn<QString>("column"); // the column that must change
        QTest::newRow("name typed") << "UsrText5"
                                    << ""
                                    << "装备名称";
        QTest::newRow("quantity typed") << "UsrText2"
                                        << ""
                                        << "装备数量";
        QTest::newRow("category picked") << "usrCombo4"
                                         << ""
                                         << "装备类别";
        QTest::newRow("remark typed") << "Text1"
                                      << ""
                                      << "备注";
        QTest::newRow("scrap date ticked or unticked") << "DTPicker1"
                                                       << ""
                                                       << "报废日期";
        QTest::newRow("borrower of a lent item") << "usrCombo3"
                                                 << "借出"
                                                 << "借出人";
        QTest::newRow("return date of a lent item") << "DTPicker3"
                                                    << "借出"
                                                    << "预还日期";
        QTest::newRow("cost of a repair") << "usrMoney"
                                          << "维修"
                                          << "维修经费";
        QTest::newRow("status picked") << "UsrCombo1"
                                       << ""
                                       << "装备状态";
    }
    void oneChangeChangesOneColumn()
    {
        QFETCH(QString, field);
        QFETCH(QString, status);
        QFETCH(QString, column);
        RecordsEnv env;
        FillMessyDatabase(env.db.conn());
        const Snapshot before = Snap(env.db.conn(), QStringLiteral("tblEquip"));
        const QStringList names = ColumnNames(env.db.conn(), QStringLiteral("tblEquip"));
        auto* form = new frmCommitteeman(env.ctx);
        Desk desk(form);
        QVERIFY(desk.ready());
        auto* grid = form->findChild<QTableView*>(QStringLiteral("dg"));
        auto* statusBox = form->findChild<usrCombo*>(QStringLiteral("UsrCombo1"));
        int changed = 0;
        for (int r = 0; r < grid->model()->rowCount() && changed < 12; ++r) {
            grid->setCurrentIndex(grid->model()->index(r, 1));
            if (!status.isEmpty() && statusBox->text() != status)
                continue;
            const qint64 id = form->CurrentID();
            const QString stored = StoredText(env.db.conn(), column, id);
            Click(form, "IsBEdit");
            QWidget* w = form->findChild<QWidget*>(field);
            QVERIFY(w);
            w->setFocus();
            if (auto* t = qobject_cast<UsrText*>(w)) {
                t->selectAll();
                QTest::keyClicks(t, t->isNumber() ? QString::number(r + 3) : QStringLiteral("Changed"));
            } else if (auto* c = qobject_cast<usrCombo*>(w)) {
                // A pick from the list, of an entry other than the one shown.
                const int i = (c->findText(c->text()) + 1) % c->count();
                c->setCurrentIndex(i);
                emit c->activated(i);
            } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
                m->moveCursor(QTextCursor::End);
                QTest::keyClicks(m, QStringLiteral("x"));
            } else if (auto* p = qobject_cast<DatePicker*>(w)) {
                if (p->isNull())
                    p->checkBox()->click();
                else
                    p->editor()->setDate(p->date().addDays(1));
            }
            desk.comeBack(AllWays[r % std::size(AllWays)]);
            Click(form, "IsBSave");
            QVERIFY2(DialogSeam::messages().isEmpty(), qPrintable(DialogSeam::messages().join('\n')));
            const QStringList diff =
                Differences(names, before.at(id), Snap(env.db.conn(), QStringLiteral("tblEquip")).at(id));
            QVERIFY2(diff.size() == 1 && diff[0].startsWith(column + u':'),
                     qPrintable(QStringLiteral("ID %1: ").arg(id) + diff.join(QStringLiteral("; "))));
            ++changed;
            // One history row for the save, naming that column with what it held and holds now.
            QCOMPARE(env.count(QStringLiteral("select count(*) from tblHistory")), qint64(changed));
            auto last =
                env.db.conn().prepare(QStringLiteral("select Action, TableName, RecordID, UserName, Changes "
                                                     "from tblHistory order by ID desc limit 1"));
            QVERIFY(last->step());
            QCOMPARE(last->valueAt(0).toText(), history::Modified);
            QCOMPARE(last->valueAt(1).toText(), QStringLiteral("tblEquip"));
            QCOMPARE(last->valueAt(2).toInt(), id);
            QCOMPARE(last->valueAt(3).toText(), QStringLiteral("admin"));
            const history::Changes changes = history::decodeChanges(last->valueAt(4).toText());
            QCOMPARE(changes.size(), size_t(1));
            QCOMPARE(changes[0].column, column);
            QCOMPARE(changes[0].before.toText(), stored);
            QCOMPARE(changes[0].after.toText(), StoredText(env.db.conn(), column, id));
        }
        QVERIFY2(changed > 0, "the sample holds rows of the kind");
    }
};

QTEST_MAIN(TestRecordInvariants)
#include "test_record_invariants.moc"
