// The browsing windows: search windows from their four kinds of entry, the business query, the statistics
// text and chart, the log viewer, and their registration.

#include "BrowseFixture.h"
#include "support/EachBackend.h"

#include "browse/BrowseForms.h"
#include "browse/ColumnCaptions.h"
#include "browse/Form1.h"
#include "browse/frmInfo.h"
#include "browse/frmOpt.h"
#include "browse/frmTj.h"
#include "browse/uctlGrid.h"
#include "controls/usrCombo.h"
#include "core/History.h"
#include "core/Schema.h"
#include "session/FormRegistry.h"
#include "session/mdiFrm.h"

#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace vx;
using namespace vx::test;

namespace {

// Reads column 0 of each record in the grid's own order, so a comparison with an expected list
// checks the sorting as well as the membership. A grid without a recordset gives an empty list,
// the same as one with no rows.
QList<qint64> ids(const uctlGrid& g)
{
    QList<qint64> out;
    for (int p = 0; g.recordset() && p < g.recordset()->recordCount(); ++p)
        out << g.recordset()->valueAt(p, 0).toInt();
    return out;
}

// The name is bound, not written into the SQL, so a status such as O'Neil的 goes in as it stands.
// The column's name contains a space and needs its brackets.
void addStatus(TestDb& db, const QString& name)
{
    db.conn().execute(QStringLiteral("insert into 装备状态 ([名 称]) values (?)"), {name});
}

// The main window, whose workspace the browsing windows open their search windows in.
struct Frame
{
    // Must stay declared before area: members are initialized in declaration order, and area is
    // read from window.
    mdiFrm window;
    QMdiArea* area = window.mdiArea();
    explicit Frame(AppContext& context) : window(context)
    {
        window.resize(1000, 700);
        window.show();
    }
    // The search windows in the order they were opened, which is the order subWindowList() gives
    // by default; the tests index into the list on that ground. Sub-windows holding another kind
    // of form are passed over.
    QList<frmInfo*> searches() const
    {
        QList<frmInfo*> out;
        for (QMdiSubWindow* s : area->subWindowList())
            if (auto* f = qobject_cast<frmInfo*>(s->widget()))
                out << f;
        return out;
    }
};

} // namespace

// Each test function, and each row of a data-driven one, gets a World of its own from init(), with
// the browsing forms registered and the sample equipment stored. Tests reach the forms either
// through the registry, as the main window does, or by constructing them directly, and then
// compare what they show with the database and with the message boxes DialogSeam recorded.
class TestWindows : public QObject
{
    Q_OBJECT
public:
    explicit TestWindows(Backend backend) : m_backend(backend) {}

private:
    const Backend m_backend;

    // Holds the database and the context that the forms under test refer to; set from init() to
    // cleanup(), and empty if init() skipped.
    std::unique_ptr<World> m_world;

private slots:
    void init()
    {
        // Comes before the World is made, so a skipped backend leaves m_world empty, which the
        // reset in cleanup() accepts.
        VX_SKIP_UNAVAILABLE(m_backend);
        m_world = std::make_unique<World>(World::Start::SignedIn, m_backend);
        // Has to precede any look-up in ctx.forms, since the tests use the specs found there
        // without registering them themselves.
        registerBrowseForms(m_world->ctx.forms);
        addRows(m_world->db, sampleRows());
    }

    // The windows are locals of the tests or belong to such locals, so they are gone by the time
    // the World they were built on is destroyed here.
    void cleanup() { m_world.reset(); }

    void registration()
    {
        const struct
        {
            const char* name;
            FormPlacement placement;
            // False lets the same form be open several times, which the search windows need; a
            // single form is brought forward instead, as the menu test shows with frmOpt.
            bool single;
        } expected[] = {{"frmInfo", FormPlacement::MdiChild, false},
                        {"frmOpt", FormPlacement::TopLevel, true},
                        {"frmTj", FormPlacement::TopLevel, true},
                        {"Form1", FormPlacement::TopLevel, true}};
        for (const auto& e : expected) {
            const FormSpec* spec = m_world->ctx.forms.find(QString::fromLatin1(e.name));
            // Stops before a missing spec is dereferenced below, and names the form in the
            // failure.
            QVERIFY2(spec && spec->create, e.name);
            QCOMPARE(spec->placement, e.placement);
            QCOMPARE(spec->single, e.single);
        }
    }

    void searchWindowTakesTheRequest_data()
    {
        QTest::addColumn<QString>("formName");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("title");
        // The count includes what the test adds to the sample rows: 5 sample items and 2 new ones
        // make 7. Of these the alarm keeps 4 sample items and the one due next month, which makes
        // 5.
        QTest::addColumn<int>("rows");
        QTest::newRow("equipment") << "frmCommitteeman"
                                   << "Select * from tblEquip "
                                   << "装备信息查找" << 7;
        QTest::newRow("personnel") << "frmTureOver"
                                   << "Select * from tblTureOver "
                                   << "人员信息查找" << 2;
        // Past dates and the next calendar month qualify; two months ahead and no date do not.
        QTest::newRow("scrap alarm") << "frmCommitteeman"
                                     << "Select * from tblEquip Where    DateDiff('m',Now(),[报废日期])<=1"
                                     << "时间报废报警" << 5;
    }

    void searchWindowTakesTheRequest()
    {
        QFETCH(QString, formName);
        QFETCH(QString, sql);
        QFETCH(QString, title);
        QFETCH(int, rows);
        m_world->db.conn().execute(QStringLiteral(
            "insert into tblTureOver (人员编号, 人员名称) values ('1', '张三'), ('2', '李四')"));
        // addMonths() moves a day that does not exist back to the month's end, so 31 January plus
        // one month is the last day of February and not a day in March. The two dates therefore
        // lie exactly 1 and 2 calendar months ahead on whatever day the test runs, on either side
        // of the condition's limit of 1.
        m_world->db.conn().execute(
            QStringLiteral(
                "insert into tblEquip (装备ID, 装备名称, 装备数量, 报废日期) values (?,?,?,?), (?,?,?,?)"),
            {QStringLiteral("006"), QStringLiteral("下月报废"), 1, QDate::currentDate().addMonths(1),
             QStringLiteral("007"), QStringLiteral("两月后报废"), 1, QDate::currentDate().addMonths(2)});
        Frame frame(m_world->ctx);
        const FormSpec* spec = m_world->ctx.forms.find(QStringLiteral("frmInfo"));
        FormArguments arguments;
        arguments.search = SearchRequest{title, QString(), sql, {}, formName};
        auto* w = static_cast<frmInfo*>(spec->create(m_world->ctx, arguments, nullptr));
        // The sub-window takes ownership of w, which was created without a parent, so both go with
        // the frame.
        QMdiSubWindow* sub = frame.area->addSubWindow(w);
        sub->show();
        QCOMPARE(w->windowTitle(), title);
        uctlGrid* g = w->grid();
        QCOMPARE(g->objectName(), QStringLiteral("ug"));
        QCOMPARE(g->SubFormName(), formName);
        // Compared character for character: the grid has to keep the statement as it was given,
        // including its runs of spaces.
        QCOMPARE(g->DataSource(), sql);
        QCOMPARE(g->IsDate(), QString());
        QCOMPARE(g->countText(), uctlGrid::CountPrefix + QString::number(rows));
        if (title == QStringLiteral("时间报废报警"))
            QCOMPARE(ids(*g), (QList<qint64>{1, 2, 4, 5, 6}));
        // Opened maximized, the grid filling the window's inner area.
        QTRY_VERIFY(sub->isMaximized());
        // Both rectangles are in the coordinates of w, so equality means that no margin is left.
        // The check is retried because the layout settles only as events are processed.
        QTRY_COMPARE(g->geometry(), w->rect());
    }

    // Runs the main window's own actions instead of calling the registry, so it also covers the
    // link from each action to its form. Running mnu_Find twice leaves two equipment windows, as
    // frmInfo is not single.
    void menuCommandsOpenTheBrowsingWindows()
    {
        addStatus(m_world->db, QStringLiteral("维修"));
        QList<frmInfo*> searches;
        {
            // The scope closes the main window before the messages are checked, so a box raised
            // while the windows are torn down would be noticed too.
            mdiFrm frame(m_world->ctx);
            frame.show();
            // A missing action fails the test under its own name, but QVERIFY2 returns from the
            // lambda only, so the commands after it still run.
            auto run = [&frame](const char* action) {
                QAction* a = frame.findChild<QAction*>(QString::fromUtf8(action));
                QVERIFY2(a, action);
                a->trigger();
            };
            // First, while no search grid's popup (which has an item of the same name) exists.
            run("mnu_Find");
            run("mnu_Find");
            run("mnu_AddSound");
            run("mnu_AddSound");
            run("mnu_BroSound");
            run("报废报警");
            run("mnuLost");
            run("操作记录查询");
            auto* opt = qobject_cast<frmOpt*>(frame.findOpenForm(QStringLiteral("frmOpt")));
            QVERIFY(opt);
            QCOMPARE(frame.findChildren<frmOpt*>().size(), 1); // brought forward, not made again
            opt->findChild<usrCombo*>(QStringLiteral("UsrCombo1"))->setText(QStringLiteral("维修"));
            opt->findChild<QPushButton*>(QStringLiteral("Command3"))->click();
            QVERIFY(qobject_cast<frmTj*>(frame.findOpenForm(QStringLiteral("frmTj"))));
            QVERIFY(qobject_cast<Form1*>(frame.findOpenForm(QStringLiteral("Form1"))));

            // One text for each search window, made of title, form name and record count, so a
            // single comparison covers what was opened, in which order and with which rows. The
            // personnel window counts 0 because this test stores no personnel.
            QStringList titles;
            for (QMdiSubWindow* sub : frame.mdiArea()->subWindowList())
                if (auto* f = qobject_cast<frmInfo*>(sub->widget()))
                    titles << f->windowTitle() + u'/' + f->grid()->SubFormName() + u'/' +
                                  QString::number(f->grid()->recordset()->recordCount());
            QCOMPARE(titles, (QStringList{"装备信息查找/frmCommitteeman/5", "装备信息查找/frmCommitteeman/5",
                                          "人员信息查找/frmTureOver/0", "时间报废报警/frmCommitteeman/4",
                                          "维修 对应的信息/frmCommitteeman/1"}));
            QTRY_VERIFY(frame.mdiArea()->subWindowList().last()->isMaximized());
        }
        QVERIFY(DialogSeam::messages().isEmpty());
    }

    // Without a date DateDiff gives null, and null <= 1 is not true, so no row qualifies. The
    // window still opens, with a count of 0 and no message box.
    void scrapAlarmWithNothingDue()
    {
        m_world->db.conn().execute(QStringLiteral("update tblEquip set 报废日期 = null"));
        const SearchRequest request{
            QStringLiteral("时间报废报警"),
            QString(),
            QStringLiteral("Select * from tblEquip Where    DateDiff('m',Now(),[报废日期])<=1"),
            {},
            QStringLiteral("frmCommitteeman")};
        frmInfo w(m_world->ctx, request);
        QCOMPARE(w.grid()->countText(), QStringLiteral("当前显示的记录数为:0"));
        QVERIFY(DialogSeam::messages().isEmpty());
    }

    void businessQueryOpensSearchWindows()
    {
        for (const char* s : {"在用", "维修", "借出"})
            addStatus(m_world->db, QString::fromUtf8(s));
        Frame frame(m_world->ctx);
        // Made through the registry with the frame's window as its parent; the search windows it
        // opens are then looked for in that frame's workspace.
        auto* opt = static_cast<frmOpt*>(
            m_world->ctx.forms.find(QStringLiteral("frmOpt"))->create(m_world->ctx, {}, &frame.window));
        opt->show();
        QCOMPARE(opt->windowTitle(), QStringLiteral("业务操作"));
        auto* status = opt->findChild<usrCombo*>(QStringLiteral("UsrCombo1"));
        QCOMPARE(status->entries(), (QStringList{"在用", "维修", "借出"})); // filled as it is shown
        QCOMPARE(status->text(), QString());
        QCOMPARE(status->accessibleName(), QStringLiteral("装备状态"));

        status->setText(QStringLiteral("在用"));
        opt->findChild<QPushButton*>(QStringLiteral("Command3"))->click();
        // The apostrophe would end a quoted SQL text early if the value were pasted into the
        // statement. The check further down that DataSource does not contain the name shows that
        // it travels apart from the SQL.
        opt->findChild<usrCombo*>(QStringLiteral("usrCombo6"))->setText(QStringLiteral("O'Brien"));
        opt->findChild<QPushButton*>(QStringLiteral("Command5"))->click();
        opt->findChild<QPushButton*>(QStringLiteral("Command5"))->click(); // the same value: another window
        opt->findChild<QPushButton*>(QStringLiteral("Command1"))->click(); // empty category box
        const QList<frmInfo*> windows = frame.searches();
        // Four presses give four windows: neither a repeated value nor an empty box is turned
        // away.
        QCOMPARE(windows.size(), 4);
        QCOMPARE(windows[0]->windowTitle(), QStringLiteral("在用 对应的信息"));
        QCOMPARE(ids(*windows[0]->grid()), (QList<qint64>{1, 3, 5}));
        QCOMPARE(windows[0]->grid()->SubFormName(), QStringLiteral("frmCommitteeman"));
        QCOMPARE(windows[1]->windowTitle(), QStringLiteral("O'Brien 对应的信息"));
        QCOMPARE(ids(*windows[1]->grid()), QList<qint64>{3});
        QVERIFY(!windows[1]->grid()->DataSource().contains(QStringLiteral("Brien")));
        QCOMPARE(ids(*windows[2]->grid()), QList<qint64>{3});
        // An empty box leaves only the title's fixed part, with its leading space. The condition
        // still applies, so the window shows no rows instead of all of them.
        QCOMPARE(windows[3]->windowTitle(), QStringLiteral(" 对应的信息"));
        QCOMPARE(ids(*windows[3]->grid()), QList<qint64>{});
        QVERIFY(opt->isVisible()); // the business query stays open
        QVERIFY(DialogSeam::messages().isEmpty());

        // Filtering in one search window leaves the others as they were.
        uctlGrid* first = windows[0]->grid();
        first->findChild<QComboBox*>(QStringLiteral("Combo1"))->setEditText(QStringLiteral("装备数量"));
        first->findChild<QComboBox*>(QStringLiteral("UsrText2"))->setEditText(QStringLiteral("5"));
        first->findChild<QPushButton*>(QStringLiteral("IsButton2"))->click();
        // Of the items 1, 3 and 5 that this window held, the filter leaves 1 and 3: it narrows the
        // window's own search and does not replace it.
        QCOMPARE(ids(*first), (QList<qint64>{1, 3}));
        QCOMPARE(ids(*windows[1]->grid()), QList<qint64>{3});
        QVERIFY(windows[1]->grid()->FilterQuery().isEmpty());
        // Closes the form while the frame, its parent, still exists. If a check above returns
        // early, the parent deletes it instead.
        delete opt;
    }

    // One line for each stored status, in the order they were added, a status without equipment
    // included. Items 9 and 10, with an empty and an unlisted status, appear in no line.
    void statisticsLines()
    {
        for (const char* s : {"在用", "维修", "报废", "O'Neil的"})
            addStatus(m_world->db, QString::fromUtf8(s));
        // The doubled quote is SQL's way of writing one apostrophe, so item 8 gets the status
        // O'Neil的.
        m_world->db.conn().execute(
            QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量, 装备状态) values "
                           "('8', 'a', 1, 'O''Neil的'), ('9', 'b', 1, ''), ('10', 'c', 1, '未知')"));
        frmTj w(m_world->ctx);
        QCOMPARE(w.windowTitle(), QStringLiteral("统计"));
        const QString expected = QStringLiteral("状态 在用 记录数为3\r\n"
                                                "状态 维修 记录数为1\r\n"
                                                "状态 报废 记录数为0\r\n"
                                                "状态 O'Neil的 记录数为1\r\n");
        QCOMPARE(w.statisticsText(), expected);
        auto* text = w.findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
        // The text box gives its lines back separated by \n alone, so the expected \r\n is
        // converted before comparing.
        QCOMPARE(text->toPlainText(),
                 QString(expected).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        QVERIFY(!text->isReadOnly());
        QCOMPARE(w.GetC(QStringLiteral("在用")), 3);
        QCOMPARE(w.GetC(QStringLiteral("O'Neil的")), 1);
        // The whole text is compared as a status name, and no item has it. Read as part of the
        // SQL, it would match every item.
        QCOMPARE(w.GetC(QStringLiteral("' or 1=1 --")), 0);
        auto* chart = w.findChild<QChartView*>(QStringLiteral("chart"));
        QVERIFY(chart);
        // value(0) gives null for an empty list, so a chart without a series fails at the next
        // check instead of being read out of range.
        auto* series = qobject_cast<QBarSeries*>(chart->chart()->series().value(0));
        QVERIFY(series);
        QBarSet* set = series->barSets().value(0);
        QCOMPARE(set->count(), 4);
        // The bars follow the order of the text's lines, and the status with no equipment keeps
        // its place with a 0, so bar and line numbers agree.
        QCOMPARE((QList<double>{set->at(0), set->at(1), set->at(2), set->at(3)}),
                 (QList<double>{3, 1, 0, 1}));
    }

    // In SQL a comparison with null by = is never true, so the null status needs a comparison that
    // treats null as equal to null. Items 8 and 9 are then counted for it, while item 10, whose
    // status is the empty text, is not.
    void statisticsCountNullAsNull()
    {
        addStatus(m_world->db, QStringLiteral("在用"));
        m_world->db.conn().execute(QStringLiteral("insert into 装备状态 ([名 称]) values (null)"));
        m_world->db.conn().execute(
            QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量, 装备状态) values "
                           "('8', 'a', 1, null), ('9', 'b', 1, null), ('10', 'c', 1, '')"));
        frmTj w(m_world->ctx);
        // The second line is that of the null status: its name prints as nothing, which leaves two
        // spaces side by side.
        QCOMPARE(w.statisticsText(), QStringLiteral("状态 在用 记录数为3\r\n"
                                                    "状态  记录数为2\r\n"));
        QCOMPARE(w.GetC(Value()), 2);
        QCOMPARE(w.GetC(QString()), 1); // the empty text is a name of its own
    }

    void businessQueryAsksBeforeItSearches()
    {
        addStatus(m_world->db, QStringLiteral("在用"));
        // Each search window notes the boxes shown before it was made.
        const FormSpec real = *m_world->ctx.forms.find(QStringLiteral("frmInfo"));
        QList<QStringList> seenAtOpening;
        FormSpec noting = real;
        // Notes the messages first and only then calls the real create, so a question asked after
        // the window was made would be missing from the note.
        noting.create = [&](AppContext& context, const FormArguments& arguments, QWidget* parent) {
            seenAtOpening << DialogSeam::messages();
            return real.create(context, arguments, parent);
        };
        // Takes the place of the registered spec under the same name. The lambda refers to locals
        // of this test, so the real spec is put back before they go out of scope.
        m_world->ctx.forms.add(QStringLiteral("frmInfo"), noting);
        Frame frame(m_world->ctx);
        auto* opt = static_cast<frmOpt*>(
            m_world->ctx.forms.find(QStringLiteral("frmOpt"))->create(m_world->ctx, {}, &frame.window));
        opt->show();
        opt->activateWindow();
        // Keyboard focus moves only within an active window, and the question depends on the box
        // losing its focus.
        QVERIFY(QTest::qWaitForWindowActive(opt));
        auto* status = opt->findChild<usrCombo*>(QStringLiteral("UsrCombo1"));
        status->setFocus();
        QTest::keyClicks(status, "X-9"); // typed: only what the user typed is questioned
        // Set before the click because the question is asked, and has to be answered, while the
        // click is being handled. Answering no does not stop the search.
        DialogSeam::answerMessage(IdNo);
        // A simulated mouse press moves the focus from the box to the button, as a user's click
        // does; click() would leave it in the box.
        QTest::mouseClick(opt->findChild<QPushButton*>(QStringLiteral("Command3")), Qt::LeftButton);
        // Delivers whatever the click left queued while the noting spec is still registered.
        QCoreApplication::processEvents();
        m_world->ctx.forms.add(QStringLiteral("frmInfo"), real);
        // One entry means that one window was made, and its content means that the question had
        // been shown by then.
        QCOMPARE(seenAtOpening, QList<QStringList>{QStringList{usrCombo::AddQuestion}});
        QCOMPARE(DialogSeam::messages(), QStringList{usrCombo::AddQuestion}); // asked once
        const QList<frmInfo*> windows = frame.searches();
        QCOMPARE(windows.size(), 1);
        QCOMPARE(windows[0]->windowTitle(), QStringLiteral("X-9 对应的信息"));
        delete opt;
    }

    void statisticsWithNoStatuses()
    {
        frmTj w(m_world->ctx);
        QCOMPARE(w.statisticsText(), QString());
        QCOMPARE(w.findChild<QPlainTextEdit*>(QStringLiteral("Text1"))->toPlainText(), QString());
    }

    void logViewerNewestFirstAndReadOnly()
    {
        {
            Form1 empty(m_world->ctx);
            QTableView* grid = empty.findChild<QTableView*>(QStringLiteral("DataGrid1"));
            QCOMPARE(grid->model()->rowCount(), 0);
            const auto columns = m_world->db.conn().tableColumns(QStringLiteral("tblLog"));
            QCOMPARE(grid->model()->columnCount(), int(columns.size()));
            // Headed by the stored names, except the technical ones, which read as what they hold.
            for (int c = 0; c < int(columns.size()); ++c)
                QCOMPARE(grid->model()->headerData(c, Qt::Horizontal).toString(),
                         columnCaption(columns[size_t(c)].name));
            // A fixed text, because the loop above takes its expectation from columnCaption()
            // itself and would follow any change made there.
            QCOMPARE(grid->model()->headerData(int(columns.size()) - 1, Qt::Horizontal).toString(),
                     QStringLiteral("操作时间"));
        }
        const QDateTime t(QDate(2024, 3, 1), QTime(9, 0));
        const QString insert = QStringLiteral("insert into tblLog (装备ID, 装备名称, istime) values (?,?,?)");
        m_world->db.conn().execute(insert, {QStringLiteral("001"), QStringLiteral("先写的"), t});
        m_world->db.conn().execute(insert, {QStringLiteral("001"), QStringLiteral("后写的"), t.addSecs(60)});
        // Written last but dated a day earlier, so sorting by order of writing would put it first.
        // By istime the order is 1 March 09:01, 1 March 09:00, 29 February 09:00.
        m_world->db.conn().execute(insert, {QStringLiteral("002"), QStringLiteral("更早的"), t.addDays(-1)});
        Form1 w(m_world->ctx);
        QCOMPARE(w.windowTitle(), QStringLiteral("操作日志"));
        QTableView* grid = w.findChild<QTableView*>(QStringLiteral("DataGrid1"));
        QAbstractItemModel* m = grid->model();
        const int name = w.recordset()->fieldIndex(QStringLiteral("装备名称"));
        QStringList order;
        for (int r = 0; r < m->rowCount(); ++r)
            order << m->index(r, name).data().toString();
        QCOMPARE(order, (QStringList{"后写的", "先写的", "更早的"}));
        QVERIFY(!(m->flags(m->index(0, name)) & Qt::ItemIsEditable));
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        // The model must refuse the change by itself; the grid's edit triggers only keep the user
        // from starting one.
        QVERIFY(!m->setData(m->index(0, name), QStringLiteral("改过")));

        // Written while the window is open: shown only once it is opened again.
        m_world->db.conn().execute(insert, {QStringLiteral("003"), QStringLiteral("最新的"), t.addDays(1)});
        // This window was never shown, so no return to it takes place that would read the log
        // again; the next test covers that case.
        QCOMPARE(m->rowCount(), 3);
        Form1 again(m_world->ctx);
        QCOMPARE(again.recordset()->recordCount(), 4);
        QCOMPARE(again.recordset()->valueAt(0, name).toText(), QStringLiteral("最新的"));
    }

    // Back to the log after the program wrote meanwhile (an equipment save in another window writes a log
    // entry and a history row): both lists are read again, the log newest first on the entry that was
    // current.
    void logViewerReadsWhatWasWrittenMeanwhile_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("another window") << "another window";
        QTest::newRow("message box") << "message box";
        QTest::newRow("hidden") << "hidden";
    }
    // Leaves the log window in one of three ways, comes back to it and expects the same result
    // from each.
    void logViewerReadsWhatWasWrittenMeanwhile()
    {
        QFETCH(QString, way);
        const QDateTime t(QDate(2024, 3, 1), QTime(9, 0));
        const QString insert = QStringLiteral("insert into tblLog (装备ID, 装备名称, istime) values (?,?,?)");
        m_world->db.conn().execute(insert, {QStringLiteral("001"), QStringLiteral("先写的"), t});
        m_world->db.conn().execute(insert, {QStringLiteral("001"), QStringLiteral("后写的"), t.addSecs(60)});
        Form1 w(m_world->ctx);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTableView* grid = w.findChild<QTableView*>(QStringLiteral("DataGrid1"));
        // Selects 先写的, the older of the two entries. The recordset's position has to follow the
        // grid's current row, which the next line checks.
        grid->setCurrentIndex(grid->model()->index(1, 0));
        QCOMPARE(w.recordset()->position(), 1);
        // Counted before the write below, so the test depends only on the one history row it adds.
        const qint64 historyRows = w.historyGrid()->recordset()->recordCount();

        Connection& program = m_world->ctx.db().connection();
        program.execute(insert, {QStringLiteral("002"), QStringLiteral("最新的"), t.addDays(1)});
        history::write(program, QStringLiteral("admin"),
                       {history::Modified,
                        schema::Equip,
                        1,
                        QStringLiteral("002"),
                        {{QStringLiteral("备注"), Value(QStringLiteral("旧")), Value(QStringLiteral("新"))}}},
                       t.addDays(1));
        if (way == u"another window") {
            QWidget separate;
            separate.show();
            separate.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&separate));
            w.activateWindow();
        } else if (way == u"message box") {
            QMessageBox box(QMessageBox::Information, QStringLiteral("Vexholm"), QStringLiteral("提示"),
                            QMessageBox::Ok, &w);
            // exec() returns only when the box is closed, so the closing is queued beforehand and
            // runs inside the box's own event loop. The box is made active first, so that the log
            // window really loses its activation.
            QTimer::singleShot(0, &box, [&box] {
                QApplication::setActiveWindow(&box);
                box.accept();
            });
            box.exec();
            w.activateWindow();
        } else {
            w.hide();
            w.show();
            w.activateWindow();
        }
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Lets the work queued by the return finish before the rows are read.
        QCoreApplication::processEvents();
        const int name = w.recordset()->fieldIndex(QStringLiteral("装备名称"));
        QStringList order;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            order << grid->model()->index(r, name).data().toString();
        QCOMPARE(order, (QStringList{"最新的", "后写的", "先写的"}));
        // The new entry goes in on top, so 先写的 moves from row 1 to row 2. The position follows the
        // entry; staying at 1 would make 后写的 current.
        QCOMPARE(w.recordset()->position(), 2);
        QCOMPARE(grid->currentIndex().row(), 2);
        // The history list must have arrived before its rows are counted.
        QVERIFY(w.historyGrid()->waitForList());
        QCOMPARE(w.historyGrid()->recordset()->recordCount(), historyRows + 1);
        QCOMPARE(DialogSeam::messages(), QStringList());
    }

    // A log or history that cannot be read again is told once, not again at each return (the box's own
    // closing brings the window back).
    void logViewerTellsAFailedReadingOnce()
    {
        m_world->db.conn().execute(
            QStringLiteral("insert into tblLog (装备ID, 装备名称) values ('001', '先写的')"));
        Form1 w(m_world->ctx);
        w.show();
        QVERIFY(w.historyGrid()->recordset());
        // Gives the window something new to read on its return; the tables are dropped afterwards,
        // so both readings then fail.
        m_world->ctx.db().connection().execute(
            QStringLiteral("insert into tblLog (装备ID, 装备名称) values ('001', '新写的')"));
        m_world->db.conn().execute(QStringLiteral("drop table tblLog"));
        m_world->db.conn().execute(QStringLiteral("drop table tblHistory"));
        // Two returns with two lists each could give four boxes; only the first failure of each
        // list may be told.
        for (int round = 0; round < 2; ++round) {
            w.hide();
            w.show();
            QCoreApplication::processEvents();
        }
        const QStringList messages = DialogSeam::messages();
        QCOMPARE(messages.size(), 2);
        QVERIFY2(messages.filter(QStringLiteral("操作日志未能重新读取: ")).size() == 1,
                 qPrintable(messages.join(u'\n')));
        QVERIFY2(messages.filter(QStringLiteral("列表未能重新读取: ")).size() == 1,
                 qPrintable(messages.join(u'\n')));
        // The failed reading leaves the old list in place: 1 entry, without the one written after
        // the window was opened.
        QCOMPARE(w.recordset()->recordCount(), 1); // as the window showed it
    }
};

// The class has no default constructor, which QTEST_MAIN would need, as each instance is tied to a
// backend.
VX_TEST_EACH_BACKEND_WIDGETS(TestWindows)
#include "test_windows.moc"
