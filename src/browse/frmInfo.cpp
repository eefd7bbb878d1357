#include "browse/frmInfo.h"

#include "browse/uctlGrid.h"
#include "session/Session.h"

#include <QMdiSubWindow>
#include <QVBoxLayout>

namespace vx {

frmInfo::frmInfo(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmInfo"));
    resize(607, 423);
    ug = new uctlGrid(this);
    ug->setObjectName(QStringLiteral("ug"));
    // The grid fills the window's inner area, so its right and bottom edges stay in sight.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ug);
    Form_Load();
}

void frmInfo::Form_Load()
{
    ug->setSubFormName(SearchRequest.FormName);
    ug->setDataSource(SearchRequest.SourceSql, SearchRequest.SourceValues);
    ug->setIsDate(SearchRequest.DateColumn);
    setWindowTitle(SearchRequest.Title);
}

void frmInfo::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // A search window opens maximized inside the frame.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->setWindowState(sub->windowState() | Qt::WindowMaximized);
}

} // namespace vx
