#pragma once
// Small helpers for the benchmark programs: timing by the best of several runs, and the figure lines.

#include <QString>

#include <chrono>
#include <functional>

namespace vx::bench {

// Runs `work` `runs` times (after `setup` each time, untimed) and returns the fastest run in seconds.
double bestOf(int runs, const std::function<void()>& work, const std::function<void()>& setup = {});
// Resident set size of this process in bytes (Linux /proc), 0 where unknown.
size_t residentBytes();
// Prints "name: measured (goal: <= limit)" with the ratio to two decimals.
void figure(const QString& name, double measured, double limit, const QString& unit = QStringLiteral("x"));

} // namespace vx::bench
