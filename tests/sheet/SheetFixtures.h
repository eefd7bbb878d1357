#pragma once
// Spreadsheet files for the import tests: one small equipment list written as .xlsx by libxlsxwriter and
// as CSV in any encoding; the same list saved by LibreOffice is
// tests/sheet/fixtures/equipment_libreoffice.xlsx.

#include "core/Value.h"

#include <QFile>
#include <QStringList>

#include <unicode/ucnv.h>
#include <xlsxwriter.h>

#include <vector>

namespace vx::test {

inline QStringList equipmentHeaders()
{
    return {QStringLiteral("装备编号"), QStringLiteral("名称"),     QStringLiteral("数量"),
            QStringLiteral("装备状态"), QStringLiteral("报废日期"), QStringLiteral("维修经费"),
            QStringLiteral("备注")};
}

// The cells as a reader should give them: numbers as numbers, the dates as dates, empty cells null.
inline std::vector<std::vector<Value>> equipmentRows()
{
    const auto day = [](int y, int m, int d) { return Value(QDateTime(QDate(y, m, d), QTime(0, 0))); };
    return {
        {qint64(101), "示波器 DS-1102", qint64(2), "在用", day(2027, 1, 5), 12.5, "含逗号, 的备注"},
        {qint64(102), "万用表", qint64(1), "维修", day(2028, 3, 1), Value(), Value()},
        {qint64(103), "电烙铁", qint64(10), "在用", Value(), qint64(0), "最后一行"},
    };
}

inline QString libreOfficeFixture()
{
    return QStringLiteral(VX_SOURCE_DIR "/tests/sheet/fixtures/equipment_libreoffice.xlsx");
}

// Writes headers and rows into a new workbook; `inlineStrings` uses the writer's streaming mode, which
// stores every text in its cell instead of the shared-string table.
inline void writeXlsx(const QString& path, const QStringList& headers,
                      const std::vector<std::vector<Value>>& rows, bool inlineStrings = false,
                      const QString& sheetName = QStringLiteral("装备"), const QString& secondSheet = {})
{
    lxw_workbook_options options{};
    options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (!secondSheet.isEmpty())
        workbook_add_worksheet(wb, secondSheet.toUtf8().constData());
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheetName.toUtf8().constData());
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    for (int c = 0; c < headers.size(); ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), headers[c].toUtf8().constData(), nullptr);
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const Value& v = rows[r][c];
            const auto row = lxw_row_t(r + 1);
            const auto col = lxw_col_t(c);
            switch (v.kind()) {
            case ValueKind::Integer:
            case ValueKind::Real:
                worksheet_write_number(ws, row, col, v.toReal(), nullptr);
                break;
            case ValueKind::DateTime: {
                const QDateTime dt = v.toDateTime();
                lxw_datetime d{dt.date().year(), dt.date().month(),  dt.date().day(),
                               dt.time().hour(), dt.time().minute(), double(dt.time().second())};
                worksheet_write_datetime(ws, row, col, &d, date);
                break;
            }
            case ValueKind::Text:
                worksheet_write_string(ws, row, col, v.toText().toUtf8().constData(), nullptr);
                break;
            default:
                break;
            }
        }
    }
    workbook_close(wb);
}

// `text` in an encoding by its ICU name ("GBK", "UTF-16LE", ...), with `bom` bytes first.
inline QByteArray encoded(const QString& text, const char* encoding, const QByteArray& bom = {})
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(encoding, &status);
    QByteArray out(text.size() * 4 + 16, Qt::Uninitialized);
    const int32_t n =
        ucnv_fromUChars(conv, out.data(), int32_t(out.size()), reinterpret_cast<const UChar*>(text.utf16()),
                        int32_t(text.size()), &status);
    ucnv_close(conv);
    out.resize(U_SUCCESS(status) ? n : 0);
    return bom + out;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// The list as a CSV text, as a spreadsheet program exports it.
inline QString equipmentCsv(QChar separator = u',')
{
    QStringList lines{equipmentHeaders().join(separator)};
    for (const auto& row : equipmentRows()) {
        QStringList fields;
        for (const Value& v : row) {
            QString t = v.kind() == ValueKind::DateTime
                            ? v.toDateTime().toString(QStringLiteral("yyyy-MM-dd"))
                            : v.toText();
            if (t.contains(separator) || t.contains(u'"'))
                t = u'"' + t.replace(u'"', QStringLiteral("\"\"")) + u'"';
            fields << t;
        }
        lines << fields.join(separator);
    }
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

} // namespace vx::test
