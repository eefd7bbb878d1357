// The equipment form: loading all rows or one, the number proposal, new/save/duplicate/edit/delete, the
// log row written with the save (both or neither), the Cancel that leaves a new record, conflicts with
// another copy, status panels, date defaulting and the photo.

#include "controls/DatePicker.h"
#include "controls/LongTextEdit.h"
#include "controls/UsrText.h"
#include "controls/usrCombo.h"
#include "core/RecordsetModel.h"
#include "records/AttachmentStore.h"
#include "records/AttachmentUi.h"
#include "records/RecordsTestEnv.h"
#include "records/frmCommitteeman.h"
#include "records/usrBar.h"
#include "support/EachBackend.h"
#include "support/Typing.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <chrono>
#include <thread>

using namespace vx;
using vx::test::RecordsEnv;
using vx::test::World;

namespace {

// The 22 columns of tblLog that LogRow keeps. LogRow only asks whether a column's name is in this
// list, so the order here has no effect: the values come out in the order the table has its
// columns. A column whose name is dropped from the list shifts the later positions that the tests
// index.
const QStringList LogColumns{"装备ID",   "装备名称", "装备数量",   "装备类别",  "装备形式", "装备状态",
                             "报废日期", "维修日期", "维修经费",   "借出日期",  "预还日期", "借出人",
                             "相关单位", "操作人员", "供应商名称", "电话",      "传真",     "办公地",
                             "通信地址", "邮编",     "备注",       "图片对应ID"};

// Fills the lookup tables the form's combo boxes read. opensAllRowsAndShowsTheFirst counts these
// rows (four states, and 张三 and 李四 in this order), so a row added here has to be added there too.
// A test that calls pickStatus needs this first, or the state is not in the list.
void AddReferences(RecordsEnv& env)
{
    auto& c = env.db.conn();
    for (const char* s : {"在用", "借出", "维修", "报废"})
        c.execute(QStringLiteral("insert into 装备状态 ([名 称]) values (?)"), {s});
    for (const char* s : {"计算机", "打印机"})
        c.execute(QStringLiteral("insert into 装备类别 ([名 称]) values (?)"), {s});
    c.execute(QStringLiteral("insert into 装备形势 ([名 称]) values ('采购')"));
    c.execute(QStringLiteral("insert into 部门单位信息 ([名 称]) values ('信息中心')"));
    // Raised before use, so 张三 is stored under 人员编号 "1" and 李四 under "2", both bound as text.
    int number = 0;
    for (const char* s : {"张三", "李四"})
        c.execute(QStringLiteral("insert into tblTureOver (人员编号, 人员名称) values (?, ?)"),
                  {QString::number(++number), s});
}

// Owns one form and reaches its controls by object name. The tests declare it after their
// RecordsEnv, so the form is destroyed first, while the context it was given still exists. Without
// a record the form loads all rows; with one it loads that row only.
struct Form
{
    explicit Form(World& world, std::optional<RecordToOpen> record = {})
        : f(std::make_unique<frmCommitteeman>(world.ctx, record))
    {
    }
    std::unique_ptr<frmCommitteeman> f;

    // Finds a control by both type and object name. The name is matched with case, and the form
    // has both spellings, such as UsrCombo1 and usrCombo3. A wrong name stops the whole run
    // through qFatal with the name in the message, so callers use the result without testing it
    // for null.
    template <class W> W* get(const char* name) const
    {
        W* w = f->findChild<W*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    UsrText* text(const char* name) const { return get<UsrText>(name); }
    usrCombo* combo(const char* name) const { return get<usrCombo>(name); }
    DatePicker* picker(const char* name) const { return get<DatePicker>(name); }
    usrBar* bar() const { return get<usrBar>("usrBar1"); }
    QTableView* grid() const { return get<QTableView>("dg"); }
    // Presses the button by code. On a disabled button Qt's click() does nothing, and it does not
    // move the keyboard focus, so what a field does when it is left is not set off. A test that
    // needs the focus to move uses QTest::mouseClick instead.
    void click(const char* button) const { bar()->button(button)->click(); }
    // Tells which buttons are enabled, one digit each in the order of the list below. "111011" is
    // a form at rest: all on but 保存. "000111" is an edit or a new record under way: only save,
    // cancel and close are on.
    QString mask() const
    {
        QString m;
        for (const char* b : {"IsBAddNew", "IsBEdit", "IsBDelData", "IsBSave", "IsBCancel", "IsBClose"})
            m += bar()->button(b)->isEnabled() ? u'1' : u'0';
        return m;
    }
    // Rows count from 0. Making a cell current is what brings the row's values into the boxes, so
    // a test calls this before it presses edit or delete for any row but the first.
    void selectRow(int row) const { grid()->setCurrentIndex(grid()->model()->index(row, 1)); }
    // Chooses a state as a user would from the list. setCurrentIndex does not emit activated,
    // which Qt keeps for a choice made by the user, so it is emitted here by hand. A state that is
    // not in the list gives index -1, which clears the choice.
    void pickStatus(const QString& status) const
    {
        usrCombo* c = combo("UsrCombo1");
        const int i = c->findText(status);
        c->setCurrentIndex(i);
        emit c->activated(i);
    }
};

// Returns the kept values of one log row, counted from 0 in ID order. The loop steps index + 1
// times: once for index 0, twice for index 1. With too few rows the result is an empty list, so
// the callers that take [0] or [1] from it check the row count first.
QStringList LogRow(RecordsEnv& env, int index = 0)
{
    auto st = env.db.conn().prepare(QStringLiteral("select * from tblLog order by ID"));
    for (int i = 0; i <= index; ++i)
        if (!st->step())
            return {};
    QStringList out;
    // Columns outside LogColumns, such as the ID used for sorting, are passed over, which keeps
    // position 0 the equipment number and position 1 its name.
    for (int c = 0; c < st->columnCount(); ++c)
        if (LogColumns.contains(st->columnInfo(c).name))
            out << st->valueAt(c).toText();
    return out;
}

// Reads one stored value past the form, as text. A column name cannot be a bound parameter, so it
// is put into the statement in brackets, while the ID is bound. A deleted record gives "<no row>",
// which differs from an empty value; null and empty text, however, compare alike, so a test that
// must tell them apart counts rows with "is null".
QString Cell(RecordsEnv& env, qint64 id, const QString& column)
{
    auto st = env.db.conn().prepare(QStringLiteral("select [%1] from tblEquip where ID = ?").arg(column));
    st->bind(0, id);
    return st->step() ? st->valueAt(0).toText() : QStringLiteral("<no row>");
}

} // namespace

// Runs against one backend, given to the constructor. Each test builds its own RecordsEnv and
// form, so they can run alone or in another order. A slot ending in _data supplies rows for the
// test of the same name, which then runs once per row.
class TestFrmCommitteeman : public QObject
{
    Q_OBJECT
public:
    explicit TestFrmCommitteeman(Backend backend) : m_backend(backend) {}

private:
    const Backend m_backend;

private slots:
    // QTest calls init before each test and again before each data row, so the backend is checked
    // every time and not just once for the class.
    void init() { VX_SKIP_UNAVAILABLE(m_backend); }
    void opensAllRowsAndShowsTheFirst()
    {
        RecordsEnv env(m_backend);
        AddReferences(env);
        env.db.addEquip("1", "打印机", 2);
        env.db.addEquip("2", "扫描仪", 1);
        Form w(env);
        QCOMPARE(w.grid()->model()->rowCount(), 2);
        QCOMPARE(w.text("UsrText5")->text(), QStringLiteral("打印机"));
        QCOMPARE(w.combo("UsrCombo1")->count(), 4); // lookup lists filled from their tables
        QCOMPARE(w.combo("usrCombo6")->entries(), (QStringList{"张三", "李四"}));
        // The number is proposed, never typed; it can still be selected and copied.
        QVERIFY(w.text("UsrText1")->isReadOnly());
        QCOMPARE(w.f->windowTitle(), QStringLiteral("装备信息录入"));
        // The grid only shows: its cells are not edited there.
        const QModelIndex cell = w.grid()->model()->index(0, 2);
        QVERIFY(!(w.grid()->model()->flags(cell) & Qt::ItemIsEditable));
        QCOMPARE(w.grid()->editTriggers(), QAbstractItemView::NoEditTriggers);
        w.selectRow(1);
        QCOMPARE(w.text("UsrText5")->text(), QStringLiteral("扫描仪"));
    }

    // 40000 lies above 32767, the largest signed 16-bit number, so an ID narrowed on its way into
    // the form would find no row or another one. The ID is set with a plain insert to get exactly
    // this value, and the first record is there to show that only the asked one is loaded.
    void opensOneRecordAboveSixteenBits()
    {
        RecordsEnv env(m_backend);
        env.db.addEquip("1", "打印机", 2);
        env.db.conn().execute(QStringLiteral(
            "insert into tblEquip (ID, 装备ID, 装备名称, 装备数量) values (40000, '2', '服务器', 1)"));
        Form w(env, RecordToOpen{40000});
        QCOMPARE(w.grid()->model()->rowCount(), 1);
        QCOMPARE(w.f->CurrentID(), qint64(40000));
        QCOMPARE(w.text("UsrText5")->text(), QStringLiteral("服务器"));
    }

    // The proposal is the highest number in the table plus one, compared as numbers although the
    // column holds text. An empty table starts at 1.
    void numberProposal_data()
    {
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("empty table") << QStringList() << QStringLiteral("1");
        QTest::newRow("17 gives 18") << QStringList{"3", "17"} << QStringLiteral("18");
        // As text "9" sorts after "10", and 9 + 1 would propose 10, which is already taken.
        QTest::newRow("above nine") << QStringList{"9", "10"} << QStringLiteral("11");
        // In text order "99" comes last of these four and would give 100, a number in use. By
        // value 100 is the highest, so 101 is proposed.
        QTest::newRow("text order would pick 9")
            << QStringList{"10", "9", "100", "99"} << QStringLiteral("101");
        // "A7" and the empty number do not count, which leaves 5 as the highest. In the next row
        // "099" is read as 99, and the proposal carries no padding.
        QTest::newRow("non-numbers ignored") << QStringList{"A7", "5", ""} << QStringLiteral("6");
        QTest::newRow("leading zeros") << QStringList{"099"} << QStringLiteral("100");
    }
    void numberProposal()
    {
        QFETCH(QStringList, numbers);
        QFETCH(QString, proposed);
        RecordsEnv env(m_backend);
        for (const QString& n : numbers)
            env.db.addEquip(n, "x", 1);
        Form w(env);
        // Text put into a box before any button was pressed already counts as unsaved work. The
        // new record therefore asks first, and the answer has to be queued before the click
        // because the question comes up inside it.
        w.text("UsrText5")->setText(QStringLiteral("old"));
        DialogSeam::answerMessage(IdNo); // what was typed is asked about, and let go
        w.click("IsBAddNew");
        QCOMPARE(DialogSeam::messages().size(), 1);
        QCOMPARE(w.text("UsrText1")->text(), proposed);
        QCOMPARE(w.text("UsrText5")->text(), QString());
        QVERIFY(w.f->PendingNew());
        QVERIFY(w.picker("DTPicker1")->isNull()); // a new record has no scrap date until one is given
    }

    // Follows a new record from the proposal to both tables: with 17 stored the form proposes 18,
    // the save adds one equipment row and one log row, and the form then stands on the new row, so
    // CurrentID gives the ID to read back.
    void newRecordIsSavedAndLogged()
    {
        RecordsEnv env(m_backend);
        AddReferences(env);
        env.db.addEquip("17", "打印机", 2);
        Form w(env);
        w.click("IsBAddNew");
        w.text("UsrText5")->setText(QStringLiteral("投影仪"));
        w.text("UsrText2")->setText(QStringLiteral("3"));
        w.combo("usrCombo4")->setText(QStringLiteral("计算机"));
        w.click("IsBSave");
        QVERIFY2(DialogSeam::messages().isEmpty(), qPrintable(DialogSeam::messages().join('\n')));
        QCOMPARE(env.count("select count(*) from tblEquip"), 2);
        const qint64 id = w.f->CurrentID();
        QCOMPARE(Cell(env, id, "装备ID"), QStringLiteral("18"));
        QCOMPARE(Cell(env, id, "装备名称"), QStringLiteral("投影仪"));
        QCOMPARE(Cell(env, id, "装备数量"), QStringLiteral("3"));
        QCOMPARE(Cell(env, id, "装备类别"), QStringLiteral("计算机"));
        // The repair panel was hidden: its fields are not the new record's.
        QCOMPARE(Cell(env, id, "维修经费"), QString());
        QCOMPARE(Cell(env, id, "报废日期"), QString());
        QCOMPARE(env.count("select count(*) from tblLog"), 1);
        QCOMPARE(LogRow(env)[0], QStringLiteral("18"));
        QVERIFY(!w.f->PendingNew());
        QCOMPARE(w.mask(), QStringLiteral("111011"));
        // The state stays 1 after a finished add, as it stays 2 after a finished edit. It tells
        // which kind of work was last begun, not whether one is still open; PendingNew and
        // editUnderWay answer that.
        QCOMPARE(w.bar()->CurrentSate(), 1);
        QCOMPARE(w.grid()->model()->rowCount(), 2);
        QCOMPARE(w.text("usrMoney")->text(), QString());
    }

    // In each row a single thing is wrong. The first leaves the name empty while the number and
    // quantity are filled; in the second all boxes are filled but number 18, proposed after 17, is
    // taken before the save.
    void refusedSavesWriteNothing_data()
    {
        QTest::addColumn<QString>("name");    // typed into 名称
        QTest::addColumn<bool>("takeNumber"); // another copy stores the proposed number first
        QTest::addColumn<QString>("message");
        QTest::newRow("required name empty") << QString() << false << QStringLiteral("必填项,不允许为空!");
        QTest::newRow("number taken meanwhile")
            << QStringLiteral("投影仪") << true << QStringLiteral("库中已经存在 18 装备的信息! 无法保存...");
    }
    void refusedSavesWriteNothing()
    {
        QFETCH(QString, name);
        QFETCH(bool, takeNumber);
        QFETCH(QString, message);
        RecordsEnv env(m_backend);
        env.db.addEquip("17", "打印机", 2);
        Form w(env);
        w.click("IsBAddNew");
        w.text("UsrText5")->setText(name);
        w.text("UsrText2")->setText(QStringLiteral("1"));
        // The other connection inserts after the proposal was made and before the save, so only a
        // check made at the time of saving can notice it.
        if (takeNumber)
            env.db.second()->execute(
                QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量) values ('18', 'y', 1)"));
        w.click("IsBSave");
        QCOMPARE(DialogSeam::messages(), QStringList{message});
        // With the number taken there are two rows, 17 and the other copy's 18; otherwise just 17.
        // Neither case holds a row from this form.
        QCOMPARE(env.count("select count(*) from tblEquip"), takeNumber ? 2 : 1);
        QCOMPARE(env.count("select count(*) from tblLog"), 0);
        QCOMPARE(w.mask(), QStringLiteral("000111")); // still adding, 保存 on
        QCOMPARE(w.bar()->CurrentSate(), 1);
        QVERIFY(w.f->PendingNew());
    }

    // The edited record keeps its own number 6, which is of course in the table already. A
    // duplicate check run on an edit would find the record itself and refuse the save, so that
    // check belongs to new records only.
    void editSavesTheShownRowWithoutDuplicateCheck()
    {
        RecordsEnv env(m_backend);
        AddReferences(env);
        env.db.addEquip("5", "打印机", 2);
        const qint64 id = env.db.addEquip("6", "扫描仪", 1);
        Form w(env);
        w.selectRow(1);
        w.click("IsBEdit");
        w.text("UsrText5")->setText(QStringLiteral("扫描仪二型"));
        // The state has to be 维修 for the next two values to be stored. The repair cost and date
        // are saved only while their panel is shown, as logRowHoldsTheTwentyTwoValues proves from
        // the other side.
        w.pickStatus(QStringLiteral("维修"));
        w.text("usrMoney")->setText(QStringLiteral("350"));
        w.picker("DTPicker2")->setDateTime(QDateTime(QDate(2024, 5, 6), QTime(8, 30)));
        w.click("IsBSave");
        QVERIFY2(DialogSeam::messages().isEmpty(), qPrintable(DialogSeam::messages().join('\n')));
        QCOMPARE(env.count("select count(*) from tblEquip"), 2);
        QCOMPARE(Cell(env, id, "装备名称"), QStringLiteral("扫描仪二型"));
        QCOMPARE(Cell(env, id, "装备状态"), QStringLiteral("维修"));
        QCOMPARE(Cell(env, id, "维修经费"), QStringLiteral("350"));
        QCOMPARE(Cell(env, id, "维修日期"), QStringLiteral("2024-05-06 08:30:00"));
        QCOMPARE(env.count("select count(*) from tblLog"), 1);
        QCOMPARE(LogRow(env)[1], QStringLiteral("扫描仪二型"));
        QCOMPARE(w.bar()->CurrentSate(), 2);
    }

    // Fills every input group with a different value, so that two columns swapped in the log
    // statement show up as a wrong position. The quotation mark in the name and the line break in
    // the remark must arrive unchanged in both tables.
    void logRowHoldsTheTwentyTwoValues()
    {
        RecordsEnv env(m_backend);
        AddReferences(env);
        const qint64 id = env.db.addEquip("7", "旧名", 1);
        // The photo name has no box to type into. Stored beforehand, it has to reach the log from
        // the record itself, as the last of the values.
        env.db.conn().execute(
            QStringLiteral("update tblEquip set 图片对应ID = '2008030514070939.jpg' where ID = ?"), {id});
        Form w(env);
        w.click("IsBEdit");
        w.text("UsrText5")->setText(QStringLiteral("O'Neil 打印机"));
        w.text("UsrText2")->setText(QStringLiteral("4"));
        w.combo("usrCombo4")->setText(QStringLiteral("打印机"));
        w.combo("UsrCombo2")->setText(QStringLiteral("采购"));
        w.combo("UsrCombo1")->setText(QStringLiteral("借出")); // typed: the lend panel shows
        w.picker("DTPicker1")->setDateTime(QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)));
        // This date goes into the repair panel while the state is 借出 and that panel is hidden. It
        // is there to be ignored: the record's own empty date is expected in the log and in the
        // table.
        w.picker("DTPicker2")->setDateTime(QDateTime(QDate(2024, 2, 3), QTime(0, 0)));
        w.text("usrMoney")->setText(QString());
        // The pickers' numbers run against the order of the columns: DTPicker4 holds 借出日期 and
        // DTPicker3 holds 预还日期, so March stands before April in the expected list.
        w.picker("DTPicker4")->setDateTime(QDateTime(QDate(2024, 3, 4), QTime(9, 0)));
        w.picker("DTPicker3")->setDateTime(QDateTime(QDate(2024, 4, 5), QTime(10, 0)));
        w.combo("usrCombo3")->setText(QStringLiteral("李四"));
        w.combo("usrCombo5")->setText(QStringLiteral("信息中心"));
        w.combo("usrCombo6")->setText(QStringLiteral("张三"));
        w.text("UsrText6")->setText(QStringLiteral("某某公司"));
        w.text("UsrText7")->setText(QStringLiteral("010-1234"));
        w.text("UsrText8")->setText(QStringLiteral("010-5678"));
        w.text("UsrText3")->setText(QStringLiteral("北京"));
        w.text("UsrText10")->setText(QStringLiteral("长安街1号"));
        w.text("UsrText11")->setText(QStringLiteral("100000"));
        w.get<QPlainTextEdit>("Text1")->setPlainText(QStringLiteral("it's 第一行\n第二行"));
        w.click("IsBSave");
        QVERIFY2(DialogSeam::messages().isEmpty(), qPrintable(DialogSeam::messages().join('\n')));
        // In the order of the table's columns. Counting from 0, positions 7 and 8 are the repair
        // date and cost, position 9 the lending date.
        const QStringList expected{"7",
                                   "O'Neil 打印机",
                                   "4",
                                   "打印机",
                                   "采购",
                                   "借出",
                                   "2030-01-02 03:04:05",
                                   "", // the repair panel is hidden: the record's own (empty) values
                                   "",
                                   "2024-03-04 09:00:00",
                                   "2024-04-05 10:00:00",
                                   "李四",
                                   "信息中心",
                                   "张三",
                                   "某某公司",
                                   "010-1234",
                                   "010-5678",
                                   "北京",
                                   "长安街1号",
                                   "100000",
                                   "it's 第一行\n第二行",
                                   "2008030514070939.jpg"};
        QCOMPARE(LogRow(env), expected);
        QCOMPARE(Cell(env, id, "备注"), QStringLiteral("it's 第一行\n第二行"));
        QCOMPARE(Cell(env, id, "借出人"), QStringLiteral("李四"));
        QCOMPARE(Cell(env, id, "维修日期"), QString()); // typed into the hidden repair panel: not saved
        QCOMPARE(Cell(env, id, "维修经费"), QString());
    }

    // Lets the database refuse the equipment row after the form's own checks have passed. The log
    // row belongs to the same save and must vanish with it, the typed values must stay, and the
    // same press must work once the cause is gone. The existing record is added before the
    // trigger, which would refuse it too.
    void failedEquipmentWriteLeavesNoLogRow()
    {
        RecordsEnv env(m_backend);
        env.db.addEquip("1", "打印机", 2);
        // The engine refuses every new equipment row, with its own text.
        if (m_backend == Backend::Sqlite) {
            env.db.conn().execute(
                QStringLiteral("create trigger refuse before insert on tblEquip begin select "
                               "raise(abort, '磁盘拒绝 disk refused'); end"));
        } else {
            // In PostgreSQL a trigger can only call a function, so the refusal is made as a
            // function first and then attached to the table. SQLite takes the statement inside the
            // trigger itself.
            env.db.conn().execute(
                QStringLiteral("create function refuse() returns trigger language plpgsql as "
                               "$$ begin raise exception '磁盘拒绝 disk refused'; end $$"));
            env.db.conn().execute(QStringLiteral(
                "create trigger refuse before insert on tblEquip for each row execute function refuse()"));
        }
        Form w(env);
        w.click("IsBAddNew");
        w.text("UsrText5")->setText(QStringLiteral("投影仪"));
        w.text("UsrText2")->setText(QStringLiteral("1"));
        w.click("IsBSave");
        QCOMPARE(DialogSeam::messages().size(), 1);
        QVERIFY(DialogSeam::messages()[0].contains(QStringLiteral("disk refused")));
        QCOMPARE(env.count("select count(*) from tblLog"), 0);
        QCOMPARE(env.count("select count(*) from tblEquip"), 1);
        QCOMPARE(w.mask(), QStringLiteral("000111"));
        QCOMPARE(w.text("UsrText5")->text(), QStringLiteral("投影仪")); // typed values kept for another try
        QCOMPARE(w.grid()->model()->rowCount(), 1);

        // PostgreSQL names a trigger together with its table, so the drop needs "on tblEquip"
        // there; SQLite knows it by name alone.
        env.db.conn().execute(m_backend == Backend::Sqlite
                                  ? QStringLiteral("drop trigger refuse")
                                  : QStringLiteral("drop trigger refuse on tblEquip"));
        // The messages shown so far stay in the list until they are cleared. Without this the
        // first refusal would still be counted after the second save.
        DialogSeam::clear();
        // No value is typed again. The save goes through only if the failed one left the form
        // still adding and the connection able to begin a new write.
        w.click("IsBSave");
        QVERIFY(DialogSeam::messages().isEmpty());
        QCOMPARE(env.count("select count(*) from tblEquip"), 2);
        QCOMPARE(env.count("select count(*) from tblLog"), 1);
    }

    void badQuantityIsRefusedWhole()
    {
        RecordsEnv env(m_backend);
        const qint64 id = env.db.addEquip("1", "打印机", 2);
        Form w(env);
        w.click("IsBEdit");
        w.text("UsrText2")->setText(QStringLiteral("两台")); // pasted text is not checked by the box
        w.click("IsBSave");
        QCOMPARE(DialogSeam::messages().size(), 1);
        QCOMPARE(env.count("select count(*) from tblLog"), 0);
        QCOMPARE(Cell(env, id, "装备数量"), QStringLiteral("2"));
        QCOMPARE(w.mask(), QStringLiteral("000111"));
    }

    void changedByAnotherCopy_data()
    {
        QTest::addColumn<bool>("deleting");
        QTest::newRow("save") << false;
        QTest::newRow("delete") << true;
    }
    // The form has read the row before the other copy changes it, so it holds the old name. Save
    // and delete both have to notice that the stored row is no longer the one that was read, and
    // leave it and the log alone.
    void changedByAnotherCopy()
    {
        QFETCH(bool, deleting);
        RecordsEnv env(m_backend);
        const qint64 id = env.db.addEquip("1", "打印机", 2);
        Form w(env);
        env.db.second()->execute(QStringLiteral("update tblEquip set 装备名称 = '别人改的' where ID = ?"),
                                 {id});
        if (deleting) {
            DialogSeam::answerMessage(IdYes);
            w.click("IsBDelData");
        } else {
            w.click("IsBEdit");
            w.text("UsrText5")->setText(QStringLiteral("我改的"));
            w.click("IsBSave");
            QCOMPARE(w.mask(), QStringLiteral("000111"));
        }
        // last() is used because a delete shows its confirmation before the conflict. Only the
        // beginning is compared, since more text may follow the sentence, as it does where the
        // form offers to read the record again.
        QVERIFY(DialogSeam::messages().last().startsWith(
            QStringLiteral("该记录已被其他用户修改或删除,请刷新后再试")));
        QCOMPARE(Cell(env, id, "装备名称"), QStringLiteral("别人改的"));
        QCOMPARE(env.count("select count(*) from tblLog"), 0);
    }

    void deleteAsksWithTheName_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("left");
        QTest::newRow("yes") << int(IdYes) << 1;
        QTest::newRow("no") << int(IdNo) << 2;
    }
    // The second row is selected, so a question that named the first record would fail. After yes
    // the form moves to the remaining 打印机; after no it stays on 扫描仪. Neither answer writes a log
    // row.
    void deleteAsksWithTheName()
    {
        QFETCH(int, answer);
        QFETCH(int, left);
        RecordsEnv env(m_backend);
        env.db.addEquip("1", "打印机", 2);
        env.db.addEquip("2", "扫描仪", 1);
        Form w(env);
        w.selectRow(1);
        DialogSeam::answerMessage(answer);
        w.click("IsBDelData");
        QCOMPARE(DialogSeam::messages(), QStringList{"您确定要删除 装备名称:扫描仪 的信息?"});
        QCOMPARE(env.count("select count(*) from tblEquip"), left);
        QCOMPARE(w.grid()->model()->rowCount(), left);
        QCOMPARE(env.count("select count(*) from tblLog"), 0);
        QCOMPARE(w.text("UsrText5")->text(), left == 1 ? QStringLiteral("打印机") : QStringLiteral("扫描仪"));
    }

    void deleteWithoutRows()
    {
        RecordsEnv env(m_backend);
        Form w(env);
        w.click("IsBDelData");
        QCOMPARE(DialogSeam::messages(), QStringList{"没有选定要删除的记录"});
    }

    // Cancel has to end the adding as well as put the old values back. If the form still took
    // itself for adding, the edit that follows would be stored as a second record instead of
    // changing the first.
    void cancelLeavesTheNewRecord()
    {
        RecordsEnv env(m_backend);
        const qint64 id = env.db.addEquip("1", "打印机", 2);
        Form w(env);
        w.click("IsBAddNew");
        w.text("UsrText5")->setText(QStringLiteral("半途"));
        w.click("IsBCancel");
        QVERIFY(!w.f->PendingNew());
        QCOMPARE(w.text("UsrText5")->text(), QStringLiteral("打印机")); // the shown row again
        QCOMPARE(w.text("UsrText1")->text(), QStringLiteral("1"));
        w.click("IsBEdit");
        w.text("UsrText5")->setText(QStringLiteral("打印机甲"));
        w.click("IsBSave");
        QCOMPARE(env.count("select count(*) from tblEquip"), 1); // changed, not appended
        QCOMPARE(Cell(env, id, "装备名称"), QStringLiteral("打印机甲"));
    }

    void statusPanels()
    {
        RecordsEnv env(m_backend);
        AddReferences(env);
        const qint64 id = env.db.addEquip("1", "打印机", 2);
        env.db.conn().execute(QStringLiteral("update tblEquip set 装备状态 = '借出', 借出人 = '李四', "
                                             "借出日期 = '2024-01-02 00:00:00' where ID = ?"),
                              {id});
        Form w(env);
        // The panels are checked with isHidden, not isVisible. Before the form is shown isVisible
        // is false for every child, while isHidden tells whether the panel itself was hidden.
        auto* lend = w.get<QGroupBox>("FraFmGh");
        auto* repair = w.get<QGroupBox>("FraWx");
        // Loading fills the lend fields and shows the panel of the record's status.
        QVERIFY(!lend->isHidden() && repair->isHidden());
        QCOMPARE(w.combo("usrCombo3")->text(), QStringLiteral("李四"));
        QCOMPARE(w.picker("DTPicker4")->date(), QDate(2024, 1, 2));
        w.f->show();
        // Picks the state the record already has, which still runs the handler and refills the
        // list of borrowers. The name in the box must survive that.
        w.pickStatus(QStringLiteral("借出"));
        QVERIFY(!lend->isHidden() && repair->isHidden());
        QCOMPARE(w.combo("usrCombo3")->text(), QStringLiteral("李四")); // kept while its list refills
        w.pickStatus(QStringLiteral("维修"));
        QVERIFY(lend->isHidden() && !repair->isHidden());
        w.pickStatus(QStringLiteral("在用"));
        QVERIFY(lend->isHidden() && repair->isHidden());
    }

    void emptyDatesStayEmpty()
    {
        RecordsEnv env(m_backend);
        const qint64 id = env.db.addEquip("1", "打印机", 2); // no scrap date
        Form w(env);
        QVERIFY(w.picker("DTPicker1")->isNull());
        w.click("IsBEdit");
        w.text("UsrText5")->setText(QStringLiteral("打印机甲"));
        w.click("IsBSave");
        QVERIFY2(DialogSeam::messages().isEmpty(), qPrintable(DialogSeam::messages().join('\n')));
        QCOMPARE(Cell(env, id, "装备名称"), QStringLiteral("打印机甲"));
        // Counted with "is null" because Cell gives the same empty text for null and for an empty
        // string.
        QCOMPARE(env.count("select count(*) from tblEquip where 报废日期 is null"), 1);
        QCOMPARE(env.count("select count(*) from tblLog where 报废日期 is null"), 1);

        // Ticking the box gives a date; unticking it takes the date away again.
        w.click("IsBEdit");
        w.picker("DTPicker1")->checkBox()->click();
        QCOMPARE(w.picker("DTPicker1")->date(), QDate::currentDate());
        w.click("IsBSave");
        // The date given by the tick is stored with the time 00:00:00 and not with the time of the
        // click.
        QCOMPARE(Cell(env, id, "报废日期"),
                 QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(" 00:00:00"));
        w.click("IsBEdit");
        w.picker("DTPicker1")->checkBox()->click();
        w.click("IsBSave");
        QCOMPARE(Cell(env, id, "报废日期"), QString());
    }

    void noRightsNoChange()
    {
        // This environment's user may neither add nor delete. The two refusals come in the order
        // of the clicks, and the delete shows no confirmation, so the right is checked before the
        // question is asked.
        RecordsEnv env(m_backend, QStringLiteral("2"));
        env.db.addEquip("1", "打印机", 2);
        Form w(env);
        w.click("IsBAddNew");
        w.click("IsBDelData");
        QCOMPARE(DialogSeam::messages(), (QStringList{"你没有权限完成此操作", "你没有权限删除"}));
        QVERIFY(!w.f->PendingNew());
        QCOMPARE(env.count("select count(*) from tblEquip"), 1);
    }

    void photoImport_data()
    {
        QTest::addColumn<bool>("picture");
        QTest::addColumn<bool>("cancelRename"); // a clash with an earlier attachment, rename cancelled
        QTest::newRow("a picture") << true << false;
        QTest::newRow("not a picture") << false << false;
        QTest::newRow("rename cancelled") << true << true;
    }
    // The photo name is set to old.png beforehand, so a refused or cancelled import can be
    // recognised by the name still standing there. The test makes no such picture, which is why
    // the label stays empty in those cases.
    void photoImport()
    {
        QFETCH(bool, picture);
        QFETCH(bool, cancelRename);
        RecordsEnv env(m_backend);
        const qint64 id = env.db.addEquip("1", "打印机", 2);
        env.db.conn().execute(QStringLiteral("update tblEquip set 图片对应ID = 'old.png' where ID = ?"),
                              {id});
        // Begins as plain text under a .png name and is overwritten with a real image only for the
        // picture rows. The ending is the same in all rows, so only the content can decide whether
        // it is a picture.
        QString path = env.sourceFile(QStringLiteral("photo.png"), "not an image");
        if (picture) {
            QImage img(40, 30, QImage::Format_RGB32);
            img.fill(Qt::darkCyan);
            QVERIFY(img.save(path, "PNG"));
        }
        // Importing the same path once before the form opens makes the name taken. The form then
        // asks about overwriting, gets no, and gets nothing from the question for another name,
        // which cancels the import.
        if (cancelRename) {
            QString s;
            QVERIFY(ImportAttachment(env.ctx, path, QString::number(id), EquipFormName, s));
        }
        Form w(env);
        if (cancelRename) {
            DialogSeam::answerMessage(IdNo);
            DialogSeam::answerInput(std::nullopt);
        }
        DialogSeam::answerFile(path);
        w.get<QPushButton>("isButton1")->click();
        const QString stored = Cell(env, id, "图片对应ID");
        auto* image = w.get<QLabel>("Image1");
        if (picture && !cancelRename) {
            QVERIFY2(DialogSeam::messages().isEmpty(), qPrintable(DialogSeam::messages().join('\n')));
            QVERIFY(stored.endsWith(QStringLiteral(".png")) && stored != QStringLiteral("old.png"));
            QVERIFY(!image->pixmap().isNull());
        } else {
            QCOMPARE(stored, QStringLiteral("old.png"));
            QVERIFY(image->pixmap().isNull());
            QCOMPARE(DialogSeam::messages().size(), 1); // the clash question, or the notice
            QVERIFY(DialogSeam::messages()[0].contains(picture ? QStringLiteral("是否覆盖原文件")
                                                               : QStringLiteral("不是可以显示的图片")));
        }
        // The photo is listed as an attachment of the record (the earlier one when the import was cancelled).
        QCOMPARE(w.get<QListWidget>("lstAttachment")->count(), 1);
        // One in all three cases. A file that is not a picture is still kept as an attachment,
        // although the photo name does not change.
        QCOMPARE(env.count("select count(*) from tblAttaachment"), 1);
    }

    void photoDialogOpensOnPictures()
    {
        RecordsEnv env(m_backend);
        env.db.addEquip("1", "打印机", 2);
        Form w(env);
        w.get<QPushButton>("isButton1")->click(); // the dialog is cancelled
        QCOMPARE(DialogSeam::shown().size(), 1);
        QCOMPARE(DialogSeam::shown()[0].kind, DialogSeam::Shown::OpenFile);
        // The comparison with the constant ties the dialog to it, and the check after it looks at
        // the text itself, so a changed constant does not pass unnoticed.
        QCOMPARE(DialogSeam::shown()[0].filter, PictureFilter);
        QVERIFY(DialogSeam::shown()[0].filter.startsWith(QStringLiteral("图片 (*.jpg")));
    }

    // Both ways to attach, the attachment button and the photo button, have to refuse while the
    // record is unsaved, hence two messages and no attachment row.
    void attachingWaitsForTheNewRecord()
    {
        RecordsEnv env(m_backend);
        env.db.addEquip("1", "打印机", 2);
        Form w(env);
        w.click("IsBAddNew");
        w.get<QPushButton>("IsBAttachment")->click();
        w.get<QPushButton>("isButton1")->click();
        QCOMPARE(DialogSeam::messages().size(), 2);
        QVERIFY(DialogSeam::messages()[0].startsWith(QStringLiteral("新记录还没有保存")));
        QCOMPARE(env.count("select count(*) from tblAttaachment"), 0);
    }

    // Runs the form inside an MDI area, because coming back to its window is what reloads the
    // fields. The area takes over the windows added to it and is destroyed before env, so the
    // pointers made with new are not deleted here.
    void insideTheMainWindow()
    {
        RecordsEnv env(m_backend);
        env.db.addEquip("1", "打印机", 2);
        QMdiArea area;
        area.resize(1000, 700);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QMdiSubWindow* other = area.addSubWindow(new QWidget);
        other->show();
        auto* form = new frmCommitteeman(env.ctx);
        QMdiSubWindow* sub = area.addSubWindow(form); // as the main window opens it
        sub->show();
        QVERIFY(sub->isMaximized()); // the form opens maximized
        area.setActiveSubWindow(sub);
        QCoreApplication::processEvents(); // the window is open; from here on the user acts
        auto* name = form->findChild<UsrText*>(QStringLiteral("UsrText5"));
        env.db.second()->execute(QStringLiteral("update tblEquip set 装备名称 = '别处改的'"));
        area.setActiveSubWindow(other);
        area.setActiveSubWindow(sub); // coming back reloads the fields from the stored row
        QCOMPARE(name->text(), QStringLiteral("别处改的"));
        // What the user typed, even before 编辑, is never read over.
        name->setText(QStringLiteral("没保存的"));
        env.db.second()->execute(QStringLiteral("update tblEquip set 装备名称 = '又改的'"));
        area.setActiveSubWindow(other);
        area.setActiveSubWindow(sub);
        QCOMPARE(name->text(), QStringLiteral("没保存的"));
    }

    void longRemarkOpensAtOnceAndIsKeptWhole()
    {
        RecordsEnv env(m_backend);
        const qint64 id = env.db.addEquip("1", "打印机", 2);
        // Three preview lengths and one different character at the end. A text cut at any place
        // loses that last character, and a plain comparison shows it.
        const QString remark = QString(LongTextEdit::PreviewLength * 3, QChar(u'长')) + QStringLiteral("尾");
        env.db.conn().execute(QStringLiteral("update tblEquip set 备注 = ? where ID = ?"), {remark, id});
        Form w(env);
        auto* box = w.get<LongTextEdit>("Text1");
        QVERIFY(box->showsPreview() && box->isReadOnly());
        QCOMPARE(box->fullText(), remark);
        // A save of another field writes the remark neither shortened nor at all.
        w.click("IsBEdit");
        w.text("UsrText5")->setText(QStringLiteral("打印机甲"));
        w.click("IsBSave");
        QCOMPARE(Cell(env, id, "备注"), remark);
        QCOMPARE(env.count("select count(*) from tblLog where 备注 = ?", {remark}), 1);
        // Shown whole, it can be edited, and the edit is saved whole.
        w.click("IsBEdit");
        box->showAll();
        QVERIFY(!box->showsPreview() && !box->isReadOnly());
        // Sets the cursor behind the whole text, so that the added character has to come after the
        // part the preview did not show.
        box->moveCursor(QTextCursor::End);
        box->insertPlainText(QStringLiteral("!"));
        w.click("IsBSave");
        QCOMPARE(Cell(env, id, "备注"), remark + u'!');
    }

    // A stored value longer than a one-line box takes by default, loaded into a form that was never shown
    // (so no box of it was made ready to show yet): saved without a change it stays as stored, and a
    // character added at its end is saved after all of it.
    void longValueIsNeverCut_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("added");
        for (const char* added : {"", "!"}) {
            const QString what =
                *added ? QStringLiteral(", one character added") : QStringLiteral(", unchanged");
            QTest::newRow(qPrintable(QStringLiteral("lookup") + what)) << "usrCombo4"
                                                                       << "装备类别" << added;
            QTest::newRow(qPrintable(QStringLiteral("text box") + what)) << "UsrText6"
                                                                         << "供应商名称" << added;
        }
    }
    void longValueIsNeverCut()
    {
        QFETCH(QString, field);
        QFETCH(QString, column);
        QFETCH(QString, added);
        RecordsEnv env(m_backend);
        const qint64 id = env.db.addEquip("1", "打印机", 2);
        // 40000 characters in all. A QLineEdit takes 32767 by default and would drop the last
        // 7233, the closing 尾 among them.
        const QString stored = QString(39999, QChar(u'长')) + QStringLiteral("尾");
        env.db.conn().execute(QStringLiteral("update tblEquip set [%1] = ? where ID = ?").arg(column),
                              {stored, id});
        Form w(env);
        QVERIFY(!w.f->isVisible());
        // The text box is itself a QLineEdit and the cast finds it. For the combo box the cast
        // gives null, and its inner line edit is taken instead.
        QLineEdit* box = qobject_cast<QLineEdit*>(w.f->findChild<QWidget*>(field));
        if (auto* combo = w.f->findChild<usrCombo*>(field))
            box = combo->lineEdit();
        QVERIFY(box);
        QCOMPARE(box->text().size(), stored.size());
        w.click("IsBEdit");
        box->end(false);
        box->insert(added);
        w.click("IsBSave");
        QVERIFY2(DialogSeam::messages().isEmpty(), qPrintable(DialogSeam::messages().join('\n')));
        QVERIFY(!w.bar()->editUnderWay());
        const QString now = Cell(env, id, column);
        // The lengths are compared first, so a cut value is reported as two numbers. The values
        // themselves go through QVERIFY, which does not print them.
        QCOMPARE(now.size(), stored.size() + added.size());
        QVERIFY(now == stored + added);
    }

    // An answer of 0 means that none is queued, because no question is expected. closes tells
    // whether the window goes away, stored which name the table holds afterwards.
    void closingAnUnsavedEditAsks_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("stored");
        QTest::newRow("nothing changed: no question") << false << 0 << true << "打印机";
        QTest::newRow("save") << true << int(IdYes) << true << "改过的";
        QTest::newRow("do not save") << true << int(IdNo) << true << "打印机";
        QTest::newRow("go on editing") << true << int(IdCancel) << false << "打印机";
    }
    void closingAnUnsavedEditAsks()
    {
        QFETCH(bool, changed);
        QFETCH(int, answer);
        QFETCH(bool, closes);
        QFETCH(QString, stored);
        RecordsEnv env(m_backend);
        const qint64 id = env.db.addEquip("1", "打印机", 2);
        QMdiArea area;
        area.show();
        auto* form = new frmCommitteeman(env.ctx);
        QMdiSubWindow* sub = area.addSubWindow(form);
        sub->show();
        // Closing may delete the window. A QPointer turns null when that happens, where the plain
        // pointer would be left pointing at freed memory.
        QPointer<QMdiSubWindow> alive(sub);
        form->findChild<usrBar*>()->button("IsBEdit")->click();
        if (changed)
            form->findChild<UsrText*>(QStringLiteral("UsrText5"))->setText(QStringLiteral("改过的"));
        if (answer)
            DialogSeam::answerMessage(answer);
        form->findChild<usrBar*>()->button("IsBClose")->click();
        QCoreApplication::processEvents();
        QCOMPARE(DialogSeam::messages().size(), changed ? 1 : 0);
        if (changed)
            QCOMPARE(DialogSeam::shown().first().buttons, int(MbYesNoCancel | MbIconQuestion));
        // A window that is deleted and one that is only hidden both count as closed. The macro
        // goes on trying for a while, since the closing may need further turns of the event loop.
        QTRY_COMPARE(alive.isNull() || !alive->isVisible(), closes);
        QCOMPARE(Cell(env, id, "装备名称"), stored);
    }

    // The user changed the quantity to 5, the other copy changed the name. After yes, the form
    // takes over the foreign name, names that field in its second message and keeps the 5. The
    // second save is then checked against the newly read row and goes through, so both changes end
    // up stored.
    void conflictOffersToReadTheRecordAgain()
    {
        RecordsEnv env(m_backend);
        const qint64 id = env.db.addEquip("1", "打印机", 2);
        Form w(env);
        w.click("IsBEdit");
        w.text("UsrText2")->setText(QStringLiteral("5")); // the user's change
        env.db.second()->execute(QStringLiteral("update tblEquip set 装备名称 = '别人改的' where ID = ?"),
                                 {id});
        DialogSeam::answerMessage(IdYes); // read it again
        w.click("IsBSave");
        QCOMPARE(DialogSeam::messages().size(), 2);
        QVERIFY(DialogSeam::messages()[0].startsWith(QStringLiteral("该记录已被其他用户修改或删除")));
        QVERIFY2(DialogSeam::messages()[1].contains(QStringLiteral("名称")),
                 qPrintable(DialogSeam::messages()[1]));
        QCOMPARE(w.text("UsrText5")->text(), QStringLiteral("别人改的")); // what is stored now
        QCOMPARE(w.text("UsrText2")->text(), QStringLiteral("5"));        // what the user typed stays
        QVERIFY(w.bar()->editUnderWay());
        DialogSeam::clear();
        w.click("IsBSave");
        QVERIFY2(DialogSeam::messages().isEmpty(), qPrintable(DialogSeam::messages().join('\n')));
        QCOMPARE(Cell(env, id, "装备名称"), QStringLiteral("别人改的"));
        QCOMPARE(Cell(env, id, "装备数量"), QStringLiteral("5"));
    }

    // A unit typed that no list holds, then 保存 pressed at once: the question the leaving of the field
    // asks comes before anything is written, and the value saved is the one typed.
    void unlistedValueIsAskedAboutBeforeTheSave()
    {
        RecordsEnv env(m_backend);
        AddReferences(env);
        const qint64 id = env.db.addEquip("1", "打印机", 2);
        Form w(env);
        w.f->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.f.get()));
        // Leaving a field is noticed through focus events, and these arrive only in an active
        // window that is really on the screen.
        QApplication::setActiveWindow(w.f.get());
        w.click("IsBEdit");
        usrCombo* unit = w.combo("usrCombo5");
        unit->setFocus(Qt::TabFocusReason);
        unit->lineEdit()->selectAll();
        vx::test::typeText(unit, QStringLiteral("新设的科"));
        QStringList storedWhileAsked;
        // Reads the stored unit at the moment the question is on the screen. One empty entry in
        // the list proves two things: the question came once, and nothing had been written by
        // then.
        DialogSeam::whileShown(
            [&](const DialogSeam::Shown&) { storedWhileAsked << Cell(env, id, "相关单位"); });
        // The press moves the focus to the button, the release clicks it.
        QPushButton* save = w.bar()->button("IsBSave");
        QTest::mouseClick(save, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(DialogSeam::messages(), QStringList{usrCombo::AddQuestion});
        QCOMPARE(storedWhileAsked, QStringList{QString()});
        QCOMPARE(Cell(env, id, "相关单位"), QStringLiteral("新设的科"));
        QVERIFY(!w.bar()->editUnderWay());
    }

    void takenNumberLeavesTheFocusWhereTheUserCanAct()
    {
        RecordsEnv env(m_backend);
        env.db.addEquip("17", "打印机", 2);
        Form w(env);
        w.f->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.f.get()));
        w.f->activateWindow();
        w.click("IsBAddNew");
        w.text("UsrText5")->setText(QStringLiteral("投影仪"));
        w.text("UsrText2")->setText(QStringLiteral("1"));
        env.db.second()->execute(
            QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量) values ('18', 'y', 1)"));
        w.click("IsBSave");
        QCOMPARE(DialogSeam::messages(), QStringList{"库中已经存在 18 装备的信息! 无法保存..."});
        // The number box is read-only but can hold the focus. The cast gives both sides the same
        // type, which QCOMPARE needs, and the check is repeated because the focus may arrive only
        // with later events.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.text("UsrText1")));
    }

    // Two desktops proposing the same new number: the other one's save is under way while this one
    // checks the number, and is committed a moment later. This save is refused as the number taken, and
    // nothing of it is written (on a server the unique index refuses it; on a file the check waits).
    void numberSavedMeanwhileByAnotherDesktop()
    {
        RecordsEnv env(m_backend);
        env.db.addEquip("17", "打印机", 2);
        Form w(env);
        w.click("IsBAddNew");
        QCOMPARE(w.text("UsrText1")->text(), QStringLiteral("18"));
        w.text("UsrText5")->setText(QStringLiteral("投影仪"));
        w.text("UsrText2")->setText(QStringLiteral("1"));
        auto other = env.db.second();
        // The insert stays uncommitted for now, so the form's connection cannot see the row and a
        // simple look for number 18 would find nothing.
        other->begin();
        other->execute(
            QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量) values ('18', 'y', 1)"));
        // The commit has to come from another thread. The save below may wait for this
        // transaction, and on one thread the commit would stand behind the very call that waits
        // for it.
        std::thread commitLater([&other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            other->commit();
        });
        w.click("IsBSave");
        // Joined before the first check: a failing QCOMPARE returns from the test, and destroying
        // a thread that was not joined ends the program. The row count also needs the other commit
        // to be done.
        commitLater.join();
        QCOMPARE(DialogSeam::messages(), QStringList{"库中已经存在 18 装备的信息! 无法保存..."});
        QCOMPARE(env.count("select count(*) from tblEquip"), 2);
        QCOMPARE(env.count("select count(*) from tblLog"), 0);
        QVERIFY(w.f->PendingNew());
        QCOMPARE(w.bar()->CurrentSate(), 1);
    }

    // The limit is that of a signed 32-bit number: 2147483647 is 2^31 - 1 and passes, one more is
    // refused. A fraction or an exponent is refused as well and not rounded, so the stored 2
    // stays.
    void quantityIsAWholeNumberInRange_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("zero") << "0" << true;
        QTest::newRow("largest") << "2147483647" << true;
        QTest::newRow("too large") << "2147483648" << false;
        QTest::newRow("exponent") << "1e+20" << false;
        QTest::newRow("fraction") << "1.5" << false;
    }
    void quantityIsAWholeNumberInRange()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        RecordsEnv env(m_backend);
        const qint64 id = env.db.addEquip("1", "打印机", 2);
        Form w(env);
        w.click("IsBEdit");
        w.text("UsrText2")->setText(typed); // as stored text or a paste the box let through would be
        w.click("IsBSave");
        QCOMPARE(DialogSeam::messages(),
                 accepted ? QStringList{} : QStringList{frmCommitteeman::QuantityMessage});
        QCOMPARE(Cell(env, id, "装备数量"), accepted ? typed : QStringLiteral("2"));
    }

    void requiredBoxesAndNames()
    {
        RecordsEnv env(m_backend);
        Form w(env);
        // Tag "1" stands on the number, the name and the quantity, the three boxes that must be
        // filled. An empty name is what refusedSavesWriteNothing has refused.
        for (const char* name : {"UsrText1", "UsrText5", "UsrText2"})
            QCOMPARE(w.text(name)->tag(), QStringLiteral("1"));
        // The spoken names follow the form's labels and differ from the columns: this box is
        // stored in 通信地址, and the one called 装备来源 in 装备形式.
        QCOMPARE(w.text("UsrText10")->accessibleName(), QStringLiteral("通讯地址"));
        QCOMPARE(w.combo("UsrCombo2")->accessibleName(), QStringLiteral("装备来源"));
        QCOMPARE(w.combo("usrCombo6")->dataSource(), QStringLiteral("Select  人员名称 from tblTureOver"));
        QVERIFY(w.text("usrMoney")->isNumber() && w.text("UsrText11")->isNumber() &&
                w.text("UsrText2")->isNumber());
        DatePicker* p = w.picker("DTPicker1");
        QVERIFY(p->editor()->calendarPopup());
        p->setDateTime(QDateTime(QDate(2024, 1, 2), QTime(14, 7, 9)));
        QCOMPARE(p->dateTime().time(), QTime(14, 7, 9)); // the picker holds the time it is not showing
    }
};

// The class with Q_OBJECT is declared in a .cpp, so the code moc generates for it has to be
// included here, after the class is complete.
VX_TEST_EACH_BACKEND_WIDGETS(TestFrmCommitteeman)
#include "test_frmCommitteeman.moc"
