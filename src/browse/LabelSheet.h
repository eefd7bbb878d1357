#pragma once
// Equipment labels: the number, name and unit of each item with a QR code of its number, 21 to an A4 sheet
// of 63.5 × 38.1 mm labels (3 across, 7 down, the common sticker sheet), printed or written as a PDF.

#include <QList>
#include <QRectF>
#include <QString>

class QPagedPaintDevice;
class QPainter;
class QPrintPreviewDialog;
class QWidget;

namespace vx {

struct EquipmentLabel
{
    QString number; // 装备编号
    QString name;   // 名称
    QString unit;   // 相关单位
};

// The modules of a QR code as libqrencode lays them out: `width` × `width`, row by row, true for dark.
struct QrMatrix
{
    int version = 0;
    int width = 0; // 0 when the text could not be encoded
    QList<bool> dark;
    bool at(int x, int y) const { return dark[y * width + x]; }
};
QrMatrix encodeQr(const QString& text);

class LabelSheet
{
public:
    static constexpr int Columns = 3;
    static constexpr int Rows = 7;
    static constexpr int PerPage = Columns * Rows;
    // Sizes in millimetres on the A4 sheet.
    static constexpr double LabelWidth = 63.5;
    static constexpr double LabelHeight = 38.1;
    static constexpr double LeftMargin = 7.2;
    static constexpr double TopMargin = 15.15;
    static constexpr double ColumnGap = 2.5;
    // The quiet zone around the code, in modules.
    static constexpr int QuietModules = 2;

    explicit LabelSheet(QList<EquipmentLabel> labels) : m_labels(std::move(labels)) {}

    int pageCount() const;
    // Where label `index` sits on its page (page index / PerPage), in millimetres from the sheet's corner.
    static QRectF labelRect(int index);
    // Draws one label into `rect` (device pixels) at `dpi`: the code on the left, the texts beside it.
    static void paintLabel(QPainter& p, const QRectF& rect, const EquipmentLabel& label, double dpi);
    // The square the code's modules fill inside a label drawn at `rect`, and the module size, in pixels.
    static QRectF codeRect(const QRectF& rect, int modules, double dpi, int* modulePixels);

    // Paints every sheet onto `device`, which must have no page margins.
    bool paint(QPagedPaintDevice* device) const;
    // An empty string or the reason the file could not be written.
    QString writePdf(const QString& path) const;

private:
    QList<EquipmentLabel> m_labels;
};

// Opens the print preview of `labels` (non-modal), with 导出PDF on its tool bar.
QPrintPreviewDialog* openLabelPreview(QWidget* parent, const QList<EquipmentLabel>& labels);

} // namespace vx
