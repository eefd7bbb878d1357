/*
 * Drives the search grid through its own widgets and times the Excel export and the scrap-date
 * query against plainer equivalents. The filter functions set the two boxes and fire a button or
 * action; filterThroughGrid returns without waiting for the list, while clearFilters waits. The
 * export is written once for the memory figure, then its recordset is flattened into cells that
 * plainWriter writes in alternation with the real export. The scrap query and its baseline run on
 * one connection and must count the same rows before a figure is printed.
 */
#include "GridBench.h"

#include "BenchUtil.h"

#include "browse/ExportToExcel.h"
#include "browse/FilterBuilder.h"
#include "browse/uctlGrid.h"
#include "core/Database.h"
#include "core/DateText.h"
#include "core/Engine.h"
#include "core/JetDialect.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace vx::bench {

namespace {

// One prepared value, converted before the timing so that the baseline pays for writing alone. A
// null stays None and still takes its place in the list, because plainWriter works out row and
// column from the index.
struct Cell
{
    enum Kind
    {
        None,
        Number,
        Text
    } kind = None;
    double number = 0;
    // Also the index into plainWriter's formats; 0 is a plain number without a format.
    int format = 0; // dates: 1 day, 2 minute, 3 second
    std::string text;
};

// A program that writes already prepared cells (dates as formatted day numbers) with libxlsxwriter and
// nothing else, in constant memory.
void plainWriter(const std::vector<std::string>& headings, const std::vector<Cell>& cells, size_t cols,
                 const QString& path, const QString& tmp)
{
    const QByteArray file = QFile::encodeName(path);
    const QByteArray tmpDir = QFile::encodeName(tmp);
    {
        // In constant memory mode libxlsxwriter flushes each row when a later one begins, so cells
        // must arrive in row order, as the row-by-row list gives them.
        lxw_workbook_options o{};
        o.constant_memory = LXW_TRUE;
        o.tmpdir = const_cast<char*>(tmpDir.constData());
        lxw_workbook* book = workbook_new_opt(file.constData(), &o);
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        // Slots 1 to 3 must stay in step with Cell::format; the null in slot 0 leaves the cell
        // with the default format.
        lxw_format* formats[4] = {nullptr, workbook_add_format(book), workbook_add_format(book),
                                  workbook_add_format(book)};
        format_set_num_format(formats[1], "yyyy-mm-dd");
        format_set_num_format(formats[2], "yyyy-mm-dd hh:mm");
        format_set_num_format(formats[3], "yyyy-mm-dd hh:mm:ss");
        for (size_t c = 0; c < headings.size(); ++c)
            worksheet_write_string(sheet, 0, lxw_col_t(c), headings[c].c_str(), nullptr);
        for (size_t i = 0; i < cells.size(); ++i) {
            // Row 0 holds the headings. With 10 columns, cell 23 lands in row 23 / 10 + 1 = 3,
            // column 3.
            const lxw_row_t r = lxw_row_t(i / cols + 1);
            const lxw_col_t c = lxw_col_t(i % cols);
            if (cells[i].kind == Cell::Number)
                worksheet_write_number(sheet, r, c, cells[i].number, formats[cells[i].format]);
            else if (cells[i].kind == Cell::Text)
                worksheet_write_string(sheet, r, c, cells[i].text.c_str(), nullptr);
        }
        // Closing assembles the file and frees the workbook with its sheet and formats, so this
        // work counts in the baseline's time.
        workbook_close(book);
    }
}

} // namespace

void filterThroughGrid(uctlGrid& g, const QString& field, const QString& value, bool exclude)
{
    // The widgets are looked up by object name, so these strings must match the names the grid
    // gives them.
    g.findChild<QComboBox*>(QStringLiteral("Combo1"))->setEditText(field);
    g.findChild<QComboBox*>(QStringLiteral("UsrText2"))->setEditText(value);
    if (exclude) // the popup's 排除 entry
        g.findChild<QAction*>(QStringLiteral("mnu_NotFiter"))->trigger();
    else
        g.findChild<QPushButton*>(QStringLiteral("IsButton2"))->click();
}

void clearFilters(uctlGrid& g)
{
    // Waiting here means that the next filter starts from the complete list, and that a clear used
    // as untimed setup does not run on into the timed part.
    g.findChild<QPushButton*>(QStringLiteral("IsButton3"))->click();
    g.waitForList();
}

void stackedFilter(uctlGrid& g, int i)
{
    // The steps are meant to be applied in the order 0, 1, 2 after clearFilters; a caller that
    // needs the rows waits for the list itself.
    if (i == 0)
        filterThroughGrid(g, QStringLiteral("装备状态"), QStringLiteral("在用"), false);
    else if (i == 1)
        filterThroughGrid(g, QStringLiteral("装备数量"), QStringLiteral("2"), true);
    else
        filterThroughGrid(g, QStringLiteral("报废日期"), QStringLiteral("2030-06-30"), true);
}

bool exportFigures(clsCurrentDb& db, const QString& prefix)
{
    QTemporaryDir dir;
    RecordsetPtr rs = db.OpenRecordset(QStringLiteral("Select * from tblEquip where ID <= 100000"));
    const size_t cols = size_t(rs->fieldCount());
    const QString ours = dir.filePath(QStringLiteral("ours.xlsx"));
    // Memory first, while nothing else has been allocated: the peak over the rows written.
    const size_t before = residentBytes();
    // Starting at the first reading keeps peak - before from going below zero, which would wrap in
    // an unsigned type.
    size_t peak = before;
    const XlsxResult once = writeXlsx(*rs, ours, dir.path(), [&peak](qint64, qint64) {
        peak = std::max(peak, residentBytes());
        return true;
    });
    // One more reading after the return catches growth later than the last progress call.
    peak = std::max(peak, residentBytes());
    if (!once.written) {
        std::fprintf(stderr, "export failed: %s\n", once.error.toUtf8().constData());
        return false;
    }
    std::vector<std::string> headings;
    for (size_t c = 0; c < cols; ++c)
        headings.push_back(rs->fieldName(int(c)).toStdString());
    std::vector<Cell> cells;
    cells.reserve(size_t(rs->recordCount()) * cols);
    for (int p = 0; p < rs->recordCount(); ++p) {
        for (size_t c = 0; c < cols; ++c) {
            const Value v = rs->valueAt(p, int(c));
            Cell cell;
            if (v.kind() == ValueKind::Integer || v.kind() == ValueKind::Real) {
                cell.kind = Cell::Number;
                cell.number = v.toReal();
            } else if (v.kind() == ValueKind::DateTime) {
                // A spreadsheet date, as the export writes it.
                const QDateTime when = v.toDateTime();
                const int secs = when.time().msecsSinceStartOfDay() / 1000;
                cell.kind = Cell::Number;
                // Day 0 is 1899-12-30 and the time is a fraction of a day: 2000-01-01 06:00
                // becomes 36526.25. Its 21600 seconds are a multiple of 60, so it gets format 2;
                // midnight gets 1, and a time with odd seconds gets 3.
                cell.number = double(QDate(1899, 12, 30).daysTo(when.date())) + secs / 86400.0;
                cell.format = secs == 0 ? 1 : secs % 60 == 0 ? 2 : 3;
            } else if (!v.isNull()) {
                // Every other kind that is not null is written as its text.
                cell.kind = Cell::Text;
                cell.text = v.toText().toStdString();
            }
            cells.push_back(std::move(cell));
        }
    }
    const QString plainFile = dir.filePath(QStringLiteral("plain.xlsx"));
    const auto r = ratios(
        Runs, [&] { writeXlsx(*rs, ours, dir.path()); },
        [&] { plainWriter(headings, cells, cols, plainFile, dir.path()); });
    std::printf("%sexport: %lld rows x %zu columns, files %lld / %lld bytes\n", qPrintable(prefix),
                rs->recordCount(), cols, QFileInfo(ours).size(), QFileInfo(plainFile).size());
    figure(prefix + QStringLiteral(
                        "export 100000 rows x all columns vs plain libxlsxwriter writing the same cells"),
           r, 1.2);
    // A single sample, since only the first export in a process shows this growth; its median is
    // the sample itself.
    figure(prefix + QStringLiteral("export memory growth (first export in the process)"),
           {double(peak - before) / (1024.0 * 1024.0)}, 50.0, QStringLiteral(" MB"));
    return true;
}

bool scrapFigure(Connection& c, const QString& plainFrom, const QString& prefix)
{
    const QDate today = QDate::currentDate();
    // DateDiff('m') counts month boundaries crossed, not days, so <= 1 takes in everything up to
    // the end of next month. On 15 June the limit is 1 August: 31 July counts as 1, 1 August as 2.
    const QDate limit = QDate(today.year(), today.month(), 1).addMonths(2);
    const BoundQuery scrap{
        QStringLiteral("Select * from tblEquip Where    DateDiff('m',Now(),[报废日期])<=1"), {}};
    // plainFrom goes into the SQL as it stands, so it can carry a qualifier after the table name;
    // the boundary is bound as text in the stored date form.
    const BoundQuery plain{QStringLiteral("Select * from %1 Where [报废日期] < ?").arg(plainFrom),
                           {formatStoredDateTime(QDateTime(limit, QTime(0, 0)))}};
    // Each call prepares, binds and steps afresh without reading a value, so both sides carry the
    // same overhead and differ in the condition.
    auto step = [&c](const BoundQuery& q) {
        auto st = c.prepare(q.sql);
        st->bindAll(q.values);
        size_t n = 0;
        while (st->step())
            ++n;
        return n;
    };
    size_t a = 0, b = 0;
    const auto r = ratios(
        Runs, [&] { a = step(scrap); }, [&] { b = step(plain); });
    // The counts come from the last run of each side; a ratio between queries that select
    // different numbers of rows would mean nothing.
    if (a != b) {
        std::fprintf(stderr, "scrap rows differ: %zu with DateDiff, %zu with the comparison\n", a, b);
        return false;
    }
    figure(prefix + QStringLiteral(
                        "scrap-date query (DateDiff, %1 rows) vs plain date comparison over the same rows")
                        .arg(a),
           r, 1.5);
    return true;
}

} // namespace vx::bench
