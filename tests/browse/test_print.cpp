// Printing lists: the PDF a list gives (title, date, filter, column headings, every row, page numbers,
// embedded Chinese fonts), columns fitted to the page (landscape when wide), and the preview that the
// search grid's 打印预览 and Ctrl+P and the log viewer's button open.

#include "BrowseFixture.h"
#include "PdfTools.h"

#include "browse/Form1.h"
#include "browse/ListPrint.h"
#include "browse/frmRemind.h"
#include "browse/uctlGrid.h"

#include <QComboBox>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace vx;
using namespace vx::test;

namespace {

// `rows` × `columns` cells "r<row>c<col>" under headings "列<col>", cells of column 1 in Chinese.
std::unique_ptr<QStandardItemModel> table(int rows, int columns, int cellChars = 0)
{
    // The model starts with its full size, so zero rows still give a table with headings.
    auto m = std::make_unique<QStandardItemModel>(rows, columns);
    for (int c = 0; c < columns; ++c)
        m->setHeaderData(c, Qt::Horizontal, QStringLiteral("列%1").arg(c));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            QString text =
                c == 1 ? QStringLiteral("装备%1号").arg(r) : QStringLiteral("r%1c%2").arg(r).arg(c);
            // Pads short cells with x up to cellChars and never cuts longer ones: with 16, "r0c0"
            // gets 12 more characters. The padding comes last, so searches for the start of a cell
            // still match.
            if (cellChars > text.size())
                text += QString(cellChars - text.size(), u'x');
            // The model takes ownership of the item.
            m->setItem(r, c, new QStandardItem(text));
        }
    return m;
}

// Looks through the top-level windows of the application, hidden ones included, for previews with
// this object name. The pointers are borrowed and go stale once a preview or its owner is
// destroyed.
QList<QPrintPreviewDialog*> previews(const char* name)
{
    QList<QPrintPreviewDialog*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QPrintPreviewDialog*>(w); d && d->objectName() == QLatin1String(name))
            out << d;
    return out;
}

void closePreviews()
{
    // Deleting a dialog deletes the top-level windows it owns (its menus) too.
    QList<QPointer<QPrintPreviewDialog>> open;
    // Collects the dialogs before deleting any, because each deletion can take other windows from
    // the list with it.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QPrintPreviewDialog*>(w))
            open << d;
    // If a dialog has already gone together with another, its QPointer is null, and deleting null
    // does nothing.
    for (const QPointer<QPrintPreviewDialog>& d : open)
        delete d.data();
}

} // namespace

// The tests write real PDF files into one temporary folder and read them back as text, page count
// and fonts. The folder lasts as long as the test object, so file names have to differ where a
// later step must not read an earlier result.
class TestPrint : public QObject
{
    Q_OBJECT
    QTemporaryDir m_out;

private slots:
    // Runs after failed tests as well, so a preview left open by one cannot be counted by the
    // next.
    void cleanup() { closePreviews(); }

    void pdfHoldsHeadingRowsAndPageNumbers_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("cellChars");
        QTest::addColumn<bool>("landscape");
        // An empty list must still print its title, filter and column headings.
        QTest::newRow("empty list") << 0 << 3 << 0 << false;
        QTest::newRow("one page") << 5 << 3 << 0 << false;
        QTest::newRow("many pages") << 250 << 4 << 0 << false;
        // Twelve columns of 16 characters are too wide for portrait, so this is the row that
        // expects the page to be turned.
        QTest::newRow("wide list") << 40 << 12 << 16 << true;
    }
    void pdfHoldsHeadingRowsAndPageNumbers()
    {
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(int, cellChars);
        QFETCH(bool, landscape);
        auto model = table(rows, columns, cellChars);
        ListPrint list(model.get(), QStringLiteral("装备信息查找"), QStringLiteral("装备状态 包含 “在用”"));
        // A fixed time makes the printed line predictable: it appears as 2026-03-04 05:06, with
        // zeros filled in.
        list.setPrintedAt(QDateTime(QDate(2026, 3, 4), QTime(5, 6)));
        QCOMPARE(list.wantsLandscape(), landscape);
        const QString path = m_out.filePath(QStringLiteral("%1x%2.pdf").arg(rows).arg(columns));
        // writePdf returns an error text, and an empty string means success.
        QCOMPARE(list.writePdf(path), QString());

        // Nothing is painted on this writer. It repeats the page setup expected of writePdf, A4
        // with margins of 12 mm and the expected orientation, so that layout breaks the list at
        // the same rows. If the setup in writePdf changes, this one has to follow or the page
        // counts drift apart.
        QPdfWriter probe(m_out.filePath(QStringLiteral("probe.pdf")));
        probe.setPageSize(QPageSize(QPageSize::A4));
        probe.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        probe.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        // pageStarts has one entry for each page.
        const int pages = int(list.layout(&probe).pageStarts.size());
        QCOMPARE(pdfPages(path), pages);
        QCOMPARE(pdfLandscape(path), landscape);
        // Makes sure the long list really breaks, so that the checks for headings on every page
        // cover more than the first.
        if (rows > 100)
            QVERIFY(pages > 1);

        const QString text = pdfText(path);
        // The extracted text ends pages with a form feed. Skipping empty parts drops the piece
        // after the last one, which would otherwise count as a page.
        const QStringList pageTexts = text.split(u'\f', Qt::SkipEmptyParts);
        QCOMPARE(pageTexts.size(), pages);
        for (int p = 0; p < pages; ++p) {
            const QString& page = pageTexts[p];
            // The heading and the column headings on every page, and its number.
            QVERIFY2(page.contains(QStringLiteral("装备信息查找")), qPrintable(page.left(300)));
            QVERIFY(page.contains(QStringLiteral("打印时间: 2026-03-04 05:06")));
            QVERIFY2(page.contains(QStringLiteral("筛选: 装备状态 包含 “在用”")), qPrintable(page.left(400)));
            for (int c = 0; c < columns; ++c)
                QVERIFY2(page.contains(QStringLiteral("列%1").arg(c)), qPrintable(QString::number(c)));
            // Pages are numbered from 1, while p counts from 0.
            QVERIFY(page.contains(QStringLiteral("第 %1 页, 共 %2 页").arg(p + 1).arg(pages)));
        }
        // Every row once, in order, with its Chinese cell.
        int at = 0;
        // Each search starts at the previous hit, so a row printed out of order is not found and
        // gives -1, which is less than at. The closing 号 keeps numbers apart: 装备1号 does not match
        // inside 装备11号.
        for (int r = 0; r < rows; ++r) {
            const int found = int(text.indexOf(QStringLiteral("装备%1号").arg(r), at));
            QVERIFY2(found >= at, qPrintable(QStringLiteral("row %1").arg(r)));
            // Looks for the first column anywhere in the text; the order is checked by the Chinese
            // cell alone.
            QVERIFY(text.contains(QStringLiteral("r%1c0").arg(r)));
            at = found;
        }
        // Without embedded fonts the Chinese text would depend on what the reader's machine has
        // installed.
        QVERIFY2(pdfFontsEmbedded(path), qPrintable(pdfFonts(path).join(u'\n')));
    }

    void columnsFitThePageWidth_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("cellChars");
        QTest::newRow("few narrow") << 2 << 0;
        QTest::newRow("some") << 8 << 10;
        // Many columns compete for the width here, so each must be narrowed without any shrinking
        // to nothing.
        QTest::newRow("many wide") << 23 << 40;
        // A cell of 400 characters is far wider than the page, so the widths cannot simply follow
        // the content.
        QTest::newRow("few very long") << 3 << 400;
    }
    void columnsFitThePageWidth()
    {
        QFETCH(int, columns);
        QFETCH(int, cellChars);
        auto model = table(30, columns, cellChars);
        ListPrint list(model.get(), QStringLiteral("列表"), {});
        // Both orientations are tried for every table, whatever wantsLandscape would choose.
        for (auto orientation : {QPageLayout::Portrait, QPageLayout::Landscape}) {
            QPdfWriter probe(m_out.filePath(QStringLiteral("fit.pdf")));
            probe.setPageSize(QPageSize(QPageSize::A4));
            probe.setPageOrientation(orientation);
            const ListPrint::Layout lay = list.layout(&probe);
            // The printable width in pixels at the writer's own resolution, the unit the column
            // widths are compared in.
            const int width = probe.pageLayout().paintRectPixels(probe.logicalDpiX()).width();
            QCOMPARE(lay.columnWidths.size(), columns);
            // The sum has to lie between nine tenths of the page width and the full width: on 1000
            // pixels, from 900 to 1000. The gap leaves room for rounding and the upper limit keeps
            // the last column on the paper.
            int sum = 0;
            for (int w : lay.columnWidths) {
                QVERIFY(w > 0);
                sum += w;
            }
            QVERIFY2(sum <= width, qPrintable(QStringLiteral("%1 > %2").arg(sum).arg(width)));
            // A narrow list still uses the page's width.
            QVERIFY(sum >= width * 9 / 10);
        }
    }

    void listGoneWhilePreviewOpenPaintsNothing()
    {
        auto model = table(3, 2);
        ListPrint list(model.get(), QStringLiteral("列表"), {});
        // Destroys the model while the list still refers to it, as happens when a window closes
        // under its preview. The list has to notice this and return an error text instead of
        // reading freed memory.
        model.reset();
        QVERIFY(!list.writePdf(m_out.filePath(QStringLiteral("gone.pdf"))).isEmpty());
    }

    void longListAsksFirst()
    {
        auto model = table(5001, 2);
        QTableView view;
        view.setModel(model.get());
        // No World is built in this test, so it switches the dialog seam on itself and clears it,
        // as the whole message list is compared below.
        DialogSeam::enable();
        DialogSeam::clear();
        DialogSeam::answerMessage(IdNo);
        // With no as the answer the call reports that nothing was opened, and no preview may exist
        // afterwards.
        QVERIFY(!openPrintPreview(nullptr, &view, QStringLiteral("列表"), {}));
        QCOMPARE(
            DialogSeam::messages(),
            QStringList{QStringLiteral("列表有 5001 条记录, 约 126 页, 预览和打印需要一些时间。是否继续?")});
        QVERIFY(previews("printPreview").isEmpty());
        // Leaves no messages behind for the tests that follow.
        DialogSeam::clear();
    }

    void searchGridPrintsWhatItShows()
    {
        World world;
        TestDb& db = world.db;
        addRows(db, sampleRows());
        {
            // Held as a search window is: inside a frame with a caption of its own.
            QWidget window;
            window.setWindowTitle(QStringLiteral("Vexholm"));
            // The caption for the printout belongs to this inner widget, not to the frame around
            // it. The preview title checked below shows that the nearer one is used.
            auto* search = new QWidget(&window);
            search->setWindowTitle(QStringLiteral("装备信息查找"));
            // The grid works on the context of the world, so the enclosing block destroys the
            // window, and the grid with it, before the world goes.
            auto* grid = new uctlGrid(world.ctx, search);
            grid->resize(900, 500);
            grid->setDataSource(QStringLiteral("Select * from tblEquip "));
            window.show();
            // A filter: its words go into the heading, and only its rows into the list.
            grid->findChild<QComboBox*>(QStringLiteral("Combo1"))->setEditText(QStringLiteral("装备状态"));
            grid->findChild<QComboBox*>(QStringLiteral("UsrText2"))->setEditText(QStringLiteral("在用"));
            grid->findChild<QPushButton*>(QStringLiteral("IsButton2"))->click();
            // Confirms that the filter has taken effect before anything is printed; otherwise the
            // checks on the PDF would say little.
            QCOMPARE(grid->recordset()->recordCount(), 3);

            auto* print = grid->findChild<QPushButton*>(QStringLiteral("cmdPrintList"));
            QVERIFY(print);
            QCOMPARE(print->text(), QStringLiteral("打印预览"));
            print->click();
            QList<QPrintPreviewDialog*> open = previews("printPreview");
            QCOMPARE(open.size(), 1);
            QCOMPARE(open[0]->windowTitle(), QStringLiteral("打印预览 - 装备信息查找"));
            auto* widget = open[0]->findChild<QPrintPreviewWidget*>();
            QVERIFY(widget);
            // Asks for the pages to be rendered now, and the next line waits until at least one is
            // there.
            widget->updatePreview();
            QTRY_VERIFY(widget->pageCount() >= 1);

            // 导出PDF on the preview's tool bar writes the same list.
            const QString path = m_out.filePath(QStringLiteral("grid.pdf"));
            // Queued before the action is triggered, because the file name is asked for while
            // trigger runs.
            DialogSeam::answerFile(path);
            QAction* pdf = open[0]->findChild<QAction*>(QStringLiteral("exportPdf"));
            QVERIFY(pdf);
            pdf->trigger();
            QVERIFY(DialogSeam::messages().last().contains(QStringLiteral("已导出到")));
            const QString text = pdfText(path);
            QVERIFY(text.contains(QStringLiteral("筛选: 装备状态 包含 “在用”")));
            // The title comes first on the page, before the time, the filter and the rows.
            QVERIFY(text.startsWith(QStringLiteral("装备信息查找")));
            QVERIFY(text.contains(QStringLiteral("张三的电脑")));
            QVERIFY(text.contains(QStringLiteral("扫描仪")));
            // This sample row does not pass the filter, so it must be missing from the printout as
            // it is from the grid.
            QVERIFY(!text.contains(QStringLiteral("李四的打印机")));
            // Headings as the grid shows them.
            QVERIFY(text.contains(QStringLiteral("装备编号")));
            QVERIFY(pdfFontsEmbedded(path));
            // Closes the first preview so that the count of one after Ctrl+P can only mean a new
            // one.
            closePreviews();

            // Ctrl+P in the grid opens the same preview; 打印 still exports to a spreadsheet.
            grid->findChild<QTableView*>(QStringLiteral("dg"))->setFocus();
            window.activateWindow();
            // Qt delivers shortcuts only in the active window. Sending the key before the
            // activation has arrived would open nothing.
            QVERIFY(QTest::qWaitForWindowActive(&window));
            QTest::keyClick(grid->findChild<QTableView*>(QStringLiteral("dg")), Qt::Key_P,
                            Qt::ControlModifier);
            QCOMPARE(previews("printPreview").size(), 1);
            QCOMPARE(grid->findChild<QPushButton*>(QStringLiteral("isButton4"))->text(),
                     QStringLiteral("打印"));
        }
    }

    void treePrintsGroupsWithTheirRows()
    {
        QTreeWidget tree;
        tree.setHeaderLabels({QStringLiteral("装备ID"), QStringLiteral("装备名称")});
        const QList<QPair<QString, QStringList>> groups{
            {QStringLiteral("借出逾期未还 (2)"), {QStringLiteral("甲电脑"), QStringLiteral("乙电脑")}},
            {QStringLiteral("维修超过 30 天 (1)"), {QStringLiteral("丙电脑")}}};
        for (const auto& [heading, names] : groups) {
            auto* group = new QTreeWidgetItem(&tree, {heading});
            // The number is taken before the new item joins its group, so the first child gets 001
            // and the second 002, starting again in each group. The items belong to the tree.
            for (const QString& name : names)
                new QTreeWidgetItem(group, {QStringLiteral("00%1").arg(group->childCount() + 1), name});
        }
        tree.hideColumn(0);
        ListPrint list(tree.model(), QStringLiteral("提醒"), {});
        // The list is given only the model, which knows nothing of columns hidden in the view. The
        // visible ones have to be passed separately, or 装备ID would be printed.
        list.setColumns(visibleColumns(&tree));
        const QString path = m_out.filePath(QStringLiteral("tree.pdf"));
        QCOMPARE(list.writePdf(path), QString());
        const QString text = pdfText(path);
        int at = 0;
        // Searching onward from the last hit checks the order as well: the heading first, then the
        // rows of the first group, then that of the second.
        for (const QString& line : {QStringLiteral("装备名称"), QStringLiteral("甲电脑"),
                                    QStringLiteral("乙电脑"), QStringLiteral("丙电脑")}) {
            const int found = int(text.indexOf(line, at));
            QVERIFY2(found >= at, qPrintable(line + u'\n' + text));
            at = found;
        }
        QVERIFY(!text.contains(QStringLiteral("装备ID"))); // the hidden column is left out
    }

    void remindersWindowPrints()
    {
        World world;
        {
            frmRemind w(world.ctx);
            // A fixed day keeps the reminders independent of the date on which the test runs.
            w.refresh(QDate(2026, 3, 15));
            auto* print = w.findChild<QPushButton*>(QStringLiteral("cmdPrintList"));
            QVERIFY(print);
            print->click();
            QList<QPrintPreviewDialog*> open = previews("printPreview");
            QCOMPARE(open.size(), 1);
            // The part after the dash names the list, here the reminders.
            QCOMPARE(open[0]->windowTitle(), QStringLiteral("打印预览 - 提醒"));
        }
        QVERIFY(previews("printPreview").isEmpty()); // gone with its window
    }

    void logViewerPrints()
    {
        World world;
        TestDb& db = world.db;
        // Written straight into the table, so the entry to look for is known without running an
        // operation that logs it.
        db.conn().execute(QStringLiteral("insert into tblLog (装备ID, 装备名称) values (?, ?)"),
                          {QStringLiteral("007"), QStringLiteral("日志电脑")});
        {
            Form1 log(world.ctx);
            log.show();
            // The log's own button, beside its list (the history tab's list has one of its own).
            auto* print =
                log.findChild<QTableView*>(QStringLiteral("DataGrid1"))
                    ->parentWidget()
                    ->findChild<QPushButton*>(QStringLiteral("cmdPrintList"), Qt::FindDirectChildrenOnly);
            QVERIFY(print);
            print->click();
            QList<QPrintPreviewDialog*> open = previews("printPreview");
            QCOMPARE(open.size(), 1);
            const QString path = m_out.filePath(QStringLiteral("log.pdf"));
            DialogSeam::answerFile(path);
            open[0]->findChild<QAction*>(QStringLiteral("exportPdf"))->trigger();
            // trigger returns after the export is done, so the file can be read at once.
            const QString text = pdfText(path);
            QVERIFY(text.contains(QStringLiteral("操作日志")));
            QVERIFY2(text.contains(QStringLiteral("日志电脑")), qPrintable(text));
            QVERIFY(text.contains(QStringLiteral("007")));
            // The insert above gave no value for this column; it is the heading that has to
            // appear.
            QVERIFY(text.contains(QStringLiteral("操作时间")));
            // With no filter set the line is still printed, with 无 in place of the conditions.
            QVERIFY(text.contains(QStringLiteral("筛选: 无")));
        }
    }
};

QTEST_MAIN(TestPrint)
#include "test_print.moc"
