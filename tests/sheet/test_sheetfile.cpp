// Reading spreadsheet files: encodings and separators of text files, and .xlsx workbooks from two writers.
#include "sheet/SheetFile.h"
#include "sheet/SheetFixtures.h"

#include <QTemporaryDir>
#include <QtTest>
#include <zip.h>

using namespace vx;
using namespace vx::sheet;

namespace {

// Puts the kind in front of the text, so the number 3 and the text "3" describe differently
// although both print as 3. Two strings also let a failed QCOMPARE show what was read and what was
// expected.
QString describe(const Value& v)
{
    return QStringLiteral("%1:%2").arg(int(v.kind())).arg(v.toText());
}

// The expected rows drive both loops. Their number is compared first because QCOMPARE returns on a
// mismatch, which keeps the loops from asking the table for a row it does not have.
void compareCells(const SheetTable& t, const std::vector<std::vector<Value>>& rows)
{
    QCOMPARE(t.rows.size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            QCOMPARE(describe(t.cell(r, int(c))), describe(rows[r][c]));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, on one object. They share m_dir,
// so a file written by one slot is still there for later ones, until the object is destroyed.
class TestSheetFile : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    QString file(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void decodesEveryEncodingToTheSameText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");
        const QString text = test::equipmentCsv();
        QTest::newRow("UTF-8") << text.toUtf8() << "UTF-8";
        // The expected text is the same as without the mark, so a BOM left in the result as U+FEFF
        // would fail here.
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << "UTF-8";
        // GB18030 extends GBK, so GBK bytes are expected to be reported under the wider name.
        QTest::newRow("GBK") << test::encoded(text, "GBK") << "GB18030";
        QTest::newRow("GB18030") << test::encoded(text, "GB18030") << "GB18030";
        QTest::newRow("UTF-16LE with BOM") << test::encoded(text, "UTF-16LE", "\xFF\xFE") << "UTF-16LE";
        QTest::newRow("UTF-16BE with BOM") << test::encoded(text, "UTF-16BE", "\xFE\xFF") << "UTF-16BE";
        // With no mark to go by, the encoding has to be found from the bytes alone.
        QTest::newRow("UTF-16LE without BOM") << test::encoded(text, "UTF-16LE") << "UTF-16LE";
        // One short line of GBK, the hardest case for a detector.
        QTest::newRow("short GBK") << test::encoded(QStringLiteral("名称,数量\r\n万用表,1\r\n"), "GBK")
                                   << "GB18030";
    }
    void decodesEveryEncodingToTheSameText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        // Stops at the input when encoding it gave nothing, instead of reporting a decoding
        // mismatch further down.
        QVERIFY(!bytes.isEmpty());
        QString used;
        const QString text = decodeText(bytes, &used);
        QCOMPARE(used, encoding);
        // The rows carry no expected text, so it is chosen by the row's tag. A new row with a text
        // of its own needs a case here too.
        const QString expected = QString::fromUtf8(QTest::currentDataTag()) == QLatin1String("short GBK")
                                     ? QStringLiteral("名称,数量\r\n万用表,1\r\n")
                                     : test::equipmentCsv();
        QCOMPARE(text, expected);
    }

    void detectsTheSeparator_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("separator");
        QTest::newRow("comma") << "a,b,c\n1,2,3\n"
                               << ",";
        QTest::newRow("tab") << "a\tb\tc\n1\t2\t3\n"
                             << "\t";
        // The semicolon occurs once in both lines, the comma only in the second.
        QTest::newRow("semicolon, comma as decimal mark") << "a;b\n1;2,5\n"
                                                          << ";";
        // Counting inside the quotes would give one comma and one semicolon per line, a tie.
        // Outside them only the semicolon is left.
        QTest::newRow("quoted commas") << "\"x,y\";b\n\"1,2\";3\n"
                                       << ";";
        QTest::newRow("bar") << "a|b\n1|2\n"
                             << "|";
        QTest::newRow("tab beats a comma in some cells") << "名称\t备注\n甲\t一,二\n乙\t三\n"
                                                         << "\t";
        // No candidate occurs at all, and the comma is the fallback.
        QTest::newRow("one column") << "名称\n甲\n"
                                    << ",";
    }
    void detectsTheSeparator()
    {
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QCOMPARE(QString(detectSeparator(text)), separator);
    }

    void splitsQuotedFields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows"); // fields joined by "|"
        // CR LF counts as one line end, and a last line without one still gives a row.
        QTest::newRow("plain") << "a,b\r\n1,2" << QStringList{"a|b", "1|2"};
        // Separators at both ends make three fields, the outer two empty. The closing line end
        // does not start another row.
        QTest::newRow("empty fields") << ",x,\n" << QStringList{"|x|"};
        QTest::newRow("quoted separator") << "\"a,b\",c\n" << QStringList{"a,b|c"};
        QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\",x\n" << QStringList{"say \"hi\"|x"};
        QTest::newRow("line end inside quotes") << "\"one\ntwo\",x\n3,4\n"
                                                << QStringList{"one\ntwo|x", "3|4"};
        // A quote opens a quoted field only as its first character; after the 5 it is ordinary
        // text.
        QTest::newRow("quote inside a field is kept") << "5\"3,x\n" << QStringList{"5\"3|x"};
        QTest::newRow("bare CR") << "a,b\r1,2\r" << QStringList{"a|b", "1|2"};
    }
    void splitsQuotedFields()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        QStringList got;
        for (const QStringList& r : splitDelimited(text, u','))
            got << r.join(u'|');
        QCOMPARE(got, rows);
    }

    void gbkAndUtf8FilesReadAlike()
    {
        const QString text = test::equipmentCsv();
        test::writeFile(file("utf8.csv"), text.toUtf8());
        test::writeFile(file("gbk.csv"), test::encoded(text, "GBK"));
        test::writeFile(file("utf16.txt"), test::encoded(test::equipmentCsv(u'\t'), "UTF-16LE", "\xFF\xFE"));
        const SheetTable a = readSheet(file("utf8.csv"));
        const SheetTable b = readSheet(file("gbk.csv"));
        const SheetTable c = readSheet(file("utf16.txt"));
        QCOMPARE(a.encoding, QStringLiteral("UTF-8"));
        QCOMPARE(b.encoding, QStringLiteral("GB18030"));
        QCOMPARE(c.separator, QChar(u'\t'));
        for (const SheetTable* t : {&a, &b, &c}) {
            QCOMPARE(t->headers, test::equipmentHeaders());
            QCOMPARE(t->rows.size(), size_t(3));
            QCOMPARE(t->cell(0, 6).toText(), QStringLiteral("含逗号, 的备注"));
            // An empty field reads as null, not as an empty text.
            QVERIFY(t->cell(1, 6).isNull());
            for (size_t r = 0; r < 3; ++r)
                for (int col = 0; col < 7; ++col)
                    QCOMPARE(t->cell(r, col), a.cell(r, col));
        }
        QCOMPARE(a.lines, (std::vector<int>{2, 3, 4}));
    }

    void skipsEmptyRowsAndKeepsLineNumbers()
    {
        test::writeFile(file("gaps.csv"), QByteArray("\n名称,数量\n,\n甲,1\n\n乙,2\n"));
        const SheetTable t = readSheet(file("gaps.csv"));
        QCOMPARE(t.headers, (QStringList{"名称", "数量"}));
        QCOMPARE(t.lines, (std::vector<int>{4, 6}));
        QCOMPARE(t.cell(1, 0).toText(), QStringLiteral("乙"));
    }

    void xlsxFromLibxlsxwriterAndLibreOfficeReadAlike()
    {
        test::writeXlsx(file("shared.xlsx"), test::equipmentHeaders(), test::equipmentRows());
        test::writeXlsx(file("inline.xlsx"), test::equipmentHeaders(), test::equipmentRows(), true);
        for (const QString& path : {file("shared.xlsx"), file("inline.xlsx"), test::libreOfficeFixture()}) {
            const SheetTable t = readSheet(path);
            QCOMPARE(t.headers, test::equipmentHeaders());
            compareCells(t, test::equipmentRows());
            QCOMPARE(t.lines, (std::vector<int>{2, 3, 4}));
        }
    }

    void readsANamedSheet()
    {
        test::writeXlsx(file("two.xlsx"), {"名称"}, {{"甲"}}, false, QStringLiteral("装备"),
                        QStringLiteral("说明"));
        QCOMPARE(sheetNames(file("two.xlsx")), (QStringList{"说明", "装备"}));
        QCOMPARE(readSheet(file("two.xlsx"), QStringLiteral("装备")).cell(0, 0).toText(),
                 QStringLiteral("甲"));
        // Without a name, the first sheet that holds a list: the leading one is empty.
        QCOMPARE(readSheet(file("two.xlsx")).sheetName, QStringLiteral("装备"));
        // An unknown name is an error; it does not fall back to another sheet.
        QVERIFY_THROWS_EXCEPTION(SheetError, readSheet(file("two.xlsx"), QStringLiteral("没有")));
        // A text file counts as one sheet named after the file. gaps.csv comes from
        // skipsEmptyRowsAndKeepsLineNumbers, which runs earlier.
        QCOMPARE(sheetNames(file("gaps.csv")), QStringList{"gaps"});
    }

    void datesKeepTheirTimeOfDay()
    {
        // The time is stored as a fraction of a day, here 45015 / 86400, and must come back to the
        // exact second.
        const Value noon = QDateTime(QDate(2026, 2, 28), QTime(12, 30, 15));
        // Excel's 1900 system counts a 29 February 1900 that never was. Before it, serials are one
        // lower than days since 1899-12-30: this date is 10, not 11.
        const Value early = QDateTime(QDate(1900, 1, 10), QTime(0, 0));
        test::writeXlsx(file("times.xlsx"), {"日期"}, {{noon}, {early}});
        const SheetTable t = readSheet(file("times.xlsx"));
        QCOMPARE(t.cell(0, 0), noon);
        QCOMPARE(t.cell(1, 0), early);
    }

    void richTextAndFormulaCellsReadAsTheirText()
    {
        const QString path = file("rich.xlsx");
        lxw_workbook* wb = workbook_new(QFile::encodeName(path).constData());
        lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
        lxw_format* bold = workbook_add_format(wb);
        format_set_bold(bold);
        worksheet_write_string(ws, 0, 0, "名称", nullptr);
        worksheet_write_string(ws, 0, 1, "数量", nullptr);
        lxw_rich_string_tuple plain{nullptr, const_cast<char*>("数字")};
        lxw_rich_string_tuple strong{bold, const_cast<char*>("示波器")};
        // libxlsxwriter reads the fragments up to the null pointer.
        lxw_rich_string_tuple* parts[] = {&plain, &strong, nullptr};
        worksheet_write_rich_string(ws, 1, 0, parts, nullptr);
        // libxlsxwriter does not calculate; the 3 is stored beside the formula as its result, and
        // that is what the reader returns.
        worksheet_write_formula_num(ws, 1, 1, "=1+2", nullptr, 3);
        worksheet_write_formula_str(ws, 2, 0, "=\"甲\"&\"乙\"", nullptr, "甲乙");
        // Writes the file and frees the workbook with its sheets and formats, so reading has to
        // come after it.
        workbook_close(wb);
        const SheetTable t = readSheet(path);
        QCOMPARE(t.cell(0, 0), Value("数字示波器"));
        QCOMPARE(t.cell(0, 1), Value(qint64(3)));
        QCOMPARE(t.cell(1, 0), Value("甲乙"));
    }

    void aWorkbookCountingFrom1904ShiftsItsDates()
    {
        // The LibreOffice fixture's workbook part, switched to the 1904 date system.
        const QString path = file("1904.xlsx");
        // QFile::copy does not overwrite an existing file.
        QFile::remove(path);
        QVERIFY(QFile::copy(test::libreOfficeFixture(), path));
        // The copy takes over the fixture's permissions, which may be read-only.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        int error = 0;
        zip_t* z = zip_open(QFile::encodeName(path).constData(), 0, &error);
        QVERIFY(z);
        const zip_int64_t index = zip_name_locate(z, "xl/workbook.xml", 0);
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(index), 0, &st);
        QByteArray xml(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(index), 0);
        zip_fread(f, xml.data(), st.size);
        zip_fclose(f);
        // Without this text the replacement would change nothing, and the test would fail only
        // later, at the date.
        QVERIFY(xml.contains("date1904=\"false\""));
        xml.replace("date1904=\"false\"", "date1904=\"true\"");
        // The last argument 0 leaves the buffer with the caller: libzip reads it when the archive
        // is closed, so xml must live unchanged until then.
        zip_source_t* src = zip_source_buffer(z, xml.constData(), zip_uint64_t(xml.size()), 0);
        QVERIFY(zip_file_replace(z, zip_uint64_t(index), src, 0) == 0);
        QCOMPARE(zip_close(z), 0);
        const SheetTable t = readSheet(path);
        // The stored serial stays the same while day zero moves from 1899-12-30 to 1904-01-01,
        // 1462 days later. 2027-01-05 therefore reads as 2031-01-06.
        QCOMPARE(t.cell(0, 4).toDateTime().date(), QDate(2027, 1, 5).addDays(1462));
        // A plain number is not shifted.
        QCOMPARE(t.cell(0, 0), Value(qint64(101)));
    }

    void refusesAFileThatIsNoWorkbook()
    {
        // Starts with the signature of a zip entry, so a look at the first bytes alone would take
        // it for a workbook.
        test::writeFile(file("broken.xlsx"), QByteArray("PK\x03\x04 not really a zip"));
        QVERIFY_THROWS_EXCEPTION(SheetError, readSheet(file("broken.xlsx")));
        QVERIFY_THROWS_EXCEPTION(SheetError, readSheet(file("missing.csv")));
    }
};

QTEST_GUILESS_MAIN(TestSheetFile)
#include "test_sheetfile.moc"
