// The window 导入表格: file, preview, mapping, dry run, and an apply only after a clean dry run.
#include "browse/BrowseFixture.h"
#include "browse/frmImportSheet.h"
#include "sheet/MappingStore.h"
#include "sheet/SheetFixtures.h"
#include "support/EachBackend.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace vx;

namespace {

// Gives the first column of the first row as a number. A query with no row yields -1, which no
// count(*) can equal, so it cannot pass for an empty table.
qint64 count(test::TestDb& db, const QString& sql)
{
    auto st = db.conn().prepare(sql);
    return st->step() ? st->intAt(0) : -1;
}

// Replaces whatever the path held before. The file is closed, and so flushed, when f goes out of
// scope, before the caller opens it through the window. QVERIFY returns from this helper alone, so
// after a failed open the calling test still runs on.
void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Finds a descendant by object name and type. A miss ends the whole run through qFatal, so callers
// can use the result without a null check; renaming a control in the window stops the test here.
template <typename T> T* child(QWidget& w, const char* name)
{
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

// Walks the mapping table, where column 0 holds the header text of the sheet and column 1 a combo
// box set as cell widget. An unknown header gives null, and callers dereference the result at
// once, so pass only headers the open sheet has.
QComboBox* mappingBox(QWidget& w, const QString& header)
{
    auto* table = child<QTableWidget>(w, "tblMapping");
    for (int i = 0; i < table->rowCount(); ++i)
        if (table->item(i, 0)->text() == header)
            return qobject_cast<QComboBox*>(table->cellWidget(i, 1));
    return nullptr;
}

} // namespace

// The tests drive the window through its named controls and check the outcome in the database.
// Dialogs are answered through DialogSeam, where the answer has to be queued before the click that
// asks for it.
class TestImportWindow : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::World> m_world;
    // Set by makeWorld to a list in the database folder. Tests that need other content overwrite
    // the same path before they open it.
    QString m_csv;

private slots:
    // QtTest calls this before every test function and every data row, so no test sees rows or
    // files left by another.
    void init() { makeWorld(Backend::Sqlite); }
    // Has a parameter, so QtTest does not run it as a test although it stands among the slots. A
    // test can call it again to swap the SQLite world from init for another backend.
    void makeWorld(Backend backend)
    {
        // The new world is complete before the assignment destroys the old one, so for a moment
        // two exist side by side.
        m_world = std::make_unique<test::World>(test::World::Start::SignedIn, backend);
        // Both rows of the list use this status. Without it in the lookup table the dry run would
        // not be clean and the apply would stay off. The column name really contains a space.
        m_world->db.conn().execute(QStringLiteral("insert into 装备状态 ([名 称]) values ('在用')"));
        m_csv = m_world->db.folder() + QStringLiteral("/list.csv");
        // 颜色 matches no field, so it stands for a column that is left unmapped until the user
        // picks one.
        write(m_csv, "装备编号,名称,数量,装备状态,颜色\n801,示波器,2,在用,红\n802,万用表,1,在用,蓝\n");
    }
    void cleanup() { m_world.reset(); }

    void opensAFileAndProposesTheMapping()
    {
        frmImportSheet w(m_world->ctx);
        // The key choices are there before a file is open.
        QCOMPARE(child<QComboBox>(w, "cboKey")->count(), 2);
        DialogSeam::answerFile(m_csv);
        child<QPushButton>(w, "cmdOpen")->click();
        QCOMPARE(child<QLineEdit>(w, "txtFile")->text(), m_csv);
        auto* preview = child<QTableWidget>(w, "tblPreview");
        QCOMPARE(preview->rowCount(), 2);
        // The header line is not a preview row: three lines in the file give two rows, and row 1
        // is the line of 802.
        QCOMPARE(preview->item(1, 1)->text(), QStringLiteral("万用表"));
        // Rows are labelled with their line in the file, so the first one after the header is 2.
        // The report counts the same way.
        QCOMPARE(preview->verticalHeaderItem(0)->text(), QStringLiteral("2"));
        QCOMPARE(mappingBox(w, "装备编号")->currentData().toString(), QStringLiteral("装备ID"));
        // A column without a proposal has an empty string as its data.
        QCOMPARE(mappingBox(w, "颜色")->currentData().toString(), QString());
        QCOMPARE(mappingBox(w, "颜色")->accessibleName(), QStringLiteral("颜色"));
        QCOMPARE(child<QComboBox>(w, "cboKey")->currentText(), QStringLiteral("装备ID"));
        QVERIFY(!child<QPushButton>(w, "cmdApply")->isEnabled());
    }

    void appliesOnlyAfterACleanDryRun()
    {
        frmImportSheet w(m_world->ctx);
        QVERIFY(w.openSheetFile(m_csv));
        auto* apply = child<QPushButton>(w, "cmdApply");
        child<QPushButton>(w, "cmdDryRun")->click();
        QVERIFY(child<QPlainTextEdit>(w, "txtReport")->toPlainText().contains(QStringLiteral("新增 2 行")));
        QVERIFY(apply->isEnabled());
        // The dry run has reported two new rows but written none of them.
        QCOMPARE(count(m_world->db, "select count(*) from tblEquip"), 0);

        // A changed mapping needs a new dry run.
        mappingBox(w, "装备状态")->setCurrentIndex(0);
        QVERIFY(!apply->isEnabled());
        QVERIFY(child<QPlainTextEdit>(w, "txtReport")->toPlainText().isEmpty());
        child<QPushButton>(w, "cmdDryRun")->click();
        QVERIFY(apply->isEnabled());

        // Answering no writes nothing and leaves the apply enabled, which the second click below
        // relies on.
        DialogSeam::answerMessage(IdNo);
        apply->click();
        QCOMPARE(count(m_world->db, "select count(*) from tblEquip"), 0);
        DialogSeam::answerMessage(IdYes);
        apply->click();
        QCOMPARE(count(m_world->db, "select count(*) from tblEquip"), 2);
        // The status column was unmapped above, so the rows hold an empty string and not 在用. A
        // null would not match this comparison either.
        QCOMPARE(count(m_world->db, "select count(*) from tblEquip where 装备状态 = ''"), 2);
        // One log row for each row added.
        QCOMPARE(count(m_world->db, "select count(*) from tblLog"), 2);
        QCOMPARE(DialogSeam::messages().last(), QStringLiteral("导入完成: 新增 2 行, 修改 0 行。"));
        // A finished import uses up its dry run, so a second click cannot import the same rows
        // again.
        QVERIFY(!apply->isEnabled());
    }

    void aMissingListValueIsAddedWhenTheBoxIsTicked()
    {
        // 封存 is not a status that makeWorld adds, so the first dry run finds it missing, offers to
        // add it and keeps the apply off.
        write(m_csv, "装备编号,名称,数量,装备状态\n801,示波器,2,封存\n");
        frmImportSheet w(m_world->ctx);
        QVERIFY(w.openSheetFile(m_csv));
        child<QPushButton>(w, "cmdDryRun")->click();
        QVERIFY(
            child<QPlainTextEdit>(w, "txtReport")->toPlainText().contains(QStringLiteral("可以加入列表")));
        QVERIFY(!child<QPushButton>(w, "cmdApply")->isEnabled());
        child<QCheckBox>(w, "chkAddLookups")->setChecked(true);
        // The earlier dry run was made without the tick; a new one has to pass before the apply
        // can be clicked.
        child<QPushButton>(w, "cmdDryRun")->click();
        DialogSeam::answerMessage(IdYes);
        child<QPushButton>(w, "cmdApply")->click();
        QCOMPARE(count(m_world->db, "select count(*) from 装备状态 where [名 称] = '封存'"), 1);
        QCOMPARE(count(m_world->db, "select count(*) from tblEquip where 装备状态 = '封存'"), 1);
    }

    void anotherSheetOfTheWorkbookCanBeChosen()
    {
        const QString book = m_world->db.folder() + QStringLiteral("/book.xlsx");
        test::writeXlsx(book, {"名称", "数量"}, {{"甲", qint64(1)}, {"乙", qint64(2)}}, false,
                        QStringLiteral("装备"), QStringLiteral("说明"));
        frmImportSheet w(m_world->ctx);
        // The first sheet is empty: the window starts on the one with a header row.
        QVERIFY(w.openSheetFile(book));
        auto* sheets = child<QComboBox>(w, "cboSheet");
        QCOMPARE(sheets->count(), 2);
        QCOMPARE(sheets->currentText(), QStringLiteral("装备"));
        QCOMPARE(child<QTableWidget>(w, "tblPreview")->rowCount(), 2);
        // Choosing a sheet reloads the preview. One without rows leaves nothing to check, so the
        // dry run is switched off too.
        sheets->setCurrentText(QStringLiteral("说明"));
        QCOMPARE(child<QTableWidget>(w, "tblPreview")->rowCount(), 0);
        QVERIFY(!child<QPushButton>(w, "cmdDryRun")->isEnabled());
        sheets->setCurrentText(QStringLiteral("装备"));
        QCOMPARE(child<QTableWidget>(w, "tblPreview")->rowCount(), 2);
        // Coming back proposes the mapping afresh from the headers.
        QCOMPARE(mappingBox(w, "数量")->currentData().toString(), QStringLiteral("装备数量"));
        QVERIFY(child<QPushButton>(w, "cmdDryRun")->isEnabled());
    }

    void aBadRowKeepsTheApplyOff()
    {
        write(m_csv, "装备编号,名称,数量\n801,示波器,2\n802,万用表,很多\n");
        frmImportSheet w(m_world->ctx);
        QVERIFY(w.openSheetFile(m_csv));
        child<QPushButton>(w, "cmdDryRun")->click();
        QVERIFY(
            child<QPlainTextEdit>(w, "txtReport")->toPlainText().contains(QStringLiteral("第 3 行 拒绝")));
        QVERIFY(!child<QPushButton>(w, "cmdApply")->isEnabled());
    }

    // Beside a file the mappings live in a file; on a server, in its table, with no file anywhere.
    void theChosenMappingIsKeptForTheSameLayout_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::newRow("file") << Backend::Sqlite;
        QTest::newRow("server") << Backend::Postgres;
    }
    void theChosenMappingIsKeptForTheSameLayout()
    {
        QFETCH(Backend, backend);
        VX_SKIP_UNAVAILABLE(backend);
        // Replaces the SQLite world from init and writes the list again into the folder of the new
        // one.
        makeWorld(backend);
        {
            // The block destroys this window before the next one opens, so what the second shows
            // must come from storage. Nothing is applied here: the mapping is kept without an
            // import.
            frmImportSheet w(m_world->ctx);
            QVERIFY(w.openSheetFile(m_csv));
            auto* box = mappingBox(w, "颜色");
            box->setCurrentIndex(box->findData(QStringLiteral("备注")));
            child<QComboBox>(w, "cboKey")->setCurrentText(QStringLiteral("装备名称"));
            child<QPushButton>(w, "cmdDryRun")->click();
        }
        if (backend == Backend::Postgres) {
            // Read by a connection opened before the first save made the table.
            QCOMPARE(count(m_world->db, "select count(*) from tblImportMapping"), 1);
            QCOMPARE(QDir(m_world->db.folder()).entryList({QStringLiteral("*.json")}, QDir::Files),
                     QStringList());
        } else {
            QVERIFY(QFile::exists(sheet::MappingStore::fileBesideDatabase(m_world->db.path())));
        }
        frmImportSheet again(m_world->ctx);
        QVERIFY(again.openSheetFile(m_csv));
        // The saved choice wins over the proposal, which would leave 颜色 empty and take 装备ID as
        // key.
        QCOMPARE(mappingBox(again, "颜色")->currentData().toString(), QStringLiteral("备注"));
        QCOMPARE(again.mapping().key, QStringLiteral("装备名称"));
        // The personnel table has no saved mapping for this layout: proposed again.
        auto* table = child<QComboBox>(again, "cboTable");
        table->setCurrentIndex(table->findData(QStringLiteral("tblTureOver")));
        QCOMPARE(mappingBox(again, "颜色")->currentData().toString(), QString());
        QCOMPARE(again.mapping().key, QStringLiteral("人员编号"));
    }

    void onlyASuperAdministratorApplies()
    {
        frmImportSheet w(m_world->ctx);
        QVERIFY(w.openSheetFile(m_csv));
        child<QPushButton>(w, "cmdDryRun")->click();
        // The level drops after a clean dry run, with the button already enabled, so the right has
        // to be checked at the click itself.
        m_world->ctx.session.userLevel = QStringLiteral("2");
        // Yes is queued so that a confirmation, if asked, would let the import go on; the empty
        // table then shows a refusal and not a cancelled question.
        DialogSeam::answerMessage(IdYes);
        child<QPushButton>(w, "cmdApply")->click();
        QCOMPARE(DialogSeam::messages().last(), QStringLiteral("你没有权限查看"));
        QCOMPARE(count(m_world->db, "select count(*) from tblEquip"), 0);
    }

    void aFileThatIsNoSheetIsReported()
    {
        // Begins like a zip archive, as an .xlsx does, with nothing usable behind it. The escape
        // \x04 ends before g, which is no hex digit, so the length is 2 + 2 + 7 = 11 bytes.
        write(m_world->db.folder() + QStringLiteral("/bad.xlsx"), QByteArray("PK\x03\x04garbage", 11));
        frmImportSheet w(m_world->ctx);
        QVERIFY(!w.openSheetFile(m_world->db.folder() + QStringLiteral("/bad.xlsx")));
        QVERIFY(DialogSeam::messages().last().contains(QStringLiteral(".xlsx")));
        QVERIFY(!child<QPushButton>(w, "cmdDryRun")->isEnabled());
    }
};

QTEST_MAIN(TestImportWindow)
#include "test_import_window.moc"
