#pragma once
// The search grid's 打印 command: the rows a recordset shows, in its current order, written to a new .xlsx
// workbook in a private temporary folder and handed to the desktop's spreadsheet program, where the user
// saves or prints it.

#include "core/Recordset.h"

#include <QString>

#include <functional>

class QWidget;

namespace vx {

// Data rows one worksheet holds below its heading row, and its columns.
inline constexpr qint64 MaxExportRows = 1048575;
inline constexpr int MaxExportColumns = 16384;

struct XlsxResult
{
    bool written = false;   // the file is complete
    bool cancelled = false; // progress returned false; no file is left
    QString error;          // why the file could not be written; no file is left
    qint64 rows = 0;        // data rows written
};

// Writes row 1 with the column names and one sheet row per recordset row in the recordset's current order
// (sort and filter applied), leaving its position alone: numbers as numbers, dates as the text
// "yyyy-mm-dd hh:mm:ss", text as text, nothing for an empty value. Runs in constant memory: each row goes
// to a temporary file in `tempFolder` (the system's when empty) as it is written.
// `progress(done, total)` is called now and then and may return false to cancel.
XlsxResult writeXlsx(const Recordset& rs, const QString& path, const QString& tempFolder = {},
                     const std::function<bool(qint64 done, qint64 total)>& progress = {});

// The folder exports go to: made on first use under the system's temporary folder, readable by this user
// only, and kept after the program ends so that the spreadsheet program can still read its files.
QString exportFolder();

// The whole command: nothing for an empty or closed recordset; a message and nothing written when the rows
// do not fit one worksheet; a progress dialog with 取消 while a long export runs; then the workbook is
// opened, or the user is told where it lies when no program opens .xlsx files. Returns the file written,
// empty when none was.
QString ExportToExcel(const Recordset& rs, QWidget* parent = nullptr);

// How the finished workbook is handed on (ShellOpen by default); tests put their own here.
using ExportOpener = std::function<bool(const QString& path)>;
void setExportOpener(ExportOpener opener);

} // namespace vx
