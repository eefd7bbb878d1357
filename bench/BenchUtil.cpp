/*
 * Measures a piece of product work against a bare SQLite or child-process baseline and prints the
 * outcome. Samples are gathered first: ratios() times two callbacks in pairs through seconds(),
 * and memoryProbes() starts this same program afresh through runChild() and reads back what it
 * printed. The resulting vectors go to figure() or note(), which share one line printer and reduce
 * them with median(). bareCopy() is the SQLite floor and relies on bindBare() for its parameters.
 * No state is kept between calls.
 */
#include "BenchUtil.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vx::bench {

void bindBare(sqlite3_stmt* st, const Values& values)
{
    for (size_t i = 0; i < values.size(); ++i) {
        // SQLite numbers its parameters from 1, so values[0] goes to parameter 1.
        const int n = int(i) + 1;
        const Value& v = values[i];
        switch (v.kind()) {
        case ValueKind::Integer:
            sqlite3_bind_int64(st, n, v.toInt());
            break;
        case ValueKind::Real:
            sqlite3_bind_double(st, n, v.toReal());
            break;
        case ValueKind::Null:
            sqlite3_bind_null(st, n);
            break;
        // Kinds without a case of their own, dates among them, are bound as their UTF-8 text.
        default: {
            const QByteArray t = v.toText().toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because t is
            // destroyed at the end of this case, before the statement is stepped.
            sqlite3_bind_text(st, n, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            break;
        }
        }
    }
}

namespace {

// Every value of one result column, copied out.
struct CopiedColumn
{
    std::vector<qint64> ints;
    std::vector<double> reals;
    std::string text;
    // Offsets into text just past each entry. Texts "ab", "" and "cde" are kept as "abcde" with
    // ends 2, 2, 5, which spares one allocation per value.
    std::vector<quint32> ends;
};

} // namespace

size_t bareCopy(sqlite3* db, const char* sql, const Values& values, size_t* rows)
{
    sqlite3_stmt* st = nullptr;
    // SQL that does not compile ends the whole process with status 1, so callers get no error to
    // check.
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    bindBare(st, values);
    const int cols = sqlite3_column_count(st);
    std::vector<CopiedColumn> copy;
    copy.resize(size_t(cols));
    size_t bytes = 0, n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < cols; ++c) {
            CopiedColumn& col = copy[size_t(c)];
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                col.ints.push_back(sqlite3_column_int64(st, c));
                // Numbers count as 8 bytes each, however compactly SQLite stores them.
                bytes += 8;
                break;
            case SQLITE_FLOAT:
                col.reals.push_back(sqlite3_column_double(st, c));
                bytes += 8;
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const char* p = static_cast<const char*>(sqlite3_column_blob(st, c));
                const int len = sqlite3_column_bytes(st, c);
                // The pointer belongs to SQLite and is valid only until the next step, so the
                // bytes are copied now.
                col.text.append(p, size_t(len));
                col.ends.push_back(quint32(col.text.size()));
                bytes += size_t(len);
                break;
            }
            default:
                // A null repeats the previous end and adds no bytes.
                col.ends.push_back(quint32(col.text.size()));
                break;
            }
        }
        ++n;
    }
    sqlite3_finalize(st);
    if (rows)
        *rows = n;
    return bytes;
}

double seconds(const std::function<void()>& work)
{
    // The steady clock never goes backwards, so a change of the system time cannot distort a
    // measurement.
    const auto t0 = std::chrono::steady_clock::now();
    work();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

std::vector<double> ratios(int runs, const std::function<void()>& product,
                           const std::function<void()>& baseline, const std::function<void()>& productSetup,
                           const std::function<void()>& baselineSetup)
{
    std::vector<double> r;
    for (int i = 0; i < runs; ++i) {
        // Alternate which side goes first, so that neither always finds the caches warm.
        double p = 0, b = 0;
        auto runProduct = [&] {
            // Setup runs before the clock starts in seconds(), so its cost stays out of the ratio.
            if (productSetup)
                productSetup();
            p = seconds(product);
        };
        auto runBaseline = [&] {
            if (baselineSetup)
                baselineSetup();
            b = seconds(baseline);
        };
        if (i % 2 == 0) {
            runProduct();
            runBaseline();
        } else {
            runBaseline();
            runProduct();
        }
        // Each ratio comes from two neighbouring runs, so a slow spell of the machine tends to hit
        // both sides. 0.12 s against 0.10 s gives 1.2; a baseline too short for the clock gives 0
        // instead of a division by zero.
        r.push_back(b > 0 ? p / b : 0);
    }
    return r;
}

// Takes its argument by value, because sorting must not reorder the caller's samples: they are
// kept in run order and may be paired up later.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // Five samples give v[2]; four give the mean of v[1] and v[2].
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

namespace {

// Prints no newline, so that figure() can add its goal to the same line. With no samples lo and hi
// are the end iterator, hence the checks before they are dereferenced.
void printSpread(const QString& name, const std::vector<double>& samples, const QString& unit)
{
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    const QByteArray u = unit.toUtf8();
    std::printf("%s: median %.2f%s (%.2f-%.2f over %zu runs)", name.toUtf8().constData(), median(samples),
                u.constData(), samples.empty() ? 0 : *lo, samples.empty() ? 0 : *hi, samples.size());
}

} // namespace

void figure(const QString& name, const std::vector<double>& samples, double limit, const QString& unit)
{
    printSpread(name, samples, unit);
    const QByteArray u = unit.toUtf8();
    // Compares the unrounded median and lets equality pass. With a limit of 1.3, a median of 1.304
    // prints as 1.30 and is still MISSED.
    std::printf(" (goal: <= %.2f%s)%s\n", limit, u.constData(), median(samples) <= limit ? "" : "  MISSED");
    std::fflush(stdout);
}

void note(const QString& name, const std::vector<double>& samples, const QString& unit)
{
    printSpread(name, samples, unit);
    std::printf("\n");
    std::fflush(stdout);
}

size_t residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    if (parts.size() < 2)
        return 0;
    // The second field of statm is the resident size in pages: 2500 pages of 4096 bytes make
    // 10240000 bytes.
    return size_t(parts[1].toULongLong()) * size_t(sysconf(_SC_PAGESIZE));
}

ChildRun runChild(const QString& program, const QStringList& args, const QString& stdoutFile)
{
    ChildRun result;
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& a : args)
        words.push_back(a.toUtf8());
    std::vector<char*> argv;
    // argv only points into words, so words must be complete before this loop and stay alive until
    // the spawn.
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const QByteArray out = stdoutFile.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(stdoutFile);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions are carried out in the child before the program starts; this process keeps its
    // own output streams.
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // The clock starts before the spawn, so the time covers process start-up as well as the work.
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error code directly. The result is still at its defaults here, with
    // ok false.
    if (rc != 0)
        return result;
    int status = 0;
    rusage usage{};
    // wait4 both reaps the child and reports the usage of this child alone, not a total over
    // earlier ones.
    if (wait4(pid, &status, 0, &usage) != pid)
        return result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Linux gives ru_maxrss in kilobytes: 51200 becomes 52428800 bytes.
    result.peakBytes = size_t(usage.ru_maxrss) * 1024;
    // A child ended by a signal has no exit status, so WIFEXITED must hold first.
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

std::vector<double> memoryProbes(const QString& database, int runs)
{
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("memory.txt"));
        // Starts the running executable again, so the calling program has to handle --memory in
        // its own main and needs a QCoreApplication by now.
        const ChildRun probe =
            runChild(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory"), database}, out);
        QFile f(out);
        // One failed run discards the ratios already gathered, so callers see either all the runs
        // or an empty vector.
        if (!probe.ok || !f.open(QIODevice::ReadOnly))
            return {};
        // Only the first word counts: "1.2345 12345 10000" yields 1.2345.
        ratios.push_back(f.readAll().split(' ').value(0).toDouble());
    }
    return ratios;
}

} // namespace vx::bench
