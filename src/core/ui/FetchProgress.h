#pragma once
// A progress box with Cancel for queries that read many rows, shown once a fetch passes a threshold.

namespace vx {

class CoreContext;

// Installs the box as the fetch watcher of the context's shared connection: it appears after `showAfterRows`
// rows and closes when the fetch ends; Cancel stops the fetch.
void InstallFetchProgressDialog(CoreContext& context, int showAfterRows = 50000);

} // namespace vx
