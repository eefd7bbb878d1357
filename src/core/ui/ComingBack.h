#pragma once
// The one rule by which a window that reads its rows again on the user's return (a record form, the
// account window) tells that an event brings it back before the user.

class QEvent;
class QWidget;

namespace vx {

// True for the WindowActivate of a top-level `widget`, and of a widget in the current sub-window of a
// main window's area: that one gets it from its frame when the main window comes back from another
// top-level window (a separate window, the About box, a message box), and no aboutToActivate comes then,
// since its frame stays the current one.
bool ComesBackToFront(const QWidget& widget, const QEvent& event);

} // namespace vx
