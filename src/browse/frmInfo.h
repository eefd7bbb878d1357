#pragma once
// The search window: a child of the main frame holding one search grid, which lists what the opener's
// SearchRequest asks for (query, caption, record form). A new window is made for every search.

#include "session/AppContext.h"

#include <QWidget>

namespace vx {

class uctlGrid;

class frmInfo : public QWidget, protected UsesAppContext
{
    Q_OBJECT
public:
    // Hands the request to the grid, which loads its rows at once.
    frmInfo(AppContext& context, const SearchRequest& request, QWidget* parent = nullptr);

    uctlGrid* grid() const { return ug; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load();

    SearchRequest m_request;
    uctlGrid* ug = nullptr;
    bool m_shown = false;
};

} // namespace vx
