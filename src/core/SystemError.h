#pragma once
// Reasons of failed system calls in words the program's users read: what windows and the admin tool show
// instead of the system's English texts.

#include <QString>

namespace vx {

// The reason for errno value `err` in Chinese ("磁盘空间不足", "没有权限", ...); a generic text with the
// number for values without one of their own.
QString systemErrorText(int err);

// Creates `folder` and the folders above it that are missing (as mkdir -p does). On failure returns false
// and puts the reason (systemErrorText) and the folder that could not be made into *why; folders made
// before the failure are removed again. `created`, when given, receives the folders it made, outermost
// first.
bool makeFolders(const QString& folder, QString* why, QStringList* created = nullptr);

} // namespace vx
