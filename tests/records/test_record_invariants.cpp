// What the record forms must never do, checked over every row of a sample database: a save without a
// change leaves every column as it was, however the user left the window and came back (another child
// window, Ctrl+Tab, minimised and restored, hidden and shown, another top-level window, a message box),
// before or during the edit; coming back shows the row as stored unless the user typed something; and a
// value entered by any road (typed, pasted, dropped, picked, ticked), before or after 编辑, changes that
// column only, to exactly what the field showed; a new record holds what its fields showed. The log row
// of a save holds the row as saved.

#include "admin/DemoData.h"
#include "controls/DatePicker.h"
#include "controls/Entering.h"
#include "controls/LongTextEdit.h"
#include "controls/UsrText.h"
#include "controls/usrCombo.h"
#include "core/History.h"
#include "records/RecordsTestEnv.h"
#include "records/frmCommitteeman.h"
#include "records/frmOverTrue.h"
#include "records/usrBar.h"

#include <QApplication>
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
#include <memory>
#include <optional>
#include <set>

using namespace vx;
using vx::test::RecordsEnv;

namespace {

// Every column of every row of `table` (or of the row `onlyId`), as SQLite quotes it (so that 5, 5.0 and
// '5' differ), by ID.
using Snapshot = std::map<qint64, QStringList>;

Snapshot Snap(Connection& c, const QString& table, std::optional<qint64> onlyId = {})
{
    QStringList quoted;
    for (const ColumnInfo& col : c.tableColumns(table))
        quoted << QStringLiteral("quote([%1])").arg(col.name);
    auto st = c.prepare(QStringLiteral("select ID, %1 from %2").arg(quoted.join(u','), table) +
                        (onlyId ? QStringLiteral(" where ID = %1").arg(*onlyId) : QString()));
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
// stored as reals or whole numbers, a postal code with a blank, dates with and without a time of day, a
// number two records share.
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
    // Scrap dates with a time of day next to rows without one, Windows line breaks in a remark, and
    // remarks too long to show at once.
    c.execute(QStringLiteral("update tblEquip set 报废日期 = substr(报废日期, 1, 10) || ' 08:30:00' "
                             "where ID % 3 = 1 and 报废日期 is not null and ID % 29 <> 0"));
    c.execute(QStringLiteral("update tblEquip set 报废日期 = null where ID % 3 = 2"));
    c.execute(QStringLiteral("update tblEquip set 备注 = '甲' || char(13, 10) || '乙' where ID % 37 = 1"));
    c.execute(
        QStringLiteral("update tblEquip set 备注 = replace(hex(zeroblob(?)), '0', '长') || char(13, 10) "
                       "|| '尾' where ID % 41 = 2"),
        {qint64(LongTextEdit::PreviewLength / 2 + 10)});
    c.execute(QStringLiteral("update tblTureOver set 备注 = ' 兼任 ', 单位 = '撤销的单位' where ID % 3 = 0"));
    c.execute(QStringLiteral("update tblTureOver set 单位 = null where ID % 4 = 0"));
    // Numbers two records share, stored before the numbers were kept apart (so without their index).
    c.execute(QStringLiteral("drop index \"ux_tblTureOver_人员编号\""));
    c.execute(QStringLiteral("update tblTureOver set 人员编号 = (select min(人员编号) from tblTureOver) "
                             "where ID % 6 = 1"));
    c.execute(QStringLiteral("drop index \"ux_tblEquip_装备ID\""));
    c.execute(QStringLiteral("update tblEquip set 装备ID = (select p.装备ID from tblEquip p where p.ID = "
                             "tblEquip.ID - 1) where ID % 43 = 0"));
}

enum class Way
{
    OtherChild,   // another child window of the main window, then back
    NextChild,    // Ctrl+Tab / Ctrl+F6 round the child windows (the frame's 下一个窗口)
    MinimiseBack, // the form's frame minimised and restored
    HideShow,     // the window hidden and shown again
    OtherWindow,  // a separate window of the program (a search window, the About box), then the main window
    MessageBox,   // a modal message box over the window
};
constexpr Way AllWays[] = {Way::OtherChild, Way::NextChild,   Way::MinimiseBack,
                           Way::HideShow,   Way::OtherWindow, Way::MessageBox};
const char* const WayNames[] = {"another child", "Ctrl+Tab", "minimised", "hidden", "another window", "box"};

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
    bool ready()
    {
        QApplication::setActiveWindow(&area);
        return QTest::qWaitForWindowExposed(&area);
    }

    void comeBack(Way way)
    {
        switch (way) {
        case Way::OtherChild:
            area.setActiveSubWindow(other);
            area.setActiveSubWindow(sub);
            break;
        case Way::NextChild:
            area.activateNextSubWindow();
            area.activatePreviousSubWindow();
            break;
        case Way::MinimiseBack:
            sub->showMinimized();
            QCoreApplication::processEvents();
            sub->showMaximized();
            area.setActiveSubWindow(sub);
            break;
        case Way::HideShow:
            sub->hide();
            sub->show();
            area.setActiveSubWindow(sub);
            break;
        case Way::OtherWindow:
            // The main window loses and regains the activation; its active child stays the same.
            separate.show();
            QApplication::setActiveWindow(&separate);
            QCoreApplication::processEvents();
            separate.hide();
            QApplication::setActiveWindow(&area);
            break;
        case Way::MessageBox: {
            QMessageBox box(QMessageBox::Information, QStringLiteral("Vexholm"), QStringLiteral("提示"),
                            QMessageBox::Ok, &area);
            QTimer::singleShot(0, &box, [&box] {
                QApplication::setActiveWindow(&box);
                box.accept();
            });
            box.exec();
            QApplication::setActiveWindow(&area);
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

// What a field shows on the screen: a box's text as drawn, a remark's text, a date's day ("" for none).
QString OnScreen(QWidget* w)
{
    if (auto* c = qobject_cast<usrCombo*>(w))
        return c->lineEdit()->displayText();
    if (auto* t = qobject_cast<QLineEdit*>(w))
        return t->displayText();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        return m->toPlainText();
    if (auto* p = qobject_cast<DatePicker*>(w))
        return p->isNull() ? QString() : p->date().toString(Qt::ISODate);
    return QStringLiteral("<no field>");
}

// Enters a new value into the field `w` by `road`, as the user would.
void Enter(QWidget* w, const QString& road, const QString& text, int r)
{
    if (auto* p = qobject_cast<DatePicker*>(w)) {
        if (road == u"step")
            p->editor()->setDate(p->date().addDays(1));
        else
            p->checkBox()->click();
        return;
    }
    if (road == u"pick") {
        // A pick from the list, of an entry other than the one shown.
        auto* c = qobject_cast<usrCombo*>(w);
        const int i = (c->findText(c->text()) + 1 + r % 2) % c->count();
        c->setCurrentIndex(i);
        emit c->activated(i);
        return;
    }
    if (auto* remark = qobject_cast<LongTextEdit*>(w)) {
        if (remark->showsPreview()) // a long remark is shown whole before it is changed
            remark->findChild<QPushButton*>(QStringLiteral("IsBShowAll"))->click();
        remark->moveCursor(QTextCursor::End);
        QVERIFY(test::enterText(remark, road, text));
        return;
    }
    QLineEdit* box = qobject_cast<QLineEdit*>(w);
    if (auto* c = qobject_cast<usrCombo*>(w))
        box = c->lineEdit();
    box->setFocus(Qt::TabFocusReason);
    box->selectAll();
    QVERIFY(test::enterText(box, road, text));
}

} // namespace

class TestRecordInvariants : public QObject
{
    Q_OBJECT
private slots:
    // Each way of coming back, before 编辑 (another desktop changes the row meanwhile, which the fields
    // then show) and during the edit; each case over its share of the rows, every row in one case.
    void equipmentSavedUnchangedEveryWay_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<bool>("duringEdit");
        for (size_t w = 0; w < std::size(AllWays); ++w)
            for (const bool during : {false, true})
                QTest::newRow(
                    qPrintable(QString::fromUtf8(WayNames[w]) +
                               (during ? QStringLiteral(", during the edit") : QStringLiteral(", browsing"))))
                    << int(w) << during;
    }
    void equipmentSavedUnchangedEveryWay()
    {
        QFETCH(int, way);
        QFETCH(bool, duringEdit);
        RecordsEnv env;
        FillMessyDatabase(env.db.conn());
        const QStringList names = ColumnNames(env.db.conn(), QStringLiteral("tblEquip"));
        const std::size_t stored = Snap(env.db.conn(), QStringLiteral("tblEquip")).size();
        QVERIFY(stored >= 240);
        auto* form = new frmCommitteeman(env.ctx);
        Desk desk(form);
        QVERIFY(desk.ready());
        auto* grid = form->findChild<QTableView*>(QStringLiteral("dg"));
        auto* phone = form->findChild<UsrText*>(QStringLiteral("UsrText7"));
        auto* remark = form->findChild<LongTextEdit*>(QStringLiteral("Text1"));
        const int rows = grid->model()->rowCount();
        QCOMPARE(rows, int(stored)); // the form lists every record
        const int caseIndex = way * 2 + (duringEdit ? 1 : 0);
        Snapshot expected;
        int saved = 0;
        const int cases = int(std::size(AllWays)) * 2;
        for (int r = caseIndex; r < rows; r += cases) {
            grid->setCurrentIndex(grid->model()->index(r, 1));
            const qint64 id = form->CurrentID();
            if (!duringEdit) {
                // Another desktop changes the row while the user is away; coming back shows it.
                const QString elsewhere = QStringLiteral("别处 %1").arg(r);
                env.db.second()->execute(QStringLiteral("update tblEquip set 电话 = ? where ID = ?"),
                                         {elsewhere, id});
                desk.comeBack(AllWays[way]);
                QCOMPARE(phone->text(), elsewhere);
            }
            expected[id] = Snap(env.db.conn(), QStringLiteral("tblEquip"), id).at(id);
            Click(form, "IsBEdit");
            if (remark->showsPreview() && r % 2) // a long remark shown whole and left as it is
                remark->findChild<QPushButton*>(QStringLiteral("IsBShowAll"))->click();
            if (duringEdit)
                desk.comeBack(AllWays[way]);
            Click(form, "IsBSave");
            QVERIFY2(DialogSeam::messages().isEmpty(),
                     qPrintable(QString::number(r) + u' ' + DialogSeam::messages().join('\n')));
            QVERIFY2(!BarOf(form)->editUnderWay(), qPrintable(QString::number(r)));
            ++saved;
        }
        QVERIFY(saved > 0);
        const Snapshot after = Snap(env.db.conn(), QStringLiteral("tblEquip"));
        for (const auto& [id, row] : expected) {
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
        QCOMPARE(logged, qint64(saved));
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

    // The personnel form is a window of its own: it comes back by activation, from the task bar, shown
    // again or from a box over it.
    void personnelSavedUnchangedEveryWay_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("duringEdit");
        for (const char* way : {"another window", "minimised", "hidden", "box"})
            for (const bool during : {false, true})
                QTest::newRow(
                    qPrintable(QString::fromLatin1(way) + (during ? ", during the edit" : ", browsing")))
                    << QString::fromLatin1(way) << during;
    }
    void personnelSavedUnchangedEveryWay()
    {
        QFETCH(QString, way);
        QFETCH(bool, duringEdit);
        RecordsEnv env;
        FillMessyDatabase(env.db.conn());
        const QStringList names = ColumnNames(env.db.conn(), QStringLiteral("tblTureOver"));
        QVERIFY(Snap(env.db.conn(), QStringLiteral("tblTureOver")).size() >= 20);
        frmOverTrue form(env.ctx);
        QMdiArea area; // the window the user comes back from
        area.show();
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCoreApplication::processEvents();
        const auto comeBack = [&] {
            if (way == u"another window") {
                QApplication::setActiveWindow(&area);
                QCoreApplication::processEvents();
            } else if (way == u"minimised") {
                form.showMinimized();
                QCoreApplication::processEvents();
                form.showNormal();
            } else if (way == u"hidden") {
                form.hide();
                form.show();
            } else {
                QMessageBox box(QMessageBox::Information, QStringLiteral("Vexholm"), QStringLiteral("提示"),
                                QMessageBox::Ok, &form);
                QTimer::singleShot(0, &box, [&box] {
                    QApplication::setActiveWindow(&box);
                    box.accept();
                });
                box.exec();
            }
            QApplication::setActiveWindow(&form);
            QCoreApplication::processEvents();
        };
        auto* grid = form.findChild<QTableView*>(QStringLiteral("dg"));
        auto* unit = form.findChild<usrCombo*>(QStringLiteral("usrCombo3"));
        Snapshot expected;
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            grid->setCurrentIndex(grid->model()->index(r, 1));
            const qint64 id = form.CurrentID();
            if (!duringEdit) {
                env.db.second()->execute(QStringLiteral("update tblTureOver set 单位 = ? where ID = ?"),
                                         {QStringLiteral("别处 %1").arg(r), id});
                comeBack();
                QCOMPARE(unit->text(), QStringLiteral("别处 %1").arg(r));
            }
            expected[id] = Snap(env.db.conn(), QStringLiteral("tblTureOver"), id).at(id);
            Click(&form, "IsBEdit");
            if (duringEdit)
                comeBack();
            Click(&form, "IsBSave");
            QVERIFY2(DialogSeam::messages().isEmpty(), qPrintable(DialogSeam::messages().join('\n')));
        }
        QCOMPARE(env.count(QStringLiteral("select count(*) from tblHistory")), qint64(0));
        const Snapshot after = Snap(env.db.conn(), QStringLiteral("tblTureOver"));
        for (const auto& [id, row] : expected) {
            const QStringList diff = Differences(names, row, after.at(id));
            QVERIFY2(diff.isEmpty(),
                     qPrintable(QStringLiteral("ID %1: ").arg(id) + diff.join(QStringLiteral("; "))));
        }
    }

    // One field changed by the user, by one road, typed before 编辑 or after it: that column changes, to
    // exactly what the field showed, and every other stays, on every sort of row.
    void oneChangeChangesOneColumn_data()
    {
        QTest::addColumn<QString>("field"); // objectName on the form
        QTest::addColumn<QString>("rows");  // the rows changed: a condition on tblEquip, empty for any
        QTest::addColumn<QString>("road");  // "keys", "paste", "menu", "drop", "pick", "tick", "step"
        QTest::addColumn<QString>("text");  // what is entered
        QTest::addColumn<QString>("column");
        const QString lines = QStringLiteral("一行\r\n二行");
        const QString lent = QStringLiteral("装备状态 = '借出'");
        const QString repaired = QStringLiteral("装备状态 = '维修'");
        QTest::newRow("name typed") << "UsrText5"
                                    << ""
                                    << "keys"
                                    << "改"
                                    << "装备名称";
        QTest::newRow("name pasted, two lines") << "UsrText5"
                                                << ""
                                                << "paste" << lines << "装备名称";
        QTest::newRow("supplier from the menu, two lines") << "UsrText6"
                                                           << ""
                                                           << "menu" << lines << "供应商名称";
        QTest::newRow("address dropped, two lines") << "UsrText10"
                                                    << ""
                                                    << "drop" << lines << "通信地址";
        QTest::newRow("quantity typed") << "UsrText2"
                                        << ""
                                        << "keys"
                                        << "3"
                                        << "装备数量";
        QTest::newRow("postal code pasted") << "UsrText11"
                                            << ""
                                            << "paste"
                                            << "100080"
                                            << "邮编";
        QTest::newRow("category picked") << "usrCombo4"
                                         << ""
                                         << "pick"
                                         << ""
                                         << "装备类别";
        QTest::newRow("unit typed, not in the list") << "usrCombo5"
                                                     << ""
                                                     << "keys"
                                                     << "新设的科"
                                                     << "相关单位";
        QTest::newRow("operator dropped, two lines") << "usrCombo6"
                                                     << ""
                                                     << "drop" << lines << "操作人员";
        QTest::newRow("remark typed") << "Text1"
                                      << ""
                                      << "keys"
                                      << "x"
                                      << "备注";
        QTest::newRow("remark pasted, two lines") << "Text1"
                                                  << ""
                                                  << "paste" << lines << "备注";
        QTest::newRow("scrap date ticked or unticked") << "DTPicker1"
                                                       << ""
                                                       << "tick"
                                                       << ""
                                                       << "报废日期";
        QTest::newRow("scrap date ticked where none was") << "DTPicker1"
                                                          << "报废日期 is null"
                                                          << "tick"
                                                          << ""
                                                          << "报废日期";
        QTest::newRow("scrap date moved a day") << "DTPicker1"
                                                << "报废日期 is not null"
                                                << "step"
                                                << ""
                                                << "报废日期";
        QTest::newRow("borrower of a lent item") << "usrCombo3" << lent << "pick"
                                                 << ""
                                                 << "借出人";
        QTest::newRow("return date of a lent item") << "DTPicker3" << lent << "tick"
                                                    << ""
                                                    << "预还日期";
        QTest::newRow("cost of a repair") << "usrMoney" << repaired << "paste"
                                          << "12.5"
                                          << "维修经费";
        QTest::newRow("status picked") << "UsrCombo1"
                                       << ""
                                       << "pick"
                                       << ""
                                       << "装备状态";
    }
    void oneChangeChangesOneColumn()
    {
        QFETCH(QString, field);
        QFETCH(QString, rows);
        QFETCH(QString, road);
        QFETCH(QString, text);
        QFETCH(QString, column);
        RecordsEnv env;
        FillMessyDatabase(env.db.conn());
        const Snapshot before = Snap(env.db.conn(), QStringLiteral("tblEquip"));
        const QStringList names = ColumnNames(env.db.conn(), QStringLiteral("tblEquip"));
        std::set<qint64> chosen;
        auto st = env.db.conn().prepare(QStringLiteral("select ID from tblEquip") +
                                        (rows.isEmpty() ? QString() : QStringLiteral(" where ") + rows));
        while (st->step())
            chosen.insert(st->valueAt(0).toInt());
        auto* form = new frmCommitteeman(env.ctx);
        Desk desk(form);
        QVERIFY(desk.ready());
        auto* grid = form->findChild<QTableView*>(QStringLiteral("dg"));
        QWidget* w = form->findChild<QWidget*>(field);
        QVERIFY(w);
        const FieldBinding* binding = nullptr;
        for (const FieldBinding& f : form->fieldBindings())
            if (f.widget == w)
                binding = &f;
        QVERIFY(binding);
        int changed = 0;
        for (int r = 0; r < grid->model()->rowCount() && changed < 12; ++r) {
            grid->setCurrentIndex(grid->model()->index(r, 1));
            const qint64 id = form->CurrentID();
            if (!chosen.count(id))
                continue;
            const QString stored = StoredText(env.db.conn(), column, id);
            // Every other row the value is entered before 编辑, and the window comes back in between.
            const bool beforeEdit = changed % 2 == 1;
            if (!beforeEdit)
                Click(form, "IsBEdit");
            // A new value on every row (a remark gets its text added at its end).
            const QString typed =
                text.isEmpty() || qobject_cast<QPlainTextEdit*>(w) ? text : QString::number(r + 1) + text;
            Enter(w, road, typed, r);
            // Leaving the field: a value no list holds draws the question, which is answered No.
            form->findChild<QWidget*>(QStringLiteral("UsrText5"))->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            const QString shown = OnScreen(w);
            desk.comeBack(AllWays[r % std::size(AllWays)]);
            if (beforeEdit) // a click on the record's own row in the list is no move to another record
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                                  grid->visualRect(grid->currentIndex()).center());
            QCOMPARE(OnScreen(w), shown); // coming back kept what was entered
            if (beforeEdit)
                Click(form, "IsBEdit");
            Click(form, "IsBSave");
            const bool unlisted = qobject_cast<usrCombo*>(w) && road != u"pick";
            const QStringList expected = unlisted ? QStringList{usrCombo::AddQuestion} : QStringList{};
            QVERIFY2(DialogSeam::messages() == expected, qPrintable(DialogSeam::messages().join('\n')));
            DialogSeam::clear();
            const QStringList diff =
                Differences(names, before.at(id), Snap(env.db.conn(), QStringLiteral("tblEquip"), id).at(id));
            QVERIFY2(diff.size() == 1 && diff[0].startsWith(column + u':'),
                     qPrintable(QStringLiteral("ID %1: ").arg(id) + diff.join(QStringLiteral("; "))));
            // What is stored is what the field showed: text as drawn, a number as its digits, a date on
            // the day shown with its own time of day or none.
            const QString now = StoredText(env.db.conn(), column, id);
            if (binding->kind == FieldBinding::Kind::Date && !now.isEmpty()) {
                QCOMPARE(now.left(10), shown);
                QVERIFY2(now.mid(11) == u"00:00:00" || (!stored.isEmpty() && now.mid(11) == stored.mid(11)),
                         qPrintable(QStringLiteral("ID %1: %2 -> %3").arg(id).arg(stored, now)));
            } else if (binding->kind == FieldBinding::Kind::Number) {
                QCOMPARE(NumberValue(now), NumberValue(shown));
            } else {
                QCOMPARE(now, shown);
            }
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
            QCOMPARE(changes[0].after.toText(), now);
        }
        QVERIFY2(changed >= 4, "the sample holds rows of the kind");
    }

    // A new record, its values entered by every road and the window left and come back to during the add:
    // the row holds exactly what each field showed (a hidden panel's fields nothing), no other row changes.
    void newRecordHoldsWhatWasShown_data()
    {
        QTest::addColumn<int>("way");
        for (size_t w = 0; w < std::size(AllWays); ++w)
            QTest::newRow(WayNames[w]) << int(w);
    }
    void newRecordHoldsWhatWasShown()
    {
        QFETCH(int, way);
        RecordsEnv env;
        FillMessyDatabase(env.db.conn());
        const Snapshot before = Snap(env.db.conn(), QStringLiteral("tblEquip"));
        auto* form = new frmCommitteeman(env.ctx);
        Desk desk(form);
        QVERIFY(desk.ready());
        auto* grid = form->findChild<QTableView*>(QStringLiteral("dg"));
        const auto field = [form](const char* name) {
            return form->findChild<QWidget*>(QString::fromUtf8(name));
        };
        for (int n = 0; n < 3; ++n) {
            // Shown first: a row with every detail filled, whose values must not follow into the new one.
            for (int r = 0; r < grid->model()->rowCount(); ++r) {
                grid->setCurrentIndex(grid->model()->index(r, 1));
                if (!FieldShownText(form->fieldBindings()[8]).isEmpty() &&
                    !form->findChild<UsrText*>(QStringLiteral("UsrText7"))->text().isEmpty() && r % 3 == n)
                    break;
            }
            Click(form, "IsBAddNew");
            const QString road = test::EnteringRoads[n % test::EnteringRoads.size()];
            Enter(field("UsrText5"), road, QStringLiteral("新的 %1").arg(n), n);
            Enter(field("UsrText2"), QStringLiteral("paste"), QString::number(n + 1), n);
            Enter(field("UsrText6"), QStringLiteral("drop"), QStringLiteral("一行\r\n二行"), n);
            Enter(field("Text1"), QStringLiteral("menu"), QStringLiteral("备注\r\n第二行"), n);
            auto* status = form->findChild<usrCombo*>(QStringLiteral("UsrCombo1"));
            const int lent = status->findText(QStringLiteral("借出"));
            QVERIFY(lent >= 0);
            status->setCurrentIndex(lent);
            emit status->activated(lent);
            Enter(field("DTPicker4"), QStringLiteral("tick"), {}, n);
            if (n != 1)
                Enter(field("DTPicker1"), QStringLiteral("tick"), {}, n);
            desk.comeBack(AllWays[way]);
            QVERIFY(BarOf(form)->editUnderWay());
            // What each field shows now, on the screen.
            std::vector<std::pair<const FieldBinding*, QString>> shown;
            for (const FieldBinding& f : form->fieldBindings())
                shown.emplace_back(&f, f.panel && !f.panel->isVisibleTo(form) ? QStringLiteral("<hidden>")
                                                                              : OnScreen(f.widget));
            Click(form, "IsBSave");
            QVERIFY2(DialogSeam::messages().isEmpty(), qPrintable(DialogSeam::messages().join('\n')));
            QVERIFY(!BarOf(form)->editUnderWay());
            const qint64 id = form->CurrentID();
            QVERIFY(!before.count(id));
            for (const auto& [f, screen] : shown) {
                const QString stored = StoredText(env.db.conn(), f->column, id);
                const QString what =
                    QStringLiteral("%1: stored '%2', shown '%3'").arg(f->column, stored, screen);
                if (screen == u"<hidden>")
                    QVERIFY2(stored.isEmpty(), qPrintable(what));
                else if (f->kind == FieldBinding::Kind::Date)
                    QVERIFY2(screen.isEmpty() ? stored.isEmpty()
                                              : stored == screen + QStringLiteral(" 00:00:00"),
                             qPrintable(what));
                else if (f->kind == FieldBinding::Kind::Number)
                    QVERIFY2(NumberValue(stored) == NumberValue(screen), qPrintable(what));
                else
                    QVERIFY2(stored == screen, qPrintable(what));
            }
        }
        const Snapshot after = Snap(env.db.conn(), QStringLiteral("tblEquip"));
        QCOMPARE(after.size(), before.size() + 3);
        const QStringList names = ColumnNames(env.db.conn(), QStringLiteral("tblEquip"));
        for (const auto& [id, row] : before) {
            const QStringList diff = Differences(names, row, after.at(id));
            QVERIFY2(diff.isEmpty(),
                     qPrintable(QStringLiteral("ID %1: ").arg(id) + diff.join(QStringLiteral("; "))));
        }
    }

    // A value entered while browsing (before 编辑), by any road, then a way out of the record (another row
    // clicked or reached by key, 新增, 关闭, the window's own close): the user is asked before the value
    // goes. 是 saves it, into that column alone, and goes on; 否 writes nothing and goes on; 取消 writes
    // nothing and keeps the record and what was typed. A user who may not change records is refused the
    // save and keeps what was typed.
    void typedWhileBrowsingIsAskedAbout_data()
    {
        QTest::addColumn<bool>("equipment");
        QTest::addColumn<QString>("out");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("level");
        const QString answers[] = {QStringLiteral("是"), QStringLiteral("否"), QStringLiteral("取消")};
        int n = 0;
        for (const bool equipment : {true, false})
            for (const char* out : {"click", "key", "new", "close button", "close"})
                for (const int answer : {int(IdYes), int(IdNo), int(IdCancel)}) {
                    const QString road = QStringList{"keys", "paste", "menu", "drop", "pick"}[n++ % 5];
                    const QString name =
                        QStringLiteral("%1: %2, then %3, %4")
                            .arg(equipment ? "equipment" : "personnel", road, QString::fromLatin1(out),
                                 answers[answer == IdYes  ? 0
                                         : answer == IdNo ? 1
                                                          : 2]);
                    QTest::newRow(qPrintable(name))
                        << equipment << QString::fromLatin1(out) << answer << road << QStringLiteral("1");
                }
        QTest::newRow("equipment, pasted, click, 是 without rights")
            << true << "click" << int(IdYes) << "paste"
            << "3";
        QTest::newRow("personnel, picked, close, 是 without rights")
            << false << "close" << int(IdYes) << "pick"
            << "3";
    }
    void typedWhileBrowsingIsAskedAbout()
    {
        QFETCH(bool, equipment);
        QFETCH(QString, out);
        QFETCH(int, answer);
        QFETCH(QString, road);
        QFETCH(QString, level);
        RecordsEnv env(level);
        FillMessyDatabase(env.db.conn());
        const QString table = equipment ? QStringLiteral("tblEquip") : QStringLiteral("tblTureOver");
        const QStringList names = ColumnNames(env.db.conn(), table);
        const Snapshot before = Snap(env.db.conn(), table);
        // The text roads go into a box, a pick into a lookup field.
        const bool pick = road == u"pick";
        const QString field = equipment ? (pick ? QStringLiteral("usrCombo4") : QStringLiteral("UsrText6"))
                                        : (pick ? QStringLiteral("usrCombo3") : QStringLiteral("Text2"));
        const QString column = equipment ? (pick ? QStringLiteral("装备类别") : QStringLiteral("供应商名称"))
                                         : (pick ? QStringLiteral("单位") : QStringLiteral("备注"));
        RecordForm* form = nullptr;
        std::unique_ptr<Desk> desk;
        std::unique_ptr<RecordForm> personnel;
        QWidget* window = nullptr; // what the window's own close closes
        if (equipment) {
            form = new frmCommitteeman(env.ctx);
            desk = std::make_unique<Desk>(form);
            QVERIFY(desk->ready());
            window = desk->sub;
        } else {
            personnel = std::make_unique<frmOverTrue>(env.ctx);
            personnel->setAttribute(Qt::WA_DeleteOnClose, false);
            form = personnel.get();
            window = form;
            form->show();
            QApplication::setActiveWindow(form);
            QVERIFY(QTest::qWaitForWindowExposed(form));
        }
        QCoreApplication::processEvents();
        auto* grid = form->findChild<QTableView*>(QStringLiteral("dg"));
        const int r = 2;
        grid->setCurrentIndex(grid->model()->index(r + 1, 1));
        const qint64 nextId = form->CurrentID();
        grid->setCurrentIndex(grid->model()->index(r, 1));
        const qint64 id = form->CurrentID();
        QWidget* w = form->findChild<QWidget*>(field);
        QVERIFY(w);
        Enter(w, road, QStringLiteral("浏览时输入的"), r);
        const QString shown = OnScreen(w);
        QVERIFY(!BarOf(form)->editUnderWay());
        QVERIFY(form->fieldsChanged());
        DialogSeam::clear();
        DialogSeam::answerMessage(answer);
        if (out == u"click") {
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualRect(grid->model()->index(r + 1, 1)).center());
        } else if (out == u"key") {
            grid->setFocus(Qt::TabFocusReason);
            QTest::keyClick(grid, Qt::Key_Down);
        } else if (out == u"new") {
            Click(form, "IsBAddNew");
        } else if (out == u"close button") {
            Click(form, "IsBClose");
        } else {
            window->close();
        }
        QCoreApplication::processEvents();
        const bool allowed = level == u"1";
        const bool saved = answer == IdYes && allowed;
        const bool goesOn = answer == IdNo || saved;
        // Asked once, before anything was written; a refusal of the rights rule follows.
        const QList<DialogSeam::Shown> boxes = DialogSeam::shown();
        QVERIFY2(!boxes.isEmpty(), "the user was not asked");
        QVERIFY2(boxes[0].text.startsWith(QStringLiteral("记录的修改还没有保存,是否保存?")),
                 qPrintable(boxes[0].text));
        QCOMPARE(boxes[0].buttons, int(MbYesNoCancel | MbIconQuestion));
        QCOMPARE(DialogSeam::messages().mid(1),
                 answer == IdYes && !allowed ? QStringList{usrBar::NoRightsMessage} : QStringList{});
        // Saved: that column alone, to what the field showed; otherwise nothing written at all.
        const Snapshot after = Snap(env.db.conn(), table);
        for (const auto& [rowId, row] : before) {
            const QStringList diff = Differences(names, row, after.at(rowId));
            if (rowId == id && saved)
                QVERIFY2(diff.size() == 1 && diff[0].startsWith(column + u':'),
                         qPrintable(diff.join(QStringLiteral("; "))));
            else
                QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("ID %1: ").arg(rowId) + diff.join("; ")));
        }
        QCOMPARE(after.size(), before.size());
        if (saved) {
            auto st =
                env.db.conn().prepare(QStringLiteral("select [%1] from %2 where ID = ?").arg(column, table));
            st->bind(0, Value(id));
            QVERIFY(st->step());
            QCOMPARE(st->valueAt(0).toText(), shown);
        }
        const bool closing = out.startsWith(u"close");
        QCOMPARE(window->isVisible(), !(closing && goesOn));
        if (!goesOn) {
            // The record and what was typed stay, and the form is still browsing.
            QCOMPARE(form->CurrentID(), id);
            QCOMPARE(grid->currentIndex().row(), r);
            QCOMPARE(OnScreen(w), shown);
            QCOMPARE(BarOf(form)->CurrentSate(), int(usrBar::Browsing));
            QVERIFY(!form->PendingNew());
        } else if (out == u"click" || out == u"key") {
            QCOMPARE(form->CurrentID(), nextId);
            QCOMPARE(grid->currentIndex().row(), r + 1);
            QVERIFY(!form->fieldsChanged());
        } else if (out == u"new") {
            QVERIFY(form->PendingNew());
            QCOMPARE(BarOf(form)->CurrentSate(), int(usrBar::Adding));
            QCOMPARE(OnScreen(w), QString());
        }
    }

    // A list that cannot be read is told in a box; the box closing brings the window back, which must not
    // ask again (the user could never leave the boxes), whichever way the window came back first.
    void unreadableListIsToldOnce_data()
    {
        QTest::addColumn<int>("way");
        for (size_t w = 0; w < std::size(AllWays); ++w)
            if (AllWays[w] != Way::MessageBox)
                QTest::newRow(WayNames[w]) << int(w);
    }
    void unreadableListIsToldOnce()
    {
        QFETCH(int, way);
        RecordsEnv env;
        FillMessyDatabase(env.db.conn());
        auto* form = new frmCommitteeman(env.ctx);
        Desk desk(form);
        QVERIFY(desk.ready());
        QCoreApplication::processEvents();
        env.db.second()->execute(QStringLiteral("alter table 装备类别 rename to 装备类别_gone"));
        int boxes = 0;
        DialogSeam::whileShown([&](const DialogSeam::Shown&) {
            // As a real box closes, the main window is active again (bounded, for the code that loops).
            if (++boxes < 20)
                QTimer::singleShot(0, &desk.area, [&desk] {
                    QApplication::setActiveWindow(&desk.separate);
                    QApplication::setActiveWindow(&desk.area);
                });
        });
        desk.comeBack(AllWays[way]);
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(DialogSeam::messages().size(), 1);
        QVERIFY(DialogSeam::messages().first().startsWith(QStringLiteral("下拉列表的数据未能读取")));
        DialogSeam::whileShown({});
        // Told once: a later coming back leaves it unsaid until the list reads again, and a new failure
        // after that is told again.
        auto* category = form->findChild<usrCombo*>(QStringLiteral("usrCombo4"));
        DialogSeam::clear();
        desk.comeBack(Way::OtherWindow);
        QVERIFY(DialogSeam::messages().isEmpty());
        env.db.second()->execute(QStringLiteral("alter table 装备类别_gone rename to 装备类别"));
        desk.comeBack(Way::OtherWindow);
        QVERIFY(category->count() > 0);
        env.db.second()->execute(QStringLiteral("alter table 装备类别 rename to 装备类别_gone"));
        desk.comeBack(Way::OtherWindow);
        QCOMPARE(DialogSeam::messages().size(), 1);
    }
};

QTEST_MAIN(TestRecordInvariants)
#include "test_record_invariants.moc"
