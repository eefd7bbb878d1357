#pragma once
// The search grid's 打印 command: the rows a recordset shows, in its current order, written to a new .xlsx
// workbook in the user's documents folder and handed to the desktop's spreadsheet program, where the user
// prints it.

#include "core/Recordset.h"

#include <QDateTime>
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
// (sort and filter applied), leaving its position alone: numbers as numbers, dates as spreadsheet dates
// shown "yyyy-mm-dd", or "yyyy-mm-dd hh:mm" (":ss" when seconds are stored) when a time is stored, text as
// text (a longer text than a cell holds is cut, with a note at its end), nothing for an empty value. Each
// column is as wide as its heading and its first rows need. Runs in constant memory: each row goes to a
// temporary file in `tempFolder` (the system's when empty) as it is written.
// `progress(done, total)` is called now and then and may return false to cancel.
XlsxResult writeXlsx(const Recordset& rs, const QString& path, const QString& tempFolder = {},
                     const std::function<bool(qint64 done, qint64 total)>& progress = {});

// The folder exports go to: the user's documents folder, made when missing; empty when it cannot be.
QString exportFolder();
// A new file in `folder` named after the list and the minute, such as 装备信息_20261222_1405.xlsx, with
// "_2", "_3"… added when that name is taken.
QString exportFileName(const QString& folder, const QString& name, const QDateTime& when);

// How the finished workbook is handed on: `done(opened)` is called once it is known whether a program
// took the file, possibly later from the event loop.
using ExportOpener = std::function<void(const QString& path, std::function<void(bool opened)> done)>;
// Runs `program` with the file's path and reports its exit status (0: opened); xdg-open by default.
ExportOpener programOpener(const QString& program);
// Tests put their own opener here; an empty one restores the default.
void setExportOpener(ExportOpener opener);

// The whole command: nothing for an empty or closed recordset; a message and nothing written when the rows
// do not fit one worksheet; a progress dialog with 取消 while a long export runs; then the workbook, named
// after `name`, is opened, and the user is told where it lies when no program opened it. Returns the file
// written, empty when none was.
QString ExportToExcel(const Recordset& rs, QWidget* parent = nullptr,
                      const QString& name = QStringLiteral("导出"));

} // namespace vx
