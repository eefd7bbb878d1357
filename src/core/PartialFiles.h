#pragma once
// Names for files that are being written and become real only when complete (a backup's copy), so that
// one left behind by a killed process says whose it is and is found and removed later.

#include <QString>

namespace vx {

// A free name beside `target` for its unfinished copy:
// "<target>.vexholm-unfinished-<host>-<pid>-<rand>.part".
QString UnfinishedNameBeside(const QString& target);
// Whether `fileName` (a name, not a path) is such a copy, or its journal.
bool IsUnfinishedName(const QString& fileName);
// Removes from `folder` the unfinished copies nobody is writing any more: this computer's whose process
// has ended, and any (another computer's too, or an older program's ".part"/".new" backup copies) not
// written for a day. Returns how many were removed.
int RemoveAbandonedUnfinished(const QString& folder);

} // namespace vx
