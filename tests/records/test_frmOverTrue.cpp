// The personnel form: loading, the number rules when adding and editing, the guard against deleting a
// person still named on equipment, the typed new person kept in a single-person window, the Cancel that
// leaves a new record, separate attachments, and the registrations of both record forms.

#include "controls/UsrText.h"
#include "controls/usrCombo.h"
#include "records/AttachmentStore.h"
#include "records/RecordForms.h"
#include "records/RecordsTestEnv.h"
#include "records/frmCommitteeman.h"
#include "records/frmOverTrue.h"
#include "records/usrBar.h"
#include "session/FormRegistry.h"
#include "support/EachBackend.h"

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace vx;
using vx::test::RecordsEnv;
using vx::test::World;

// Runs the personnel form against a database each test fills for itself, working the form's real
// fields and toolbar buttons. A test builds RecordsEnv, inserts rows, then creates Form, and the
// form shows what was stored by then. Results are read from the messages DialogSeam recorded, from
// the tables through env, and from the form's own controls. DialogSeam is shared static state, so
// an answer has to be set before the click that brings up its dialog.
Q_DECLARE_METATYPE(vx::Value)

namespace {

// Writes straight to the table, past the form's own checks, so a test can store data the form
// would refuse. The id is read right after the insert, before another insert on the connection can
// replace it.
qint64 AddPerson(RecordsEnv& env, const QString& number, const QString& name, const QString& unit = {})
{
    env.db.conn().execute(QStringLiteral("insert into tblTureOver (人员编号, 人员名称, 单位) values (?,?,?)"),
                          {number, name, unit});
    return env.db.conn().lastInsertId();
}

// Owns one open form and reaches its controls by object name. Tests declare it after their
// RecordsEnv, so the form is destroyed before the environment it works on.
struct Form
{
    explicit Form(World& world, std::optional<RecordToOpen> record = {})
        : f(std::make_unique<frmOverTrue>(world.ctx, record))
    {
    }
    std::unique_ptr<frmOverTrue> f;

    // Looks up a child by type and object name together. A miss ends the whole run through qFatal
    // instead of failing one test, so renaming a control in the form means changing the name here
    // too.
    template <class W> W* get(const char* name) const
    {
        W* w = f->findChild<W*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    UsrText* number() const { return get<UsrText>("UsrText1"); }
    UsrText* name() const { return get<UsrText>("UsrText2"); }
    usrBar* bar() const { return get<usrBar>("usrBar1"); }
    QTableView* grid() const { return get<QTableView>("dg"); }
    void click(const char* button) const { bar()->button(button)->click(); }
    // Rows count from 0. Column 1 is used, so the model needs at least two columns for the index
    // to be valid.
    void selectRow(int row) const { grid()->setCurrentIndex(grid()->model()->index(row, 1)); }
};

// Reads the stored value, not what the form shows. A column name cannot be bound as a parameter,
// so it is spliced in and must come from a literal in the test, while the id is bound. The "<no
// row>" text keeps a missing person apart from one with a blank name.
QString Person(RecordsEnv& env, qint64 id, const QString& column)
{
    auto st = env.db.conn().prepare(QStringLiteral("select [%1] from tblTureOver where ID = ?").arg(column));
    st->bind(0, id);
    return st->step() ? st->valueAt(0).toText() : QStringLiteral("<no row>");
}

} // namespace

class TestFrmOverTrue : public QObject
{
    Q_OBJECT
public:
    explicit TestFrmOverTrue(Backend backend) : m_backend(backend) {}

private:
    const Backend m_backend;

private slots:
    // Qt Test calls this before every test function and every data row, so the check for an
    // unavailable backend covers them all.
    void init() { VX_SKIP_UNAVAILABLE(m_backend); }
    void opensAllOrOne()
    {
        RecordsEnv env(m_backend);
        env.db.conn().execute(QStringLiteral("insert into 部门单位信息 ([名 称]) values ('信息中心')"));
        AddPerson(env, "001", "张三", "信息中心");
        const qint64 li = AddPerson(env, "002", "李四");
        {
            // The inner scope closes the form for everyone before the one for a single person is
            // opened.
            Form w(env);
            QCOMPARE(w.grid()->model()->rowCount(), 2);
            // Nothing has been selected yet: the first row is loaded into the fields on opening.
            QCOMPARE(w.name()->text(), QStringLiteral("张三"));
            QCOMPARE(w.get<usrCombo>("usrCombo3")->text(), QStringLiteral("信息中心"));
            QCOMPARE(w.get<usrCombo>("usrCombo3")->entries(), QStringList{"信息中心"});
            QCOMPARE(w.f->windowTitle(), QStringLiteral("人员信息录入"));
            QVERIFY(w.f->isWindow());
            // Selecting a row must move the fields and CurrentID together, since both are checked
            // against 李四.
            w.selectRow(1);
            QCOMPARE(w.number()->text(), QStringLiteral("002"));
            QCOMPARE(w.f->CurrentID(), li);
        }
        Form one(env, RecordToOpen{li});
        QCOMPARE(one.grid()->model()->rowCount(), 1);
        QCOMPARE(one.name()->text(), QStringLiteral("李四"));
    }

    // `shared`: old data, stored before numbers were kept apart, gives 张三's number 001 to 孙七 too.
    void numberRules_data()
    {
        QTest::addColumn<bool>("adding");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<bool>("refused");
        QTest::newRow("add, number free") << true << QStringLiteral("009") << false << false;
        QTest::newRow("add, number taken") << true << QStringLiteral("002") << false << true;
        // The stored number is A01, so typing a01 is a clash only if the comparison ignores case,
        // and it must do so on each backend.
        QTest::newRow("add, taken in other case") << true << QStringLiteral("a01") << false << true;
        QTest::newRow("add, number two people share") << true << QStringLiteral("001") << true << true;
        QTest::newRow("edit, own number kept") << false << QStringLiteral("001") << false << false;
        // Keeping one's own number is allowed even though 孙七 holds 001 as well; otherwise such old
        // rows could no longer be edited at all.
        QTest::newRow("edit, own number kept, shared in old data")
            << false << QStringLiteral("001") << true << false;
        QTest::newRow("edit, number free") << false << QStringLiteral("009") << false << false;
        QTest::newRow("edit, shared number left for a free one")
            << false << QStringLiteral("009") << true << false;
        QTest::newRow("edit, one other person's number") << false << QStringLiteral("002") << false << true;
        // Sharing a number already gives no leave to take another person's: 张三 moving from 001 to
        // 002 still meets 李四.
        QTest::newRow("edit, shared number left for another's")
            << false << QStringLiteral("002") << true << true;
    }
    // One body serves adding and editing. After the save it checks the message, the state of the
    // save button, the number of people and 张三's own row.
    void numberRules()
    {
        QFETCH(bool, adding);
        QFETCH(QString, number);
        QFETCH(bool, shared);
        QFETCH(bool, refused);
        RecordsEnv env(m_backend);
        const qint64 zhang = AddPerson(env, "001", "张三");
        AddPerson(env, "002", "李四");
        AddPerson(env, "A01", "王五");
        if (shared) {
            // The unique index would reject a second 001, so it has to go before 孙七 is inserted.
            // Each data row builds its own environment, so the others keep the index.
            env.db.conn().execute(QStringLiteral("drop index \"ux_tblTureOver_人员编号\""));
            AddPerson(env, "001", "孙七");
        }
        const int people = shared ? 4 : 3;
        Form w(env);
        // The form opens on its first row, 张三, so an edit works on him without a selection.
        w.click(adding ? "IsBAddNew" : "IsBEdit");
        // The number is typed only where it changes: a kept one stays as it was loaded.
        if (adding || w.number()->text() != number)
            w.number()->setText(number);
        // The name changes in every case, so a save leaves a trace even where the number stays the
        // same.
        w.name()->setText(QStringLiteral("赵六"));
        w.click("IsBSave");
        if (refused) {
            // The message quotes the number as typed: for a01 it names a01, not the stored A01.
            QCOMPARE(DialogSeam::messages(), QStringList{QStringLiteral("库中已经存在 ") + number +
                                                         QStringLiteral(" 人员的信息! 无法保存...")});
            // After a refusal the save button stays enabled, so the entry is still open for
            // correction; after a successful save it is disabled.
            QCOMPARE(w.bar()->button("IsBSave")->isEnabled(), true);
        } else {
            QVERIFY2(DialogSeam::messages().isEmpty(), qPrintable(DialogSeam::messages().join('\n')));
            QCOMPARE(w.bar()->button("IsBSave")->isEnabled(), false);
        }
        // Only an accepted add raises the count: 009 added to three people gives 4, while 002
        // refused leaves 3 and an edit in the shared case leaves 4.
        QCOMPARE(env.count("select count(*) from tblTureOver"), adding && !refused ? people + 1 : people);
        // Adding must never touch 张三's row, and a refused edit must leave both his name and his
        // number as they were.
        QCOMPARE(Person(env, zhang, "人员名称"),
                 !adding && !refused ? QStringLiteral("赵六") : QStringLiteral("张三"));
        QCOMPARE(Person(env, zhang, "人员编号"), !adding && !refused ? number : QStringLiteral("001"));
        QCOMPARE(env.count("select count(*) from tblLog"), 0); // personnel saves are not logged
    }

    // The number is filled in and the name left blank, which must give a single message and no
    // row.
    void requiredFields()
    {
        RecordsEnv env(m_backend);
        Form w(env);
        w.click("IsBAddNew");
        w.number()->setText(QStringLiteral("001"));
        w.click("IsBSave");
        QCOMPARE(DialogSeam::messages(), QStringList{"必填项,不允许为空!"});
        QCOMPARE(env.count("select count(*) from tblTureOver"), 0);
    }

    void deleteGuard_data()
    {
        QTest::addColumn<QString>("column"); // where the person is named on equipment; empty: nowhere
        QTest::addColumn<QString>("stored"); // the name as the equipment row holds it
        QTest::addColumn<bool>("deleted");
        QTest::newRow("operator") << QStringLiteral("操作人员") << QStringLiteral("张三") << false;
        QTest::newRow("borrower") << QStringLiteral("借出人") << QStringLiteral("张三") << false;
        QTest::newRow("named nowhere") << QString() << QString() << true;
        // The guard has to match the person's name; a borrower being filled in is not enough to
        // block the delete.
        QTest::newRow("another person named") << QStringLiteral("借出人") << QStringLiteral("李四") << true;
    }
    void deleteGuard()
    {
        QFETCH(QString, column);
        QFETCH(QString, stored);
        QFETCH(bool, deleted);
        RecordsEnv env(m_backend);
        AddPerson(env, "001", "张三");
        const qint64 equip = env.db.addEquip("1", "打印机", 1);
        // The column name is spliced into the statement and the value bound. With no column given,
        // the equipment row is left as addEquip made it.
        if (!column.isEmpty())
            env.db.conn().execute(QStringLiteral("update tblEquip set [%1] = ? where ID = ?").arg(column),
                                  {stored, equip});
        Form w(env);
        w.name()->setText(QStringLiteral("  张三 ")); // blanks around the name do not matter
        // Yes is set for the refused cases too, so if the guard failed the person would really be
        // deleted and the counts below would show it.
        DialogSeam::answerMessage(IdYes);
        w.click("IsBDelData");
        if (deleted)
            QCOMPARE(DialogSeam::messages(), QStringList{"您确定要删除 人员名称:张三 的信息?"});
        else
            QCOMPARE(DialogSeam::messages(), QStringList{frmOverTrue::InUseMessage}); // and no question
        QCOMPARE(env.count("select count(*) from tblTureOver"), deleted ? 0 : 1);
        QCOMPARE(w.grid()->model()->rowCount(), deleted ? 0 : 1);
    }

    // The typed 张三丰 is on no equipment, but the stored 张三 is. A guard reading the field would let
    // the delete through, so the refusal shows that the stored name decides.
    void guardLooksAtTheRowBeingDeleted()
    {
        RecordsEnv env(m_backend);
        AddPerson(env, "001", "张三");
        env.db.conn().execute(QStringLiteral(
            "insert into tblEquip (装备ID, 装备名称, 装备数量, 操作人员) values ('1','x',1,'张三')"));
        Form w(env);
        w.name()->setText(QStringLiteral("张三丰")); // renamed in the field, not saved
        DialogSeam::answerMessage(IdYes);
        w.click("IsBDelData");
        QCOMPARE(DialogSeam::messages(), QStringList{frmOverTrue::InUseMessage});
        QCOMPARE(env.count("select count(*) from tblTureOver"), 1);
    }

    // An equipment row with no operator or borrower names no one, not a person without a name.
    void namelessPersonIsDeletable_data()
    {
        // A Value can travel through a test data column only because it is declared as a metatype
        // at the top of the file.
        QTest::addColumn<Value>("name");
        QTest::newRow("null") << Value();
        QTest::newRow("empty") << Value(QString(""));
        QTest::newRow("blanks") << Value(QStringLiteral("  "));
    }
    void namelessPersonIsDeletable()
    {
        QFETCH(Value, name);
        RecordsEnv env(m_backend);
        env.db.conn().execute(QStringLiteral("insert into tblTureOver (人员编号, 人员名称) values ('9', ?)"),
                              {name});
        // Two rows with different kinds of blank operator and borrower meet each nameless person.
        // With the name made of blanks, a plain equality test would match the second row's
        // borrower and wrongly refuse.
        env.db.conn().execute(
            QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量, 操作人员, 借出人) "
                           "values ('1','x',1,'',''), ('2','y',1,null,'  ')"));
        Form w(env);
        DialogSeam::answerMessage(IdYes);
        w.click("IsBDelData");
        // Exactly one box, and not the refusal, means the question was asked and the delete went
        // ahead.
        QCOMPARE(DialogSeam::messages().size(), 1);
        QVERIFY(DialogSeam::messages().at(0) != frmOverTrue::InUseMessage);
        QCOMPARE(env.count("select count(*) from tblTureOver"), 0);
    }

    // Another desktop saves an item naming the person while the question is up: the delete is refused.
    void useSavedDuringTheQuestionKeepsThePerson()
    {
        RecordsEnv env(m_backend);
        AddPerson(env, "001", "张三");
        Form w(env);
        // The callback runs while a box is up and plays the other desktop. The refusal box is left
        // out, or the same item would be inserted a second time.
        DialogSeam::whileShown([&env](const DialogSeam::Shown& box) {
            if (box.text != frmOverTrue::InUseMessage)
                env.db.conn().execute(QStringLiteral(
                    "insert into tblEquip (装备ID, 装备名称, 装备数量, 借出人) values ('1','x',1,'张三')"));
        });
        DialogSeam::answerMessage(IdYes);
        w.click("IsBDelData");
        // The callback holds a reference to this test's env, so it is removed before env goes
        // away. Doing it ahead of the comparisons matters, because a failing QCOMPARE returns at
        // once.
        DialogSeam::whileShown({});
        // The order shows two checks: the first found no use and let the question appear, the
        // second, after the yes, found the new row.
        QCOMPARE(DialogSeam::messages(),
                 (QStringList{"您确定要删除 人员名称:张三 的信息?", frmOverTrue::InUseMessage}));
        QCOMPARE(env.count("select count(*) from tblTureOver"), 1);
        QCOMPARE(w.grid()->model()->rowCount(), 1);
    }

    void typedNewPersonSurvivesMoves_data()
    {
        QTest::addColumn<bool>("single");
        QTest::newRow("window for one person") << true;
        QTest::newRow("window for all") << false;
    }
    void typedNewPersonSurvivesMoves()
    {
        QFETCH(bool, single);
        RecordsEnv env(m_backend);
        const qint64 zhang = AddPerson(env, "001", "张三");
        AddPerson(env, "002", "李四");
        std::optional<RecordToOpen> toOpen;
        // An empty optional opens the form on everyone; a filled one limits it to 张三, whose grid
        // then has only row 0 to select.
        if (single)
            toOpen = RecordToOpen{zhang};
        Form w(env, toOpen);
        w.click("IsBAddNew");
        w.name()->setText(QStringLiteral("新人"));
        // A move in the grid, or the user coming back to the window, never overwrites what is typed.
        w.selectRow(single ? 0 : 1);
        // Hiding and showing again stands for the user's return to the window.
        w.f->hide();
        w.f->show();
        QCOMPARE(w.name()->text(), QStringLiteral("新人"));
    }

    // After the cancel, the form must be back on 张三 and no longer adding. The edit and save that
    // follow prove it: a leftover new state would insert a second person, giving a count of 2
    // instead of 1.
    void cancelLeavesTheNewRecord()
    {
        RecordsEnv env(m_backend);
        const qint64 zhang = AddPerson(env, "001", "张三");
        Form w(env, RecordToOpen{zhang});
        w.click("IsBAddNew");
        w.number()->setText(QStringLiteral("099"));
        w.name()->setText(QStringLiteral("半途"));
        w.click("IsBCancel");
        QVERIFY(!w.f->PendingNew());
        QCOMPARE(w.name()->text(), QStringLiteral("张三"));
        w.click("IsBEdit");
        w.name()->setText(QStringLiteral("张三丰"));
        w.click("IsBSave");
        QCOMPARE(env.count("select count(*) from tblTureOver"), 1);
        QCOMPARE(Person(env, zhang, "人员名称"), QStringLiteral("张三丰"));
    }

    void attachmentsStayWithTheirForm()
    {
        RecordsEnv env(m_backend);
        const qint64 id = AddPerson(env, "001", "张三");
        QString s;
        // Both files are stored under the same record id and differ only in the form name, so the
        // id alone cannot tell them apart.
        QVERIFY(
            ImportAttachment(env.ctx, env.sourceFile("简历.doc"), QString::number(id), PersonFormName, s));
        QVERIFY(
            ImportAttachment(env.ctx, env.sourceFile("说明书.doc"), QString::number(id), EquipFormName, s));
        Form w(env);
        auto* list = w.get<QListWidget>("lstAttachment");
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QStringLiteral("简历.doc"));
        // The file answer has to be ready before the click, which asks for a file.
        DialogSeam::answerFile(env.sourceFile("照片.doc"));
        w.get<QPushButton>("IsBAttachment")->click();
        QCOMPARE(list->count(), 2);
        // The two are 简历.doc, imported above, and 照片.doc, added by the button; 说明书.doc belongs to
        // the equipment form and is not counted.
        QCOMPARE(env.count("select count(*) from tblAttaachment where frmName = 'frmOverTrue'"), 2);
    }

    // Looks up the forms by name, then creates them through their specs, so a name tied to the
    // wrong class would show. The alias frmTureOver must give the same class as frmOverTrue.
    void registrations()
    {
        RecordsEnv env(m_backend);
        registerRecordForms(env.ctx.forms);
        const FormSpec* equip = env.ctx.forms.find(QStringLiteral("frmCommitteeman"));
        const FormSpec* person = env.ctx.forms.find(QStringLiteral("frmOverTrue"));
        const FormSpec* alias = env.ctx.forms.find(QStringLiteral("frmTureOver"));
        QVERIFY(equip && person && alias);
        QCOMPARE(equip->placement, FormPlacement::MdiChild);
        QCOMPARE(person->placement, FormPlacement::TopLevel);
        QCOMPARE(alias->placement, FormPlacement::TopLevel);
        // Declared before the form it parents, so the form is destroyed first and detaches itself.
        // In the other order the parent would delete the child and the unique_ptr would delete it
        // again.
        QWidget main;
        std::unique_ptr<QWidget> a(alias->create(env.ctx, {}, &main));
        QVERIFY(qobject_cast<frmOverTrue*>(a.get()));
        // A child widget is normally embedded in its parent, so this checks that the form stays a
        // window of its own even with a parent given.
        QVERIFY(a->isWindow());
        std::unique_ptr<QWidget> e(equip->create(env.ctx, {}, nullptr));
        QVERIFY(qobject_cast<frmCommitteeman*>(e.get()));
    }
};

// The test object takes its backend in the constructor, so the same slots serve each one. The
// class is declared in a .cpp with Q_OBJECT, which is why the moc output is included after it.
VX_TEST_EACH_BACKEND_WIDGETS(TestFrmOverTrue)
#include "test_frmOverTrue.moc"
