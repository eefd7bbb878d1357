// Export to .xlsx: the workbook is read back from its sheet XML and compared with the rows the grid shows.

#include "BrowseFixture.h"
#include "support/DocumentsFolder.h"
#include "support/EachBackend.h"

#include "browse/ExportToExcel.h"
#include "browse/uctlGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace vx;
using namespace vx::test;

namespace {

// A cell as stored in the XML, before any formatting: a date has its day number in text. The
// format is filled in for numeric cells and stays empty for text.
struct Cell
{
    QString text;
    bool number = false; // stored as a number rather than as text
    QString format;      // the number format of its style, empty for none
};

// A reference that is missing from cells had no cell element in the sheet, which is how the tests
// recognise a value left empty.
struct Sheet
{
    QMap<QString, Cell> cells;
    QMap<int, double> widths; // by column number, from 1
};

// The first worksheet of an .xlsx, read with unzip: its cells by reference ("A1") and its column widths.
Sheet readWorkbook(const QString& path)
{
    // unzip -p writes one member of the archive to standard output. If the member is missing or
    // unzip cannot run, the result is empty and the readers below find no elements.
    auto part = [&path](const QString& name) {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, name});
        unzip.waitForFinished();
        return unzip.readAllStandardOutput();
    };
    // A cell of type "s" holds an index into this list. The index is right as long as each shared
    // string has a single t element.
    QStringList shared;
    QXmlStreamReader ss(part(QStringLiteral("xl/sharedStrings.xml")));
    while (!ss.atEnd()) {
        ss.readNext();
        if (ss.isStartElement() && ss.name() == QStringLiteral("t"))
            shared << ss.readElementText();
    }
    // Style number -> number format code.
    QMap<int, QString> codes{{14, QStringLiteral("m/d/yyyy")}};
    // The position in this list is the style number that a cell gives in its s attribute.
    QStringList styles;
    QXmlStreamReader st(part(QStringLiteral("xl/styles.xml")));
    // xf elements also stand under cellStyleXfs, which comes earlier in the part. Counting those
    // too would shift the style numbers, so entries are taken inside cellXfs alone. The numFmt
    // elements come before both, so codes is complete by then.
    bool inXfs = false;
    while (!st.atEnd()) {
        st.readNext();
        if (st.isStartElement() && st.name() == QStringLiteral("numFmt"))
            codes[st.attributes().value(QStringLiteral("numFmtId")).toInt()] =
                st.attributes().value(QStringLiteral("formatCode")).toString();
        else if (st.isStartElement() && st.name() == QStringLiteral("cellXfs"))
            inXfs = true;
        else if (st.isEndElement() && st.name() == QStringLiteral("cellXfs"))
            inXfs = false;
        else if (inXfs && st.isStartElement() && st.name() == QStringLiteral("xf"))
            styles << codes.value(st.attributes().value(QStringLiteral("numFmtId")).toInt());
    }
    Sheet sheet;
    QMap<QString, Cell>& cells = sheet.cells;
    const QByteArray xml = part(QStringLiteral("xl/worksheets/sheet1.xml"));
    if (xml.isEmpty())
        qWarning("no sheet in %s", qPrintable(path));
    QXmlStreamReader r(xml);
    // These belong to the cell element read last: its value comes in a child element, after the
    // attributes have gone by.
    QString ref, type, format;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        if (r.name() == QStringLiteral("col")) {
            const auto a = r.attributes();
            // One col element can describe several columns: min 2 and max 4 set the width of
            // columns 2, 3 and 4.
            for (int c = a.value(QStringLiteral("min")).toInt(); c <= a.value(QStringLiteral("max")).toInt();
                 ++c)
                sheet.widths[c] = a.value(QStringLiteral("width")).toDouble();
        } else if (r.name() == QStringLiteral("c")) {
            ref = r.attributes().value(QStringLiteral("r")).toString();
            type = r.attributes().value(QStringLiteral("t")).toString();
            // A cell without an s attribute reads as 0 and so gets style 0, the default in the
            // format.
            format = styles.value(r.attributes().value(QStringLiteral("s")).toInt());
            // Entered before a value is seen, so a cell element without one still counts as
            // present.
            cells[ref] = Cell{};
        } else if (r.name() == QStringLiteral("t") && type == QStringLiteral("inlineStr")) {
            cells[ref].text = r.readElementText();
        } else if (r.name() == QStringLiteral("v")) {
            const QString v = r.readElementText();
            // A missing type means a number in this format. Other types, such as the result of a
            // formula, are kept as text.
            if (type == QStringLiteral("s"))
                cells[ref].text = shared.value(v.toInt());
            else if (type.isEmpty() || type == QStringLiteral("n"))
                cells[ref] = Cell{v, true, format};
            else
                cells[ref].text = v;
        }
    }
    return sheet;
}

// For the tests that look at cells and not at column widths.
QMap<QString, Cell> readSheet(const QString& path)
{
    return readWorkbook(path).cells;
}

// A spreadsheet date: days since 1899-12-30, the time as a fraction of the day.
double serial(const QDateTime& when)
{
    // 2010-01-01 10:30 gives 40179 + 0.4375 = 40179.4375.
    return double(QDate(1899, 12, 30).daysTo(when.date())) + when.time().msecsSinceStartOfDay() / 86400000.0;
}

// The text a spreadsheet shows for a cell's stored text: "_xHHHH_" stands for the character HHHH.
QString shownText(const QString& stored)
{
    static const QRegularExpression code(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype from = 0;
    // Matches do not overlap, which is what makes an escaped underscore work: in "_x005F_x0041_"
    // the first seven characters become "_", and the remaining "x0041_" no longer matches, so
    // "_x0041_" is shown.
    for (auto it = code.globalMatch(stored); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += stored.mid(from, m.capturedStart() - from);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        from = m.capturedEnd();
    }
    return out + stored.mid(from);
}

// Names come sorted, so two listings of an unchanged folder are equal. A folder that does not
// exist gives an empty list.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files);
}

} // namespace

// Each test gets a new World with the five sample rows, while the documents folder stays for the
// whole run. Exports go to an opener that notes the path instead of starting a program, and the
// tests then read the workbook back with readWorkbook.
class TestExport : public QObject
{
    Q_OBJECT
public:
    explicit TestExport(Backend backend) : m_backend(backend) {}

private:
    const Backend m_backend;

    std::unique_ptr<DocumentsFolder> m_documents;
    std::unique_ptr<World> m_world;
    // Paths handed to the opener, in order. An empty list shows that an export stopped before
    // opening anything.
    QStringList m_opened;
    // What the recording opener reports: false plays a desktop without a program for the file.
    bool m_openerAnswer = true;

    RecordsetPtr open(const QString& sql) { return m_world->ctx.db().OpenRecordset(sql); }

private slots:
    void initTestCase()
    {
        m_documents = std::make_unique<DocumentsFolder>();
        // Answers before it returns, so whatever message follows is already there when
        // ExportToExcel comes back.
        setExportOpener([this](const QString& path, const std::function<void(bool)>& done) {
            m_opened << path;
            done(m_openerAnswer);
        });
    }

    void cleanupTestCase()
    {
        // The opener holds this object's pointer, so it must not outlive the object.
        setExportOpener({});
        m_documents.reset();
    }

    void init()
    {
        // Stands first so that no World is built on a backend that cannot be used.
        VX_SKIP_UNAVAILABLE(m_backend);
        m_world = std::make_unique<World>(World::Start::SignedIn, m_backend);
        addRows(m_world->db, sampleRows());
        m_opened.clear();
        m_openerAnswer = true;
    }

    void cleanup() { m_world.reset(); }

    void headingsAndCells()
    {
        // The characters <, & and the quote have a meaning in XML and must come back unchanged.
        m_world->db.conn().execute(QStringLiteral("update tblEquip set 装备名称 = ? where ID = 2"),
                                   {QStringLiteral("<打印机 & \"墨盒\">")});
        RecordsetPtr rs =
            open(QStringLiteral("select 装备ID, 装备名称, 报废日期 from tblEquip where ID <= 2"));
        // Moves off the first row, so that the check of the position at the end can tell an
        // untouched cursor from one reset to 0.
        rs->setPosition(1);
        const QString path = ExportToExcel(*rs);
        QVERIFY(!path.isEmpty());
        QCOMPARE(m_opened, QStringList{path});
        QVERIFY(DialogSeam::messages().isEmpty());
        const QMap<QString, Cell> cells = readSheet(path);
        // The map sorts its keys as text. Comparing the whole list also shows that there are no
        // further cells.
        QCOMPARE(cells.keys(), (QStringList{"A1", "A2", "A3", "B1", "B2", "B3", "C1", "C2", "C3"}));
        QCOMPARE(cells["A1"].text, QStringLiteral("装备ID"));
        QCOMPARE(cells["B1"].text, QStringLiteral("装备名称"));
        QCOMPARE(cells["C1"].text, QStringLiteral("报废日期"));
        QCOMPARE(cells["A2"].text, QStringLiteral("001"));
        QVERIFY(!cells["A2"].number); // text that looks like a number stays text, leading zeros kept
        QCOMPARE(cells["B3"].text, QStringLiteral("<打印机 & \"墨盒\">"));
        // Dates are spreadsheet dates: a day number shown as a date, with the time when one is stored.
        QCOMPARE(cells["C2"].text.toDouble(), serial(QDateTime(QDate(2008, 5, 12), QTime(0, 0))));
        QVERIFY(cells["C2"].number);
        QCOMPARE(cells["C2"].format, QStringLiteral("yyyy-mm-dd"));
        QCOMPARE(cells["C3"].text.toDouble(), serial(QDateTime(QDate(2010, 1, 1), QTime(10, 30))));
        QCOMPARE(cells["C3"].format, QStringLiteral("yyyy-mm-dd hh:mm"));
        QCOMPARE(rs->position(), 1); // the grid keeps its current row
        // The file lies in the user's documents folder, which is made when missing.
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(m_documents->path()).absoluteFilePath());
        QCOMPARE(exportFolder(), m_documents->path());
    }

    void emptyValuesAndNumbers()
    {
        // Row 003 has no scrap date and a cost of 2.0, which is written as "2".
        RecordsetPtr rs =
            open(QStringLiteral("select ID, 报废日期, 维修经费, 装备数量 from tblEquip where ID = 3"));
        const QMap<QString, Cell> cells = readSheet(ExportToExcel(*rs));
        QVERIFY(!cells.contains("B2")); // no scrap date: the cell is left empty
        QCOMPARE(cells["C2"].text, QStringLiteral("2"));
        QVERIFY(cells["C2"].number);
        QCOMPARE(cells["D2"].text, QStringLiteral("5"));
        QVERIFY(cells["D2"].number);
        QCOMPARE(cells["A2"].text, QStringLiteral("3"));
    }

    // The same five rows are exported twice, first untouched and then with one row in edit, and
    // the two workbooks must agree in text, kind and format.
    void cellsReadAsHeldOrAsValuesAgree()
    {
        m_world->db.conn().execute(
            QStringLiteral("update tblEquip set 借出日期 = ?, 维修经费 = ? where ID = 2"),
            {QDateTime(QDate(1965, 3, 4), QTime(12, 30, 45)), -0.125});
        // In the order of the IDs: a server lists a changed row anywhere in a query without an order.
        RecordsetPtr rs = open(QStringLiteral("Select * from tblEquip order by ID"));
        // Sheet row 3 is ID 2, below the heading and ID 1. Column S is 借出日期, U is 维修经费 and Q is
        // 报废日期, so a change in the order of the table's columns moves these letters.
        const QMap<QString, Cell> held = readSheet(ExportToExcel(*rs));
        // Before 1970, with seconds.
        QVERIFY(qAbs(held["S3"].text.toDouble() - serial(QDateTime(QDate(1965, 3, 4), QTime(12, 30, 45)))) <
                1e-9);
        QCOMPARE(held["S3"].format, QStringLiteral("yyyy-mm-dd hh:mm:ss"));
        QCOMPARE(held["U3"].text, QStringLiteral("-0.125"));
        QCOMPARE(held["Q2"].text.toDouble(), serial(QDateTime(QDate(2008, 5, 12), QTime(0, 0))));
        // While a row is being edited every cell is read as a value; the workbook is the same.
        rs->setPosition(1);
        // Puts the value back onto itself: this starts an edit without changing what the cell
        // should show.
        rs->setValue(QStringLiteral("装备名称"), rs->value(QStringLiteral("装备名称")));
        QCOMPARE(rs->editMode(), Recordset::EditMode::Editing);
        const QMap<QString, Cell> values = readSheet(ExportToExcel(*rs));
        QCOMPARE(values.keys(), held.keys());
        for (auto it = held.begin(); it != held.end(); ++it) {
            QCOMPARE(values[it.key()].text, it->text);
            QCOMPARE(values[it.key()].number, it->number);
            QCOMPARE(values[it.key()].format, it->format);
        }
        // Drops the edit, which was never meant to be stored.
        rs->cancelUpdate();
    }

    // Works the grid through its own controls: it filters on 在用, which leaves IDs 1, 3 and 5, then
    // sorts by quantity and exports.
    void writesExactlyTheRowsTheGridShows()
    {
        uctlGrid g(m_world->ctx);
        g.setDataSource(QStringLiteral("Select * from tblEquip "));
        g.show();
        g.findChild<QComboBox*>(QStringLiteral("Combo1"))->setEditText(QStringLiteral("装备状态"));
        g.findChild<QComboBox*>(QStringLiteral("UsrText2"))->setEditText(QStringLiteral("在用"));
        g.findChild<QPushButton*>(QStringLiteral("IsButton2"))->click();
        g.findChild<QComboBox*>(QStringLiteral("Combo1"))->setEditText(QStringLiteral("装备数量"));
        g.findChild<QPushButton*>(QStringLiteral("IsBUP"))->click();
        g.findChild<QPushButton*>(QStringLiteral("isButton4"))->click();
        QCOMPARE(m_opened.size(), 1);
        const QMap<QString, Cell> cells = readSheet(m_opened.first());
        const RecordsetPtr rs = g.recordset();
        QCOMPARE(rs->recordCount(), 3);
        // Counts the cells with content in the sheet. The headings plus the non-null values of the
        // grid must give the same number, so a filtered-out row would show up as a surplus.
        int seen = 0;
        for (auto it = cells.begin(); it != cells.end(); ++it)
            seen += it->text.isEmpty() ? 0 : 1;
        int expected = rs->fieldCount();
        for (int p = 0; p < rs->recordCount(); ++p)
            for (int f = 0; f < rs->fieldCount(); ++f)
                expected += rs->valueAt(p, f).isNull() ? 0 : 1;
        QCOMPARE(seen, expected); // nothing more than the shown rows
        // One letter for each column of tblEquip, in table order. The next check keeps the index
        // below within the list, and a column added to the table needs its letter here.
        const QStringList columnNames{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L",
                                      "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W"};
        QCOMPARE(rs->fieldCount(), int(columnNames.size()));
        for (int f = 0; f < rs->fieldCount(); ++f) {
            QCOMPARE(cells[columnNames[f] + u'1'].text, rs->fieldName(f));
            for (int p = 0; p < rs->recordCount(); ++p) {
                const Value v = rs->valueAt(p, f);
                // Row 1 holds the headings and sheet rows count from 1, so position 0 is row 2.
                const QString ref = columnNames[f] + QString::number(p + 2);
                if (v.isNull())
                    QVERIFY2(!cells.contains(ref), qPrintable(ref));
                else if (v.kind() == ValueKind::DateTime)
                    QCOMPARE(cells[ref].text.toDouble(), serial(v.toDateTime()));
                else
                    QCOMPARE(cells[ref].text, v.toText());
            }
        }
        QCOMPARE(cells["A2"].text, QStringLiteral("5")); // 扫描仪 (1 piece) first, in the order shown
        // IDs 1 and 3 both have 5 pieces. The check expects them to stay in ID order.
        QCOMPARE(cells["A4"].text, QStringLiteral("3"));
    }

    void emptySetWritesNothing()
    {
        // Earlier tests leave their workbooks in this folder, so it is compared with its state
        // before and not with an empty one.
        const QStringList before = filesIn(exportFolder());
        RecordsetPtr rs = open(QStringLiteral("select * from tblEquip where ID < 0"));
        QVERIFY(ExportToExcel(*rs).isEmpty());
        QVERIFY(m_opened.isEmpty());
        QVERIFY(DialogSeam::messages().isEmpty());
        QCOMPARE(filesIn(exportFolder()), before);
    }

    void tooManyRowsAreRefusedBeforeWriting()
    {
        // Makes 1048576 rows without a table: the last step starts from 1048575 and adds one.
        RecordsetPtr rs =
            open(QStringLiteral("with recursive n(x) as (select 1 union all select x + 1 from n "
                                "where x < 1048576) select x from n"));
        // A sheet has 1048576 rows and the heading takes one, so this set is exactly one too
        // large.
        QCOMPARE(rs->recordCount(), MaxExportRows + 1);
        const QStringList before = filesIn(exportFolder());
        QVERIFY(ExportToExcel(*rs).isEmpty());
        QCOMPARE(DialogSeam::messages(),
                 QStringList{QStringLiteral(
                     "当前显示 1048576 条记录,超过了一张工作表最多能容纳的 1048575 条,无法导出。\n"
                     "请先筛选,减少记录数后再导出。")});
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(filesIn(exportFolder()), before);
    }

    void noProgramForTheFileSaysWhereItIs()
    {
        // The file must survive the failed opening, since the message sends the user to it.
        m_openerAnswer = false;
        RecordsetPtr rs = open(QStringLiteral("select 装备名称 from tblEquip"));
        const QString path = ExportToExcel(*rs);
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(DialogSeam::messages(),
                 QStringList{QStringLiteral("没有找到能打开 .xlsx 文件的程序。导出的文件保存在:\n") +
                             QDir::toNativeSeparators(path)});
        QCOMPARE(readSheet(path)["A6"].text, QStringLiteral("扫描仪"));
    }

    void cancelLeavesNoFile()
    {
        // Serves as both target and working folder, so one listing shows leftovers of either kind.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.xlsx"));
        RecordsetPtr rs =
            open(QStringLiteral("with recursive n(x) as (select 1 union all select x + 1 from n "
                                "where x < 5000) select x, 'row ' || x as t from n"));
        qint64 lastDone = -1;
        // Returning false from the progress callback stops the writing. Of 5000 rows, that happens
        // at the first report of 2500 or more.
        const XlsxResult r = writeXlsx(*rs, path, dir.path(), [&lastDone](qint64 done, qint64 total) {
            lastDone = done;
            return done < total / 2;
        });
        QVERIFY(r.cancelled && !r.written);
        // The last report came before the end, so the writer stopped when told and did not run on
        // to row 5000.
        QVERIFY(lastDone > 0 && lastDone < 5000);
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(filesIn(dir.path()), QStringList{}); // no temporary files left either

        // The same recordset and path again, without a callback: a cancelled export must not spoil
        // the next one.
        const XlsxResult full = writeXlsx(*rs, path, dir.path());
        QVERIFY(full.written);
        QCOMPARE(full.rows, 5000);
        const QMap<QString, Cell> cells = readSheet(path);
        QCOMPARE(cells["B5001"].text, QStringLiteral("row 5000"));
        QVERIFY(!cells.contains("A5002"));
    }

    // The reason is the system's, in Chinese, not the writer's English.
    void writeFailureSaysWhyInChinese()
    {
        // A plain file takes the place of a folder in the target path. The system refuses that
        // whatever rights the user has, so the failure does not depend on who runs the test.
        QTemporaryDir dir;
        QFile plain(dir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const QString path = dir.filePath(QStringLiteral("plain/x.xlsx"));
        RecordsetPtr rs = open(QStringLiteral("select 装备名称 from tblEquip"));
        const XlsxResult r = writeXlsx(*rs, path, dir.path());
        QVERIFY(!r.written);
        QCOMPARE(r.error,
                 QStringLiteral("写入 %1 失败: 路径中有一段不是文件夹").arg(QDir::toNativeSeparators(path)));
    }

    void fileNamedAfterTheList_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stem");
        QTest::newRow("equipment") << QStringLiteral("装备信息") << QStringLiteral("装备信息_20261222_1405");
        // The nine punctuation characters and the tab are dropped, not replaced, so the letters
        // close up.
        QTest::newRow("characters no file name takes")
            << QStringLiteral("a/b\\c:d*e?\"f<g>h|i\tj") << QStringLiteral("abcdefghij_20261222_1405");
        // Without the slash just blanks remain, which do not make a name, so 导出 is used.
        QTest::newRow("nothing left") << QStringLiteral(" / ") << QStringLiteral("导出_20261222_1405");
    }
    void fileNamedAfterTheList()
    {
        QFETCH(QString, name);
        QFETCH(QString, stem);
        QTemporaryDir dir;
        // The 59 seconds must not appear or round the minute up: the name ends in 1405.
        const QDateTime when(QDate(2026, 12, 22), QTime(14, 5, 59));
        // Each round creates the file it was given, which forces the next call on to the suffix _2
        // and then _3.
        for (const QString& expected : {stem + QStringLiteral(".xlsx"), stem + QStringLiteral("_2.xlsx"),
                                        stem + QStringLiteral("_3.xlsx")}) {
            const QString path = exportFileName(dir.path(), name, when);
            QCOMPARE(path, QDir(dir.path()).filePath(expected));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly)); // taken: the next one gets another name
        }
    }

    void gridExportsIntoTheDocumentsFolder()
    {
        // Takes the folder away with everything in it, so the export has to make it again.
        QDir(m_documents->path()).removeRecursively();
        uctlGrid g(m_world->ctx);
        g.setSubFormName(QStringLiteral("frmCommitteeman"));
        g.setDataSource(QStringLiteral("Select * from tblEquip "));
        g.findChild<QPushButton*>(QStringLiteral("isButton4"))->click();
        QCOMPARE(m_opened.size(), 1);
        const QFileInfo file(m_opened.first());
        QCOMPARE(file.absolutePath(), QFileInfo(m_documents->path()).absoluteFilePath());
        // The date and the time have eight and four digits. No "_2" may follow, as the folder was
        // empty.
        QVERIFY2(QRegularExpression(QStringLiteral("^装备信息_\\d{8}_\\d{4}\\.xlsx$"))
                     .match(file.fileName())
                     .hasMatch(),
                 qPrintable(file.fileName()));
        // C is 装备名称, and row 6 is the fifth record below the heading.
        QCOMPARE(readSheet(file.filePath())["C6"].text, QStringLiteral("扫描仪"));
    }

    void openerExitStatusDecides_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("told");
        // The three rows stand for an exit status of 0, a failing exit status and a program that
        // cannot be started.
        QTest::newRow("opened") << "true" << false;
        QTest::newRow("no program took the file") << "false" << true;
        QTest::newRow("no opener at all") << "/nonexistent/xdg-open" << true;
    }
    void openerExitStatusDecides()
    {
        QFETCH(QString, program);
        QFETCH(bool, told);
        bool answered = false;
        // The real opener is wrapped, not replaced, so that the test learns when the answer has
        // arrived.
        const ExportOpener real = programOpener(program);
        setExportOpener([&](const QString& path, const std::function<void(bool)>& done) {
            // done is captured by copy because the answer comes after the outer call has returned.
            // answered can be a reference, since the test waits in this function until it is set.
            real(path, [&answered, done](bool opened) {
                answered = true;
                done(opened);
            });
        });
        RecordsetPtr rs = open(QStringLiteral("select 装备名称 from tblEquip"));
        const QString path = ExportToExcel(*rs);
        QVERIFY(QFileInfo::exists(path));
        QTRY_VERIFY(answered); // the opener's exit status comes through the event loop
        QCOMPARE(DialogSeam::messages(),
                 told ? QStringList{QStringLiteral("没有找到能打开 .xlsx 文件的程序。导出的文件保存在:\n") +
                                    QDir::toNativeSeparators(path)}
                      : QStringList{});
        // Needed before the function returns, as the opener above refers to its local variables.
        // It also puts a new documents folder in place of the old one.
        initTestCase(); // the recording opener again
    }

    void textShowsAsTyped_data()
    {
        QTest::addColumn<QString>("text");
        // Stored as it stands, this would be shown as "A", so the writer has to escape its
        // underscore.
        QTest::newRow("a code") << QStringLiteral("_x0041_");
        QTest::newRow("codes inside text") << QStringLiteral("型号_x00e9_与_x4E2D__X0041_");
        QTest::newRow("an escaped underscore") << QStringLiteral("_x005F_");
        // Three digits, a G that is no hex digit and a bare beginning: none of them forms a code,
        // so they must come through as they are.
        QTest::newRow("not a code") << QStringLiteral("_x004_ _x00G1_ _x");
        // Character 1 is not allowed in XML 1.0, even as a reference, and can be stored only in
        // the _xHHHH_ form.
        QTest::newRow("a control character") << QStringLiteral("a") + QChar(1) + u'b';
    }
    void textShowsAsTyped()
    {
        QFETCH(QString, text);
        m_world->db.conn().execute(QStringLiteral("update tblEquip set 备注 = ? where ID = 1"), {text});
        // The text is also made the column's name, which tests the heading with the same cases. It
        // must not contain a closing bracket, which would end the name.
        RecordsetPtr rs = open(QStringLiteral("select 备注 as [%1] from tblEquip where ID = 1").arg(text));
        const QMap<QString, Cell> cells = readSheet(ExportToExcel(*rs));
        QCOMPARE(shownText(cells["A2"].text), text);
        QCOMPARE(shownText(cells["A1"].text), text); // the heading too
    }

    // The limit is 32767 characters a cell, the note included when the text is cut.
    void longTextIsCutWithANote_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cut");
        QTest::newRow("exactly a cell") << QString(32767, u'a') << false;
        QTest::newRow("one more") << QString(32768, u'a') << true;
        QTest::newRow("Chinese") << QString(40000, u'装') << true;
        // Each of these takes two UTF-16 units but counts as one character: 33000 characters in a
        // string of size 66000.
        QTest::newRow("outside the basic plane") << QString::fromUcs4(U"😀").repeated(33000) << true;
        // Each code is stored escaped, longer than it shows, and the stored text is what must fit.
        QTest::newRow("codes") << QStringLiteral("_x0041_").repeated(5000) << true;
    }
    void longTextIsCutWithANote()
    {
        QFETCH(QString, text);
        QFETCH(bool, cut);
        m_world->db.conn().execute(QStringLiteral("update tblEquip set 备注 = ? where ID = 1"), {text});
        RecordsetPtr rs = open(QStringLiteral("select 备注 from tblEquip where ID = 1"));
        const QString path = ExportToExcel(*rs);
        QVERIFY(!path.isEmpty());
        QCOMPARE(DialogSeam::messages(), QStringList{});
        const QString shown = shownText(readSheet(path)["A2"].text);
        // Counted in whole characters, as the limit is, and on the stored text with its escapes,
        // not on what is shown.
        const qsizetype stored = readSheet(path)["A2"].text.toUcs4().size();
        QVERIFY2(stored <= 32767, qPrintable(QString::number(stored)));
        if (!cut) {
            QCOMPARE(shown, text);
            return;
        }
        // Gives the length of the original in whole characters: 33000 for the emoji, 35000 for the
        // 5000 codes of seven characters.
        const QString note =
            QStringLiteral("…(内容超过 32767 个字符,已截断;原文共 %1 个字符)").arg(text.toUcs4().size());
        QVERIFY(shown.endsWith(note));
        const QString kept = shown.left(shown.size() - note.size());
        // Also guards against a cut inside an escape: a remnant such as "_x005" would be shown as
        // it stands and differ from the original there.
        QVERIFY(text.startsWith(kept));
        // The codes set this bound. Escaped, one takes 13 characters, so about 2500 fit, and at
        // seven shown characters each they leave some 17500. The check also makes sure that back()
        // below has a character to look at.
        QVERIFY(kept.size() > 15000);
        QVERIFY(!kept.back().isHighSurrogate()); // never half a character
    }

    // Widths are counted roughly in digits, with a Chinese character taking two. The bounds leave
    // room for padding and do not fix exact values.
    void columnsFitHeadingsAndContents()
    {
        m_world->db.conn().execute(QStringLiteral("update tblEquip set 备注 = ? where ID = 2"),
                                   {QString(500, u'x')});
        RecordsetPtr rs =
            open(QStringLiteral("select ID, 装备名称, 报废日期, 备注, 装备数量 as [一个很长很长的列标题] "
                                "from tblEquip"));
        const Sheet sheet = readWorkbook(ExportToExcel(*rs));
        // One width for each of the five columns, and none beyond them.
        QCOMPARE(sheet.widths.keys(), (QList<int>{1, 2, 3, 4, 5}));
        QVERIFY(sheet.widths[1] >= 4 && sheet.widths[1] <= 10); // "ID" and one digit
        // The widest name is "O'Brien's 投影仪": ten narrow characters and three wide ones make 16.
        QVERIFY(sheet.widths[2] >= 16 && sheet.widths[2] <= 24); // 李四的打印机 and the like, wide characters
        QVERIFY(sheet.widths[3] >= 16 && sheet.widths[3] <= 24); // a date with its time
        QVERIFY(sheet.widths[4] >= 40 && sheet.widths[4] <= 64); // long text: wide, within bounds
        // Ten wide characters make 20, while the quantities below have two digits at most.
        QVERIFY(sheet.widths[5] >= 20 && sheet.widths[5] <= 28); // the heading decides
    }
};

VX_TEST_EACH_BACKEND_WIDGETS(TestExport)
#include "test_export.moc"
