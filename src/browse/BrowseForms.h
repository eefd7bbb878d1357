#pragma once
// Registers the browsing windows with the window registry, so the main window opens them by name:
// "frmInfo" (a new search window per search, a child of the frame), and the separate windows "frmOpt"
// (business query), "frmTj" (statistics) and "Form1" (operation log) and "frmImportSheet" (spreadsheet
// import).

namespace vx {

class FormRegistry;

void registerBrowseForms(FormRegistry& forms);

} // namespace vx
