#pragma once
// The windows the main window can open, registered by the layers that build them, so that the main
// window's menu reaches windows of layers above it without depending on them.

#include "session/Session.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace vx {

class AppContext;

enum class FormPlacement
{
    MdiChild, // a child window of the main frame
    TopLevel, // a separate non-modal window
    Modal,    // a modal dialog (QDialog::exec)
};

// What a window is opened with besides its context: the search a search window lists, the one record a
// record form works on. Windows that take neither ignore them.
struct FormArguments
{
    std::optional<SearchRequest> search;
    std::optional<RecordToOpen> record;
};

struct FormSpec
{
    using Create =
        std::function<QWidget*(AppContext& context, const FormArguments& arguments, QWidget* parent)>;

    FormPlacement placement = FormPlacement::MdiChild;
    // Creates the window; `parent` is the main window for top-level and modal windows, null for MDI children.
    Create create;
    // Windows other than search windows and record forms opened from a grid exist once.
    bool single = true;
    // For a window that also opens by itself (the reminders at login): whether it has anything to show
    // now. Unset: always.
    std::function<bool(AppContext& context)> wanted = {};
};

// Names are the window names: "frmCommitteeman", "frmOverTrue", "frmInfo", "frmOpt", "frmTj", "Form1",
// "frmUser", "frm装备类别", "frm装备形势", "frm装备状态", "frm部门单位信息", "frmAbout", "frmRemind",
// "frmHelp".
class FormRegistry
{
public:
    void add(const QString& name, FormSpec spec) { m_forms.insert(name, std::move(spec)); }
    const FormSpec* find(const QString& name) const;
    // Forgets a registration (tests that stand a window in for another).
    void remove(const QString& name) { m_forms.remove(name); }
    // Every registered name, sorted (tests that go through all windows).
    QStringList names() const;

private:
    QHash<QString, FormSpec> m_forms;
};

} // namespace vx
