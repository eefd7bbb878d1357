#pragma once
// The windows the main window can open, registered by the layers that build them, so that the main
// window's menu reaches windows of layers above it without depending on them.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace vx {

enum class FormPlacement
{
    MdiChild, // a child window of the main frame
    TopLevel, // a separate non-modal window
    Modal,    // a modal dialog (QDialog::exec)
};

struct FormSpec
{
    FormPlacement placement = FormPlacement::MdiChild;
    // Creates the window; `parent` is the main window for top-level and modal windows, null for MDI children.
    std::function<QWidget*(QWidget* parent)> create;
    // Windows other than search windows and record forms opened from a grid exist once.
    bool single = true;
    // For a window that also opens by itself (the reminders at login): whether it has anything to show
    // now. Unset: always.
    std::function<bool()> wanted = {};
};

// Names are the window names: "frmCommitteeman", "frmOverTrue", "frmInfo", "frmOpt", "frmTj", "Form1",
// "frmUser", "frm装备类别", "frm装备形势", "frm装备状态", "frm部门单位信息", "frmAbout", "frmRemind",
// "frmHelp".
void RegisterForm(const QString& name, FormSpec spec);
const FormSpec* FindForm(const QString& name);
// Forgets a registration (tests that stand a window in for another).
void UnregisterForm(const QString& name);
// Every registered name, sorted (tests that go through all windows).
QStringList RegisteredFormNames();

} // namespace vx
