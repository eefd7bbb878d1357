// Equipment labels: the QR code of the number as libqrencode lays it out, drawn module for module; the
// sheet of 21 labels per A4 page, a second page for the 22nd; the 打印标签 button for the selected rows.

#include "BrowseFixture.h"
#include "PdfTools.h"

#include "browse/LabelSheet.h"
#include "browse/uctlGrid.h"

#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace vx;
using namespace vx::test;

namespace {

// The three finder patterns of a QR code: a dark 7 × 7 ring, a light ring inside, a dark 3 × 3 centre.
bool finderAt(const QrMatrix& m, int left, int top)
{
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            // The distance to the nearest edge of the 7 × 7 square: 0 is the dark outer ring, 1
            // the light ring, 2 and 3 the dark centre. At x = 1, y = 4 it is min(1, 2) = 1, so
            // that module must be light.
            const int ring = qMin(qMin(x, y), qMin(6 - x, 6 - y));
            if (m.at(left + x, top + y) != (ring != 1))
                return false;
        }
    return true;
}

} // namespace

// The tests go from the inside out: the matrix alone, one label painted into an image, the places
// on a sheet, the PDF, and last the button of the grid. The PDFs go into m_out, a temporary
// directory that is removed with the test object.
class TestLabels : public QObject
{
    Q_OBJECT
    QTemporaryDir m_out;

private slots:
    // The expected version is the smallest symbol the text fits, so it depends on the encoding
    // mode and the error correction level. Changing either in encodeQr can move these numbers.
    void qrMatrixOfANumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("version");
        QTest::newRow("short number") << QStringLiteral("001") << 1;
        QTest::newRow("longer number") << QStringLiteral("ZB-2026-000123") << 1;
        QTest::newRow("40 digits") << QString(40, u'7') << 2;
        QTest::newRow("Chinese") << QStringLiteral("装备编号一二三四五六七八九十") << 3;
    }
    void qrMatrixOfANumber()
    {
        QFETCH(QString, text);
        QFETCH(int, version);
        const QrMatrix m = encodeQr(text);
        QCOMPARE(m.version, version);
        // A symbol of version 1 is 21 modules wide, and each further version adds 4, so version 3
        // gives 29.
        QCOMPARE(m.width, 17 + 4 * version);
        QCOMPARE(int(m.dark.size()), m.width * m.width);
        QVERIFY(finderAt(m, 0, 0));
        QVERIFY(finderAt(m, m.width - 7, 0));
        QVERIFY(finderAt(m, 0, m.width - 7));
        // A QR code has no finder in the bottom right corner. A matrix that is flipped or given a
        // quarter turn would put one there.
        QVERIFY(!finderAt(m, m.width - 7, m.width - 7));
        // The timing pattern between the finders alternates.
        for (int i = 8; i < m.width - 8; ++i) {
            // Row 6 and column 6 carry the pattern, dark at even positions. Starting at 8 and
            // stopping before width - 8 skips the finders and their light borders: in a symbol 21
            // wide, i runs from 8 to 12.
            QCOMPARE(m.at(i, 6), i % 2 == 0);
            QCOMPARE(m.at(6, i), i % 2 == 0);
        }
        // Different texts give different codes.
        QVERIFY(encodeQr(text + u'1').dark != m.dark);
    }

    void labelDrawsEveryModule_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<double>("dpi");
        QTest::newRow("001 at 300 dpi") << QStringLiteral("001") << 300.0;
        QTest::newRow("long number at 600 dpi") << QStringLiteral("ZB-2026-000123-XYZ") << 600.0;
        QTest::newRow("at 150 dpi") << QStringLiteral("12345") << 150.0;
    }
    void labelDrawsEveryModule()
    {
        QFETCH(QString, number);
        QFETCH(double, dpi);
        // Pixels per millimetre, about 11.8 at 300 dpi. The label sizes are in millimetres, and
        // the image is rounded up so that the whole label fits.
        const double mm = dpi / 25.4;
        QImage image(qCeil(LabelSheet::LabelWidth * mm), qCeil(LabelSheet::LabelHeight * mm),
                     QImage::Format_RGB32);
        image.fill(Qt::white);
        const QRectF rect(0, 0, LabelSheet::LabelWidth * mm, LabelSheet::LabelHeight * mm);
        {
            // The block ends the painter before any pixel is read.
            QPainter p(&image);
            LabelSheet::paintLabel(p, rect,
                                   {number, QStringLiteral("激光打印机"), QStringLiteral("信息中心")}, dpi);
        }
        // The label is checked against a second encoding of the same number, so encodeQr must give
        // the same matrix each time.
        const QrMatrix m = encodeQr(number);
        int module = 0;
        const QRectF code = LabelSheet::codeRect(rect, m.width, dpi, &module);
        // codeRect reports the size of a module in whole pixels. Below 2 pixels the centre sampled
        // further down would be the module's own edge.
        QVERIFY(module >= 2);
        QVERIFY(rect.contains(code));
        for (int y = 0; y < m.width; ++y)
            for (int x = 0; x < m.width; ++x) {
                // The centre is sampled to stay clear of the edges. With the code at 10 and
                // modules of 5 pixels, module 3 is read at 10 + 15 + 2 = 27.
                const QPoint centre(int(code.left() + x * module + module / 2),
                                    int(code.top() + y * module + module / 2));
                const bool dark = qGray(image.pixel(centre)) < 128;
                QVERIFY2(dark == m.at(x, y), qPrintable(QStringLiteral("module %1,%2").arg(x).arg(y)));
            }
        // The quiet zone around the code stays light.
        for (int i = 0; i < m.width * module; ++i) {
            // These lines run one module outside the code, above it and to its left, where a dark
            // pixel would disturb a scanner.
            QCOMPARE(qGray(image.pixel(int(code.left()) + i, int(code.top()) - module)) >= 128, true);
            QCOMPARE(qGray(image.pixel(int(code.left()) - module, int(code.top()) + i)) >= 128, true);
        }
    }

    void sheetLayout()
    {
        QCOMPARE(LabelSheet::PerPage, 21);
        const QRectF page(0, 0, 210, 297); // A4 in millimetres
        QList<QRectF> placed;
        for (int i = 0; i < LabelSheet::PerPage; ++i) {
            const QRectF r = LabelSheet::labelRect(i);
            QVERIFY(page.contains(r));
            for (const QRectF& other : placed)
                QVERIFY(!r.intersects(other) ||
                        r.intersected(other).width() * r.intersected(other).height() < 1e-9);
            placed << r;
        }
        // The 22nd label starts the next sheet where the first stands.
        QCOMPARE(LabelSheet::labelRect(21), LabelSheet::labelRect(0));
        // The count is rounded up to full sheets, 43 labels being 21 + 21 + 1 on three pages, and
        // an empty list still has one page.
        for (const auto& [count, pages] : {std::pair{0, 1}, {1, 1}, {21, 1}, {22, 2}, {43, 3}}) {
            QList<EquipmentLabel> labels;
            for (int i = 0; i < count; ++i)
                labels.append({QStringLiteral("%1").arg(i + 1, 3, 10, QChar(u'0')),
                               QStringLiteral("物品%1").arg(i),
                               {}});
            QCOMPARE(LabelSheet(labels).pageCount(), pages);
        }
    }

    void pdfOfLabels()
    {
        QList<EquipmentLabel> labels;
        for (int i = 0; i < 22; ++i)
            labels.append({QStringLiteral("N%1").arg(i + 1, 4, 10, QChar(u'0')),
                           QStringLiteral("投影仪%1").arg(i), QStringLiteral("后勤处")});
        const QString path = m_out.filePath(QStringLiteral("labels.pdf"));
        // writePdf returns the error text, so an empty string means success.
        QCOMPARE(LabelSheet(labels).writePdf(path), QString());
        QCOMPARE(pdfPages(path), 2);
        QVERIFY(!pdfLandscape(path));
        // The extracted text separates pages by form feeds. Empty parts are skipped so that a
        // trailing form feed does not count as a page.
        const QStringList pages = pdfText(path).split(u'\f', Qt::SkipEmptyParts);
        QCOMPARE(pages.size(), 2);
        for (int i = 0; i < 22; ++i) {
            // Integer division finds the page: labels 0 to 20 are on the first and label 21 on the
            // second. Numbers are padded to four digits, so none of them can be found inside
            // another.
            const QString& page = pages[i / LabelSheet::PerPage];
            QVERIFY2(page.contains(labels[i].number), qPrintable(labels[i].number));
            QVERIFY(page.contains(labels[i].name));
        }
        // The department is the same on all labels, so its count shows that exactly one label went
        // to the second page.
        QCOMPARE(pages[1].count(QStringLiteral("后勤处")), 1);
        QVERIFY(pdfFontsEmbedded(path));
    }

    void gridPrintsLabelsForTheSelectedRows()
    {
        World world;
        TestDb& db = world.db;
        addRows(db, sampleRows());
        {
            uctlGrid grid(world.ctx);
            grid.resize(900, 500);
            grid.setSubFormName(QStringLiteral("frmCommitteeman"));
            grid.setDataSource(QStringLiteral("Select * from tblEquip "));
            grid.show();
            auto* button = grid.findChild<QPushButton*>(QStringLiteral("cmdLabels"));
            // isVisible holds only when the parents are visible too, which is why the grid is
            // shown first.
            QVERIFY(button && button->isVisible());
            QTableView* v = grid.findChild<QTableView*>(QStringLiteral("dg"));
            // One cell is selected in each of two rows that are not adjacent, and that must be
            // enough to label both. The plain Select flag adds to the selection, so the second
            // call keeps the first row.
            v->selectionModel()->select(v->model()->index(0, 2), QItemSelectionModel::Select);
            v->selectionModel()->select(v->model()->index(3, 2), QItemSelectionModel::Select);
            button->click();
            QPrintPreviewDialog* preview = nullptr;
            // The button opens the preview as a window of its own and hands nothing back, so it is
            // found among the top-level windows by its object name.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("labelPreview"))
                    preview = qobject_cast<QPrintPreviewDialog*>(w);
            QVERIFY(preview);
            const QString path = m_out.filePath(QStringLiteral("selected.pdf"));
            // The path has to be waiting before the export asks for it.
            DialogSeam::answerFile(path);
            preview->findChild<QAction*>(QStringLiteral("exportPdf"))->trigger();
            const QString text = pdfText(path);
            QVERIFY(text.contains(QStringLiteral("001")));
            QVERIFY(text.contains(QStringLiteral("004")));
            QVERIFY(text.contains(QStringLiteral("王五的"))); // the name wraps on the label
            // Rows 1 and 2 lie between the selected ones; neither a range nor the whole list may
            // be printed.
            QVERIFY(!text.contains(QStringLiteral("002")));
            QVERIFY(!text.contains(QStringLiteral("扫描仪")));
            // The preview has to go now, or the search for an open one further down would find it.
            delete preview;

            // Every row of a long list selected: asked first.
            {
                Transaction t(db.conn());
                for (int i = 0; i < 2100; ++i)
                    db.conn().execute(
                        QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量) values (?,?,?)"),
                        {QStringLiteral("L%1").arg(i), QStringLiteral("批量"), qint64(1)});
                t.commit();
            }
            grid.setDataSource(QStringLiteral("Select * from tblEquip "));
            // Selecting all before the reload has finished could miss rows that are still to come.
            QVERIFY(grid.waitForList());
            v->selectAll();
            DialogSeam::clear();
            DialogSeam::answerMessage(IdNo);
            button->click();
            // The five sample rows and the 2100 new ones make 2105, and 2105 / 21 is a little over
            // 100, hence 101 pages.
            QCOMPARE(DialogSeam::messages(),
                     QStringList{QStringLiteral("选中了 2105 条记录, 标签需要 101 页。是否继续?")});
            // After the answer No, no preview may have been opened.
            for (QWidget* w : QApplication::topLevelWidgets())
                QVERIFY(w->objectName() != QLatin1String("labelPreview"));

            // A personnel list has no equipment numbers to label.
            grid.setDataSource(QStringLiteral("Select * from tblTureOver "));
            QVERIFY(!button->isVisible());
        }
    }
};

QTEST_MAIN(TestLabels)
#include "test_labels.moc"
