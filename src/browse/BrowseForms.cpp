#include "browse/BrowseForms.h"

#include "browse/Form1.h"
#include "browse/frmImportSheet.h"
#include "browse/frmInfo.h"
#include "browse/frmOpt.h"
#include "browse/frmRemind.h"
#include "browse/frmTj.h"
#include "session/FormRegistry.h"

namespace vx {

namespace {

// A window of this layer made from its context and parent alone.
template <class Window> FormSpec::Create plain()
{
    return [](AppContext& context, const FormArguments&, QWidget* parent) -> QWidget* {
        return new Window(context, parent);
    };
}

} // namespace

void registerBrowseForms(FormRegistry& forms)
{
    // A search window lists what its command asked for; one opened without a request lists nothing.
    forms.add(QStringLiteral("frmInfo"),
              {FormPlacement::MdiChild,
               [](AppContext& context, const FormArguments& arguments, QWidget* parent) -> QWidget* {
                   return new frmInfo(context, arguments.search.value_or(SearchRequest{}), parent);
               },
               false});
    forms.add(QStringLiteral("frmOpt"), {FormPlacement::TopLevel, plain<frmOpt>(), true});
    forms.add(QStringLiteral("frmTj"), {FormPlacement::TopLevel, plain<frmTj>(), true});
    forms.add(QStringLiteral("Form1"), {FormPlacement::TopLevel, plain<Form1>(), true});
    forms.add(QStringLiteral("frmImportSheet"), {FormPlacement::TopLevel, plain<frmImportSheet>(), true});
    // At login the reminders open only when something is due.
    forms.add(QStringLiteral("frmRemind"),
              {FormPlacement::MdiChild, plain<frmRemind>(), true, &frmRemind::anythingDue});
}

} // namespace vx
