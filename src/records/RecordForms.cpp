#include "records/RecordForms.h"

#include "records/frmCommitteeman.h"
#include "records/frmOverTrue.h"
#include "session/FormRegistry.h"

namespace vx {

void registerRecordForms()
{
    RegisterForm(QStringLiteral("frmCommitteeman"),
                 {FormPlacement::MdiChild, [](QWidget*) -> QWidget* { return new frmCommitteeman; }, true});
    const FormSpec person{FormPlacement::TopLevel,
                          [](QWidget* parent) -> QWidget* { return new frmOverTrue(parent); }, true};
    RegisterForm(QStringLiteral("frmOverTrue"), person);
    RegisterForm(QStringLiteral("frmTureOver"), person);
}

} // namespace vx
