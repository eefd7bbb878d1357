#pragma once
// Small helpers for the benchmark programs: product and baseline timed alternately, figures printed as
// the median ratio with its spread, resident memory, and child processes timed with their peak memory.

#include "core/Value.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vx::bench {

// Binds `values` to a bare SQLite statement, each with its own type, as the baselines do.
void bindBare(sqlite3_stmt* st, const Values& values);

// The floor for reading a list: prepare `sql`, bind `values` and step through every row with the C API,
// copying every value out (texts included) as a program keeping the rows would. Returns the raw bytes of
// the values; `rows` gets the row count.
size_t bareCopy(sqlite3* db, const char* sql, const Values& values = {}, size_t* rows = nullptr);

// How many times every figure is measured; goals are judged on the median.
constexpr int Runs = 5;

// Seconds taken by one call of `work`.
double seconds(const std::function<void()>& work);

// Runs `product` and `baseline` alternately `runs` times, each after its `setup` (untimed), and returns
// product time / baseline time of every pair.
std::vector<double> ratios(int runs, const std::function<void()>& product,
                           const std::function<void()>& baseline,
                           const std::function<void()>& productSetup = {},
                           const std::function<void()>& baselineSetup = {});

double median(std::vector<double> v);

// Prints "name: median 1.10x (1.05-1.20 over 5 runs) (goal: <= 1.30x)", MISSED when the median is over.
void figure(const QString& name, const std::vector<double>& samples, double limit,
            const QString& unit = QStringLiteral("x"));
// Prints a measured quantity with its spread, without a goal.
void note(const QString& name, const std::vector<double>& samples, const QString& unit);

// Resident set size of this process in bytes (Linux /proc), 0 where unknown.
size_t residentBytes();

// One run of a program with its standard output sent to /dev/null (or `stdoutFile`).
struct ChildRun
{
    bool ok = false; // started, and exited with status 0
    double seconds = 0;
    size_t peakBytes = 0; // the child's peak resident set size
};
ChildRun runChild(const QString& program, const QStringList& args, const QString& stdoutFile = {});

// Runs this program `runs` times as "PROGRAM --memory DATABASE" in fresh processes and returns the first
// number each printed (its memory ratio); empty when a run failed.
std::vector<double> memoryProbes(const QString& database, int runs = Runs);

} // namespace vx::bench
