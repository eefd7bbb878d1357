#include "browse/ExportToExcel.h"

#include "core/ui/Dialogs.h"
#include "core/ui/ShellOpen.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace vx {

namespace {

ExportOpener& opener()
{
    static ExportOpener o;
    return o;
}

// Excel keeps numbers as doubles; a whole number it cannot hold exactly goes in as its digits.
constexpr qint64 ExactDoubleLimit = qint64(1) << 53;

// How many rows between two progress calls: often enough for a responsive 取消, rarely enough to cost
// nothing.
constexpr qint64 ProgressStep = 2000;

// Characters one cell holds.
constexpr qsizetype MaxCellText = 32767;

// A stored date (seconds since 1970-01-01 on the file's zone-less calendar) as "yyyy-MM-dd HH:mm:ss", written
// by hand: the export formats hundreds of thousands of them, and no time zone is involved.
void formatSeconds(qint64 secs, char out[20])
{
    qint64 days = secs / 86400;
    qint64 rest = secs % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int y = 0, m = 0, d = 0;
    QDate::fromJulianDay(days + 2440588).getDate(&y, &m, &d);
    auto put = [](char* p, int v, int width) {
        for (int i = width - 1; i >= 0; --i, v /= 10)
            p[i] = char('0' + v % 10);
    };
    put(out, std::clamp(y, 0, 9999), 4);
    out[4] = '-';
    put(out + 5, m, 2);
    out[7] = '-';
    put(out + 8, d, 2);
    out[10] = ' ';
    put(out + 11, int(rest / 3600), 2);
    out[13] = ':';
    put(out + 14, int(rest / 60 % 60), 2);
    out[16] = ':';
    put(out + 17, int(rest % 60), 2);
    out[19] = 0;
}

QString uniqueFileIn(const QString& folder)
{
    const QString stem =
        QStringLiteral("导出_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString path = QDir(folder).filePath(stem + QStringLiteral(".xlsx"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(folder).filePath(stem + QStringLiteral("_%1.xlsx").arg(n));
    return path;
}

} // namespace

XlsxResult writeXlsx(const Recordset& rs, const QString& path, const QString& tempFolder,
                     const std::function<bool(qint64, qint64)>& progress)
{
    XlsxResult result;
    if (!rs.isOpen()) {
        result.error = QStringLiteral("记录集没有打开");
        return result;
    }
    const qint64 rows = rs.recordCount();
    const int cols = rs.fieldCount();
    if (rows > MaxExportRows || cols > MaxExportColumns) {
        result.error = QStringLiteral("共 %1 行 %2 列,超出了一张工作表的容量").arg(rows).arg(cols);
        return result;
    }

    const QByteArray file = QFile::encodeName(path);
    const QByteArray tmp = QFile::encodeName(tempFolder);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmp.isEmpty() ? nullptr : const_cast<char*>(tmp.constData());
    lxw_workbook* book = workbook_new_opt(file.constData(), &options);
    if (!book) {
        result.error = QStringLiteral("无法创建文件 %1").arg(QDir::toNativeSeparators(path));
        return result;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);

    lxw_error failed = LXW_NO_ERROR;
    auto writeBytes = [&](lxw_row_t r, lxw_col_t c, const char* utf8) {
        const lxw_error e = worksheet_write_string(sheet, r, c, utf8, nullptr);
        if (e != LXW_NO_ERROR && failed == LXW_NO_ERROR)
            failed = e;
    };
    auto writeText = [&](lxw_row_t r, lxw_col_t c, const QString& text) {
        // A cell holds at most 32 767 characters.
        writeBytes(r, c, (text.size() > MaxCellText ? text.left(MaxCellText) : text).toUtf8().constData());
    };
    auto writeWhole = [&](lxw_row_t r, lxw_col_t c, qint64 i) {
        if (i > -ExactDoubleLimit && i < ExactDoubleLimit)
            worksheet_write_number(sheet, r, c, double(i), nullptr);
        else
            writeText(r, c, QString::number(i));
    };
    auto writeReal = [&](lxw_row_t r, lxw_col_t c, double d) {
        if (std::isfinite(d))
            worksheet_write_number(sheet, r, c, d, nullptr);
        else
            writeText(r, c, Value(d).toText());
    };

    for (int c = 0; c < cols; ++c)
        writeText(0, lxw_col_t(c), rs.fieldName(c));

    std::string text; // reused for every text cell, which the writer needs ending in a zero byte
    char date[20];

    for (qint64 r = 0; r < rows && failed == LXW_NO_ERROR; ++r) {
        if (progress && r % ProgressStep == 0 && !progress(r, rows)) {
            result.cancelled = true;
            break;
        }
        const lxw_row_t sheetRow = lxw_row_t(r + 1);
        for (int c = 0; c < cols; ++c) {
            const lxw_col_t col = lxw_col_t(c);
            Recordset::RawCell raw;
            if (rs.rawAt(int(r), c, &raw)) {
                // The common case: the cell as held, without building a value.
                switch (raw.kind) {
                case ValueKind::Null:
                case ValueKind::Blob:
                    break;
                case ValueKind::Integer:
                    writeWhole(sheetRow, col, raw.number);
                    break;
                case ValueKind::Real:
                    writeReal(sheetRow, col, raw.real);
                    break;
                case ValueKind::DateTime:
                    formatSeconds(raw.number, date);
                    writeBytes(sheetRow, col, date);
                    break;
                case ValueKind::Text:
                    if (raw.bytes.size() > MaxCellText) { // may hold more characters than a cell takes
                        writeText(sheetRow, col, QString::fromUtf8(raw.bytes));
                    } else {
                        text.assign(raw.bytes.data(), size_t(raw.bytes.size()));
                        writeBytes(sheetRow, col, text.c_str());
                    }
                    break;
                }
                continue;
            }
            const Value v = rs.valueAt(int(r), c);
            switch (v.kind()) {
            case ValueKind::Null:
            case ValueKind::Blob:
                break;
            case ValueKind::Integer:
                writeWhole(sheetRow, col, v.toInt());
                break;
            case ValueKind::Real:
                writeReal(sheetRow, col, v.toReal());
                break;
            case ValueKind::DateTime:
                writeText(sheetRow, col, formatStoredDateTime(v.toDateTime()));
                break;
            case ValueKind::Text:
                writeText(sheetRow, col, v.toText());
                break;
            }
        }
        ++result.rows;
    }
    if (!result.cancelled && failed == LXW_NO_ERROR && progress)
        progress(rows, rows);

    const lxw_error closed = workbook_close(book);
    if (failed == LXW_NO_ERROR)
        failed = closed;
    if (result.cancelled || failed != LXW_NO_ERROR) {
        QFile::remove(path);
        if (failed != LXW_NO_ERROR && !result.cancelled)
            result.error = QStringLiteral("写入 %1 失败: %2")
                               .arg(QDir::toNativeSeparators(path), QString::fromUtf8(lxw_strerror(failed)));
        return result;
    }
    result.written = true;
    return result;
}

QString exportFolder()
{
    static QString folder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        // mkdtemp's folder is this user's alone (mode 0700); it stays, so the opened file stays readable.
        QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("vexholm-export-XXXXXX")));
        if (!dir.isValid())
            return {};
        dir.setAutoRemove(false);
        folder = dir.path();
    }
    return folder;
}

QString ExportToExcel(const Recordset& rs, QWidget* parent)
{
    if (!rs.isOpen() || rs.recordCount() == 0)
        return {};
    const qint64 rows = rs.recordCount();
    if (rows > MaxExportRows) {
        ShowMessage(QStringLiteral("当前显示 %1 条记录,超过了一张工作表最多能容纳的 %2 条,无法导出。\n"
                                   "请先筛选,减少记录数后再导出。")
                        .arg(rows)
                        .arg(MaxExportRows),
                    MbIconInformation);
        return {};
    }
    if (rs.fieldCount() > MaxExportColumns) {
        ShowMessage(QStringLiteral("当前结果有 %1 列,超过了一张工作表最多能容纳的 %2 列,无法导出。")
                        .arg(rs.fieldCount())
                        .arg(MaxExportColumns),
                    MbIconInformation);
        return {};
    }
    const QString folder = exportFolder();
    if (folder.isEmpty()) {
        ShowMessage(QStringLiteral("无法在临时文件夹 %1 中建立导出文件夹,无法导出。")
                        .arg(QDir::toNativeSeparators(QDir::tempPath())),
                    MbIconInformation);
        return {};
    }
    const QString path = uniqueFileIn(folder);

    QProgressDialog dialog(QStringLiteral("正在导出到电子表格…"), QStringLiteral("取消"), 0, 1000, parent);
    dialog.setWindowTitle(QStringLiteral("Vexholm"));
    dialog.setWindowModality(Qt::WindowModal);
    // A long list shows its box at once (as a long list shows its reading); a short one only if it
    // takes a while after all.
    dialog.setMinimumDuration(rows > 50000 ? 0 : 800);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    const XlsxResult written = writeXlsx(rs, path, folder, [&dialog](qint64 done, qint64 total) {
        dialog.setValue(total > 0 ? int(done * 1000 / total) : 0);
        QCoreApplication::processEvents();
        return !dialog.wasCanceled();
    });
    dialog.close();
    if (written.cancelled)
        return {};
    if (!written.written) {
        ShowMessage(QStringLiteral("导出失败: ") + written.error, MbIconInformation);
        return {};
    }
    const bool opened = opener() ? opener()(path) : ShellOpen(path);
    if (!opened)
        ShowMessage(QStringLiteral("没有找到能打开 .xlsx 文件的程序。导出的文件保存在:\n") +
                        QDir::toNativeSeparators(path),
                    MbIconInformation);
    return path;
}

void setExportOpener(ExportOpener o)
{
    opener() = std::move(o);
}

} // namespace vx
