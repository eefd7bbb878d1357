#include "browse/ExportToExcel.h"

#include "core/AtomicFile.h"
#include "core/DateText.h"
#include "core/Log.h"
#include "core/SystemError.h"
#include "core/ui/Dialogs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>
#include <string_view>

namespace vx {

namespace {

ExportOpener& opener()
{
    static ExportOpener o;
    return o;
}

const ExportOpener& defaultOpener()
{
    static const ExportOpener o = programOpener(QStringLiteral("xdg-open"));
    return o;
}

// Excel keeps numbers as doubles; a whole number it cannot hold exactly goes in as its digits.
constexpr qint64 ExactDoubleLimit = qint64(1) << 53;

// How many rows between two progress calls: often enough for a responsive 取消, rarely enough to cost
// nothing.
constexpr qint64 ProgressStep = 2000;

// Characters one cell holds.
constexpr qsizetype MaxCellText = 32767;

// Stored dates are seconds since 1970-01-01 on the file's zone-less calendar; a spreadsheet counts days
// since 1899-12-30 (serial 25569 is 1970-01-01). Before 1900-03-01 its serials are off by its false
// 1900-02-29, and after 9999-12-31 it has none: such dates go in as text.
constexpr qint64 UnixDaySerial = 25569;
constexpr qint64 FirstSerialDay = 61;     // 1900-03-01
constexpr qint64 LastSerialDay = 2958465; // 9999-12-31
constexpr int DateColumnWidth = 12;       // "yyyy-mm-dd" and a margin
constexpr int DateTimeColumnWidth = 18;   // "yyyy-mm-dd hh:mm:ss"

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A spreadsheet reads "_xHHHH_" in a cell's text as the character HHHH; such text typed by a user is
// escaped as "_x005F_xHHHH_" so that it shows as typed. The writer turns control characters into that
// form itself. Returns false (and leaves `out` alone) when nothing needs escaping.
bool escapeCodes(std::string_view utf8, std::string& out)
{
    size_t at = utf8.find("_x");
    auto isCode = [&utf8](size_t i) {
        return i + 7 <= utf8.size() && isHex(utf8[i + 2]) && isHex(utf8[i + 3]) && isHex(utf8[i + 4]) &&
               isHex(utf8[i + 5]) && utf8[i + 6] == '_';
    };
    while (at != std::string_view::npos && !isCode(at))
        at = utf8.find("_x", at + 1);
    if (at == std::string_view::npos)
        return false;
    out.clear();
    size_t from = 0;
    for (; at != std::string_view::npos; at = utf8.find("_x", at + 1)) {
        if (!isCode(at))
            continue;
        out.append(utf8.substr(from, at - from));
        out.append("_x005F");
        from = at;
    }
    out.append(utf8.substr(from));
    return true;
}

// Code points in UTF-8 text (continuation bytes are not counted).
qsizetype codePoints(std::string_view utf8)
{
    qsizetype n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// Text as the cell receives it: escaped, and cut to what a cell holds with a note saying so.
std::string cellText(std::string_view utf8)
{
    std::string escaped;
    const std::string_view whole = escapeCodes(utf8, escaped) ? std::string_view(escaped) : utf8;
    const qsizetype length = codePoints(whole);
    if (length <= MaxCellText)
        return std::string(whole);
    const QString original = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    const QList<uint> points = original.toUcs4();
    const QByteArray note = QStringLiteral("…(内容超过 %1 个字符,已截断;原文共 %2 个字符)")
                                .arg(MaxCellText)
                                .arg(points.size())
                                .toUtf8();
    const qsizetype room = MaxCellText - codePoints(std::string_view(note.constData(), size_t(note.size())));
    // Escaping may lengthen the kept part: the most characters whose escaped text still fits.
    auto escapedHead = [&points](qsizetype keep) {
        const QByteArray head =
            QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), keep).toUtf8();
        const std::string_view h(head.constData(), size_t(head.size()));
        std::string cut;
        return escapeCodes(h, cut) ? cut : std::string(h);
    };
    qsizetype low = 0, high = std::min<qsizetype>(room, points.size());
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (codePoints(escapedHead(mid)) <= room)
            low = mid;
        else
            high = mid - 1;
    }
    return escapedHead(low) + note.toStdString();
}

// How wide a column shows a text: CJK and other wide characters take two places.
int displayWidth(const QString& text)
{
    int w = 0;
    for (const QChar c : text) {
        if (c.isLowSurrogate())
            continue;
        const char16_t u = c.unicode();
        w += (u >= 0x1100 &&
              (u <= 0x115F || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3) ||
               (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
               (u >= 0xFFE0 && u <= 0xFFE6) || c.isHighSurrogate()))
                 ? 2
                 : 1;
    }
    return w;
}

// Rows looked at for a column's width, and the widths a column may take (in characters).
constexpr int WidthSampleRows = 200;
constexpr int MinColumnWidth = 6;
constexpr int MaxColumnWidth = 60;

QString stemOf(const QString& name)
{
    QString stem;
    for (const QChar c : name) {
        // Characters no file name on any desktop takes, and control characters.
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            continue;
        stem += c;
    }
    stem = stem.trimmed();
    return stem.isEmpty() ? QStringLiteral("导出") : stem;
}

// Why the writer failed, in the user's words; `err` is the system's error number of a failed file
// operation, 0 when unknown.
QString writerFailure(lxw_error e, int err)
{
    const QString because = err ? QStringLiteral(": ") + systemErrorText(err) : QString();
    switch (e) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return QStringLiteral("内存不足");
    case LXW_ERROR_CREATING_XLSX_FILE:
        return err ? systemErrorText(err) : QStringLiteral("无法创建文件");
    case LXW_ERROR_CREATING_TMPFILE:
        return QStringLiteral("无法建立临时文件") + because;
    case LXW_ERROR_READING_TMPFILE:
        return QStringLiteral("无法读取临时文件") + because;
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        return QStringLiteral("压缩写入出错") + because;
    default:
        return QStringLiteral("写入出错 (错误号 %1)").arg(int(e));
    }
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

    // The workbook is made under an unfinished name and takes its own only when complete, so that a full
    // disk or a crash never leaves a broken workbook under a proper name.
    AtomicFile out(path, AtomicFile::Existing::Keep);
    const QByteArray file = QFile::encodeName(out.unfinishedPath());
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
    lxw_format* dayFormat = workbook_add_format(book);
    format_set_num_format(dayFormat, "yyyy-mm-dd");
    lxw_format* minuteFormat = workbook_add_format(book);
    format_set_num_format(minuteFormat, "yyyy-mm-dd hh:mm");
    lxw_format* secondFormat = workbook_add_format(book);
    format_set_num_format(secondFormat, "yyyy-mm-dd hh:mm:ss");

    lxw_error failed = LXW_NO_ERROR;
    std::string text; // reused for every text cell, which the writer needs ending in a zero byte
    auto writeBytes = [&](lxw_row_t r, lxw_col_t c, std::string_view utf8) {
        std::string escaped;
        const char* out = nullptr;
        if (utf8.size() > size_t(MaxCellText)) { // may hold more characters than a cell takes
            text = cellText(utf8);
            out = text.c_str();
        } else if (escapeCodes(utf8, escaped)) {
            // Escaping may make it too long after all.
            text = codePoints(escaped) <= MaxCellText ? escaped : cellText(utf8);
            out = text.c_str();
        } else {
            text.assign(utf8);
            out = text.c_str();
        }
        const lxw_error e = worksheet_write_string(sheet, r, c, out, nullptr);
        if (e != LXW_NO_ERROR && failed == LXW_NO_ERROR)
            failed = e;
    };
    auto writeText = [&](lxw_row_t r, lxw_col_t c, const QString& t) {
        const QByteArray utf8 = t.toUtf8();
        writeBytes(r, c, std::string_view(utf8.constData(), size_t(utf8.size())));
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
    char date[20];
    auto writeDate = [&](lxw_row_t r, lxw_col_t c, qint64 secs) {
        qint64 days = secs / 86400;
        qint64 rest = secs % 86400;
        if (rest < 0) {
            rest += 86400;
            --days;
        }
        const qint64 serial = days + UnixDaySerial;
        if (serial < FirstSerialDay || serial > LastSerialDay) {
            formatStoredSeconds(secs, date);
            writeBytes(r, c, date);
            return;
        }
        lxw_format* f = rest == 0 ? dayFormat : rest % 60 == 0 ? minuteFormat : secondFormat;
        worksheet_write_number(sheet, r, c, double(serial) + double(rest) / 86400.0, f);
    };

    // Each column as wide as its heading and the widest of its first rows, within bounds.
    for (int c = 0; c < cols; ++c) {
        int width = displayWidth(rs.fieldName(c));
        const ValueKind kind = rs.fieldKind(c);
        for (int p = 0; p < std::min<qint64>(rows, WidthSampleRows); ++p) {
            const QString shown = rs.textAt(p, c);
            const int w =
                kind == ValueKind::DateTime && !shown.isEmpty()
                    ? (shown.endsWith(QLatin1String(" 00:00:00")) ? DateColumnWidth : DateTimeColumnWidth)
                    : displayWidth(shown);
            width = std::max(width, w);
        }
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c),
                             double(std::clamp(width + 2, MinColumnWidth, MaxColumnWidth)), nullptr);
    }

    for (int c = 0; c < cols; ++c)
        writeText(0, lxw_col_t(c), rs.fieldName(c));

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
                    writeDate(sheetRow, col, raw.number);
                    break;
                case ValueKind::Text:
                    writeBytes(sheetRow, col, std::string_view(raw.bytes.data(), size_t(raw.bytes.size())));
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
                writeDate(sheetRow, col, wallSeconds(v.toDateTime()));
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

    // The file itself is made as the workbook closes; errno then tells why that failed.
    errno = 0;
    const lxw_error closed = workbook_close(book);
    const int closeErrno = errno;
    int err = 0;
    if (failed == LXW_NO_ERROR) {
        failed = closed;
        err = closeErrno;
    }
    if (result.cancelled || failed != LXW_NO_ERROR) {
        out.cancel();
        if (failed != LXW_NO_ERROR && !result.cancelled) {
            result.error = QStringLiteral("写入 %1 失败: %2")
                               .arg(QDir::toNativeSeparators(path), writerFailure(failed, err));
            LogError(result.error, QStringLiteral("libxlsxwriter %1: %2, errno %3")
                                       .arg(int(failed))
                                       .arg(QString::fromUtf8(lxw_strerror(failed)))
                                       .arg(err));
        }
        return result;
    }
    if (!out.commit()) {
        result.error =
            QStringLiteral("写入 %1 失败: %2").arg(QDir::toNativeSeparators(path), out.errorString());
        LogError(result.error);
        return result;
    }
    result.written = true;
    return result;
}

QString exportFolder()
{
    // The user's documents folder (XDG_DOCUMENTS_DIR, such as ~/文档): where a saved copy belongs, and
    // kept across restarts, unlike the temporary folder.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    return folder;
}

QString exportFileName(const QString& folder, const QString& name, const QDateTime& when)
{
    const QString stem = stemOf(name) + u'_' + fileStampText(when, FileStamp::DayUnderscoreMinute);
    QString path = QDir(folder).filePath(stem + QStringLiteral(".xlsx"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(folder).filePath(stem + QStringLiteral("_%1.xlsx").arg(n));
    return path;
}

ExportOpener programOpener(const QString& program)
{
    return [program](const QString& path, std::function<void(bool)> done) {
        // The desktop opener's exit status tells whether a program took the file; it is awaited without
        // holding the window: the answer comes through the event loop.
        auto* run = new QProcess(QCoreApplication::instance());
        run->setProgram(program);
        run->setArguments({path});
        run->setStandardOutputFile(QProcess::nullDevice());
        run->setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(run, &QProcess::finished, run, [run, done](int code, QProcess::ExitStatus status) {
            run->deleteLater();
            done(status == QProcess::NormalExit && code == 0);
        });
        QObject::connect(run, &QProcess::errorOccurred, run, [run, done](QProcess::ProcessError error) {
            // Only a start that failed ends without `finished`.
            if (error != QProcess::FailedToStart)
                return;
            run->deleteLater();
            done(false);
        });
        run->start();
    };
}

QString ExportToExcel(const Recordset& rs, QWidget* parent, const QString& name)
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
        ShowMessage(QStringLiteral("无法建立文档文件夹 %1,无法导出。")
                        .arg(QDir::toNativeSeparators(
                            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))),
                    MbIconInformation);
        return {};
    }
    const QString path = exportFileName(folder, name, QDateTime::currentDateTime());
    // The writer's scratch files go to a private folder of their own, removed with it.
    QTemporaryDir scratch;

    QProgressDialog dialog(QStringLiteral("正在导出到电子表格…"), QStringLiteral("取消"), 0, 1000, parent);
    dialog.setWindowTitle(QStringLiteral("Vexholm"));
    dialog.setWindowModality(Qt::WindowModal);
    // A long list shows its box at once (as a long list shows its reading); a short one only if it
    // takes a while after all.
    dialog.setMinimumDuration(rows > 50000 ? 0 : 800);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    const XlsxResult written = writeXlsx(rs, path, scratch.isValid() ? scratch.path() : QString(),
                                         [&dialog](qint64 done, qint64 total) {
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
    const ExportOpener& open = opener() ? opener() : defaultOpener();
    open(path, [path](bool opened) {
        if (!opened)
            ShowMessage(QStringLiteral("没有找到能打开 .xlsx 文件的程序。导出的文件保存在:\n") +
                            QDir::toNativeSeparators(path),
                        MbIconInformation);
    });
    return path;
}

void setExportOpener(ExportOpener o)
{
    opener() = std::move(o);
}

} // namespace vx
