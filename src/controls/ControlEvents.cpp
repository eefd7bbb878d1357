/*
 * Turns Qt key, input-method and mouse events into the integer codes, shift masks and twip
 * positions that control handlers take. Typed keys and committed input-method text both end up as
 * single character codes, where 0 from a filter means the character is dropped. Handlers may
 * destroy the control, so the functions that call them watch it and return false once it is gone.
 */
#include "controls/ControlEvents.h"

#include "controls/Win32Codes.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

namespace vx {

bool RaiseKeySignal(QObject* control, const QKeyEvent* event,
                    const std::function<void(int& keyCode, int& shift)>& raise)
{
    QPointer<QObject> alive(control);
    int keyCode = VirtualKeyCode(event);
    int shift = ShiftMask(event->modifiers());
    raise(keyCode, shift);
    return !alive.isNull();
}

// Ctrl or Meta without Alt counts as a shortcut and yields no character, so Ctrl+A gives nothing
// while Ctrl+Alt+Q can still type.
std::optional<int> CharacterCode(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    // AltGr arrives as Ctrl+Alt on some platforms and does type characters.
    const bool shortcut = (mods & (Qt::ControlModifier | Qt::MetaModifier)) && !(mods & Qt::AltModifier);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return shortcut ? std::nullopt : std::optional<int>(13);
    case Qt::Key_Backspace:
        return shortcut ? std::nullopt : std::optional<int>(8);
    case Qt::Key_Delete:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return std::nullopt;
    default:
        break;
    }
    const QString text = event->text();
    if (shortcut || text.isEmpty())
        return std::nullopt;
    // UTF-32 keeps a character outside the BMP whole, where the first QChar would be half a
    // surrogate pair.
    const char32_t code = text.toUcs4().value(0);
    if (!QChar::isPrint(code))
        return std::nullopt;
    return int(code);
}

QString CharacterText(int code)
{
    const char32_t c = char32_t(code);
    return QString::fromUcs4(&c, 1);
}

bool FilterCommit(QObject* control, QInputMethodEvent* event, const std::function<int(int code)>& filter,
                  const std::function<void(QInputMethodEvent*)>& deliver)
{
    const QString commit = event->commitString();
    if (commit.isEmpty()) {
        deliver(event);
        return true;
    }
    QPointer<QObject> alive(control);
    QString accepted;
    // Each character is filtered separately: if digits map to 0, "a1b" is committed as "ab".
    for (char32_t c : commit.toUcs4()) {
        const int result = filter(int(c));
        if (!alive)
            return false;
        if (result != 0)
            accepted += CharacterText(result);
    }
    if (accepted == commit) {
        deliver(event);
        return true;
    }
    // The preedit part is kept as it was; only what gets committed changes.
    QInputMethodEvent replaced(event->preeditString(), event->attributes());
    // Delivered even when nothing was accepted, so the preedit state still reaches the control.
    replaced.setCommitString(accepted, event->replacementStart(), event->replacementLength());
    deliver(&replaced);
    return true;
}

// The caller passes the buttons because a release event's own buttons() no longer contains the
// released one.
MouseArgs MouseEventArgs(const QMouseEvent* event, Qt::MouseButtons buttons)
{
    return {ButtonMask(buttons), ShiftMask(event->modifiers()), float(event->position().x() * TwipsPerPixel),
            float(event->position().y() * TwipsPerPixel)};
}

bool AsShownOnOneLine(QString& text)
{
    // The same characters QLineEdit draws as a blank; replaced one for one, the box looks the same and
    // its text is what it shows.
    bool replaced = false;
    for (QChar& c : text) {
        // Tabs stay, and CR LF becomes two blanks, so length and cursor positions hold.
        if ((c.unicode() < 0x20 && c != u'\t') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            c = u' ';
            replaced = true;
        }
    }
    return replaced;
}

} // namespace vx
