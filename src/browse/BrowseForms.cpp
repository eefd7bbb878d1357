#include "browse/BrowseForms.h"

#include "browse/Form1.h"
#include "browse/frmImportSheet.h"
#include "browse/frmInfo.h"
#include "browse/frmOpt.h"
#include "browse/frmRemind.h"
#include "browse/frmTj.h"
#include "session/FormRegistry.h"

namespace vx {

void registerBrowseForms()
{
    RegisterForm(
        QStringLiteral("frmInfo"),
        {FormPlacement::MdiChild, [](QWidget* parent) -> QWidget* { return new frmInfo(parent); }, false});
    RegisterForm(
        QStringLiteral("frmOpt"),
        {FormPlacement::TopLevel, [](QWidget* parent) -> QWidget* { return new frmOpt(parent); }, true});
    RegisterForm(
        QStringLiteral("frmTj"),
        {FormPlacement::TopLevel, [](QWidget* parent) -> QWidget* { return new frmTj(parent); }, true});
    RegisterForm(
        QStringLiteral("Form1"),
        {FormPlacement::TopLevel, [](QWidget* parent) -> QWidget* { return new Form1(parent); }, true});
    RegisterForm(QStringLiteral("frmImportSheet"),
                 {FormPlacement::TopLevel,
                  [](QWidget* parent) -> QWidget* { return new frmImportSheet(parent); }, true});
    // At login the reminders open only when something is due.
    RegisterForm(QStringLiteral("frmRemind"),
                 {FormPlacement::MdiChild, [](QWidget* parent) -> QWidget* { return new frmRemind(parent); },
                  true, &frmRemind::anythingDue});
}

} // namespace vx
