/*
 * Places equipment labels on a fixed grid and draws each with a QR code beside its texts.
 * Positions are in millimetres until paint converts them to device pixels by dpi / 25.4; codeRect
 * and paintLabel work in pixels. The preview and the PDF both go through paint, so they share one
 * layout. The device has to be set to the full sheet first, since positions count from the paper's
 * corner.
 */
#include "browse/LabelSheet.h"

#include "browse/ListPrint.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace vx {

// A text the library cannot encode, such as one too long for a code, returns a matrix of width 0,
// which paintLabel takes as "no code".
QrMatrix encodeQr(const QString& text)
{
    QrMatrix m;
    const QByteArray utf8 = text.toUtf8();
    // Version 0: the smallest code that holds the text; level M survives a scuffed label.
    QRcode* code = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return m;
    m.version = code->version;
    m.width = code->width;
    m.dark.reserve(m.width * m.width);
    // The lowest bit of a module's byte is its colour; the other bits describe its role and are
    // masked off.
    for (int i = 0; i < m.width * m.width; ++i)
        m.dark << bool(code->data[i] & 1);
    QRcode_free(code);
    return m;
}

// Rounds up: 22 labels give (22 + 20) / 21 = 2. An empty list still counts one page, as paint
// opens one.
int LabelSheet::pageCount() const
{
    return qMax(1, int((m_labels.size() + PerPage - 1) / PerPage));
}

// Index 22 is place 1 on its page: column 1, row 0, so left is 7.2 + 66 = 73.2 mm. Rows touch: 7 ×
// 38.1 plus twice 15.15 is 297 mm, the height of A4.
QRectF LabelSheet::labelRect(int index)
{
    const int onPage = index % PerPage;
    const int col = onPage % Columns;
    const int row = onPage / Columns;
    return QRectF(LeftMargin + col * (LabelWidth + ColumnGap), TopMargin + row * LabelHeight, LabelWidth,
                  LabelHeight);
}

// Keeps 3 mm free above and below. At 300 dpi a label is 450 pixels high, which leaves about 379;
// 21 modules plus 4 quiet ones give 15 pixels each and a square of 315.
QRectF LabelSheet::codeRect(const QRectF& rect, int modules, double dpi, int* modulePixels)
{
    const double mm = dpi / 25.4;
    const double side = rect.height() - 6 * mm;
    // Whole pixels per module: a scanner reads sharp squares, not ones blurred across two pixels.
    const int module = qMax(1, int(std::floor(side / (modules + 2 * QuietModules))));
    if (modulePixels)
        *modulePixels = module;
    const double quiet = QuietModules * module;
    // The origin is rounded too, or modules of whole pixels would still straddle pixel edges.
    const QPointF origin(std::round(rect.left() + 3 * mm + quiet), std::round(rect.top() + 3 * mm + quiet));
    return QRectF(origin, QSizeF(modules * module, modules * module));
}

void LabelSheet::paintLabel(QPainter& p, const QRectF& rect, const EquipmentLabel& label, double dpi)
{
    const double mm = dpi / 25.4;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    const QrMatrix qr = encodeQr(label.number);
    double textLeft = rect.left() + 3 * mm;
    if (qr.width > 0) {
        int module = 0;
        const QRectF code = codeRect(rect, qr.width, dpi, &module);
        for (int y = 0; y < qr.width; ++y)
            for (int x = 0; x < qr.width; ++x)
                if (qr.at(x, y))
                    p.fillRect(QRectF(code.left() + x * module, code.top() + y * module, module, module),
                               Qt::black);
        // Keeps the texts out of the quiet zone on the code's right, which a scanner needs blank.
        textLeft = code.right() + (QuietModules * module) + 2 * mm;
    }
    const QRectF text(textLeft, rect.top() + 3 * mm, rect.right() - 3 * mm - textLeft,
                      rect.height() - 6 * mm);
    // Fonts in points, whatever the resolution of the device.
    auto font = [&](double pt, bool bold) {
        QFont f = ListPrint::printFont(pt);
        f.setBold(bold);
        // Replaces the point size, so the metrics below, made without a device, match what is
        // drawn: 8 pt at 300 dpi is 33 pixels.
        f.setPixelSize(qMax(1, qRound(pt * dpi / 72.0)));
        return f;
    };
    const QFont numberFont = font(11, true);
    const QFont bodyFont = font(8, false);
    const QFontMetricsF nm(numberFont);
    const QFontMetricsF bm(bodyFont);
    p.setPen(Qt::black);
    double y = text.top();
    p.setFont(numberFont);
    p.drawText(QRectF(text.left(), y, text.width(), nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nm.elidedText(label.number, Qt::ElideRight, text.width()));
    y += nm.height() + 1.5 * mm;
    p.setFont(bodyFont);
    // A fixed three lines, however short the name, so the unit starts at the same height on every
    // label.
    const QRectF nameBox(text.left(), y, text.width(), 3 * bm.lineSpacing());
    p.drawText(nameBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere,
               QStringLiteral("名称: ") + label.name);
    y += nameBox.height() + 1 * mm;
    p.drawText(QRectF(text.left(), y, text.width(), 2 * bm.lineSpacing()),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere,
               QStringLiteral("相关单位: ") + label.unit);
    p.restore();
}

bool LabelSheet::paint(QPagedPaintDevice* device) const
{
    QPainter p;
    if (!p.begin(device))
        return false;
    const double dpi = device->logicalDpiX();
    const double mm = dpi / 25.4;
    for (int i = 0; i < m_labels.size(); ++i) {
        // Beginning the painter has opened the first page, so a new one is due before labels 21,
        // 42 and so on.
        if (i > 0 && i % PerPage == 0)
            device->newPage();
        const QRectF r = labelRect(i);
        paintLabel(p, QRectF(r.left() * mm, r.top() * mm, r.width() * mm, r.height() * mm), m_labels[i], dpi);
    }
    p.end();
    return true;
}

QString LabelSheet::writePdf(const QString& path) const
{
    {
        // The block destroys the writer before the file's size is read below.
        QPdfWriter writer(path);
        writer.setTitle(QStringLiteral("装备标签"));
        writer.setCreator(QStringLiteral("Vexholm"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        if (!paint(&writer))
            return QStringLiteral("无法写入文件 %1").arg(QDir::toNativeSeparators(path));
    }
    if (QFileInfo(path).size() <= 0)
        return QStringLiteral("无法写入文件 %1").arg(QDir::toNativeSeparators(path));
    return {};
}

QPrintPreviewDialog* openLabelPreview(QWidget* parent, const QList<EquipmentLabel>& labels)
{
    struct State
    {
        explicit State(LabelSheet s) : sheet(std::move(s)) {}
        QPrinter printer{QPrinter::HighResolution};
        LabelSheet sheet;
    };
    auto state = std::make_shared<State>(LabelSheet(labels));
    state->printer.setDocName(QStringLiteral("装备标签"));
    // Puts the origin at the paper's corner instead of the printable area's, as labelRect assumes.
    state->printer.setFullPage(true);
    state->printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    return showPreview(parent, {QStringLiteral("labelPreview"), QStringLiteral("装备标签"), &state->printer,
                                [state](QPrinter* printer) { state->sheet.paint(printer); },
                                [state](const QString& path) { return state->sheet.writePdf(path); }});
}

} // namespace vx
