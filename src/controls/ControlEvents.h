#pragma once
// Event plumbing shared by the input controls (UsrText, usrCombo): raising the host's key signals with
// Windows codes, the character a key press types, filtering composed input, and mouse signal arguments.

#include <QString>
#include <Qt>

#include <functional>
#include <optional>

class QInputMethodEvent;
class QKeyEvent;
class QMouseEvent;
class QObject;

namespace vx {

// Calls `raise` (which emits KeyDown or KeyUp) with the event's virtual-key code and shift mask. Returns
// false when a handler deleted `control`; the caller must then leave it alone.
bool RaiseKeySignal(QObject* control, const QKeyEvent* event,
                    const std::function<void(int& keyCode, int& shift)>& raise);

// The character code a key press delivers to a Windows edit field: Enter 13, Backspace 8 and printable
// text. Keys without text (arrows, Delete, Home, End, function keys), Escape and Tab (left to the window),
// and Ctrl shortcuts (copy, paste, undo act on the field, they type nothing) deliver none.
std::optional<int> CharacterCode(const QKeyEvent* event);

// The one-character string of a code point.
QString CharacterText(int code);

// Runs every committed character of `event` through `filter`, which returns the code to insert instead
// (0 drops it), then hands `deliver` the event itself, or a copy committing the filtered text when that
// differs. A commit-free event goes straight to `deliver`. Returns false, delivering nothing, when a
// filter call deleted `control`.
bool FilterCommit(QObject* control, QInputMethodEvent* event, const std::function<int(int code)>& filter,
                  const std::function<void(QInputMethodEvent*)>& deliver);

// `text` as a one-line box shows it: every control character but the tab, and the line and paragraph
// separators, drawn as a blank (a pasted line break, for one). Returns whether anything was replaced.
bool AsShownOnOneLine(QString& text);

// Arguments of the MouseDown, MouseMove and MouseUp signals: Windows button and shift masks, the position
// in twips.
struct MouseArgs
{
    int button;
    int shift;
    float x;
    float y;
};
MouseArgs MouseEventArgs(const QMouseEvent* event, Qt::MouseButtons buttons);

} // namespace vx
