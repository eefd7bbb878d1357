/*
 * Builds a fixed strip of six buttons and turns each click into a signal that the host form
 * answers. A click that adds, edits or deletes must first pass the rights test; then the signal
 * runs the host's handler, and only afterwards do the state and the buttons change. Saving also
 * depends on the flag the host sets through SaveStatic. Since a handler may destroy the form, the
 * click methods look at a QPointer before touching members again.
 */
#include "records/usrBar.h"

#include "core/ui/Dialogs.h"
#include "session/Session.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>

namespace vx {

namespace {

constexpr int TwipsPerPixel = 15;

// Positions come in twips and are divided down to pixels: 840 puts the left edge at 56, seven
// pixels past the end of the 49-pixel button at 0.
QPushButton* MakeButton(QWidget* bar, const char* name, const QString& caption, int leftTwips)
{
    auto* b = new QPushButton(caption, bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(caption);
    b->setGeometry(leftTwips / TwipsPerPixel, 0, 735 / TwipsPerPixel, 300 / TwipsPerPixel);
    // The host's default button is its own affair; Enter in a field never presses one of these.
    b->setAutoDefault(false);
    return b;
}

} // namespace

usrBar::usrBar(AppContext& context, QWidget* parent) : QWidget(parent), UsesAppContext(context)
{
    setObjectName(QStringLiteral("usrBar1"));
    m_addNew = MakeButton(this, "IsBAddNew", QStringLiteral("新增"), 0);
    m_edit = MakeButton(this, "IsBEdit", QStringLiteral("编辑"), 840);
    m_delData = MakeButton(this, "IsBDelData", QStringLiteral("删除"), 1680);
    m_save = MakeButton(this, "IsBSave", QStringLiteral("保存"), 2520);
    m_cancel = MakeButton(this, "IsBCancel", QStringLiteral("取消"), 3360);
    m_close = MakeButton(this, "IsBClose", QStringLiteral("关闭"), 4200);
    m_save->setEnabled(false);
    // A host cannot stretch the bar.
    setFixedSize(BarWidth, BarHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    connect(m_addNew, &QPushButton::clicked, this, &usrBar::IsBAddNew_Click);
    connect(m_edit, &QPushButton::clicked, this, &usrBar::IsBEdit_Click);
    connect(m_delData, &QPushButton::clicked, this, &usrBar::IsBDelData_Click);
    connect(m_save, &QPushButton::clicked, this, &usrBar::IsBSave_Click);
    connect(m_cancel, &QPushButton::clicked, this, &usrBar::IsBCancel_Click);
    connect(m_close, &QPushButton::clicked, this, &usrBar::IsBClose_Click);
}

QPushButton* usrBar::button(const char* objectName) const
{
    // Null when no direct child button has that name, for example IsBSave.
    return findChild<QPushButton*>(QString::fromLatin1(objectName), Qt::FindDirectChildrenOnly);
}

bool usrBar::DelInfo(const QString& text)
{
    if (text.isEmpty())
        return true;
    const int answer = ShowMessage(QStringLiteral("您确定要删除 ") + text + QStringLiteral(" 的信息?"),
                                   MbYesNo | MbIconQuestion);
    // Everything except an explicit No counts as consent.
    return answer != IdNo;
}

void usrBar::SaveStatic(bool flag)
{
    m_saveSucceeded = flag;
}

void usrBar::AddNewEnable()
{
    m_addOnly = true;
}

bool usrBar::allowed(const QString& refusal) const
{
    if (IsSuperAdmin())
        return true;
    ShowMessage(refusal, MbIconInformation);
    return false;
}

bool usrBar::editUnderWay() const
{
    // 保存 itself is the flag; m_state would not do, since it keeps Adding or Editing after a
    // successful save.
    return m_save->isEnabled();
}

void usrBar::setEditing(bool editing)
{
    // Remembered so that the signal goes out only on a real change, and last, when the buttons
    // already show the new state.
    const bool before = m_save->isEnabled();
    m_addNew->setEnabled(!editing);
    m_edit->setEnabled(!editing);
    m_delData->setEnabled(!editing);
    m_save->setEnabled(editing);
    if (before != editing)
        emit editingChanged(editing);
}

void usrBar::IsBAddNew_Click()
{
    if (!allowed(NoRightsMessage))
        return;
    QPointer<usrBar> self(this);
    if (m_addNewCheck && (!m_addNewCheck() || !self))
        return;
    emit AddNew();
    if (!self)
        return;
    // This path returns before setEditing, so 保存 stays as it was and no editingChanged follows.
    if (m_addOnly) {
        m_addNew->setEnabled(false);
        return;
    }
    m_state = Adding;
    setEditing(true);
}

void usrBar::IsBEdit_Click()
{
    if (!allowed(NoRightsMessage))
        return;
    QPointer<usrBar> self(this);
    emit Edit();
    if (!self)
        return;
    m_state = Editing;
    setEditing(true);
}

void usrBar::IsBDelData_Click()
{
    if (!allowed(NoDeleteRightsMessage))
        return;
    QPointer<usrBar> self(this);
    emit DelData();
    if (!self)
        return;
    const bool before = m_save->isEnabled();
    m_save->setEnabled(false);
    if (before)
        emit editingChanged(false);
}

void usrBar::IsBSave_Click()
{
    QPointer<usrBar> self(this);
    emit Save();
    // The flag is read as soon as the emit returns, so SaveStatic must have been called by then;
    // on false the edit stays open.
    if (!self || !m_saveSucceeded)
        return;
    setEditing(false);
    m_cancel->setEnabled(true);
}

void usrBar::IsBCancel_Click()
{
    QPointer<usrBar> self(this);
    emit Cancel();
    if (!self)
        return;
    m_state = Browsing;
    setEditing(false);
    m_cancel->setEnabled(true);
}

void usrBar::IsBClose_Click()
{
    QPointer<usrBar> self(this);
    emit CloseForm();
    if (self)
        closeHost();
}

void usrBar::closeHost()
{
    // The host form is the window the bar sits in; inside the main window that is its sub-window frame.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        // Tested before isWindow because a sub-window inside an MDI area is not a top-level
        // window: the walk would otherwise climb on and close the main window.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
            sub->close();
            return;
        }
        if (w->isWindow()) {
            w->close();
            return;
        }
    }
}

} // namespace vx
