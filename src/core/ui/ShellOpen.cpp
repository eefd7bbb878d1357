/*
 * Turns an existing path into a file URL for the desktop to open.
 */
#include "core/ui/ShellOpen.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace vx {

bool ShellOpen(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    // Made absolute because a file URL carries no working directory.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

} // namespace vx
