#include "session/AccessConversion.h"

#include "core/AtomicFile.h"
#include "core/DatabaseLock.h"
#include "core/DateText.h"
#include "core/Log.h"
#include "core/ui/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <memory>

namespace vx {

namespace {

QString g_program;

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// The import reports "进度: DONE/TOTAL 行 (表 NAME: TABLEDONE)" lines on its error channel; everything
// else there is a message worth showing if it fails.
struct ImportRun
{
    bool ok = false;
    bool cancelled = false; // 取消 was pressed: whatever the import got to is not used
    QStringList messages;
};

ImportRun runImport(const QString& program, const QString& from, const QString& to)
{
    QProgressDialog dialog(QStringLiteral("正在转换数据库 %1 ……").arg(native(from)), QString(), 0, 0);
    dialog.setWindowTitle(QStringLiteral("Vexholm"));
    dialog.setWindowModality(Qt::ApplicationModal);
    // Stopping half-way leaves the original as it is: the import removes what it had written.
    dialog.setCancelButtonText(QStringLiteral("取消"));
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.show();

    ImportRun result;
    QProcess process;
    // A damaged file can make the reader print without end: only the last lines are kept, each cut
    // short, and a line that never ends is not gathered past its first part.
    constexpr qsizetype maxLine = 400;
    constexpr qsizetype keptLines = 12;
    qint64 dropped = 0;
    QByteArray pending;
    bool skipping = false; // the rest of an overlong line
    const auto keep = [&](const QString& line) {
        result.messages << line;
        if (result.messages.size() > keptLines) {
            result.messages.removeFirst();
            ++dropped;
        }
    };
    const auto readLines = [&] {
        for (;;) {
            const QByteArray chunk = process.read(64 * 1024);
            if (chunk.isEmpty())
                break;
            qsizetype at = 0;
            while (at < chunk.size()) {
                const qsizetype nl = chunk.indexOf('\n', at);
                const qsizetype end = nl < 0 ? chunk.size() : nl;
                if (!skipping)
                    pending += chunk.mid(at, std::min(end - at, maxLine - pending.size() + 1));
                at = end + 1;
                if (nl < 0) {
                    if (pending.size() > maxLine) {
                        pending.truncate(maxLine);
                        skipping = true;
                    }
                    break;
                }
                const bool cut = skipping || pending.size() > maxLine;
                QString line = QString::fromUtf8(pending.left(maxLine)).trimmed();
                if (cut)
                    line += QStringLiteral(" …");
                pending.clear();
                skipping = false;
                if (const auto p = ParseImportProgress(line)) {
                    // QProgressDialog counts in int; large imports are shown in thousands of rows.
                    const qint64 scale = p->total > INT_MAX ? 1000 : 1;
                    dialog.setMaximum(int(p->total / scale));
                    dialog.setValue(int(p->done / scale));
                    dialog.setLabelText(QStringLiteral("正在转换数据库 %1 ……\n表 %2: 已转换 %3 行")
                                            .arg(native(from), p->table)
                                            .arg(p->tableDone));
                } else if (!line.isEmpty()) {
                    keep(line);
                }
            }
        }
    };
    QEventLoop loop;
    const QMetaObject::Connection cancel = QObject::connect(&dialog, &QProgressDialog::canceled, &loop, [&] {
        result.cancelled = true;
        process.terminate(); // the import stops its reading and removes its unfinished file
    });
    process.setReadChannel(QProcess::StandardError);
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop, readLines);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            result.messages
                << QStringLiteral("无法启动转换程序 %1: %2").arg(native(program), process.errorString());
            loop.quit();
        }
    });
    process.start(program, {QStringLiteral("import"), from, to});
    if (process.state() != QProcess::NotRunning || process.error() != QProcess::FailedToStart)
        loop.exec();
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(-1);
    readLines();
    if (!pending.isEmpty()) // a last line without its line end
        keep(QString::fromUtf8(pending.left(maxLine)).trimmed() +
             (skipping || pending.size() > maxLine ? QStringLiteral(" …") : QString()));
    if (dropped > 0)
        result.messages.prepend(QStringLiteral("(之前还有 %1 行输出)").arg(dropped));
    QObject::disconnect(cancel); // closing the box reports a cancel of its own
    dialog.close();
    result.ok = process.error() != QProcess::FailedToStart && process.exitStatus() == QProcess::NormalExit &&
                process.exitCode() == 0 && QFileInfo(to).isFile();
    if (!result.ok && process.exitStatus() == QProcess::CrashExit)
        result.messages << QStringLiteral("转换程序异常终止");
    return result;
}

// What tells the original file from one put in its place: its size and time of last change.
struct FileState
{
    bool exists = false;
    qint64 size = 0;
    QDateTime modified;
    bool operator==(const FileState&) const = default;
};

FileState StateOf(const QString& path)
{
    const QFileInfo fi(path);
    if (!fi.exists())
        return {};
    return {true, fi.size(), fi.lastModified()};
}

bool fail(const QString& path, const QStringList& why)
{
    LogError(QStringLiteral("Access 数据库 %1 转换失败").arg(native(path)), why.join(u'\n'));
    ShowMessage(QStringLiteral("数据库 %1 转换失败, 原文件没有改动。\n%2")
                    .arg(native(path), why.join(QStringLiteral("\n"))),
                MbIconInformation);
    return false;
}

} // namespace

std::optional<ImportProgressLine> ParseImportProgress(const QString& line)
{
    static const QRegularExpression re(QStringLiteral("^进度: (\\d+)/(\\d+) 行 \\(表 (.*): (\\d+)\\)$"));
    const auto m = re.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    ImportProgressLine p{m.captured(1).toLongLong(), m.captured(2).toLongLong(), m.captured(3),
                         m.captured(4).toLongLong()};
    if (p.total < p.done)
        return std::nullopt;
    return p;
}

bool IsAccessDatabaseFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(19);
    return head.size() == 19 && (head.mid(4) == "Standard Jet DB" || head.mid(4) == "Standard ACE DB");
}

QString KeptAccessFileName(const QString& path, const QDateTime& when)
{
    const QFileInfo fi(path);
    const QString suffix = fi.suffix().isEmpty() ? QString() : u'.' + fi.suffix();
    return fi.dir().filePath(
        QStringLiteral("%1_Access原文件_%2%3")
            .arg(fi.completeBaseName(), fileStampText(when, FileStamp::DayUnderscoreSecond), suffix));
}

QString AccessImportProgram()
{
    if (!g_program.isEmpty())
        return g_program;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vexholm-admin"));
}

void SetAccessImportProgram(const QString& program)
{
    g_program = program;
}

bool ConvertAccessDatabaseIfNeeded(const QString& path)
{
    if (!IsAccessDatabaseFile(path))
        return true;
    const QString shown = native(path);
    if (ShowMessage(
            QStringLiteral("数据库文件 %1 是 Access 数据库, 本程序需要先把它转换成自己的格式才能打开。\n"
                           "原文件会改名保留在同一文件夹中。\n现在转换吗?")
                .arg(shown),
            MbYesNo | MbIconQuestion) != IdYes) {
        ShowMessage(QStringLiteral("数据库文件 %1 不经转换无法打开, 程序将退出。").arg(shown),
                    MbIconInformation);
        return false;
    }

    // The import writes beside the original under this run's unfinished name, which the program's next
    // start there removes if this one is killed; the result takes the original's name only at the end.
    const QFileInfo fi(path);
    const QDateTime now = QDateTime::currentDateTime();
    const FileState original = StateOf(path);
    AtomicFile converted(fi.absoluteFilePath(), AtomicFile::Existing::Keep);
    const ImportRun run = runImport(AccessImportProgram(), fi.absoluteFilePath(), converted.unfinishedPath());
    if (run.cancelled) {
        converted.cancel(); // also when the import was just done as 取消 was pressed
        LogInfo(QStringLiteral("Access 数据库 %1 的转换已取消").arg(shown));
        ShowMessage(QStringLiteral("数据库转换已取消, 原文件 %1 没有改动, 程序将退出。").arg(shown),
                    MbIconInformation);
        return false;
    }
    if (!run.ok) {
        converted.cancel();
        return fail(path, run.messages);
    }

    // Another desktop may have converted the same file meanwhile and be using its result already. The
    // swap runs under the database's lock, which every program holds while it has the file open, and only
    // while the original is still there: otherwise this result is dropped and the other's database used.
    std::unique_ptr<DatabaseLock> lock;
    const DatabaseLock::Result locked =
        DatabaseLock::tryAcquire(fi.absoluteFilePath(), DatabaseLock::Mode::Exclusive, lock);
    if (locked == DatabaseLock::Result::Busy || StateOf(path) != original) {
        converted.cancel();
        lock.reset();
        if (QFileInfo::exists(path) && !IsAccessDatabaseFile(path)) {
            LogInfo(QStringLiteral("Access 数据库 %1 已由另一个程序转换, 本次的转换结果不用").arg(shown));
            ShowMessage(QStringLiteral("数据库 %1 已由另一个程序转换, 程序使用它。").arg(shown),
                        MbIconInformation);
            return true;
        }
        return fail(path, {QStringLiteral("转换期间原文件被其他程序改动或正在使用")});
    }

    QString kept = KeptAccessFileName(path, now);
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = KeptAccessFileName(path, now).replace(QStringLiteral("_Access原文件_"),
                                                     QStringLiteral("_Access原文件%1_").arg(n));
    // The original moves aside by a rename within its folder, so its bytes are never rewritten; if the
    // result cannot take its place, the original comes back.
    // The lock is let go before any box: a box must not hold up the other desktops.
    if (!QFile::rename(path, kept)) {
        converted.cancel();
        lock.reset();
        return fail(path, {QStringLiteral("原文件无法改名为 %1").arg(native(kept))});
    }
    if (!converted.commit()) {
        QFile::rename(kept, path);
        lock.reset();
        return fail(path, {QStringLiteral("转换结果无法放到 %1").arg(shown)});
    }
    lock.reset();
    LogInfo(QStringLiteral("Access 数据库 %1 已转换, 原文件保留为 %2").arg(shown, native(kept)),
            run.messages.join(u'\n'));
    ShowMessage(
        QStringLiteral("数据库已转换, 程序继续使用 %1。\n原 Access 文件保留为 %2。").arg(shown, native(kept)),
        MbIconInformation);
    return true;
}

} // namespace vx
