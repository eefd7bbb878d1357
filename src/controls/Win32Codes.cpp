/*
 * Translates between Qt's colours, keys, modifiers and mouse buttons and the Windows numbers the
 * input controls work with. A colour number goes to ColourFromWin, which splits on the top bit:
 * set, the rest is an index looked up through SystemColourEntry in a fixed table and resolved
 * against the caller's palette; clear, the low three bytes are the colour itself. ColourToWin goes
 * back to the plain form only. The key and mask functions run one way, from Qt to Windows. Nothing
 * here keeps state, so calls may come in any order.
 */
#include "controls/Win32Codes.h"

#include <QKeyEvent>

#include <array>

namespace vx {

namespace {

using G = QPalette::ColorGroup;
using R = QPalette::ColorRole;

// Index order of GetSysColor. Index 25 has never been assigned, hence the gap; the nearest Qt role stands
// in where the palette has no exact match (captions and borders have none, scroll bars take the button face).
constexpr std::array<std::optional<PaletteEntry>, 31> SystemEntries = {{
    PaletteEntry{G::Active, R::Button},          // 0 scroll bar
    PaletteEntry{G::Active, R::Dark},            // 1 desktop
    PaletteEntry{G::Active, R::Highlight},       // 2 active caption
    PaletteEntry{G::Inactive, R::Mid},           // 3 inactive caption
    PaletteEntry{G::Active, R::Window},          // 4 menu
    PaletteEntry{G::Active, R::Base},            // 5 window background
    PaletteEntry{G::Active, R::Shadow},          // 6 window frame
    PaletteEntry{G::Active, R::WindowText},      // 7 menu text
    PaletteEntry{G::Active, R::Text},            // 8 window text
    PaletteEntry{G::Active, R::HighlightedText}, // 9 caption text
    PaletteEntry{G::Active, R::Button},          // 10 active border
    PaletteEntry{G::Inactive, R::Button},        // 11 inactive border
    PaletteEntry{G::Active, R::Dark},            // 12 MDI workspace
    PaletteEntry{G::Active, R::Highlight},       // 13 selection
    PaletteEntry{G::Active, R::HighlightedText}, // 14 selected text
    PaletteEntry{G::Active, R::Button},          // 15 button face
    PaletteEntry{G::Active, R::Dark},            // 16 button shadow
    PaletteEntry{G::Disabled, R::Text},          // 17 grey text
    PaletteEntry{G::Active, R::ButtonText},      // 18 button text
    PaletteEntry{G::Inactive, R::WindowText},    // 19 inactive caption text
    PaletteEntry{G::Active, R::Light},           // 20 button highlight
    PaletteEntry{G::Active, R::Shadow},          // 21 3-D dark shadow
    PaletteEntry{G::Active, R::Midlight},        // 22 3-D light
    PaletteEntry{G::Active, R::ToolTipText},     // 23 tooltip text
    PaletteEntry{G::Active, R::ToolTipBase},     // 24 tooltip background
    std::nullopt,                                // 25 unassigned
    PaletteEntry{G::Active, R::Link},            // 26 hot-tracked item
    PaletteEntry{G::Active, R::Highlight},       // 27 active caption gradient
    PaletteEntry{G::Inactive, R::Mid},           // 28 inactive caption gradient
    PaletteEntry{G::Active, R::Highlight},       // 29 menu highlight
    PaletteEntry{G::Active, R::Window},          // 30 menu bar
}};

} // namespace

// Two kinds of index give nullopt: one outside 0 to 30, stopped by the range check, and 25, which
// passes it and returns its empty slot. The table's position is the index, so an entry inserted or
// removed would shift every colour after it.
std::optional<PaletteEntry> SystemColourEntry(int index)
{
    if (index < 0 || index >= int(SystemEntries.size()))
        return std::nullopt;
    return SystemEntries[size_t(index)];
}

// 0x80000005 has the top bit set and leaves index 5, the palette's active Base; 0x80000019 leaves
// 25, which has no entry, and falls back to that same Base. The plain value 0x00DEE7EC gives red
// 236, green 231, blue 222, because red sits in the lowest byte. In a plain value bits 24 to 30
// are ignored.
QColor ColourFromWin(quint32 value, const QPalette& palette)
{
    if (value & SystemColourFlag) {
        const auto entry = SystemColourEntry(int(value & ~SystemColourFlag));
        if (!entry)
            return palette.color(QPalette::Active, QPalette::Base);
        return palette.color(entry->group, entry->role);
    }
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// Red 1, green 2, blue 3 becomes 0x00030201. The top bit is never set, so a system colour passed
// through ColourFromWin and back comes out as the fixed colour it had in that palette and no
// longer follows palette changes.
quint32 ColourToWin(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return quint32(rgb.red()) | (quint32(rgb.green()) << 8) | (quint32(rgb.blue()) << 16);
}

int VirtualKeyCode(const QKeyEvent* event)
{
    const int key = event->key();
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        // The number pad has codes of its own (96 to 105).
        if ((event->modifiers() & Qt::KeypadModifier) && key >= Qt::Key_0 && key <= Qt::Key_9)
            return 96 + (key - Qt::Key_0);
        // Qt's codes for these keys already equal the upper-case ASCII values, whether or not
        // Shift is held.
        return key;
    }
    // Both ranges are contiguous, so the offset carries over: F5 is 112 + 4 = 116.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 112 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own; it shares Tab's code, and only ShiftMask tells the
    // two apart.
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Clear:
        return 12;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Pause:
        return 19;
    case Qt::Key_CapsLock:
        return 20;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Print:
        return 44;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    case Qt::Key_Meta:
        return 91;
    case Qt::Key_Menu:
        return 93;
    case Qt::Key_Asterisk:
        return 106;
    case Qt::Key_Plus:
        return 107;
    // Minus, period and slash have separate codes on the number pad, so the keypad modifier
    // decides.
    case Qt::Key_Minus:
        return event->modifiers() & Qt::KeypadModifier ? 109 : 189;
    case Qt::Key_Period:
        return event->modifiers() & Qt::KeypadModifier ? 110 : 190;
    case Qt::Key_Slash:
        return event->modifiers() & Qt::KeypadModifier ? 111 : 191;
    case Qt::Key_NumLock:
        return 144;
    case Qt::Key_ScrollLock:
        return 145;
    case Qt::Key_Semicolon:
        return 186;
    case Qt::Key_Equal:
        return 187;
    case Qt::Key_Comma:
        return 188;
    case Qt::Key_QuoteLeft:
        return 192;
    case Qt::Key_BracketLeft:
        return 219;
    case Qt::Key_Backslash:
        return 220;
    case Qt::Key_BracketRight:
        return 221;
    case Qt::Key_Apostrophe:
        return 222;
    default:
        break;
    }
#ifdef Q_OS_WIN
    // Keys not matched above take the code the system delivered; an event built in code without
    // native data gives 0.
    return int(event->nativeVirtualKey());
#else
    return 0;
#endif
}

// Bits add up, so Shift+Ctrl gives 3. Other modifiers, such as Meta or the keypad flag, leave the
// mask unchanged.
int ShiftMask(Qt::KeyboardModifiers modifiers)
{
    int mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= 1;
    if (modifiers & Qt::ControlModifier)
        mask |= 2;
    if (modifiers & Qt::AltModifier)
        mask |= 4;
    return mask;
}

// Left and middle held together give 5; extra buttons add nothing.
int ButtonMask(Qt::MouseButtons buttons)
{
    int mask = 0;
    if (buttons & Qt::LeftButton)
        mask |= 1;
    if (buttons & Qt::RightButton)
        mask |= 2;
    if (buttons & Qt::MiddleButton)
        mask |= 4;
    return mask;
}

} // namespace vx
