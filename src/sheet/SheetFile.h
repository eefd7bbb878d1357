#pragma once
// Reads the first sheet (or a named one) of a spreadsheet file into rows of typed cells: .xlsx workbooks,
// and CSV/TSV text in whatever encoding and with whichever separator it was saved.

#include "core/Value.h"

#include <QStringList>

#include <stdexcept>
#include <vector>

namespace vx::sheet {

// A file that cannot be read as a spreadsheet; the message is for the user.
class SheetError : public std::runtime_error
{
public:
    explicit SheetError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// One sheet: the header row and the data rows below it. Cells are null, whole or floating numbers,
// texts or dates (an .xlsx cell with a date format); a CSV file gives texts only.
struct SheetTable
{
    QString sheetName;
    QStringList headers;
    std::vector<std::vector<Value>> rows;
    std::vector<int> lines; // for each row, its row number as a spreadsheet program shows it (1 = first)
    QString encoding;       // CSV only: the encoding the text was read in
    QChar separator;        // CSV only

    Value cell(size_t row, int column) const
    {
        const auto& r = rows[row];
        return column >= 0 && size_t(column) < r.size() ? r[size_t(column)] : Value();
    }
};

// The sheets of a workbook in their order; a CSV file has one, named after the file.
QStringList sheetNames(const QString& path);
// The named sheet (empty: the first that has a header row). The first row that is not empty holds the
// headers; empty rows are skipped. Throws SheetError.
SheetTable readSheet(const QString& path, const QString& sheetName = {});

// The parts of reading a text file, for the import and its tests.
// Decodes `bytes`: a byte-order mark decides, else text that is valid UTF-8 is UTF-8, else the detector's
// guess (GBK and GB2312 read as GB18030, which contains them). `encoding` receives the name used.
QString decodeText(const QByteArray& bytes, QString* encoding = nullptr);
// The separator (tab, comma, semicolon or vertical bar) that splits the first lines into the most, equal,
// columns outside quotes; comma when none does.
QChar detectSeparator(QStringView text);
// Rows of fields split at `separator`, with double quotes around fields that hold it, line ends or
// quotes (doubled inside), as spreadsheet programs write them.
std::vector<QStringList> splitDelimited(QStringView text, QChar separator);

} // namespace vx::sheet
