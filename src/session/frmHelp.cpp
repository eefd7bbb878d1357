/*
 * Loads the installed HTML guide into a text browser, while ShowHelp decides whether a main frame
 * opens the window or it stands alone.
 */
#include "session/frmHelp.h"

#include "core/Settings.h"
#include "session/mdiFrm.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace vx {

frmHelp::frmHelp(const QString& programFolder, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(Title);
    resize(760, 600);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("txtHelp"));
    m_browser->setAccessibleName(Title);
    // Without this, QTextBrowser would try to load web links itself instead of passing them to the
    // desktop.
    m_browser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);

    const QString file = guideFile(programFolder);
    if (QFileInfo::exists(file))
        m_browser->setSource(QUrl::fromLocalFile(file));
    else
        m_browser->setPlainText(
            QStringLiteral("找不到帮助文件 %1, 请重新安装程序。").arg(QDir::toNativeSeparators(file)));
}

QString frmHelp::guideFile(const QString& programFolder)
{
    // The folder must end in a slash: "/usr/bin/" gives /usr/share/vexholm/help/index.html, but
    // "/usr/bin" would yield a folder named "bin..".
    return QDir::cleanPath(programFolder + QStringLiteral("../share/vexholm/help/index.html"));
}

QWidget* ShowHelp(QWidget* from)
{
    for (QWidget* w = from; w; w = w->parentWidget()) {
        if (auto* frame = qobject_cast<mdiFrm*>(w))
            return frame->openForm(QStringLiteral("frmHelp"));
    }
    // Reached also when `from` is null; having no parent, the window frees itself on closing, so
    // callers must not keep the pointer.
    auto* w = new frmHelp(AppFolder());
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    return w;
}

} // namespace vx
