/*
 * Builds the modal About box and carries out its two actions, the help link and the
 * system-information button. The button asks m_finder for a program and hands the result to
 * m_starter; the constructor sets these to the platform's own search and to StartDetached. On
 * Windows the search reads the registry through GetKeyValue, on macOS it tries the system's own
 * application first, and otherwise it goes through the candidates on the PATH. Whatever fails on
 * that way ends in one message.
 */
#include "session/frmAbout.h"

#include "core/ui/Dialogs.h"
#include "session/frmHelp.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace vx {

namespace {

QFrame* rule(QWidget* parent, const QString& name)
{
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QString disclaimerText()
{
    // One notice per line; the first after the heading is indented with a tab.
    return QStringLiteral("警告: ...") + u'\n' + u'\t' +
           QStringLiteral("系统出问题,请联系作者,请定期做好数据的备份工作,防止意外发生,"
                          "由于误操作导致的数据丢失等一切后果,作者概不负责!") +
           u'\n' + QStringLiteral("系统将继续完善升级,根据用户需要达到最方便的使用功能!") + u'\n' +
           QStringLiteral("系统的详细操作请查看 帮助演示");
}

// The caption "系统信息(&S)..." gets the accessible name "系统信息(S)...", while the button itself keeps
// the marker and so its Alt+S shortcut.
QPushButton* button(const QString& caption, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    QString spoken = caption;
    spoken.remove(u'&'); // what the button reads as, without its access-key marker
    b->setAccessibleName(spoken);
    return b;
}

} // namespace

// With CustomizeWindowHint the title bar has only what is listed here, so there are no minimize or
// maximize buttons.
frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_finder(&frmAbout::DefaultSysInfoProgram), m_starter(&StartDetached)
{
    setObjectName(QStringLiteral("frmAbout"));
    setModal(true);
    setWindowTitle(QStringLiteral("关于 ") + ApplicationTitle());

    m_title = new QLabel(ApplicationTitle(), this);
    m_title->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPointSize(titleFont.pointSize() + 6);
    titleFont.setBold(true);
    m_title->setFont(titleFont);

    m_version = new QLabel(QStringLiteral("版本 ") + VersionNumbers(), this);
    m_version->setObjectName(QStringLiteral("lblVersion"));

    m_disclaimer = new QLabel(disclaimerText(), this);
    m_disclaimer->setObjectName(QStringLiteral("lblDisclaimer"));
    m_disclaimer->setWordWrap(true);
    // The fixed width settles where the wrapped lines break, and with them the height that the
    // fixed-size layout gives the box.
    m_disclaimer->setFixedWidth(340);

    // The guide the notice names, one click away.
    m_help = new QLabel(QStringLiteral("<a href=\"help\">帮助演示</a>"), this);
    m_help->setObjectName(QStringLiteral("lblHelp"));
    m_help->setAccessibleName(QStringLiteral("帮助演示"));
    m_help->setTextFormat(Qt::RichText);
    // The keyboard flag lets the link take the focus and be followed without a mouse.
    m_help->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The label does not open links itself by default, so "help" is no real address: following it
    // only emits this signal.
    connect(m_help, &QLabel::linkActivated, this, &frmAbout::OpenHelp);

    m_ok = button(QStringLiteral("确定"), QStringLiteral("cmdOK"), this);
    m_ok->setDefault(true); // Enter; Esc rejects the dialog, which closes it the same way
    m_sysInfo = button(QStringLiteral("系统信息(&S)..."), QStringLiteral("cmdSysInfo"), this);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_sysInfo, &QPushButton::clicked, this, &frmAbout::StartSysInfo);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_version);
    layout->addSpacing(6);
    layout->addWidget(rule(this, QStringLiteral("Line1")));
    layout->addWidget(rule(this, QStringLiteral("Line2")));
    layout->addWidget(m_disclaimer);
    layout->addWidget(m_help);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_sysInfo);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize); // a fixed dialog: no resizing

    SetTopmost(this, -1);
}

void frmAbout::OpenHelp()
{
    // The box is modal: it closes first, so that the guide can be read and used beside the program.
    accept();
    // accept() hides the box but does not destroy it at once, so `this` can still be passed on
    // here.
    ShowHelp(this);
}

void frmAbout::StartSysInfo()
{
    // An empty m_finder counts as nothing found, and an empty m_starter as a failed start; both
    // lead to the message below.
    const std::optional<ProgramLaunch> launch = m_finder ? m_finder() : std::nullopt;
    if (launch && m_starter && m_starter(*launch))
        return;
    ShowMessage(UnavailableMessage, MbOk);
}

bool frmAbout::GetKeyValue(const QString& rootKey, const QString& keyPath, const QString& valueName,
                           QString& value)
{
    // Cleared first, so that a failed read leaves an empty text and not the caller's old one.
    value.clear();
#ifdef Q_OS_WIN
    // Read access is enough; asking for write access to HKEY_LOCAL_MACHINE fails for ordinary users.
    const QSettings key(rootKey + u'\\' + keyPath, QSettings::NativeFormat);
    // An absent value comes back invalid, which tells it from one that is present but empty; the
    // latter returns true.
    const QVariant v = key.value(valueName);
    if (!v.isValid())
        return false;
    value = v.toString();
    return true;
#else
    Q_UNUSED(rootKey);
    Q_UNUSED(keyPath);
    Q_UNUSED(valueName);
    return false;
#endif
}

std::optional<ProgramLaunch> frmAbout::DefaultSysInfoProgram()
{
#if defined(Q_OS_WIN)
    const QString root = QStringLiteral("HKEY_LOCAL_MACHINE");
    QString path;
    // This value is used as the program's full path and wins over the folder below.
    if (GetKeyValue(root, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"), QStringLiteral("PATH"),
                    path))
        return ProgramLaunch{path, {}};
    QString folder;
    if (GetKeyValue(root, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location"),
                    QStringLiteral("MSINFO"), folder)) {
        // The second value names only a folder: "C:\Info" becomes "C:\Info\MSINFO32.EXE", which
        // must exist to be returned.
        const QString exe = folder + QStringLiteral("\\MSINFO32.EXE");
        if (QFileInfo::exists(exe))
            return ProgramLaunch{exe, {}};
    }
    return std::nullopt;
#elif defined(Q_OS_MACOS)
    const QString app = QStringLiteral("/System/Applications/Utilities/System Information.app");
    // An .app is a folder, not an executable, so `open` is the program and the bundle its
    // argument. As a separate list entry the path needs no quoting for its spaces.
    if (QFileInfo::exists(app))
        return ProgramLaunch{QStringLiteral("/usr/bin/open"), {app}};
    return FindSysInfoOnPath();
#else
    return FindSysInfoOnPath();
#endif
}

} // namespace vx
