#pragma once
// The Windows encodings that the input controls' properties and events carry: 32-bit colour values
// (0x00BBGGRR or 0x80000000 + a system colour index), virtual-key codes, and the shift and mouse-button
// masks.

#include <QColor>
#include <QPalette>

#include <optional>

class QKeyEvent;

namespace vx {

// 0x80000000 + index marks a system colour; the indexes are those of GetSysColor.
constexpr quint32 SystemColourFlag = 0x80000000u;
constexpr quint32 SystemColour(int index)
{
    return SystemColourFlag | quint32(index);
}
constexpr quint32 ColourWindow = SystemColour(5);     // window background
constexpr quint32 ColourWindowText = SystemColour(8); // window text

// The palette entry that plays the part of system colour `index` here; nullopt for an unknown index.
struct PaletteEntry
{
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};
std::optional<PaletteEntry> SystemColourEntry(int index);

// The colour a 32-bit value stands for, system colours resolved against `palette`. An unknown system
// index gives the palette's base colour.
QColor ColourFromWin(quint32 value, const QPalette& palette);
// The plain 0x00BBGGRR value of a colour (alpha dropped).
quint32 ColourToWin(const QColor& colour);

// Windows virtual-key code of a key event (letters and digits as their upper-case ASCII, Enter 13,
// Backspace 8, arrows 37 to 40, F1 112, ...); 0 for a key without one.
int VirtualKeyCode(const QKeyEvent* event);
// Shift state mask: 1 Shift, 2 Ctrl, 4 Alt.
int ShiftMask(Qt::KeyboardModifiers modifiers);
// Mouse button mask: 1 left, 2 right, 4 middle.
int ButtonMask(Qt::MouseButtons buttons);

// Positions in events are in twips; the screen runs at 15 twips to the pixel.
constexpr int TwipsPerPixel = 15;

} // namespace vx
