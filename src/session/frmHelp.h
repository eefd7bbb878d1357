#pragma once
// The user guide window (帮助): the short guide installed with the program, shown in a text browser.

#include <QWidget>

class QTextBrowser;

namespace vx {

class frmHelp : public QWidget
{
    Q_OBJECT
public:
    static inline const QString Title = QStringLiteral("帮助");

    // The guide of the program in `programFolder` (its bin folder).
    explicit frmHelp(const QString& programFolder, QWidget* parent = nullptr);

    // Where the guide lies: share/vexholm/help/index.html beside the program's bin folder, as installed
    // under /usr and as laid out in the build folder.
    static QString guideFile(const QString& programFolder);
    QTextBrowser* browser() const { return m_browser; }

private:
    QTextBrowser* m_browser = nullptr;
};

// Opens the guide: the one help window of the main window that `from` lies in or over, or a window of its
// own without a main window.
QWidget* ShowHelp(QWidget* from);

} // namespace vx
