// `vexholm-admin sql` printing a whole table against the sqlite3 shell printing the same query the same
// way (tab-separated, header line) to /dev/null, both as the programs a user runs, and the peak memory
// of the admin command at each database size.
//
// usage: admin_bench DATABASE... (smallest first)

#include "BenchUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

using namespace vx::bench;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: admin_bench DATABASE...\n");
        return 2;
    }
    const QString admin =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/vexholm-admin"));
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    // The baseline is part of the figure: without it the benchmark fails rather than leave the figure out.
    if (shell.isEmpty() || !QFileInfo(admin).isExecutable()) {
        std::fprintf(stderr,
                     "admin sql: needs the sqlite3 shell (Debian package sqlite3, scripts/deps.sh bench) "
                     "and vexholm-admin\n");
        return 1;
    }
    const QString query = QStringLiteral("Select * from tblEquip ");
    std::vector<std::pair<QString, std::vector<double>>> peaks; // database, peak MB of each run
    for (int i = 1; i < argc; ++i) {
        const QString db = QString::fromLocal8Bit(argv[i]);
        const QString label = QFileInfo(db).completeBaseName();
        std::vector<double> ratio, peakMb;
        for (int r = 0; r < Runs; ++r) {
            const QStringList shellArgs{QStringLiteral("-readonly"),
                                        QStringLiteral("-header"),
                                        QStringLiteral("-separator"),
                                        QStringLiteral("\t"),
                                        db,
                                        query};
            ChildRun ours, theirs;
            if (r % 2 == 0) {
                ours = runChild(admin, {QStringLiteral("sql"), db, query});
                theirs = runChild(shell, shellArgs);
            } else {
                theirs = runChild(shell, shellArgs);
                ours = runChild(admin, {QStringLiteral("sql"), db, query});
            }
            if (!ours.ok || !theirs.ok) {
                std::printf("admin sql: failed (a run did not succeed)\n");
                return 1;
            }
            ratio.push_back(ours.seconds / theirs.seconds);
            peakMb.push_back(double(ours.peakBytes) / (1024.0 * 1024.0));
        }
        figure(QStringLiteral("vexholm-admin sql %1 (%2) vs sqlite3 shell, both to /dev/null")
                   .arg(query.trimmed(), label),
               ratio, 1.3);
        note(QStringLiteral("vexholm-admin sql peak memory (%1)").arg(label), peakMb, QStringLiteral(" MB"));
        peaks.emplace_back(label, peakMb);
    }
    if (peaks.size() > 1) {
        std::vector<double> growth;
        for (int r = 0; r < Runs; ++r)
            growth.push_back(peaks.back().second[size_t(r)] / peaks.front().second[size_t(r)]);
        figure(QStringLiteral("vexholm-admin sql peak memory at %1 vs at %2")
                   .arg(peaks.back().first, peaks.front().first),
               growth, 1.1);
    }
    return 0;
}
