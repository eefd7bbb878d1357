/*
 * Reads a workbook or a delimited text file into a SheetTable of headers, data rows and the source
 * line of each row. The first four bytes of the file choose the path, not its extension. A
 * workbook's sheet list, shared strings and date styles are read before any sheet, because cells
 * refer to the last two by index. Text is decoded first, then its separator is chosen from a
 * sample, then it is split. Both paths end in takeRows, which finds the header row and drops empty
 * rows.
 */
#include "sheet/SheetFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <uchardet.h>
#include <unicode/ucnv.h>
#include <zip.h>

#include <cmath>
#include <memory>

namespace vx::sheet {

namespace {

// The sheet's id attribute is looked up by this namespace, because the prefix written before it is
// up to the program that made the file.
const QString RelationshipsNs =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

// ---- text files -----------------------------------------------------------------------------------

bool isValidUtf8(QByteArrayView bytes)
{
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder returns a proxy that converts only when it is turned into a QString. Without `s`
    // no byte would be examined, and hasError would report nothing.
    const QString s = d(bytes);
    return !d.hasError();
}

// UTF-16 without a byte-order mark: text of mostly Latin and CJK characters has a zero in one half of
// many code units, and never in both halves of one.
QString guessUtf16(QByteArrayView bytes)
{
    // A code unit takes two bytes, so an odd length rules UTF-16 out, and under two units there is
    // too little to judge by.
    if (bytes.size() < 4 || bytes.size() % 2)
        return {};
    qsizetype evenZero = 0, oddZero = 0;
    const qsizetype n = std::min<qsizetype>(bytes.size(), 4096);
    for (qsizetype i = 0; i + 1 < n; i += 2) {
        evenZero += bytes[i] == 0;
        oddZero += bytes[i + 1] == 0;
    }
    const qsizetype units = n / 2;
    // The letter A is 41 00 in little-endian order, so its zero falls on the odd offset. In a full
    // sample of 2048 units, at least 683 odd zeros and at most 102 even ones are needed; the
    // big-endian test below is the mirror image.
    if (oddZero * 3 > units && evenZero * 20 < units)
        return QStringLiteral("UTF-16LE");
    if (evenZero * 3 > units && oddZero * 20 < units)
        return QStringLiteral("UTF-16BE");
    return {};
}

struct ConverterCloser
{
    void operator()(UConverter* c) const { ucnv_close(c); }
};

QString decodeWithIcu(QByteArrayView bytes, const QString& encoding)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(encoding.toLatin1().constData(), &status));
    if (U_FAILURE(status) || !conv)
        throw SheetError(QStringLiteral("不支持的文字编码: %1").arg(encoding));
    QString out;
    // Should the converted text outgrow this buffer, ICU reports an overflow as a failure status,
    // so the text is refused with an error and not cut short.
    out.resize(bytes.size() + 16);
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(conv.get(), reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                    bytes.data(), int32_t(bytes.size()), &status);
    // Malformed bytes do not fail here: a converter with its default callback puts replacement
    // characters in their place and reports success.
    if (U_FAILURE(status))
        throw SheetError(QStringLiteral("无法按 %1 编码读取文件").arg(encoding));
    out.resize(n);
    return out;
}

// True when `bytes` is well-formed in `encoding`, with no byte sequence the converter would replace.
bool decodesCleanly(QByteArrayView bytes, const char* encoding)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(encoding, &status));
    if (U_FAILURE(status))
        return false;
    // The default callback would replace bad sequences and still succeed. With the stop callback
    // the first one ends the conversion with a failure status, which is the answer wanted here.
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::vector<UChar> out(size_t(bytes.size()) + 16);
    status = U_ZERO_ERROR;
    ucnv_toUChars(conv.get(), out.data(), int32_t(out.size()), bytes.data(), int32_t(bytes.size()), &status);
    return U_SUCCESS(status);
}

QString detectedEncoding(QByteArrayView bytes)
{
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> ud(uchardet_new(),
                                                                                      &uchardet_delete);
    uchardet_handle_data(ud.get(), bytes.data(), size_t(bytes.size()));
    // The detector settles on its result only when told that the data has ended, so this must come
    // before the charset is asked for. An empty name means it has no guess.
    uchardet_data_end(ud.get());
    const QString name = QString::fromLatin1(uchardet_get_charset(ud.get())).toUpper();
    // The Chinese encodings GB2312 and GBK are subsets of GB18030. A short text is easily taken for another
    // East Asian encoding, or for none; in a program used in China, text that reads cleanly as GB18030 is
    // most likely the "CSV" export of a Chinese spreadsheet program.
    if (name.startsWith(QLatin1String("GB")) || name == QLatin1String("HZ-GB-2312"))
        return QStringLiteral("GB18030");
    const bool eastAsian = name.isEmpty() || name.startsWith(QLatin1String("BIG5")) ||
                           name.startsWith(QLatin1String("EUC")) || name.startsWith(QLatin1String("SHIFT")) ||
                           name.startsWith(QLatin1String("ISO-2022")) || name == QLatin1String("ASCII");
    // A guess of BIG5 is overruled when the bytes pass as GB18030, while a guess such as
    // WINDOWS-1252 is kept without that test.
    if (eastAsian && decodesCleanly(bytes, "GB18030"))
        return QStringLiteral("GB18030");
    // With no guess and no clean reading, GB18030 is still used; decodeWithIcu then shows the
    // unreadable places as replacement characters.
    return name.isEmpty() ? QStringLiteral("GB18030") : name;
}

// ---- .xlsx ----------------------------------------------------------------------------------------

// The zip archive an .xlsx workbook is.
class ZipArchive
{
public:
    explicit ZipArchive(const QString& path)
    {
        int error = 0;
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        if (!m_zip)
            throw SheetError(QStringLiteral("无法打开表格文件 %1 (不是有效的 .xlsx 文件)").arg(path));
    }
    ~ZipArchive()
    {
        // Closes the archive without writing anything back to the file.
        if (m_zip)
            zip_discard(m_zip);
    }
    // The object owns the handle; a copy would discard the same handle a second time.
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // The member's bytes; `found` false (and nothing thrown) when the archive lacks it.
    QByteArray read(const QString& name, bool* found = nullptr) const
    {
        const QByteArray n = name.toUtf8();
        // Names in a zip archive are case-sensitive, so the exact name is preferred and the
        // caseless search is only a fallback.
        zip_int64_t index = zip_name_locate(m_zip, n.constData(), 0);
        if (index < 0)
            index = zip_name_locate(m_zip, n.constData(), ZIP_FL_NOCASE);
        if (found)
            *found = index >= 0;
        if (index < 0)
            return {};
        zip_stat_t st;
        zip_stat_init(&st);
        // The buffer below is sized from st.size, so an entry whose size libzip does not know is
        // refused.
        if (zip_stat_index(m_zip, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            throw SheetError(QStringLiteral("表格文件中的 %1 已损坏").arg(name));
        // The limit is 2 GiB, tested before the buffer is allocated; an entry of exactly that size
        // still passes.
        if (st.size > (zip_uint64_t(1) << 31))
            throw SheetError(QStringLiteral("表格文件中的 %1 太大").arg(name));
        zip_file_t* f = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
        if (!f)
            throw SheetError(QStringLiteral("表格文件中的 %1 无法读取").arg(name));
        QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
        qsizetype got = 0;
        // zip_fread may deliver fewer bytes than asked for, hence the loop. An early end or a read
        // error leaves `got` short, and the check after the loop reports the entry as damaged.
        while (got < bytes.size()) {
            const zip_int64_t r = zip_fread(f, bytes.data() + got, zip_uint64_t(bytes.size() - got));
            if (r <= 0)
                break;
            got += qsizetype(r);
        }
        zip_fclose(f);
        if (got != bytes.size())
            throw SheetError(QStringLiteral("表格文件中的 %1 已损坏").arg(name));
        return bytes;
    }

private:
    zip_t* m_zip = nullptr;
};

struct SheetRef
{
    QString name;
    QString part; // path inside the archive
};

struct Workbook
{
    std::vector<SheetRef> sheets;
    bool date1904 = false;
};

// To be called after the read loop: atEnd() also turns true on a parse error, so without this
// check a truncated part would look like a complete but shorter one.
void checkXml(const QXmlStreamReader& x, const QString& part)
{
    if (x.hasError())
        throw SheetError(QStringLiteral("表格文件中的 %1 无法解析: %2").arg(part, x.errorString()));
}

Workbook readWorkbook(const ZipArchive& zip)
{
    bool found = false;
    const QByteArray wb = zip.read(QStringLiteral("xl/workbook.xml"), &found);
    if (!found)
        throw SheetError(QStringLiteral("不是 .xlsx 工作簿 (缺少 xl/workbook.xml)"));
    // The workbook lists a sheet by name and relationship id only. This table from id to target
    // supplies the path of its XML, so it must be filled before the sheets are read.
    QHash<QString, QString> targets;
    QXmlStreamReader rels(zip.read(QStringLiteral("xl/_rels/workbook.xml.rels")));
    while (!rels.atEnd()) {
        rels.readNext();
        if (rels.isStartElement() && rels.name() == QLatin1String("Relationship"))
            targets.insert(rels.attributes().value(QLatin1String("Id")).toString(),
                           rels.attributes().value(QLatin1String("Target")).toString());
    }
    Workbook w;
    QXmlStreamReader x(wb);
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement())
            continue;
        if (x.name() == QLatin1String("workbookPr")) {
            const auto v = x.attributes().value(QLatin1String("date1904"));
            w.date1904 = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (x.name() == QLatin1String("sheet")) {
            const auto a = x.attributes();
            // Archive paths have no leading slash. "worksheets/sheet1.xml" is relative to xl and
            // becomes "xl/worksheets/sheet1.xml", while "/xl/worksheets/sheet1.xml" only loses its
            // slash.
            QString target = targets.value(a.value(RelationshipsNs, QLatin1String("id")).toString());
            if (target.startsWith(u'/'))
                target = target.mid(1);
            else if (!target.isEmpty())
                target = QStringLiteral("xl/") + target;
            w.sheets.push_back({a.value(QLatin1String("name")).toString(), target});
        }
    }
    checkXml(x, QStringLiteral("workbook.xml"));
    if (w.sheets.empty())
        throw SheetError(QStringLiteral("工作簿中没有工作表"));
    return w;
}

QStringList readSharedStrings(const ZipArchive& zip)
{
    QStringList strings;
    bool found = false;
    const QByteArray xml = zip.read(QStringLiteral("xl/sharedStrings.xml"), &found);
    if (!found) // every text is in its cell
        return strings;
    QXmlStreamReader x(xml);
    QString current;
    int phonetic = 0; // inside <rPh>: a reading aid, not part of the text
    bool inItem = false;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            if (x.name() == QLatin1String("si")) {
                inItem = true;
                current.clear();
            } else if (x.name() == QLatin1String("rPh")) {
                ++phonetic;
            } else if (x.name() == QLatin1String("t") && inItem && !phonetic) {
                // Text with mixed formatting is split over several <t> elements, so the pieces are
                // joined: "AB" and "C" give "ABC".
                current += x.readElementText();
            }
        } else if (x.isEndElement()) {
            if (x.name() == QLatin1String("si")) {
                // Added even when empty, because cells refer to a string by its position; leaving
                // one out would shift all that follow.
                strings << current;
                inItem = false;
            } else if (x.name() == QLatin1String("rPh")) {
                --phonetic;
            }
        }
    }
    checkXml(x, QStringLiteral("sharedStrings.xml"));
    return strings;
}

// A number format shows a date when it has day, month, year, hour or second placeholders outside quoted
// texts, escaped characters and bracketed colours or locales.
bool isDateFormatCode(const QString& code)
{
    // The format yyyy-mm is a date at its first y. In [Red]0.00 the d is inside brackets and in
    // 0"days" the letters are quoted, so both are plain numbers.
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            quoted = c != u'"';
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // Each of these three characters applies to the one after it, so that character is
            // skipped and cannot pass for a placeholder.
            ++i;
        } else if (c == u'[') {
            ++bracket;
        } else if (c == u']') {
            // Held at zero, because a stray closing bracket would otherwise leave a negative
            // count, which hides the rest of the code just as an open bracket does.
            bracket = std::max(0, bracket - 1);
        } else if (!bracket) {
            const QChar l = c.toLower();
            if (l == u'd' || l == u'm' || l == u'y' || l == u'h' || l == u's')
                return true;
        }
    }
    return false;
}

bool isBuiltInDateFormat(int id)
{
    // Asked only for ids that styles.xml does not define itself. Id 14 counts as a date here and
    // id 2 does not.
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

// For each cell style (the "s" attribute), whether it shows a date.
std::vector<bool> readDateStyles(const ZipArchive& zip)
{
    // Filled from the numFmt elements in the same pass that looks them up, which works because the
    // file format places them ahead of cellXfs.
    QHash<int, bool> custom;
    std::vector<bool> styles;
    bool found = false;
    const QByteArray xml = zip.read(QStringLiteral("xl/styles.xml"), &found);
    if (!found)
        return styles;
    QXmlStreamReader x(xml);
    bool inCellXfs = false;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            const auto a = x.attributes();
            if (x.name() == QLatin1String("numFmt"))
                custom.insert(a.value(QLatin1String("numFmtId")).toInt(),
                              isDateFormatCode(a.value(QLatin1String("formatCode")).toString()));
            else if (x.name() == QLatin1String("cellXfs"))
                inCellXfs = true;
            else if (inCellXfs && x.name() == QLatin1String("xf")) {
                // <xf> elements also occur outside cellXfs. Only those inside are collected, since
                // a cell's style number is an index into that list alone.
                const int id = a.value(QLatin1String("numFmtId")).toInt();
                styles.push_back(custom.contains(id) ? custom.value(id) : isBuiltInDateFormat(id));
            }
        } else if (x.isEndElement() && x.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    checkXml(x, QStringLiteral("styles.xml"));
    return styles;
}

Value serialToDate(double serial, bool date1904)
{
    // A value outside this range is no usable date and is returned as the plain number it was.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958465.0)
        return serial;
    double days = std::floor(serial);
    // The fraction is the part of the day that has passed: for 45292.5 it is 0.5 × 86400 = 43200
    // seconds, which gives 2024-01-01 12:00.
    qint64 secs = qint64(std::llround((serial - days) * 86400.0));
    // A fraction just below one can round up to a full day. addSecs would wrap that to midnight of
    // the same day, so the day is moved on instead.
    if (secs >= 86400) {
        days += 1;
        secs = 0;
    }
    // The 1900 system counts a 29 February 1900 that never was; serials below it start a day later.
    const QDate base = date1904 ? QDate(1904, 1, 1) : serial < 61 ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
    // In the 1900 system serial 1 gives 1 January 1900 and 59 gives 28 February; 60 and 61 both
    // give 1 March, as the bases differ by a day.
    return QDateTime(base.addDays(qint64(days)), QTime(0, 0).addSecs(int(secs)));
}

Value numberValue(QStringView text)
{
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (!ok)
        return text.toString();
    // Whole numbers become integers, so "12" and "1e3" give 12 and 1000. From 2^53 up a double no
    // longer holds every whole number, so such values stay reals.
    if (std::floor(d) == d && std::fabs(d) < 9007199254740992.0)
        return qint64(d);
    return d;
}

// "BC12" → 54 (zero-based column); -1 when the reference has no letters.
int columnOfReference(QStringView ref)
{
    // Letters count from A = 1, not 0, so that AA follows Z. For BC this is 2 × 26 + 3 = 55, less
    // one for the zero-based result.
    int col = 0;
    qsizetype i = 0;
    for (; i < ref.size() && ref[i].isLetter(); ++i)
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
    return i == 0 ? -1 : col - 1;
}

bool isEmptyCell(const Value& v)
{
    // Text of nothing but spaces counts as empty, so a row of such cells is dropped by takeRows.
    return v.isNull() || (v.kind() == ValueKind::Text && v.toText().trimmed().isEmpty());
}

bool isEmptyRow(const std::vector<Value>& row)
{
    return std::all_of(row.begin(), row.end(), isEmptyCell);
}

QString headerText(const Value& v)
{
    return v.toText().simplified();
}

// Turns raw rows into headers and data rows.
void takeRows(SheetTable& t, std::vector<std::vector<Value>>&& raw, std::vector<int>&& lines)
{
    // The first row with any content becomes the headers, whatever blank rows precede it. Data
    // rows are not padded or cut to the header's width, so a row may be shorter or longer than
    // t.headers.
    bool haveHeader = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (isEmptyRow(raw[i]))
            continue;
        if (!haveHeader) {
            for (const Value& v : raw[i])
                t.headers << headerText(v);
            // Only trailing blank headers go. One in the middle stays, as headers and cells are
            // matched by position.
            while (!t.headers.isEmpty() && t.headers.last().isEmpty())
                t.headers.removeLast();
            haveHeader = true;
            continue;
        }
        t.rows.push_back(std::move(raw[i]));
        // Pushed together with the row, so lines[i] always tells where rows[i] came from, even
        // after empty rows were skipped.
        t.lines.push_back(lines[i]);
    }
}

// One sheet's cells.
SheetTable parseSheet(const ZipArchive& zip, const Workbook& wb, const QStringList& shared,
                      const std::vector<bool>& dateStyles, const SheetRef& ref)
{
    bool found = false;
    const QByteArray xml = zip.read(ref.part, &found);
    if (!found)
        throw SheetError(QStringLiteral("工作表 %1 的内容缺失").arg(ref.name));

    SheetTable t;
    t.sheetName = ref.name;
    std::vector<std::vector<Value>> raw;
    std::vector<int> lines;
    QXmlStreamReader x(xml);
    int rowNumber = 0;
    std::vector<Value>* row = nullptr;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement())
            continue;
        if (x.name() == QLatin1String("row")) {
            const int r = x.attributes().value(QLatin1String("r")).toInt();
            // A row without a number follows the one before it: after row 5 it becomes row 6.
            rowNumber = r > 0 ? r : rowNumber + 1;
            raw.emplace_back();
            lines.push_back(rowNumber);
            // Adding a row can move the earlier ones in memory, so this pointer is set anew for
            // each row and is good only until the next.
            row = &raw.back();
        } else if (x.name() == QLatin1String("c") && row) {
            const auto a = x.attributes();
            const QString type = a.value(QLatin1String("t")).toString();
            const int style = a.value(QLatin1String("s")).toInt();
            int col = columnOfReference(a.value(QLatin1String("r")));
            // A cell without a reference goes right after the last cell placed in this row.
            if (col < 0)
                col = int(row->size());
            QString v;
            QString inlineText;
            bool haveValue = false;
            // Read the cell's children up to its end.
            while (!x.atEnd()) {
                x.readNext();
                // This loop uses up the whole cell, so the outer loop goes on with the next one. A
                // formula's own text is passed over, and the cell takes the result stored in <v>.
                if (x.isEndElement() && x.name() == QLatin1String("c"))
                    break;
                if (!x.isStartElement())
                    continue;
                if (x.name() == QLatin1String("v")) {
                    v = x.readElementText();
                    haveValue = true;
                } else if (x.name() == QLatin1String("t")) {
                    inlineText += x.readElementText();
                    haveValue = true;
                }
            }
            Value cell;
            if (type == QLatin1String("s")) {
                bool ok = false;
                const int i = v.toInt(&ok);
                // The cell holds an index into the shared strings; one that is malformed or out of
                // range gives an empty cell, not an error.
                cell = ok && i >= 0 && i < shared.size() ? Value(shared[i]) : Value();
            } else if (type == QLatin1String("inlineStr")) {
                cell = inlineText;
            } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
                cell = v;
            } else if (type == QLatin1String("d")) {
                bool ok = false;
                const QDateTime dt = parseStoredDateTime(v, &ok);
                cell = ok ? Value(dt) : Value(v);
            } else if (haveValue && !v.isEmpty()) {
                // Cells with no type, and those typed as numbers or booleans, come here; a boolean
                // true therefore reads as 1.
                cell = numberValue(v);
                const bool isDate =
                    style >= 0 && size_t(style) < dateStyles.size() && dateStyles[size_t(style)];
                // numberValue hands back text it cannot read as a number, and that text is kept
                // even under a date style.
                if (isDate && cell.kind() != ValueKind::Text)
                    cell = serialToDate(cell.toReal(), wb.date1904);
            }
            // Empty cells may be left out of the XML. A first cell in column C grows the row to
            // three entries, and A and B stay null.
            if (size_t(col) >= row->size())
                row->resize(size_t(col) + 1);
            (*row)[size_t(col)] = cell;
        }
    }
    checkXml(x, ref.part);
    takeRows(t, std::move(raw), std::move(lines));
    return t;
}

SheetTable readXlsx(const QString& path, const QString& sheetName)
{
    const ZipArchive zip(path);
    const Workbook wb = readWorkbook(zip);
    const QStringList shared = readSharedStrings(zip);
    const std::vector<bool> dateStyles = readDateStyles(zip);
    if (!sheetName.isEmpty()) {
        // A sheet asked for by name must match exactly, and it is returned even when it is empty;
        // the search for a header row is only for calls without a name.
        const auto it = std::find_if(wb.sheets.begin(), wb.sheets.end(),
                                     [&](const SheetRef& s) { return s.name == sheetName; });
        if (it == wb.sheets.end())
            throw SheetError(QStringLiteral("工作簿中没有名为 %1 的工作表").arg(sheetName));
        return parseSheet(zip, wb, shared, dateStyles, *it);
    }
    // A workbook often starts with a sheet of notes: the first sheet with a header row is the list.
    for (const SheetRef& ref : wb.sheets) {
        SheetTable t = parseSheet(zip, wb, shared, dateStyles, ref);
        if (!t.headers.isEmpty())
            return t;
    }
    // No sheet has any content, so the caller gets the first one as an empty table. There is
    // always a first, as readWorkbook throws on a workbook without sheets.
    return parseSheet(zip, wb, shared, dateStyles, wb.sheets.front());
}

bool isXlsx(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw SheetError(QStringLiteral("无法读取文件 %1: %2").arg(path, f.errorString()));
    // A file shorter than four bytes compares unequal and is read as text.
    return f.read(4) == QByteArray("PK\x03\x04", 4);
}

SheetTable readDelimited(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw SheetError(QStringLiteral("无法读取文件 %1: %2").arg(path, f.errorString()));
    SheetTable t;
    t.sheetName = QFileInfo(path).completeBaseName();
    const QString text = decodeText(f.readAll(), &t.encoding);
    t.separator = detectSeparator(text);
    std::vector<std::vector<Value>> raw;
    std::vector<int> lines;
    int line = 0;
    for (const QStringList& fields : splitDelimited(text, t.separator)) {
        // Counts records, not physical lines: a quoted field with a line break inside adds only
        // one. Blank records count too, so the numbers hold after takeRows drops them.
        ++line;
        std::vector<Value> row;
        row.reserve(size_t(fields.size()));
        for (const QString& s : fields)
            row.push_back(s.isEmpty() ? Value() : Value(s));
        raw.push_back(std::move(row));
        lines.push_back(line);
    }
    takeRows(t, std::move(raw), std::move(lines));
    return t;
}

} // namespace

QString decodeText(const QByteArray& bytes, QString* encoding)
{
    QString name;
    QByteArrayView body(bytes);
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        name = QStringLiteral("UTF-8");
        body = body.sliced(3);
    } else if (bytes.startsWith("\xFF\xFE")) {
        name = QStringLiteral("UTF-16LE");
        body = body.sliced(2);
    } else if (bytes.startsWith("\xFE\xFF")) {
        name = QStringLiteral("UTF-16BE");
        body = body.sliced(2);
    } else if (const QString u16 = guessUtf16(body); !u16.isEmpty()) {
        // This guess must come before the UTF-8 test: a zero byte is valid UTF-8, so Latin text in
        // UTF-16 would pass there and come out with a zero after each letter.
        name = u16;
    } else if (isValidUtf8(body)) {
        name = QStringLiteral("UTF-8");
    } else {
        name = detectedEncoding(body);
    }
    if (encoding)
        *encoding = name;
    if (name == QLatin1String("UTF-8"))
        return QString::fromUtf8(body);
    if (name == QLatin1String("UTF-16LE") || name == QLatin1String("UTF-16BE")) {
        QStringDecoder d(name == QLatin1String("UTF-16LE") ? QStringDecoder::Utf16LE
                                                           : QStringDecoder::Utf16BE,
                         QStringDecoder::Flag::Stateless);
        return d(body);
    }
    // Only names that came from detectedEncoding get this far, and ICU throws a SheetError for one
    // it does not know.
    return decodeWithIcu(body, name);
}

// Separators and line breaks inside quotes belong to the field, and a doubled quote stands for
// one. With a comma, a,"b ""x"", c" gives two fields: a and b "x", c. A quote that is never closed
// takes in the rest of the text.
std::vector<QStringList> splitDelimited(QStringView text, QChar separator)
{
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    auto endField = [&] {
        row << field;
        field.clear();
        fieldStarted = false;
    };
    auto endRow = [&] {
        endField();
        rows.push_back(std::move(row));
        row = QStringList();
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == u'"' && !fieldStarted && field.isEmpty()) {
            quoted = true;
            fieldStarted = true;
        } else if (c == separator) {
            endField();
        } else if (c == u'\r' || c == u'\n') {
            // A carriage return and line feed pair is one line break; without the skip it would
            // add an empty row.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            endRow();
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // Ends a last line that has no line break. Text ending in a line break adds no extra row,
    // while a last line of only "" still counts, through fieldStarted.
    if (fieldStarted || !field.isEmpty() || !row.isEmpty())
        endRow();
    return rows;
}

QChar detectSeparator(QStringView text)
{
    // A sample of whole lines is enough; cutting inside a quoted field only costs that last line.
    qsizetype cut = text.size();
    int newlines = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && ++newlines == 20) {
            cut = i;
            break;
        }
    }
    const QStringView sample = text.left(cut);
    // Stays the comma when no candidate splits the first row into two or more fields, as in a list
    // with a single column.
    QChar best = u',';
    qint64 bestScore = 0;
    for (const QChar candidate : {QChar(u'\t'), QChar(u','), QChar(u';'), QChar(u'|')}) {
        const auto rows = splitDelimited(sample, candidate);
        if (rows.empty() || rows.front().size() < 2)
            continue;
        const qsizetype width = rows.front().size();
        const qint64 agreeing = std::count_if(rows.begin(), rows.end(), [&](const QStringList& r) {
            // A blank line comes back as one empty field and agrees with any width, so it does not
            // count against a candidate.
            return r.size() == width || (r.size() == 1 && r.front().isEmpty());
        });
        // Agreement among rows outweighs width: 20 agreeing rows of 3 fields score 20003, against
        // 19008 for 19 rows of 8. On a tie the earlier candidate stays, the tab first.
        const qint64 score = agreeing * 1000 + width;
        if (score > bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    return best;
}

QStringList sheetNames(const QString& path)
{
    // A text file has one sheet, named after the file just as readDelimited names its table.
    if (!isXlsx(path))
        return {QFileInfo(path).completeBaseName()};
    const ZipArchive zip(path);
    QStringList names;
    for (const SheetRef& s : readWorkbook(zip).sheets)
        names << s.name;
    return names;
}

SheetTable readSheet(const QString& path, const QString& sheetName)
{
    // sheetName has no effect on a text file; for a workbook an empty name means the first sheet
    // that has headers.
    return isXlsx(path) ? readXlsx(path, sheetName) : readDelimited(path);
}

} // namespace vx::sheet
