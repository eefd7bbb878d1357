#include "browse/OpenForm.h"

#include "session/FormRegistry.h"
#include "session/mdiFrm.h"

#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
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
    // The main frame knows how its windows are placed and found again; without one (a window opened on
    // its own), the registration is followed here.
    if (mdiFrm* frame = mdiFrm::instance())
        return frame->openForm(name, /*newInstance*/ true);
    const FormSpec* spec = FindForm(name);
    if (!spec || !spec->create)
        return nullptr;
    QWidget* frame = frameOf(from);
    QMdiArea* workspace = frame ? frame->findChild<QMdiArea*>() : nullptr;
    switch (spec->placement) {
    case FormPlacement::MdiChild: {
        QWidget* w = spec->create(nullptr);
        if (!w)
            return nullptr;
        if (workspace) {
            QMdiSubWindow* sub = workspace->addSubWindow(w);
            // The window arranges itself while it is shown (a search window maximizes, a record form
            // loads its record), so the child is shown through its frame, then raised.
            sub->show();
            workspace->setActiveSubWindow(sub);
        } else {
            // No frame (a window opened on its own): the child stands as a separate window.
            w->setAttribute(Qt::WA_DeleteOnClose);
            w->show();
        }
        return w;
    }
    case FormPlacement::TopLevel: {
        QWidget* w = spec->create(frame);
        if (!w)
            return nullptr;
        w->show();
        w->raise();
        w->activateWindow();
        return w;
    }
    case FormPlacement::Modal: {
        QWidget* w = spec->create(frame);
        if (auto* d = qobject_cast<QDialog*>(w)) {
            d->exec();
            delete d;
            return nullptr;
        }
        if (w)
            w->show();
        return w;
    }
    }
    return nullptr;
}

} // namespace vx
