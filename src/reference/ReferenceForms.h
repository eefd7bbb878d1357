#pragma once
// The four reference table windows, registered with the main window under their window names.

#include "reference/ReferenceForm.h"

#include <vector>

namespace vx {

// Categories, sources, statuses, departments and units, in the menu's order.
const std::vector<ReferenceTable>& referenceTables();
// Registers "frm装备类别", "frm装备形势", "frm装备状态" and "frm部门单位信息" as modal windows.
void registerReferenceForms(FormRegistry& forms);

} // namespace vx
