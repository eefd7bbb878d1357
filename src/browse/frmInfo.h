#pragma once
// The search window: a child of the main frame holding one search grid, which lists what the opener put
// into SearchRequest (query, caption, record form). A new window is made for every search.

#include <QWidget>

namespace vx {

class uctlGrid;

class frmInfo : public QWidget
{
    Q_OBJECT
public:
    // Reads SearchRequest and hands it to the grid, which loads its rows at once.
    explicit frmInfo(QWidget* parent = nullptr);

    uctlGrid* grid() const { return ug; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load();

    uctlGrid* ug = nullptr;
    bool m_shown = false;
};

} // namespace vx
