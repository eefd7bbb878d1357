#include "BenchUtil.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace vx::bench {

double bestOf(int runs, const std::function<void()>& work, const std::function<void()>& setup)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        if (setup)
            setup();
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

size_t residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    if (parts.size() < 2)
        return 0;
    return size_t(parts[1].toULongLong()) * size_t(sysconf(_SC_PAGESIZE));
}

void figure(const QString& name, double measured, double limit, const QString& unit)
{
    std::printf("%s: %.2f%s (goal: <= %.2f%s)%s\n", name.toUtf8().constData(), measured,
                unit.toUtf8().constData(), limit, unit.toUtf8().constData(),
                measured <= limit ? "" : "  MISSED");
    std::fflush(stdout);
}

} // namespace vx::bench
