/*
 * Prints the rows of an item model as a table on A4 pages, through a preview dialog or straight
 * into a PDF. openPrintPreview builds a ListPrint from a view, sets its columns and orientation,
 * and hands showPreview two callbacks, one to paint and one to write a PDF; both end in
 * ListPrint::paint. paint asks layout for column widths and page starts, then draws page by page
 * with the same measures. The methods share m_treeRows, which prepareRows fills by way of
 * naturalWidths, so that has to run before rowCount or cellText is used. Sizes are in pixels of
 * the target device.
 */
#include "browse/ListPrint.h"

#include "core/DateText.h"
#include "core/ui/Dialogs.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QTableView>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>
#include <memory>
#include <numeric>

namespace vx {

namespace {

constexpr double BodyPoints = 8;
constexpr double TitlePoints = 14;
// A cell shows at most this many lines; the rest of a long text is cut with "…".
constexpr int MaxCellLines = 3;
// Widths are measured over this many rows: enough to see what the columns hold.
constexpr int MeasuredRows = 400;
// Lists longer than this are printed only when the user says so.
constexpr int LargeListRows = 5000;

// Converts typographic points to device pixels: 6 pt at 1200 dpi is 6 * 1200 / 72 = 100.
int points(double pt, const QPaintDevice* device)
{
    return qRound(pt * device->logicalDpiY() / 72.0);
}

QRect pageArea(QPagedPaintDevice* device)
{
    // Only the size of the printable area is kept. The painter's origin already lies inside the
    // margins, so adding the area's offset would count them twice.
    return QRect(QPoint(0, 0), device->pageLayout().paintRectPixels(device->logicalDpiX()).size());
}

// The padding of one side; widths and heights take it twice.
int cellPadding(const QPaintDevice* device)
{
    return points(2, device);
}

QString elidedLines(const QString& text, const QFontMetrics& fm, int width, int lines)
{
    // Wraps anywhere (Chinese has no spaces between words) and cuts what does not fit in `lines` lines.
    QString out;
    QString rest = text;
    // The breaks in the result must all be this function's own: callers count them to learn how
    // many lines a text takes.
    rest.replace(u'\n', u' ');
    for (int l = 0; l < lines && !rest.isEmpty(); ++l) {
        // The last allowed line takes all that is left and is elided if too long. With room for 4
        // characters a line and 3 lines, 10 characters give 4, 4 and 2; 14 give 4, 4 and a cut
        // rest.
        if (l == lines - 1 || fm.horizontalAdvance(rest) <= width) {
            out += (l ? QStringLiteral("\n") : QString()) + fm.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // At least one character is taken per line, even in a column narrower than that character,
        // so each round shortens the rest.
        int n = 1;
        while (n < rest.size() && fm.horizontalAdvance(rest.left(n + 1)) <= width)
            ++n;
        out += (l ? QStringLiteral("\n") : QString()) + rest.left(n);
        rest = rest.mid(n);
    }
    return out;
}

} // namespace

// The print time is taken once here, so repeated paints of one job carry the same time. All
// columns are chosen until setColumns narrows them; without a model there are none.
ListPrint::ListPrint(const QAbstractItemModel* model, QString title, QString filter)
    : m_model(model), m_title(std::move(title)), m_filter(std::move(filter)),
      m_when(QDateTime::currentDateTime())
{
    for (int c = 0; model && c < model->columnCount(); ++c)
        m_columns << c;
}

QFont ListPrint::printFont(double pointSize)
{
    // A named Chinese face, not whatever the desktop falls back to, so that every character of a page
    // comes from one font that the PDF carries along. WenQuanYi first: its outlines embed as TrueType and
    // its glyphs map back to one character each, so text copied or searched in the PDF reads as printed
    // (Noto CJK shares glyphs between 用 and the radical ⽤ and gives digits after Latin letters
    // glyphs of their own, which PDF readers cannot turn back into text).
    static const QStringList faces{QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                   QStringLiteral("Noto Sans SC"), QStringLiteral("AR PL UMing CN")};
    const QStringList installed = QFontDatabase::families();
    QFont f;
    // The order of the list decides when several faces are installed. When none is, the font keeps
    // the application's default family.
    for (const QString& face : faces) {
        if (installed.contains(face)) {
            f.setFamily(face);
            break;
        }
    }
    f.setPointSizeF(pointSize);
    return f;
}

// Lists a tree's rows in print order, depth first: group A with rows a1 and a2, then group B,
// gives A, a1, a2, B. For a flat model m_treeRows stays empty, which is how rowCount and cellText
// tell the two apart. It starts afresh at each call, so rows added or removed since the last one
// are taken into account.
void ListPrint::prepareRows() const
{
    m_treeRows.clear();
    bool tree = false;
    for (int r = 0; m_model && r < m_model->rowCount() && !tree; ++r)
        tree = m_model->hasChildren(m_model->index(r, 0));
    if (!tree)
        return;
    // A tree (the reminders' groups) prints each group's row followed by its rows.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < m_model->rowCount(parent); ++r) {
            const QModelIndex i = m_model->index(r, 0, parent);
            m_treeRows << i;
            if (m_model->hasChildren(i))
                walk(i);
        }
    };
    walk({});
}

// Needs a model and an earlier prepareRows; the callers here return first when there is no model.
int ListPrint::rowCount() const
{
    return m_treeRows.isEmpty() ? m_model->rowCount() : int(m_treeRows.size());
}

QString ListPrint::cellText(int row, int column) const
{
    if (m_treeRows.isEmpty())
        return m_model->index(row, column).data().toString();
    // The stored index points at column 0; the cell asked for is in the same row under the same
    // parent.
    const QModelIndex first = m_treeRows[row];
    return m_model->index(first.row(), column, first.parent()).data().toString();
}

QString ListPrint::headerLine() const
{
    // "无" rather than "all rows": a business query's window lists a subset by its query, as its title says.
    return QStringLiteral("打印时间: %1    筛选: %2")
        .arg(shownMinuteText(m_when), m_filter.isEmpty() ? QStringLiteral("无") : m_filter);
}

// Gives one width for each chosen column, padding included, in the order of m_columns. Only cell
// texts are capped: a heading, measured in bold as it is drawn, counts in full.
QList<int> ListPrint::naturalWidths(const QFont& font, QPaintDevice* device) const
{
    QList<int> widths;
    if (!m_model)
        return widths;
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics fm(font, device);
    const QFontMetrics bm(bold, device);
    // Has to come before rowCount, which would otherwise count the rows of an earlier call or, for
    // a tree, only its top level.
    prepareRows();
    const int rows = qMin(rowCount(), MeasuredRows);
    const int pad = 2 * cellPadding(device);
    // A very long text (a remark) would claim the page: a column asks for at most 30 characters.
    const int cap = fm.horizontalAdvance(QString(30, QChar(0x6C49)));
    for (int c : m_columns) {
        int w = bm.horizontalAdvance(m_model->headerData(c, Qt::Horizontal).toString());
        for (int r = 0; r < rows; ++r)
            w = qMax(w, qMin(cap, fm.horizontalAdvance(cellText(r, c))));
        widths << w + pad;
    }
    return widths;
}

bool ListPrint::wantsLandscape() const
{
    // A device is needed only for its font metrics and page size, and this path leaves no file
    // behind. Text and page are measured on the same device, so the answer does not hang on its
    // resolution.
    QPdfWriter probe(QStringLiteral("/dev/null"));
    probe.setPageSize(QPageSize(QPageSize::A4));
    probe.setPageOrientation(QPageLayout::Portrait);
    int total = 0;
    for (int w : naturalWidths(printFont(BodyPoints), &probe))
        total += w;
    return total > pageArea(&probe).width();
}

// Uses the same wrapping as paint, so the height reserved in layout matches the lines drawn. Two
// lines of 40 pixels with a padding of 10 make 2 * 40 + 2 * 10 = 100.
int ListPrint::rowHeight(int row, const QList<int>& widths, const QFont& font, QPaintDevice* device) const
{
    const QFontMetrics fm(font, device);
    const int pad = cellPadding(device);
    int lines = 1;
    for (int i = 0; i < m_columns.size(); ++i) {
        const QString text = cellText(row, m_columns[i]);
        const int w = qMax(1, widths[i] - 2 * pad);
        // Wrapping measures a text again and again, so one that fits on a single line skips it.
        if (fm.horizontalAdvance(text) > w)
            lines = qMax(lines, int(elidedLines(text, fm, w, MaxCellLines).count(u'\n')) + 1);
    }
    return lines * fm.lineSpacing() + 2 * pad;
}

ListPrint::Layout ListPrint::layout(QPagedPaintDevice* device) const
{
    Layout out;
    if (!m_model)
        return out;
    const QFont font = printFont(BodyPoints);
    const QRect area = pageArea(device);
    QList<int> natural = naturalWidths(font, device);
    // With no columns chosen, one full-width entry keeps the arithmetic below, and max_element,
    // from working on an empty list.
    if (natural.isEmpty())
        natural << area.width();
    const int total = std::accumulate(natural.begin(), natural.end(), 0);
    if (total <= area.width()) {
        // Narrow lists spread over the width; the extra room goes to each column in proportion.
        int used = 0;
        for (int i = 0; i < natural.size(); ++i) {
            // The last column takes what is left, so that rounding does not leave the table short
            // of the right edge. Natural widths 100 and 200 on a page of 900 become 100 * 900 /
            // 300 = 300 and 900 - 300 = 600.
            const int w = i + 1 == natural.size() ? area.width() - used
                                                  : int(qint64(natural[i]) * area.width() / qMax(1, total));
            out.columnWidths << w;
            used += w;
        }
    } else {
        // Too wide even so: the widest columns give up room first (their texts wrap), narrow ones keep
        // theirs, until the row fits the page.
        int lo = 1, hi = *std::max_element(natural.begin(), natural.end());
        // Binary search for the largest cap at which the capped widths still fit. Widths 100, 300
        // and 800 on a page of 700 give a cap of 300: 100 + 300 + 300 = 700. The middle is rounded
        // up, since otherwise lo would stand still once hi is lo + 1.
        while (lo < hi) {
            const int mid = (lo + hi + 1) / 2;
            int sum = 0;
            for (int w : natural)
                sum += qMin(w, mid);
            if (sum <= area.width())
                lo = mid;
            else
                hi = mid - 1;
        }
        for (int w : natural)
            out.columnWidths << qMin(w, lo);
    }

    const QFontMetrics fm(font, device);
    QFont titleFont = printFont(TitlePoints);
    titleFont.setBold(true);
    // Headings wrap like the cells, so that a narrow column still says what it holds.
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics bm(bold, device);
    int headingLines = 1;
    for (int i = 0; i < m_columns.size(); ++i) {
        const QString heading = m_model->headerData(m_columns[i], Qt::Horizontal).toString();
        const int w = qMax(1, out.columnWidths[i] - 2 * cellPadding(device));
        headingLines = qMax(headingLines, int(elidedLines(heading, bm, w, MaxCellLines).count(u'\n')) + 1);
    }
    out.headingHeight = headingLines * bm.lineSpacing() + 2 * cellPadding(device);
    // Must add up to what paint moves down before the first row: title, print-time line, a gap of
    // 6 points and the headings. A change there has to be made here too, or rows run into the page
    // number.
    const int top = QFontMetrics(titleFont, device).lineSpacing() + fm.lineSpacing() + points(6, device) +
                    out.headingHeight;
    const int bottom = fm.lineSpacing() + points(6, device);
    const int room = qMax(1, area.height() - top - bottom);
    // The first page exists even without rows, so an empty list still prints its title and
    // headings.
    out.pageStarts << 0;
    int y = 0;
    const int rows = rowCount();
    for (int r = 0; r < rows; ++r) {
        const int h = qMin(room, rowHeight(r, out.columnWidths, font, device));
        // A row is not split between pages. With room for 1000 and rows of 300, three fit and the
        // fourth opens a page: starts 0, 3, 6. The test y > 0 keeps a row as tall as the page from
        // leaving an empty page before it.
        if (y + h > room && y > 0) {
            out.pageStarts << r;
            y = 0;
        }
        y += h;
    }
    return out;
}

bool ListPrint::paint(QPagedPaintDevice* device) const
{
    if (!m_model)
        return false;
    // Comes first because it also refreshes the tree rows that rowCount and cellText read below.
    const Layout lay = layout(device);
    const QRect area = pageArea(device);
    const QFont font = printFont(BodyPoints);
    QFont bold = font;
    bold.setBold(true);
    QFont titleFont = printFont(TitlePoints);
    titleFont.setBold(true);
    const QFontMetrics fm(font, device);
    const QFontMetrics tm(titleFont, device);
    const int pad = cellPadding(device);
    const int rows = rowCount();
    const int pages = int(lay.pageStarts.size());
    // Half a point can round to 0 on a coarse device; the pen stays at least one pixel wide.
    const QPen thin(Qt::black, qMax(1, points(0.5, device)));

    QPainter p;
    if (!p.begin(device))
        return false;
    for (int page = 0; page < pages; ++page) {
        // Beginning the painter already opens the first page, so a new one is asked for only
        // between pages.
        if (page > 0)
            device->newPage();
        int y = 0;
        p.setPen(Qt::black);
        p.setFont(titleFont);
        p.drawText(QRect(0, y, area.width(), tm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(m_title, Qt::ElideRight, area.width()));
        y += tm.lineSpacing();
        p.setFont(font);
        p.drawText(QRect(0, y, area.width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(headerLine(), Qt::ElideRight, area.width()));
        y += fm.lineSpacing() + points(6, device);

        // The column headings, repeated on every page.
        p.setFont(bold);
        const int headH = lay.headingHeight;
        const QFontMetrics bm(bold, device);
        int x = 0;
        // The grey is filled before the cells are drawn, or it would cover their borders and
        // texts.
        p.fillRect(QRect(0, y, std::accumulate(lay.columnWidths.begin(), lay.columnWidths.end(), 0), headH),
                   QColor(0xE8, 0xE8, 0xE8));
        p.setPen(thin);
        for (int i = 0; i < m_columns.size(); ++i) {
            const QRect cell(x, y, lay.columnWidths[i], headH);
            p.drawRect(cell);
            p.drawText(cell.adjusted(pad, pad, -pad, -pad), Qt::AlignLeft | Qt::AlignVCenter,
                       elidedLines(m_model->headerData(m_columns[i], Qt::Horizontal).toString(), bm,
                                   cell.width() - 2 * pad, MaxCellLines));
            x += lay.columnWidths[i];
        }
        y += headH;

        p.setFont(font);
        // A page ends where the next one starts; the last runs to the end of the list.
        const int last = page + 1 < pages ? lay.pageStarts[page + 1] : rows;
        for (int r = lay.pageStarts[page]; r < last; ++r) {
            const int h = rowHeight(r, lay.columnWidths, font, device);
            x = 0;
            for (int i = 0; i < m_columns.size(); ++i) {
                const QRect cell(x, y, lay.columnWidths[i], h);
                p.drawRect(cell);
                const QString text = cellText(r, m_columns[i]);
                // Aligned to the top, so that a short text stands level with the first line of a
                // wrapped neighbour.
                p.drawText(cell.adjusted(pad, pad, -pad, -pad), Qt::AlignLeft | Qt::AlignTop,
                           elidedLines(text, fm, cell.width() - 2 * pad, MaxCellLines));
                x += lay.columnWidths[i];
            }
            y += h;
        }

        p.drawText(QRect(0, area.height() - fm.lineSpacing(), area.width(), fm.lineSpacing()),
                   Qt::AlignCenter, QStringLiteral("第 %1 页, 共 %2 页").arg(page + 1).arg(pages));
    }
    p.end();
    return true;
}

// Chooses paper, margins and orientation itself; what the user sets in the preview does not reach
// the PDF. Without a model it returns before a writer touches the path.
QString ListPrint::writePdf(const QString& path) const
{
    if (!m_model)
        return QStringLiteral("列表已关闭");
    const bool landscape = wantsLandscape();
    {
        // The writer lives in its own block so that the file is finished and closed before its
        // size is looked at below.
        QPdfWriter writer(path);
        writer.setTitle(m_title);
        writer.setCreator(QStringLiteral("Vexholm"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        writer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        if (!paint(&writer))
            return QStringLiteral("无法写入文件 %1").arg(QDir::toNativeSeparators(path));
    }
    // A file that does not exist also reports size 0, so this catches both a missing and an empty
    // one.
    if (QFileInfo(path).size() <= 0)
        return QStringLiteral("无法写入文件 %1").arg(QDir::toNativeSeparators(path));
    return {};
}

// Returns model column numbers in the order seen on screen: with column 2 dragged to the front and
// column 1 hidden, columns 0, 1, 2 give 2, 0. A view that is neither a table nor a tree gives all
// its columns.
QList<int> visibleColumns(const QAbstractItemView* view)
{
    QList<int> columns;
    const QHeaderView* header = nullptr;
    if (auto* table = qobject_cast<const QTableView*>(view))
        header = table->horizontalHeader();
    else if (auto* tree = qobject_cast<const QTreeView*>(view))
        header = tree->header();
    if (!header) {
        for (int c = 0; view->model() && c < view->model()->columnCount(); ++c)
            columns << c;
        return columns;
    }
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        if (!header->isSectionHidden(logical))
            columns << logical;
    }
    return columns;
}

// Knows nothing of lists: what is drawn or written comes from the job's callbacks. The dialog
// deletes itself when closed, so a caller must not delete it or rely on the pointer afterwards.
QPrintPreviewDialog* showPreview(QWidget* parent, const PreviewJob& job)
{
    auto* dialog = new QPrintPreviewDialog(job.printer, parent);
    dialog->setObjectName(job.objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("打印预览 - ") + job.title);
    // What the job holds (its printer among it) lives as long as these connections, which end with the
    // dialog.
    QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog, job.paint);
    if (auto* bar = dialog->findChild<QToolBar*>()) {
        bar->addSeparator();
        QAction* pdf = bar->addAction(QStringLiteral("导出PDF"));
        pdf->setObjectName(QStringLiteral("exportPdf"));
        // Title and writer are copied into the handler, because it runs long after the job passed
        // by reference is gone.
        QObject::connect(pdf, &QAction::triggered, dialog, [dialog, title = job.title, write = job.writePdf] {
            QString name = title.isEmpty() ? QStringLiteral("列表") : title;
            static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
            // The title becomes a file name, so path separators, wildcards and control characters
            // turn into "_": "A/B" is offered as "A_B.pdf".
            for (QChar& ch : name)
                if (forbidden.contains(ch) || ch.unicode() < 0x20)
                    ch = u'_';
            const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            const QString path =
                GetSaveFileName(dialog, QStringLiteral("导出PDF"), dir + u'/' + name + QStringLiteral(".pdf"),
                                QStringLiteral("PDF 文件 (*.pdf)"));
            if (path.isEmpty())
                return;
            const QString error = write(path);
            ShowMessage(error.isEmpty() ? QStringLiteral("已导出到 ") + QDir::toNativeSeparators(path)
                                        : QStringLiteral("未能导出PDF: ") + error,
                        MbIconInformation);
        });
    }
    dialog->show();
    return dialog;
}

QPrintPreviewDialog* openPrintPreview(QWidget* parent, const QAbstractItemView* view, const QString& title,
                                      const QString& filter)
{
    // The preview lays out every page before it shows one: a list of many thousand rows is asked about.
    const int rows = view->model() ? view->model()->rowCount() : 0;
    // Declining returns null, so callers have to expect no dialog. The page count is a rough guess
    // at 40 rows a page: 6000 rows are announced as 6000 / 40 + 1 = 151.
    if (rows > LargeListRows &&
        ShowMessage(QStringLiteral("列表有 %1 条记录, 约 %2 页, 预览和打印需要一些时间。是否继续?")
                        .arg(rows)
                        .arg(rows / 40 + 1),
                    MbYesNo | MbIconQuestion) != IdYes)
        return nullptr;
    struct State
    {
        explicit State(ListPrint l) : list(std::move(l)) {}
        QPrinter printer{QPrinter::HighResolution};
        ListPrint list;
    };
    // Shared by both callbacks, since the dialog keeps using the printer and the list after this
    // function has returned.
    auto state = std::make_shared<State>(ListPrint(view->model(), title, filter));
    // The columns are set before wantsLandscape is asked, as it adds up the widths of the chosen
    // columns only.
    state->list.setColumns(visibleColumns(view));
    state->printer.setDocName(title);
    state->printer.setPageSize(QPageSize(QPageSize::A4));
    state->printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    state->printer.setPageOrientation(state->list.wantsLandscape() ? QPageLayout::Landscape
                                                                   : QPageLayout::Portrait);
    return showPreview(parent, {QStringLiteral("printPreview"), title, &state->printer,
                                [state](QPrinter* printer) { state->list.paint(printer); },
                                [state](const QString& path) { return state->list.writePdf(path); }});
}

} // namespace vx
