#pragma once
// Opening a file with the program the desktop associates with its type.

#include <QString>

namespace vx {

// Hands `path` to the associated program and returns at once. False when the file does not exist or no
// program took it, so the caller can tell the user where the file lies.
bool ShellOpen(const QString& path);

} // namespace vx
