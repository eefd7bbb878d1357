#pragma once
// Prints a list shown in a grid (a search grid, the operation log, …) or writes it as a PDF file: a heading
// on every page with the list's title, the date and the filter applied, the column headings, the rows with
// their columns fitted to the page width (landscape when the columns are wide) and the page numbers.
// A window adds printing with one call to openPrintPreview().

#include <QDateTime>
#include <QFont>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QString>

#include <functional>

class QAbstractItemModel;
class QPagedPaintDevice;
class QPainter;
class QPrinter;
class QPrintPreviewDialog;
class QAbstractItemView;
class QWidget;

namespace vx {

class ListPrint
{
public:
    // The rows of `model` under `title`; `filter` says which rows these are (empty: all of them).
    ListPrint(const QAbstractItemModel* model, QString title, QString filter);
    // The columns a view shows, in the order it shows them; by default every column of the model.
    void setColumns(const QList<int>& columns) { m_columns = columns; }
    void setPrintedAt(const QDateTime& when) { m_when = when; }

    QString title() const { return m_title; }
    QString headerLine() const; // "打印时间: yyyy-MM-dd HH:mm    筛选: …"
    // Whether the columns need a landscape page to be read on an A4 sheet.
    bool wantsLandscape() const;

    // How the rows fall on pages of `device`: the first row of each page.
    struct Layout
    {
        QList<int> columnWidths; // in device pixels, summing to at most the page width
        QList<int> pageStarts;   // first row of each page; one empty page for an empty list
        int headingHeight = 0;   // the column headings' row, repeated on every page
    };
    Layout layout(QPagedPaintDevice* device) const;
    // Paints every page onto `device` (a QPrinter or a QPdfWriter); false when the list went away.
    bool paint(QPagedPaintDevice* device) const;
    // Writes the list as an A4 PDF file, landscape when wanted; an empty string or the reason it failed.
    QString writePdf(const QString& path) const;

    // The font the lists are printed in: a Chinese face that the PDF embeds.
    static QFont printFont(double pointSize);

private:
    QList<int> naturalWidths(const QFont& font, QPaintDevice* device) const;
    int rowHeight(int row, const QList<int>& widths, const QFont& font, QPaintDevice* device) const;
    // The rows in print order; a tree's rows are walked into m_treeRows first.
    void prepareRows() const;
    int rowCount() const;
    QString cellText(int row, int column) const;

    QPointer<const QAbstractItemModel> m_model;
    QString m_title;
    QString m_filter;
    QDateTime m_when;
    QList<int> m_columns;
    mutable QList<QModelIndex> m_treeRows; // empty for a table
};

// The columns `view` (a table or a tree) shows, in its visual order (hidden ones left out).
QList<int> visibleColumns(const QAbstractItemView* view);

// A print preview: what it paints, what its 导出PDF writes (an empty string or the reason it failed).
struct PreviewJob
{
    QString objectName;
    QString title;
    QPrinter* printer = nullptr; // kept alive by what `paint` holds
    std::function<void(QPrinter*)> paint;
    std::function<QString(const QString& path)> writePdf;
};
// Shows the non-modal preview of `job`, with 导出PDF on its tool bar; it is deleted when closed.
QPrintPreviewDialog* showPreview(QWidget* parent, const PreviewJob& job);

// Opens the print preview of `view`'s rows (non-modal; it goes away with its window). Its tool bar prints
// and writes the PDF (导出PDF). A list of more than 5000 rows asks first. Returns the dialog, already shown,
// or null when the user did not want it.
QPrintPreviewDialog* openPrintPreview(QWidget* parent, const QAbstractItemView* view, const QString& title,
                                      const QString& filter);

} // namespace vx
