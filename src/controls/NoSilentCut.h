#pragma once
// Text boxes cut what is typed or pasted beyond 32 767 characters without a word. The program's own boxes
// (UsrText) state their limit, and usrCombo's field takes any length from the moment it is made; every
// other one-line box of the program (passwords, search and filter boxes, input boxes, grid cell editors)
// gets no limit at all once this is installed.

class QApplication;

namespace vx {

// Watches every widget as it is made ready to show; lives as long as `app`.
void InstallNoSilentCut(QApplication& app);

} // namespace vx
