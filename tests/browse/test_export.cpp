// Export to .xlsx: the workbook is read back from its sheet XML and compared with the rows the grid shows.

#include "BrowseFixture.h"

#include "browse/ExportToExcel.h"
#include "browse/uctlGrid.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace vx;
using namespace vx::test;

namespace {

struct Cell
{
    QString text;
    bool number = false; // stored as a number rather than as text
};

// The first worksheet of an .xlsx as its cells by reference ("A1"), read with unzip.
QMap<QString, Cell> readSheet(const QString& path)
{
    auto part = [&path](const QString& name) {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, name});
        unzip.waitForFinished();
        return unzip.readAllStandardOutput();
    };
    QStringList shared;
    QXmlStreamReader ss(part(QStringLiteral("xl/sharedStrings.xml")));
    while (!ss.atEnd()) {
        ss.readNext();
        if (ss.isStartElement() && ss.name() == QStringLiteral("t"))
            shared << ss.readElementText();
    }
    QMap<QString, Cell> cells;
    const QByteArray xml = part(QStringLiteral("xl/worksheets/sheet1.xml"));
    if (xml.isEmpty())
        qWarning("no sheet in %s", qPrintable(path));
    QXmlStreamReader r(xml);
    QString ref, type;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        if (r.name() == QStringLiteral("c")) {
            ref = r.attributes().value(QStringLiteral("r")).toString();
            type = r.attributes().value(QStringLiteral("t")).toString();
            cells[ref] = Cell{};
        } else if (r.name() == QStringLiteral("t") && type == QStringLiteral("inlineStr")) {
            cells[ref].text = r.readElementText();
        } else if (r.name() == QStringLiteral("v")) {
            const QString v = r.readElementText();
            if (type == QStringLiteral("s"))
                cells[ref].text = shared.value(v.toInt());
            else if (type.isEmpty() || type == QStringLiteral("n"))
                cells[ref] = Cell{v, true};
            else
                cells[ref].text = v;
        }
    }
    return cells;
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files);
}

} // namespace

class TestExport : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDb> m_db;
    QStringList m_opened;
    bool m_openerAnswer = true;

    RecordsetPtr open(const QString& sql) { return CurrentDb().OpenRecordset(sql); }

private slots:
    void initTestCase()
    {
        setExportOpener([this](const QString& path) {
            m_opened << path;
            return m_openerAnswer;
        });
    }

    void init()
    {
        m_db = std::make_unique<TestDb>();
        addRows(*m_db, sampleRows());
        useDatabase(*m_db);
        m_opened.clear();
        m_openerAnswer = true;
    }

    void cleanup()
    {
        leaveDatabase();
        m_db.reset();
    }

    void headingsAndCells()
    {
        m_db->conn().execute(QStringLiteral("update tblEquip set 装备名称 = ? where ID = 2"),
                             {QStringLiteral("<打印机 & \"墨盒\">")});
        RecordsetPtr rs =
            open(QStringLiteral("select 装备ID, 装备名称, 报废日期 from tblEquip where ID <= 2"));
        rs->setPosition(1);
        const QString path = ExportToExcel(*rs);
        QVERIFY(!path.isEmpty());
        QCOMPARE(m_opened, QStringList{path});
        QVERIFY(DialogSeam::messages().isEmpty());
        const QMap<QString, Cell> cells = readSheet(path);
        QCOMPARE(cells.keys(), (QStringList{"A1", "A2", "A3", "B1", "B2", "B3", "C1", "C2", "C3"}));
        QCOMPARE(cells["A1"].text, QStringLiteral("装备ID"));
        QCOMPARE(cells["B1"].text, QStringLiteral("装备名称"));
        QCOMPARE(cells["C1"].text, QStringLiteral("报废日期"));
        QCOMPARE(cells["A2"].text, QStringLiteral("001"));
        QVERIFY(!cells["A2"].number); // text that looks like a number stays text, leading zeros kept
        QCOMPARE(cells["B3"].text, QStringLiteral("<打印机 & \"墨盒\">"));
        QCOMPARE(cells["C2"].text, QStringLiteral("2008-05-12 00:00:00")); // a date at midnight, as text
        QVERIFY(!cells["C2"].number);
        QCOMPARE(cells["C3"].text, QStringLiteral("2010-01-01 10:30:00"));
        QCOMPARE(rs->position(), 1); // the grid keeps its current row
        // The file lies in this user's own folder.
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(exportFolder()).absoluteFilePath());
        QCOMPARE(QFile::permissions(exportFolder()) &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                 QFileDevice::Permissions());
    }

    void emptyValuesAndNumbers()
    {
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

    void cellsReadAsHeldOrAsValuesAgree()
    {
        m_db->conn().execute(QStringLiteral("update tblEquip set 借出日期 = ?, 维修经费 = ? where ID = 2"),
                             {QDateTime(QDate(1965, 3, 4), QTime(12, 30, 45)), -0.125});
        RecordsetPtr rs = open(QStringLiteral("Select * from tblEquip "));
        const QMap<QString, Cell> held = readSheet(ExportToExcel(*rs));
        QCOMPARE(held["S3"].text, QStringLiteral("1965-03-04 12:30:45")); // before 1970
        QCOMPARE(held["U3"].text, QStringLiteral("-0.125"));
        QCOMPARE(held["Q2"].text, QStringLiteral("2008-05-12 00:00:00"));
        // While a row is being edited every cell is read as a value; the workbook is the same.
        rs->setPosition(1);
        rs->setValue(QStringLiteral("装备名称"), rs->value(QStringLiteral("装备名称")));
        QCOMPARE(rs->editMode(), Recordset::EditMode::Editing);
        const QMap<QString, Cell> values = readSheet(ExportToExcel(*rs));
        QCOMPARE(values.keys(), held.keys());
        for (auto it = held.begin(); it != held.end(); ++it) {
            QCOMPARE(values[it.key()].text, it->text);
            QCOMPARE(values[it.key()].number, it->number);
        }
        rs->cancelUpdate();
    }

    void writesExactlyTheRowsTheGridShows()
    {
        uctlGrid g;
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
        int seen = 0;
        for (auto it = cells.begin(); it != cells.end(); ++it)
            seen += it->text.isEmpty() ? 0 : 1;
        int expected = rs->fieldCount();
        for (int p = 0; p < rs->recordCount(); ++p)
            for (int f = 0; f < rs->fieldCount(); ++f)
                expected += rs->valueAt(p, f).isNull() ? 0 : 1;
        QCOMPARE(seen, expected); // nothing more than the shown rows
        const QStringList columnNames{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L",
                                      "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W"};
        QCOMPARE(rs->fieldCount(), int(columnNames.size()));
        for (int f = 0; f < rs->fieldCount(); ++f) {
            QCOMPARE(cells[columnNames[f] + u'1'].text, rs->fieldName(f));
            for (int p = 0; p < rs->recordCount(); ++p) {
                const Value v = rs->valueAt(p, f);
                const QString ref = columnNames[f] + QString::number(p + 2);
                if (v.isNull())
                    QVERIFY2(!cells.contains(ref), qPrintable(ref));
                else
                    QCOMPARE(cells[ref].text, v.toText());
            }
        }
        QCOMPARE(cells["A2"].text, QStringLiteral("5")); // 扫描仪 (1 piece) first, in the order shown
        QCOMPARE(cells["A4"].text, QStringLiteral("3"));
    }

    void emptySetWritesNothing()
    {
        const QStringList before = filesIn(exportFolder());
        RecordsetPtr rs = open(QStringLiteral("select * from tblEquip where ID < 0"));
        QVERIFY(ExportToExcel(*rs).isEmpty());
        QVERIFY(m_opened.isEmpty());
        QVERIFY(DialogSeam::messages().isEmpty());
        QCOMPARE(filesIn(exportFolder()), before);
    }

    void tooManyRowsAreRefusedBeforeWriting()
    {
        RecordsetPtr rs =
            open(QStringLiteral("with recursive n(x) as (select 1 union all select x + 1 from n "
                                "where x < 1048576) select x from n"));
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
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.xlsx"));
        RecordsetPtr rs =
            open(QStringLiteral("with recursive n(x) as (select 1 union all select x + 1 from n "
                                "where x < 5000) select x, 'row ' || x as t from n"));
        qint64 lastDone = -1;
        const XlsxResult r = writeXlsx(*rs, path, dir.path(), [&lastDone](qint64 done, qint64 total) {
            lastDone = done;
            return done < total / 2;
        });
        QVERIFY(r.cancelled && !r.written);
        QVERIFY(lastDone > 0 && lastDone < 5000);
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(filesIn(dir.path()), QStringList{}); // no temporary files left either

        const XlsxResult full = writeXlsx(*rs, path, dir.path());
        QVERIFY(full.written);
        QCOMPARE(full.rows, 5000);
        const QMap<QString, Cell> cells = readSheet(path);
        QCOMPARE(cells["B5001"].text, QStringLiteral("row 5000"));
        QVERIFY(!cells.contains("A5002"));
    }
};

QTEST_MAIN(TestExport)
#include "test_export.moc"
