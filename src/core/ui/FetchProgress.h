#pragma once
// A progress box with Cancel for queries that read many rows, shown once a fetch passes a threshold.

namespace vx {

// Installs the box as the shared connection's fetch watcher: it appears after `showAfterRows` rows and
// closes when the fetch ends; Cancel stops the fetch.
void InstallFetchProgressDialog(int showAfterRows = 50000);

} // namespace vx
