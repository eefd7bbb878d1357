#include "browse/OpenForm.h"

#include "session/FormRegistry.h"
#include "session/WindowPlacement.h"
#include "session/mdiFrm.h"

#include <QMdiArea>
#include <QWidget>

namespace vx {

namespace {

// The outermost window `from` lives in or over: the main frame when there is one.
QWidget* frameOf(QWidget* from)
{
    QWidget* w = from ? from->window() : nullptr;
    while (w && w->parentWidget())
        w = w->parentWidget()->window();
    return w;
}

} // namespace

QWidget* openNewForm(const QString& name, QWidget* from)
{
    if (mdiFrm* frame = mdiFrm::instance())
        return frame->openForm(name, /*newInstance*/ true);
    // A window opened on its own, without the main frame: placed by the same rule over its own window.
    const FormSpec* spec = FindForm(name);
    if (!spec)
        return nullptr;
    QWidget* frame = frameOf(from);
    return placeForm(name, *spec, frame, frame ? frame->findChild<QMdiArea*>() : nullptr, true);
}

} // namespace vx
