/*
 * Drives the account form frmUser through its real widgets and checks what reaches the tblUser
 * table, the change history and the message boxes. A fresh World with an open database is built
 * before a test and torn down after it, the form going first. A test normally writes its accounts
 * straight into the table, opens the form, types or clicks, then compares the widgets with rows
 * read back by SQL. That SQL mostly runs on the World's own connection, not the one the form's
 * context holds, so it also plays the part of another desktop changing the data. DialogSeam stands
 * in for the user at message boxes: answers are set before the click that raises a box, and the
 * texts shown are collected for comparison.
 */
#include "controls/UsrText.h"
#include "core/Database.h"
#include "core/History.h"
#include "core/Password.h"
#include "core/ui/Dialogs.h"
#include "session/FormRegistry.h"
#include "session/frmUser.h"
#include "support/World.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <functional>
#include <memory>

using namespace vx;
using vx::test::World;

namespace {

// One account as read back from the table. With no matching row the fields keep their defaults, so
// rows is what tells a missing account from a stored one.
struct Account
{
    // The column as stored, so a hash to be checked with verifyPassword and not by comparing it
    // with typed text.
    QString password;
    qint64 userId = 0;
    qint64 level = 0;
    // Number of rows with the name: 0 after a deletion, 1 for a normal account, more if the name
    // was stored twice.
    int rows = 0;
};

} // namespace

// Qt Test runs the private slots as tests, with init and cleanup around each run. A slot ending in
// _data supplies the rows for the slot of the same name, which then runs once per row.
class TestUser : public QObject
{
    Q_OBJECT

    std::unique_ptr<World> m_world;
    // Becomes null by itself when the form is destroyed. Cleanup can therefore delete it even
    // after a test closed the form, and the closing tests can see that the form is gone.
    QPointer<frmUser> m_form;

    // Writes the row without going through the form, so no form check or history entry is
    // involved. The level goes into both UserID and UserLevel, as the form itself stores them;
    // UserID is therefore not unique, and two ordinary users both have 3.
    void addAccount(const QString& name, const QString& password, int level)
    {
        m_world->db.conn().execute(
            "insert into tblUser (UserName, Password, UserID, UserLevel) values (?,?,?,?)",
            {name, hashPassword(password), level, level});
    }

    // Looks an account up by name and walks through all matching rows, so that duplicates are
    // counted and not hidden behind the first hit.
    Account account(const QString& name)
    {
        Account a;
        auto st =
            m_world->db.conn().prepare("select Password, UserID, UserLevel from tblUser where UserName=?");
        st->bind(0, name);
        while (st->step()) {
            // The old value is compared and then raised: the first row finds 0 and fills the
            // fields, later rows only add to the count.
            if (a.rows++ == 0) {
                a.password = st->valueAt(0).toText();
                a.userId = st->intAt(1);
                a.level = st->intAt(2);
            }
        }
        return a;
    }

    // Counts the accounts of all names. The -1 for a query without a row can never equal a real
    // count, so a comparison with it fails.
    qint64 accounts()
    {
        auto st = m_world->db.conn().prepare("select count(*) from tblUser");
        return st->step() ? st->intAt(0) : -1;
    }

    // Creates and shows the form and keeps it in m_form, which the helpers below use without a
    // null check; they may be called only after this or after a test has set m_form itself.
    // Accounts meant to be in the first listing have to be added before.
    frmUser* open()
    {
        m_form = new frmUser(m_world->ctx);
        m_form->show();
        m_form->activateWindow();
        // Waits because the focus checks depend on the window being active. A timeout only warns
        // and the test goes on, so a focus comparison that fails later may have its cause here.
        if (!QTest::qWaitForWindowActive(m_form))
            qWarning("window not active");
        return m_form;
    }

    // Finds a control by object name and type. A missing name, or one of another type, ends the
    // whole test run through qFatal, which is why callers use the result unchecked.
    template <class T = QWidget> T* child(const QString& name) const
    {
        T* w = m_form->findChild<T*>(name);
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }
    UsrText* nameBox() const { return child<UsrText>("UsrUserName"); }
    // Index 0 is the password box and 1 the box for repeating it; password(1) looks up
    // "txtPws1(1)".
    QLineEdit* password(int i) const { return child<QLineEdit>(QStringLiteral("txtPws1(%1)").arg(i)); }
    QComboBox* levelBox() const { return child<QComboBox>("ComUserLevel"); }
    QTableView* grid() const { return child<QTableView>("dgUser"); }
    QString focusName() const
    {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    }

    // Sets the texts directly: no key is sent and the focus stays where it was, so the checks made
    // on leaving a box do not run here. setEditText also accepts a level that is not in the list.
    void fillIn(const QString& name, const QString& first, const QString& second, const QString& level)
    {
        nameBox()->setText(name);
        password(0)->setText(first);
        password(1)->setText(second);
        levelBox()->setEditText(level);
    }

    // The grid row of an account, made the current row.
    int selectAccount(const QString& name)
    {
        // The position in the recordset is used as the grid row, which relies on both holding the
        // accounts in the same order. Names are compared with their exact case, unlike the form's
        // own check for taken names.
        RecordsetPtr rs = m_form->recordset();
        const int f = rs->fieldIndex("UserName");
        for (int p = 0; p < rs->recordCount(); ++p) {
            if (rs->textAt(p, f) == name) {
                grid()->setCurrentIndex(grid()->model()->index(p, f));
                return p;
            }
        }
        // No such account: the current row is left alone. Tests that depend on the selection check
        // for a result of at least 0.
        return -1;
    }

    // Recordset field indexes serve as model columns too. This works because the hidden fields,
    // such as ID and UserID, keep their columns in the model.
    int column(const QString& field) const { return m_form->recordset()->fieldIndex(field); }

    // The user turns to another top-level window and back to the account window; `whileAway` runs while
    // the other window is active. False when either window did not become active (the caller's QVERIFY
    // then stops the test).
    [[nodiscard]] bool leaveAndComeBack(const std::function<void()>& whileAway = {})
    {
        // A separate top-level window, so that activating it really deactivates the account
        // window. Being local, it is destroyed on each way out of the function.
        QWidget other;
        other.show();
        other.activateWindow();
        if (!QTest::qWaitForWindowActive(&other))
            return false;
        // Lets the form deal with losing activation first, so that whileAway sees the state that
        // lasts while the user is away.
        QCoreApplication::processEvents();
        if (whileAway)
            whileAway();
        other.hide();
        m_form->activateWindow();
        if (!QTest::qWaitForWindowActive(m_form))
            return false;
        // Runs what the return has queued, so the caller can look at the list straight away.
        QCoreApplication::processEvents();
        return true;
    }

    // Opens the password cell of an account's row for typing, as a double click does: the cell and the
    // editor in it (null when none opened).
    std::pair<QModelIndex, QLineEdit*> editPassword(const QString& name)
    {
        // Selecting the account makes its name cell current; the current cell is then moved to the
        // password column of the same row before editing starts.
        const QModelIndex cell = grid()->model()->index(selectAccount(name), column("Password"));
        grid()->setFocus();
        grid()->setCurrentIndex(cell);
        grid()->edit(cell);
        // While a cell is being edited, indexWidget returns its editor. The cast gives null when
        // no editor opened or when it is not a line edit, so callers verify it before typing.
        return {cell, qobject_cast<QLineEdit*>(grid()->indexWidget(cell))};
    }

private slots:
    void init()
    {
        // A failed check here makes Qt Test skip the test itself, so the tests can take an open
        // database for granted.
        m_world = std::make_unique<World>(World::Start::Open);
        QVERIFY(m_world->ctx.db().isOpen());
    }

    void cleanup()
    {
        // The form was built on the World's context, so it has to go before the World does.
        // Deleting a pointer that is already null does nothing.
        delete m_form;
        m_world.reset();
    }

    void windowAsDesigned()
    {
        addAccount("admin", "pw", 1);
        open();
        QCOMPARE(m_form->windowTitle(), QStringLiteral("系统用户设置"));
        QCOMPARE(levelBox()->currentText(), QStringLiteral("普通用户"));
        // The list offers two of the three levels the form accepts; 管理员 can be typed, as the level
        // tests show, but is not listed.
        QCOMPARE(levelBox()->count(), 2);
        QCOMPARE(levelBox()->itemText(1), QStringLiteral("超级管理员"));
        QCOMPARE(nameBox()->text(), QString());
        QCOMPARE(nameBox()->accessibleName(), QStringLiteral("用户名:"));
        QCOMPARE(password(0)->accessibleName(), QStringLiteral("用户密码:"));
        QCOMPARE(password(1)->accessibleName(), QStringLiteral("在输入一次:"));
        QCOMPARE(password(0)->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QPushButton>("IsBAddUser")->text(), QStringLiteral("添加"));
        QCOMPARE(child<QPushButton>("IsBDel")->text(), QStringLiteral("删除"));
        QCOMPARE(child<QPushButton>("IsBCancel")->text(), QStringLiteral("取消"));
        QCOMPARE(child<QLabel>("lbl(4)")->text(),
                 QStringLiteral("您可以直接修改表格中的密码来更改对应用户的密码!"));
        QVERIFY(
            child<QLabel>("lblLabel1")->text().startsWith(QStringLiteral("简单说明:\n  为保证数据的安全性")));
        QCOMPARE(m_form->recordset()->sql(), QStringLiteral("Select * from tblUser"));
        QCOMPARE(child("Frame1")->minimumSize(), child("Frame1")->maximumSize()); // the boxes keep their size
        QCOMPARE(focusName(), QStringLiteral("UsrUserName"));
    }

    void gridShowsThreeColumnsAndNeverThePassword()
    {
        addAccount("admin", "secret-one", 1);
        addAccount("clerk", "secret-two", 3);
        open();
        QAbstractItemModel* m = grid()->model();
        QStringList shown;
        // Collects the headers of visible columns only, so a hidden field that became visible
        // would appear as an extra entry and fail the comparison.
        for (int c = 0; c < m->columnCount(); ++c)
            if (!grid()->isColumnHidden(c))
                shown << m->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(shown, (QStringList{"用户名", "密码", "用户级别"}));
        for (int r = 0; r < m->rowCount(); ++r) {
            QCOMPARE(m->index(r, column("Password")).data().toString(), frmUser::PasswordMask);
            // The edit role gives the text an editor starts with. It is empty, so neither the mask
            // nor the stored hash can end up in the editor.
            QCOMPARE(m->index(r, column("Password")).data(Qt::EditRole).toString(), QString());
        }
        QCOMPARE(m->index(1, column("UserName")).data().toString(), QStringLiteral("clerk"));
        // Names and levels cannot be edited in the grid.
        for (const char* field : {"UserName", "UserLevel"}) {
            const QModelIndex idx = m->index(0, column(field));
            QVERIFY(!(m->flags(idx) & Qt::ItemIsEditable));
            // The flag only keeps the view from opening an editor; setData can still be called
            // directly, so the model has to refuse on its own as well.
            QVERIFY(!m->setData(idx, "changed"));
        }
        // Confirms in the table that the refused edits were not stored: a name overwritten with
        // "changed" would leave no row for admin.
        QCOMPARE(account("admin").rows, 1);
        QCOMPARE(account("admin").level, 1);
    }

    // Each row gives the four inputs, the one message expected and the box that must get the
    // focus. Rows that break several rules at once fix the order of the checks, because only the
    // first broken rule may be reported.
    void addRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        const QString mismatch = frmUser::MismatchMessage, required = QStringLiteral("必填项,不允许为空!");
        const QString badLevel = frmUser::BadLevelMessage, taken = frmUser::NameTakenMessage;
        // The mismatch comes first, before every other check.
        QTest::newRow("mismatch") << "new"
                                  << "a"
                                  << "b"
                                  << "普通用户" << mismatch << "txtPws1(0)";
        QTest::newRow("mismatch, empty name") << ""
                                              << "a"
                                              << ""
                                              << "普通用户" << mismatch << "txtPws1(0)";
        // Breaks three rules at once: unequal passwords, an unknown level and a taken name. Only
        // the mismatch may be reported.
        QTest::newRow("mismatch, bad level, taken") << "admin"
                                                    << "a"
                                                    << "b"
                                                    << "经理" << mismatch << "txtPws1(0)";
        // Then the required boxes in control order: second password, first password, name.
        QTest::newRow("all empty") << ""
                                   << ""
                                   << ""
                                   << "普通用户" << required << "txtPws1(1)";
        // Two empty passwords are equal, so they pass the mismatch check and are caught as
        // required boxes, the second one first.
        QTest::newRow("passwords empty") << "new"
                                         << ""
                                         << ""
                                         << "普通用户" << required << "txtPws1(1)";
        QTest::newRow("name empty") << ""
                                    << "a"
                                    << "a"
                                    << "普通用户" << required << "UsrUserName";
        // An empty required box outranks the unknown level, so the focus goes to the name and not
        // to the level.
        QTest::newRow("name empty, bad level") << ""
                                               << "a"
                                               << "a"
                                               << "经理" << required << "UsrUserName";
        // Then the level, then the name.
        QTest::newRow("other level") << "new"
                                     << "a"
                                     << "a"
                                     << "经理" << badLevel << "ComUserLevel";
        QTest::newRow("empty level") << "new"
                                     << "a"
                                     << "a"
                                     << "" << badLevel << "ComUserLevel";
        QTest::newRow("bad level, taken") << "admin"
                                          << "a"
                                          << "a"
                                          << "用户" << badLevel << "ComUserLevel";
        QTest::newRow("taken") << "admin"
                               << "a"
                               << "a"
                               << "普通用户" << taken << "UsrUserName";
        // The stored name is "admin" and everything else is valid, so only a comparison that
        // ignores case can refuse this row.
        QTest::newRow("taken, other case") << "ADMIN"
                                           << "a"
                                           << "a"
                                           << "超级管理员" << taken << "UsrUserName";
    }
    void addRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, level);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        addAccount("admin", "pw", 1);
        open();
        fillIn(name, first, second, level);
        // click() runs the button's handler without moving the focus to it, so no check for
        // leaving a box adds a message of its own.
        child<QPushButton>("IsBAddUser")->click();
        QCOMPARE(DialogSeam::messages(), QStringList{message});
        QCOMPARE(DialogSeam::shown().at(0).buttons, int(MbIconInformation));
        QCOMPARE(focusName(), focus);
        // The one account is the admin added above: a refusal must leave both the table and the
        // grid without a new row.
        QCOMPARE(accounts(), 1);
        QCOMPARE(grid()->model()->rowCount(), 1);
    }

    // Pairs each accepted level text with the number stored for it, from 1 for the highest level
    // to 3 for an ordinary user.
    void addStoresLevelAndHash_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("stored");
        QTest::newRow("super administrator") << "超级管理员" << 1;
        QTest::newRow("administrator, typed") << "管理员" << 2;
        QTest::newRow("ordinary user") << "普通用户" << 3;
    }
    // Adds one account through the form and follows it into the table, the emptied boxes, the grid
    // and the change history.
    void addStoresLevelAndHash()
    {
        QFETCH(QString, level);
        QFETCH(int, stored);
        addAccount("admin", "pw", 1);
        open();
        fillIn("wang", "Plain-Secret-1", "Plain-Secret-1", level);
        child<QPushButton>("IsBAddUser")->click();
        QCOMPARE(DialogSeam::messages(), QStringList());
        const Account a = account("wang");
        QCOMPARE(a.rows, 1);
        QCOMPARE(a.level, stored);
        // The level number is stored as UserID too; for an ordinary user both columns hold 3.
        QCOMPARE(a.userId, stored);
        QVERIFY(isPasswordHash(a.password));
        QVERIFY(verifyPassword("Plain-Secret-1", a.password));
        QCOMPARE(m_form->levelNumber(), stored);
        // The boxes are emptied for the next account; the level stays.
        QCOMPARE(nameBox()->text(), QString());
        QCOMPARE(password(0)->text(), QString());
        QCOMPARE(password(1)->text(), QString());
        QCOMPARE(levelBox()->currentText(), level);
        QCOMPARE(grid()->model()->rowCount(), 2);
        QCOMPARE(grid()->model()->index(1, column("UserName")).data().toString(), QStringLiteral("wang"));
        QCOMPARE(grid()->model()->index(1, column("Password")).data().toString(), frmUser::PasswordMask);
        // The new account is in the change history; its password is not, neither typed nor hashed.
        auto h = m_world->db.conn().prepare(
            QStringLiteral("select Action, TableName, RecordNumber, Changes from tblHistory order by ID"));
        // The first step must find the entry for the new account; the further step at the end must
        // find nothing, which proves that adding wrote exactly one entry.
        QVERIFY(h->step());
        QCOMPARE(h->valueAt(0).toText(), history::Added);
        QCOMPARE(h->valueAt(1).toText(), QStringLiteral("tblUser"));
        QCOMPARE(h->valueAt(2).toText(), QStringLiteral("wang"));
        const QString changes = h->valueAt(3).toText();
        QVERIFY(changes.contains(QStringLiteral("wang")));
        QVERIFY(!changes.contains(QStringLiteral("Plain-Secret-1")));
        QVERIFY(!changes.contains(a.password));
        // Looks for 20 characters from inside the hash as well, so an entry holding just part of
        // it would also fail.
        QVERIFY(!changes.contains(a.password.mid(10, 20)));
        // The entry still says that a password was set: nothing before the arrow, since the
        // account is new, and the placeholder after it in place of the value.
        QVERIFY(
            history::changesText(changes).contains(QStringLiteral("Password:  → ") + history::HiddenValue));
        QVERIFY(!h->step());
    }

    void nameCheckOnFocusLoss_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refused");
        QTest::newRow("existing name") << "admin" << true;
        QTest::newRow("existing name, other case") << "Admin" << true;
        QTest::newRow("new name") << "zhang" << false;
    }
    // Checks the name when the focus leaves its box, before anything is added. A taken name brings
    // the focus back to the box; a free one lets Tab reach the first password.
    void nameCheckOnFocusLoss()
    {
        QFETCH(QString, name);
        QFETCH(bool, refused);
        addAccount("admin", "pw", 1);
        addAccount("clerk", "pw", 3);
        open();
        // Puts the recordset on row 1, away from the start, so that a name check that moved the
        // position would show at the end.
        selectAccount("clerk");
        nameBox()->setFocus();
        QCOMPARE(focusName(), QStringLiteral("UsrUserName"));
        nameBox()->setText(name);
        QTest::keyClick(nameBox(), Qt::Key_Tab);
        QCOMPARE(DialogSeam::messages(), refused ? QStringList{frmUser::NameTakenMessage} : QStringList());
        QCOMPARE(m_form->nameAccepted(), !refused);
        QCOMPARE(focusName(), refused ? QStringLiteral("UsrUserName") : QStringLiteral("txtPws1(0)"));
        // The grid still lists every account, on the row it was on.
        QCOMPARE(grid()->model()->rowCount(), 2);
        QCOMPARE(m_form->recordset()->position(), 1);
    }

    // The number 0 stands for a text that is no level; it also tells the test to expect the
    // message and the focus back in the box.
    void levelCheckOnFocusLoss_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("number");
        QTest::newRow("listed") << "超级管理员" << 1;
        QTest::newRow("typed 管理员") << "管理员" << 2;
        QTest::newRow("other text") << "经理" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void levelCheckOnFocusLoss()
    {
        QFETCH(QString, level);
        QFETCH(int, number);
        open();
        levelBox()->setFocus();
        levelBox()->setEditText(level);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // For 管理员 the number is 2, so no message may appear and the focus moves on to the add
        // button; for 经理 it is 0 and the message is expected.
        QCOMPARE(DialogSeam::messages(), number ? QStringList() : QStringList{frmUser::BadLevelMessage});
        QCOMPARE(m_form->levelNumber(), number);
        QCOMPARE(focusName(), number ? QStringLiteral("IsBAddUser") : QStringLiteral("ComUserLevel"));
    }

    // Enter and Tab go down the boxes in the order they stand in.
    void enterAndTabFollowTheBoxes_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("key");
        // Two keys with four boxes each make eight rows. The key's name is part of the row name
        // because row names should differ.
        for (const int key : {int(Qt::Key_Return), int(Qt::Key_Tab)}) {
            const char* k = key == Qt::Key_Tab ? "Tab" : "Enter";
            QTest::addRow("%s in the name", k) << "UsrUserName"
                                               << "txtPws1(0)" << key;
            QTest::addRow("%s in the first password", k) << "txtPws1(0)"
                                                         << "txtPws1(1)" << key;
            QTest::addRow("%s in the second password", k) << "txtPws1(1)"
                                                          << "ComUserLevel" << key;
            QTest::addRow("%s in the level", k) << "ComUserLevel"
                                                << "IsBAddUser" << key;
        }
    }
    void enterAndTabFollowTheBoxes()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, key);
        open();
        child(from)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(focusName(), to);
        // An editable combo box can add its text to the list when Enter is pressed; the count
        // shows that going through the level box added nothing.
        QCOMPARE(levelBox()->count(), 2);
        // The boxes are still empty here. Passing through them is allowed, since the message for
        // required boxes belongs to adding an account.
        QCOMPARE(DialogSeam::messages(), QStringList());
    }

    // Types as a user would, sending the keys to whichever widget has the focus. Had Enter not
    // moved on from the name, the password would land there in readable form and the first
    // password box would stay empty.
    void passwordTypedAfterTheNameStaysHidden()
    {
        open();
        QTest::keyClicks(nameBox(), "wang");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClicks(QApplication::focusWidget(), "Plain-Secret-1");
        QCOMPARE(password(0)->text(), QStringLiteral("Plain-Secret-1"));
        QCOMPARE(levelBox()->currentText(), QStringLiteral("普通用户"));
    }

    void levelListOpensOverABadText()
    {
        open();
        levelBox()->setFocus();
        // A refused level is produced first, which leaves the focus held in the box with one
        // message recorded. The rest of the test must not add a second.
        levelBox()->setEditText(QStringLiteral("经理"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(DialogSeam::messages(), QStringList{frmUser::BadLevelMessage});
        QCOMPARE(focusName(), QStringLiteral("ComUserLevel"));
        // The arrow opens the list, and no check runs while the focus is in the list.
        const QRect box = levelBox()->rect();
        // Clicks 5 pixels inside the right edge at half height, where the arrow is. In a box 120
        // pixels wide, right() is 119 and the click lands at 114.
        QTest::mouseClick(levelBox(), Qt::LeftButton, {}, QPoint(box.right() - 5, box.center().y()));
        // The macro keeps checking until the list is visible or its time runs out, since a popup
        // need not be up as soon as the click returns.
        QTRY_VERIFY(levelBox()->view()->isVisible());
        QCOMPARE(DialogSeam::messages(), QStringList{frmUser::BadLevelMessage});
        // Picking an entry closes the list; the level then checks when the focus leaves the box.
        levelBox()->view()->setCurrentIndex(levelBox()->model()->index(1, 0));
        QTest::keyClick(levelBox()->view(), Qt::Key_Return);
        QTRY_VERIFY(!levelBox()->view()->isVisible());
        QCOMPARE(levelBox()->currentText(), QStringLiteral("超级管理员"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The messages add up over the test, so the unchanged list means that the picked level
        // passed without a new one.
        QCOMPARE(DialogSeam::messages(), QStringList{frmUser::BadLevelMessage});
        QCOMPARE(m_form->levelNumber(), 1);
        QCOMPARE(focusName(), QStringLiteral("IsBAddUser"));
    }

    void cancelClosesWithoutChecks_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("taken name in the name box") << "UsrUserName";
        QTest::newRow("bad level in the level box") << "ComUserLevel";
    }
    // Both the name and the level are wrong, and the focus starts in one of the two boxes, so
    // closing has to get past the check for leaving that box.
    void cancelClosesWithoutChecks()
    {
        QFETCH(QString, box);
        addAccount("admin", "pw", 1);
        open();
        child(box)->setFocus();
        fillIn("admin", "", "", "经理");
        // A mouse click can take the focus from the box, as it does for a user; click() would
        // leave the focus in place and never put the check to the test.
        QTest::mouseClick(child("IsBCancel"), Qt::LeftButton);
        QCOMPARE(DialogSeam::messages(), QStringList());
        // Closing may already have destroyed the form or only marked it as closing, and either is
        // accepted at this point.
        QVERIFY(!m_form || m_form->closing());
        // An object deleted with deleteLater waits for its event, which ordinary event processing
        // may leave queued; sending that type explicitly makes the check for a null pointer
        // reliable.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!m_form);
        QCOMPARE(accounts(), 1);
    }

    void deleteGuard_data()
    {
        QTest::addColumn<int>("supers");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("refused");
        QTest::newRow("the only super administrator") << 1 << "root1" << true;
        QTest::newRow("one of two super administrators") << 2 << "root1" << false;
        QTest::newRow("an ordinary user beside one") << 1 << "clerk" << false;
    }
    // Creates root1 and, when asked for, root2 as super administrators, with clerk always beside
    // them, then tries to delete the target.
    void deleteGuard()
    {
        QFETCH(int, supers);
        QFETCH(QString, target);
        QFETCH(bool, refused);
        for (int i = 1; i <= supers; ++i)
            addAccount(QStringLiteral("root%1").arg(i), "pw", 1);
        addAccount("clerk", "pw", 3);
        open();
        QVERIFY(selectAccount(target) >= 0);
        // The answer must be set before the click, because the question is asked and answered
        // while click() is still running. It has to be OK, so that a refusal comes from the guard
        // and not from the answer.
        DialogSeam::answerMessage(IdOk);
        child<QPushButton>("IsBDel")->click();
        if (refused) {
            // A refused deletion shows this message alone: the user is not asked to confirm
            // something that cannot be done.
            QCOMPARE(DialogSeam::messages(), QStringList{frmUser::LastSuperAdminMessage});
        } else {
            QCOMPARE(DialogSeam::messages(),
                     QStringList{QStringLiteral("您确认要删除 用户:%1的相关信息?").arg(target)});
            QCOMPARE(DialogSeam::shown().at(0).buttons, int(MbOkCancel | MbIconQuestion));
        }
        QCOMPARE(account(target).rows, refused ? 1 : 0);
        // With two super administrators, deleting root1 leaves 2 + 1 - 1 = 2 rows; with one the
        // refusal leaves 1 + 1 - 0 = 2.
        QCOMPARE(grid()->model()->rowCount(), supers + 1 - (refused ? 0 : 1));
    }

    // The same account goes from deletable to protected within one open form, so the guard has to
    // count again at each deletion and not rely on a count from opening.
    void theOtherSuperAdministratorBecomesUndeletable()
    {
        addAccount("root1", "pw", 1);
        addAccount("root2", "pw", 1);
        open();
        selectAccount("root2");
        DialogSeam::answerMessage(IdOk);
        child<QPushButton>("IsBDel")->click();
        QCOMPARE(account("root2").rows, 0);
        // Drops the first question, so that the next comparison sees only what the second attempt
        // shows.
        DialogSeam::clear();
        selectAccount("root1");
        child<QPushButton>("IsBDel")->click();
        QCOMPARE(DialogSeam::messages(), QStringList{frmUser::LastSuperAdminMessage});
        QCOMPARE(account("root1").rows, 1);
    }

    // Two administrators each delete one of the two super administrators: the second to answer the
    // question is refused, so one always remains.
    void concurrentDeletesKeepOneSuperAdministrator()
    {
        addAccount("root1", "pw", 1);
        addAccount("root2", "pw", 1);
        open();
        QVERIFY(selectAccount("root1") >= 0);
        // Removes root2 while the question about root1 is on screen. Two super administrators
        // existed when the question came up, so only a check made after the answer can notice that
        // root1 is now the last. The test on the buttons keeps the callback from acting on the
        // refusal box.
        DialogSeam::whileShown([this](const DialogSeam::Shown& box) {
            if (box.buttons == int(MbOkCancel | MbIconQuestion))
                m_world->db.conn().execute("delete from tblUser where UserName='root2'");
        });
        DialogSeam::answerMessage(IdOk);
        child<QPushButton>("IsBDel")->click();
        // Takes the callback out again, as it holds a pointer to this test object and must not run
        // for later boxes.
        DialogSeam::whileShown({});
        QCOMPARE(DialogSeam::messages(), (QStringList{QStringLiteral("您确认要删除 用户:root1的相关信息?"),
                                                      frmUser::LastSuperAdminMessage}));
        QCOMPARE(account("root1").rows, 1);
        QCOMPARE(account("root2").rows, 0);
    }

    void cancelKeepsTheRow()
    {
        addAccount("root", "pw", 1);
        addAccount("clerk", "pw", 3);
        open();
        selectAccount("clerk");
        DialogSeam::answerMessage(IdCancel);
        child<QPushButton>("IsBDel")->click();
        // One message, the question itself: after Cancel nothing more is shown and nothing is
        // deleted.
        QCOMPARE(DialogSeam::messages().size(), 1);
        QCOMPARE(account("clerk").rows, 1);
        QCOMPARE(grid()->model()->rowCount(), 2);
    }

    void passwordTypedIntoTheGrid()
    {
        addAccount("root", "pw", 1);
        addAccount("clerk", "Old-Plain-1", 3);
        open();
        const auto [cell, editor] = editPassword("clerk");
        QVERIFY(editor);
        // The editor starts blank, so what is typed becomes the whole new password and is not
        // appended to a mask.
        QCOMPARE(editor->text(), QString());
        QCOMPARE(editor->echoMode(), QLineEdit::Password);
        QTest::keyClicks(editor, "New-Plain-2");
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits the editor's text from the event loop.
        QCoreApplication::processEvents();
        // The editor has closed, which shows that Enter ended the edit before the table is
        // examined.
        QVERIFY(!grid()->indexWidget(cell));
        const Account a = account("clerk");
        QVERIFY(isPasswordHash(a.password));
        QVERIFY(verifyPassword("New-Plain-2", a.password));
        QVERIFY(!verifyPassword("Old-Plain-1", a.password));
        QCOMPARE(cell.data().toString(), frmUser::PasswordMask);
        QCOMPARE(DialogSeam::messages(), QStringList());
    }

    // Typing a new password into the grid, the user turns to another window (or a box comes up) and
    // back: nothing is stored meanwhile, the typing goes on where it stopped, and Enter stores all of it.
    void aHalfTypedPasswordSurvivesLeavingTheWindow()
    {
        addAccount("root", "pw", 1);
        addAccount("clerk", "Old-Plain-1", 3);
        open();
        const auto [cell, editor] = editPassword("clerk");
        QVERIFY(editor);
        QTest::keyClicks(editor, "Half");
        // Starts as false and is set only by the callback, so the check afterwards also fails if
        // the callback did not run.
        bool unchangedWhileAway = false;
        QVERIFY(leaveAndComeBack(
            [&] { unchangedWhileAway = verifyPassword("Old-Plain-1", account("clerk").password); }));
        QVERIFY(unchangedWhileAway);
        // The very same editor must still be there; one reopened in the cell would have lost the
        // typed text.
        QCOMPARE(grid()->indexWidget(cell), editor);
        // The focus can come back a little later than the window's activation, so this waits for
        // it; the keys that follow need it in the editor.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editor));
        QTest::keyClicks(editor, "-Done-9");
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(!grid()->indexWidget(cell));
        // "Half" typed before leaving and "-Done-9" typed after it must be stored as one password,
        // so neither part may be lost.
        QVERIFY(verifyPassword("Half-Done-9", account("clerk").password));
        QCOMPARE(DialogSeam::messages(), QStringList());
    }

    // Whenever the user comes back to the window the accounts are read again: what another desktop or
    // another window of this program added or deleted meanwhile shows, and the chosen account stays chosen.
    void comingBackReadsTheAccountsAgain_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("elsewhere");
        // Three ways of leaving with two sources of change give six rows, with names such as
        // "hidden, this program".
        for (const char* way : {"another window", "another child", "hidden"})
            for (const bool elsewhere : {true, false})
                QTest::newRow(
                    qPrintable(QString::fromLatin1(way) + (elsewhere ? QStringLiteral(", another desktop")
                                                                     : QStringLiteral(", this program"))))
                    << QString::fromLatin1(way) << elsewhere;
    }
    void comingBackReadsTheAccountsAgain()
    {
        QFETCH(QString, way);
        QFETCH(bool, elsewhere);
        addAccount("root", "pw", 1);
        addAccount("clerk", "pw", 3);
        addAccount("gone", "pw", 3);
        // The form is placed in an MDI area here, as two of the three ways need it as a child
        // window: switching to a sibling, and hiding and showing the child.
        QMdiArea area;
        area.resize(900, 700);
        area.show();
        QMdiSubWindow* other = area.addSubWindow(new QWidget);
        other->show();
        m_form = new frmUser(m_world->ctx);
        QMdiSubWindow* sub = area.addSubWindow(m_form);
        sub->show();
        area.setActiveSubWindow(sub);
        QApplication::setActiveWindow(&area);
        QVERIFY(QTest::qWaitForWindowActive(&area));
        QVERIFY(selectAccount("clerk") >= 0);
        // Chooses who makes the change: the World's own connection acts as another desktop, the
        // context's connection as another window of this program. The form must notice both.
        Connection& c = elsewhere ? m_world->db.conn() : m_world->ctx.db().connection();
        // The stored password is no hash, but that does not matter here: the row only has to be
        // listed, with its password masked.
        c.execute(
            "insert into tblUser (UserName, Password, UserID, UserLevel) values ('newcomer', 'x', 3, 3)");
        c.execute("delete from tblUser where UserName = 'gone'");
        QWidget separate;
        if (way == u"another window") {
            separate.show();
            QApplication::setActiveWindow(&separate);
            QCoreApplication::processEvents();
            separate.hide();
            QApplication::setActiveWindow(&area);
        } else if (way == u"another child") {
            area.setActiveSubWindow(other);
            area.setActiveSubWindow(sub);
        } else {
            sub->hide();
            sub->show();
            area.setActiveSubWindow(sub);
        }
        QCoreApplication::processEvents();
        QStringList listed;
        for (int r = 0; r < grid()->model()->rowCount(); ++r)
            listed << grid()->model()->index(r, column("UserName")).data().toString();
        QCOMPARE(listed, (QStringList{"root", "clerk", "newcomer"}));
        // The list looks as it did: its hidden columns hidden, every password masked.
        QVERIFY(grid()->isColumnHidden(column("ID")) && grid()->isColumnHidden(column("UserID")));
        QCOMPARE(grid()->model()->index(2, column("Password")).data().toString(), frmUser::PasswordMask);
        // The clerk was chosen before leaving and is still at row 1. Grid and recordset are both
        // checked, because they must agree on the current account.
        QCOMPARE(grid()->currentIndex().row(), 1);
        QCOMPARE(m_form->recordset()->value("UserName").toText(), QStringLiteral("clerk"));
        QCOMPARE(DialogSeam::messages(), QStringList());
    }

    // A password half typed into the list when the user leaves the window is not read over on coming back,
    // whatever changed meanwhile; once it is stored, the next coming back reads the accounts again.
    void aHalfTypedPasswordIsNotReadOver()
    {
        addAccount("root", "pw", 1);
        addAccount("clerk", "Old-Plain-1", 3);
        open();
        const auto [cell, editor] = editPassword("clerk");
        QVERIFY(editor);
        QTest::keyClicks(editor, "Half");
        // Changes the table while the editor is open, so there is something new to read when the
        // user returns.
        m_world->db.conn().execute(
            "insert into tblUser (UserName, Password, UserID, UserLevel) values ('newcomer', 'x', 3, 3)");
        QVERIFY(leaveAndComeBack());
        QCOMPARE(grid()->indexWidget(cell), editor);
        QCOMPARE(editor->text(), QStringLiteral("Half"));
        // Still two rows: the newcomer is held back, since reading the list again would put an end
        // to the edit in progress.
        QCOMPARE(grid()->model()->rowCount(), 2);
        QTest::keyClicks(editor, "-Done-9");
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(verifyPassword("Half-Done-9", account("clerk").password));
        // The edit is finished now, so this second return may read the table and brings the count
        // to 3.
        QVERIFY(leaveAndComeBack());
        QCOMPARE(grid()->model()->rowCount(), 3);
        QCOMPARE(DialogSeam::messages(), QStringList());
    }

    // Accounts that cannot be read again are told once, not at every return (in the program the box's
    // closing is itself a return); once something more is written, the next return reads them again.
    void anUnreadableListIsToldOnce()
    {
        addAccount("root", "pw", 1);
        open();
        Connection& elsewhere = m_world->db.conn();
        // Renaming the table makes the form's query fail without closing the database, and it can
        // be undone later in the test.
        elsewhere.execute("alter table tblUser rename to tblUserAside");
        QVERIFY(leaveAndComeBack());
        QVERIFY(leaveAndComeBack());
        QCOMPARE(DialogSeam::messages().size(), 1);
        // Compares only the fixed beginning, as the text after the colon is not part of what this
        // test settles.
        QVERIFY2(DialogSeam::messages().first().startsWith(QStringLiteral("用户列表未能重新读取: ")),
                 qPrintable(DialogSeam::messages().first()));
        // The failed reading leaves the old list in the grid instead of emptying it.
        QCOMPARE(grid()->model()->rowCount(), 1);
        elsewhere.execute("alter table tblUserAside rename to tblUser");
        elsewhere.execute(
            "insert into tblUser (UserName, Password, UserID, UserLevel) values ('newcomer', 'x', 3, 3)");
        QVERIFY(leaveAndComeBack());
        QCOMPARE(grid()->model()->rowCount(), 2);
        // Still the one message from before: the successful reading adds none.
        QCOMPARE(DialogSeam::messages().size(), 1);
    }

    void emptyGridEditKeepsThePassword()
    {
        addAccount("clerk", "Old-Plain-1", 3);
        open();
        const QString before = account("clerk").password;
        const QModelIndex cell = grid()->model()->index(0, column("Password"));
        // Committing an empty editor must not blank the password. The model refuses the empty text
        // and reports it by returning false.
        QVERIFY(!grid()->model()->setData(cell, QString()));
        // Compares the stored text itself, so a hash newly made from some other password would
        // show as well.
        QCOMPARE(account("clerk").password, before);
    }

    // Sends plain passwords in by both routes, the add button and an edit in the grid, then
    // searches the raw database files for them.
    void theFileHoldsNoPlainPassword()
    {
        addAccount("root", "pw", 1);
        open();
        fillIn("wang", "Plain-Secret-1", "Plain-Secret-1", "普通用户");
        child<QPushButton>("IsBAddUser")->click();
        const int row = selectAccount("wang");
        QVERIFY(grid()->model()->setData(grid()->model()->index(row, column("Password")), "Plain-Secret-2"));
        // The form goes first, then the context's database, so that neither holds the file when it
        // is checkpointed. m_form becomes null here, so the later delete in cleanup does nothing.
        delete m_form;
        m_world->ctx.releaseDb();
        // Moves the contents of the write-ahead log into the main file and cuts the log to zero
        // length, so the bytes read next include the latest writes.
        m_world->db.conn().execute("PRAGMA wal_checkpoint(TRUNCATE)");
        QByteArray bytes;
        // Reads the main file and the side files SQLite may keep next to it. One that does not
        // exist fails to open and is passed over.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")}) {
            QFile f(m_world->db.path() + suffix);
            if (f.open(QIODevice::ReadOnly))
                bytes += f.readAll();
        }
        // Proves that the bytes really contain the new account; without this, the searches below
        // would also succeed on files that could not be read.
        QVERIFY(bytes.contains("wang"));
        for (const QString& plain : {QStringLiteral("Plain-Secret-1"), QStringLiteral("Plain-Secret-2")}) {
            QVERIFY(!bytes.contains(plain.toUtf8()));
            // SQLite can store text as UTF-16 as well, so the same password is searched for in
            // that form: 14 characters make 28 bytes.
            QVERIFY(
                !bytes.contains(QByteArray(reinterpret_cast<const char*>(plain.utf16()), plain.size() * 2)));
        }
        QVERIFY(verifyPassword("Plain-Secret-2", account("wang").password));
    }

    void opensMaximisedInTheFrameAsTheOthersDo()
    {
        // Gets the form from the registry and creates it through its spec, so the registration is
        // tested together with the window.
        registerUserForm(m_world->ctx.forms);
        const FormSpec* spec = m_world->ctx.forms.find("frmUser");
        QVERIFY(spec);
        QCOMPARE(spec->placement, FormPlacement::MdiChild);
        QMdiArea area;
        area.resize(900, 700);
        area.show();
        // Another child window, maximised as the equipment form opens.
        QMdiSubWindow* other = area.addSubWindow(new QWidget);
        other->showMaximized();
        QWidget* w = spec->create(m_world->ctx, {}, nullptr);
        m_form = qobject_cast<frmUser*>(w);
        QVERIFY(m_form);
        QMdiSubWindow* sub = area.addSubWindow(w);
        // Shown with plain show(). By default a QMdiArea hands the maximised state on from the
        // active child to the next one activated, and the checks below rely on the form fitting in
        // with that.
        sub->show();
        area.setActiveSubWindow(sub);
        QVERIFY(sub->isMaximized());
        QCOMPARE(sub->geometry(), area.viewport()->rect());
        area.setActiveSubWindow(other);
        QVERIFY(other->isMaximized());
        area.setActiveSubWindow(sub);
        QVERIFY(sub->isMaximized());
        // Watches the frame around the form. Cancel must remove this subwindow too, or an empty
        // child would stay behind in the area.
        QPointer<QMdiSubWindow> guard(sub);
        m_form->IsBCancel_Click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard);
        QVERIFY(!m_form);
    }
};

// Supplies main with a QApplication, which the widgets need, and runs the slots above. The moc
// output is included after it because the class with Q_OBJECT is defined in a source file and not
// in a header.
QTEST_MAIN(TestUser)
#include "test_user.moc"
