#pragma once
// Opening a registered window by its name from a browsing window: a new instance each time, made and
// placed by the main window as its registration says (a child of the frame's workspace, or a separate
// window over the frame).

#include "session/FormRegistry.h"

#include <QString>

class QWidget;

namespace vx {

// Creates and shows a new instance of the window registered as `name` through the context's main window;
// `arguments` go to its factory. Returns the window, or null when there is no main window, no window has
// that name, or it was modal and has been closed again.
QWidget* openNewForm(AppContext& context, const QString& name, const FormArguments& arguments = {});

} // namespace vx
