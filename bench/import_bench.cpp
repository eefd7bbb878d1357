// Access import: `vexholm-admin import` of the largest real Access test file, against mdb-export of all
// its tables to /dev/null (the same libmdb reading, without writing a database), both as the programs
// a user runs, measured side by side in the same run.

#include "BenchUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace vx::bench;

namespace {

// The test files lie in ../shared/testdata/access beside the source tree; bench/run starts us there.
QString accessFolder()
{
    const QStringList candidates = {
        QDir::current().filePath(QStringLiteral("../shared/testdata/access")),
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral("../../../shared/testdata/access")),
    };
    for (const QString& c : candidates) {
        if (QDir(c).exists())
            return QDir(c).absolutePath();
    }
    return {};
}

bool runQuiet(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* name = "import largest test file vs mdb-export of all tables";
    const QString folder = accessFolder();
    const QString admin =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/vexholm-admin"));
    if (folder.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("mdb-export")).isEmpty() ||
        !QFileInfo(admin).isExecutable()) {
        std::printf("%s: skipped (needs ../shared/testdata/access, mdb-export and vexholm-admin)\n", name);
        return 0;
    }

    QFileInfo largest;
    for (const QFileInfo& f :
         QDir(folder).entryInfoList({QStringLiteral("*.mdb"), QStringLiteral("*.accdb")}, QDir::Files)) {
        if (f.size() > largest.size())
            largest = f;
    }
    QProcess list;
    list.start(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), largest.absoluteFilePath()});
    list.waitForFinished(-1);
    const QStringList tables =
        QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Data.mdb"));
    bool ok = true;
    const auto r = ratios(
        Runs,
        [&] {
            ok = runQuiet(admin, {QStringLiteral("import"), largest.absoluteFilePath(), target}) && ok;
        },
        [&] {
            for (const QString& t : tables)
                ok = runQuiet(QStringLiteral("mdb-export"), {largest.absoluteFilePath(), t}) && ok;
        },
        [&] { QFile::remove(target); });
    if (!ok) {
        std::printf("%s: failed (a run did not succeed)\n", name);
        return 1;
    }
    figure(QString::fromLatin1(name), r, 1.30);
    return 0;
}
