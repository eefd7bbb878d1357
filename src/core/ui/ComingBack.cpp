/*
 * Tells a window's return to the front from other events, by whether its widget sits in an MDI
 * frame or stands alone.
 */
#include "core/ui/ComingBack.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace vx {

bool ComesBackToFront(const QWidget& widget, const QEvent& event)
{
    if (event.type() != QEvent::WindowActivate)
        return false;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(widget.parentWidget()))
        return sub->mdiArea() && sub->mdiArea()->currentSubWindow() == sub;
    return widget.isWindow();
}

} // namespace vx
