/*
 * Describes the four table windows in one list and registers a factory for each, so a
 * ReferenceForm is built only when its factory is called.
 */
#include "reference/ReferenceForms.h"

#include "core/Schema.h"
#include "session/FormRegistry.h"

namespace vx {

const std::vector<ReferenceTable>& referenceTables()
{
    // Built on the first call and shared afterwards; only the department entry sets
    // guardUnitInUse.
    static const std::vector<ReferenceTable> tables{
        {QStringLiteral("frm装备类别"), QStringLiteral("装备类别"), schema::Category, false},
        {QStringLiteral("frm装备形势"), QStringLiteral("装备来源"), schema::Source, false},
        {QStringLiteral("frm装备状态"), QStringLiteral("装备状态"), schema::Status, false},
        {QStringLiteral("frm部门单位信息"), QStringLiteral("部门单位信息"), schema::Department, true},
    };
    return tables;
}

void registerReferenceForms(FormRegistry& forms)
{
    for (const ReferenceTable& t : referenceTables()) {
        FormSpec spec;
        spec.placement = FormPlacement::Modal;
        // Captures t by value, so the factory keeps its own description.
        spec.create = [t](AppContext& context, const FormArguments&, QWidget* parent) -> QWidget* {
            return new ReferenceForm(context, t, parent);
        };
        forms.add(t.windowName, std::move(spec));
    }
}

} // namespace vx
