// vexholm-admin verify and restore: the full backup archive checked, previewed against a database, and
// restored over it.

#include "admin/AccessImport.h"
#include "admin/AdminCommands.h"

#include "core/BackupArchive.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace vx::admin {

namespace {

// Progress on the error stream in whole percent, so that a long run shows it is alive.
backup::Progress percentOn(QTextStream& err, const QString& what)
{
    // The returned callback keeps its own `last` between calls and holds `err` by reference, so
    // the stream must outlive it. It prints only when the tens digit of the percentage changes: 19
    // to 20 prints, 20 to 29 stays silent, and a jump from 8 to 35 prints one line. Since -1 / 10
    // truncates to 0, a run's first calls below 10% print nothing.
    return [&err, what, last = -1](qint64 done, qint64 total) mutable {
        // A total of 0 counts as 0% instead of dividing by zero; the product is formed in 64 bits
        // before narrowing to int.
        const int percent = total > 0 ? int(done * 100 / total) : 0;
        if (percent / 10 != last / 10) {
            err << what << ' ' << percent << "%\n";
            err.flush();
        }
        last = percent;
        return true;
    };
}

} // namespace

int verifyBackup(const QString& archive, QTextStream& out, QTextStream& err)
{
    if (!QFileInfo(archive).isFile()) {
        err << "vexholm-admin: " << QStringLiteral("找不到备份文件: %1").arg(archive) << '\n';
        err.flush();
        return ExitFailure;
    }
    const backup::VerifyReport r = backup::VerifyArchive(archive, percentOn(err, QStringLiteral("验证")));
    // The report is printed for a failed check too; only the exit code tells the two apart.
    out << r.text() << '\n';
    out.flush();
    return r.ok ? ExitOk : ExitFailure;
}

int restoreBackup(const QString& archive, const QString& database, bool apply, QTextStream& out,
                  QTextStream& err)
{
    const auto fail = [&err](const QString& message) {
        err << "vexholm-admin: " << message << '\n';
        err.flush();
        return int(ExitFailure);
    };
    if (!QFileInfo(archive).isFile())
        return fail(QStringLiteral("找不到备份文件: %1").arg(archive));
    // Only a folder is refused here; a path that does not exist yet passes.
    if (QFileInfo(database).isDir())
        return fail(QStringLiteral("%1 是一个文件夹, 不是数据库文件").arg(database));
    // The preview runs with `apply` as well, so a failed verification returns before
    // RestoreArchive is reached.
    const backup::RestorePreview p =
        backup::PreviewRestore(archive, database, percentOn(err, QStringLiteral("验证")));
    if (!p.verify.ok) {
        out << p.verify.text() << '\n';
        out.flush();
        return fail(QStringLiteral("备份文件 %1 不能用于恢复").arg(archive));
    }
    out << p.text() << '\n';
    if (!apply) {
        out << "这是预览, 没有改动任何文件; 加上 --apply 才恢复\n";
        out.flush();
        return ExitOk;
    }
    const backup::RestoreOutcome r =
        backup::RestoreArchive(archive, database, QDateTime::currentDateTime(),
                               percentOn(err, QStringLiteral("恢复")), AdminUserName());
    if (!r.ok)
        return fail(r.error);
    out << "已恢复到 " << QDir::toNativeSeparators(QFileInfo(database).absoluteFilePath()) << '\n';
    // Each of the three replaced paths is reported only when the outcome names one.
    if (!r.replacedDatabase.isEmpty())
        out << "原数据库保存为 " << QDir::toNativeSeparators(r.replacedDatabase) << '\n';
    if (!r.replacedAttachments.isEmpty())
        out << "被替换的附件保存在 " << QDir::toNativeSeparators(r.replacedAttachments) << '\n';
    if (!r.replacedMappings.isEmpty())
        out << "原来的导入表格列对应关系保存为 " << QDir::toNativeSeparators(r.replacedMappings) << '\n';
    out.flush();
    return ExitOk;
}

} // namespace vx::admin
