#include "browse/frmInfo.h"

#include "browse/uctlGrid.h"

#include <QMdiSubWindow>
#include <QVBoxLayout>

namespace vx {

frmInfo::frmInfo(AppContext& context, const SearchRequest& request, QWidget* parent)
    : QWidget(parent), UsesAppContext(context), m_request(request)
{
    setObjectName(QStringLiteral("frmInfo"));
    resize(607, 423);
    ug = new uctlGrid(m_ctx, this);
    ug->setObjectName(QStringLiteral("ug"));
    // The grid fills the window's inner area, so its right and bottom edges stay in sight.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ug);
    Form_Load();
}

void frmInfo::Form_Load()
{
    ug->setSubFormName(m_request.FormName);
    ug->setDataSource(m_request.SourceSql, m_request.SourceValues);
    ug->setIsDate(m_request.DateColumn);
    setWindowTitle(m_request.Title);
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
