#pragma once
// Opening a registered window by its name from a browsing window: a new instance each time, placed as
// its registration says (a child of the main frame's workspace, or a separate window over the frame).

#include <QString>

class QWidget;

namespace vx {

// Creates and shows a new instance of the window registered as `name`, from a window inside or over the
// main frame that `from` belongs to, through the main window when there is one. Returns the window, or null
// when no window has that name (or it was modal and has been closed again).
QWidget* openNewForm(const QString& name, QWidget* from);

} // namespace vx
