/*
 * Adds three window names to the registry, each with a placement and a lambda that creates the
 * form; two of the names share one spec, so both lead to the same form.
 */
#include "records/RecordForms.h"

#include "records/frmCommitteeman.h"
#include "records/frmOverTrue.h"
#include "session/FormRegistry.h"

namespace vx {

void registerRecordForms(FormRegistry& forms)
{
    forms.add(QStringLiteral("frmCommitteeman"),
              {FormPlacement::MdiChild,
               [](AppContext& context, const FormArguments& arguments, QWidget*) -> QWidget* {
                   // The parent offered is ignored, so the form is created without one.
                   return new frmCommitteeman(context, arguments.record);
               },
               true});
    const FormSpec person{
        FormPlacement::TopLevel,
        [](AppContext& context, const FormArguments& arguments, QWidget* parent) -> QWidget* {
            return new frmOverTrue(context, arguments.record, parent);
        },
        true};
    forms.add(QStringLiteral("frmOverTrue"), person);
    forms.add(QStringLiteral("frmTureOver"), person);
}

} // namespace vx
