#pragma once
// The program's emblem, drawn at start instead of shipped as a file: the window icon of every window and
// the key picture of the login window.

#include <QIcon>
#include <QPixmap>

namespace vx {

// A blue shield with a white crate and the letter V, at the usual icon sizes.
QIcon ApplicationIcon();
// The emblem at one size (square, transparent outside the shield).
QPixmap ApplicationEmblem(int size);
// A brass key on a transparent ground, for the login window's imgKey.
QPixmap KeyPicture(int size);

} // namespace vx
