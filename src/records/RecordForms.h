#pragma once
// Registers the record forms with the window registry, so that the main window's menu and the search grids
// open them by name: "frmCommitteeman" (equipment, inside the main window), "frmOverTrue" (personnel, a
// window of its own) and "frmTureOver", the name the personnel search gives the same form.

namespace vx {

class FormRegistry;

void registerRecordForms(FormRegistry& forms);

} // namespace vx
