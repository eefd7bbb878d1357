#include "core/Locate.h"

#include "core/ServerAddress.h"
#include "core/Settings.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace vx {

namespace {

bool FileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The file found, with the attachment folder beside it.
LocateResult FileFound(const QString& path, const QString& databaseFolder)
{
    // The attachment folder uses the separator its database folder ends with, so a path typed with "\"
    // stays one text in one style.
    const QChar sep = databaseFolder.isEmpty() ? FolderSeparator() : databaseFolder.back();
    const QString folder = databaseFolder + QStringLiteral("Attachment") + sep;
    if (!QDir(folder).exists())
        QDir().mkdir(folder); // one level only; a failure shows when a file is attached
    return {true, path, false, {}, folder};
}

// What the user typed, made absolute against the working folder: a stored relative path would name
// another file as soon as the program is started from somewhere else.
QString AbsolutePath(const QString& typed)
{
    if (!QDir::isRelativePath(typed))
        return typed;
    const QString full = QDir::cleanPath(QDir::current().absoluteFilePath(typed));
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(full);
#else
    return full;
#endif
}

// A server database has no folder beside it: its attachments live in the database itself, and no
// folder is made for them.
LocateResult ServerFound(const QString& address)
{
    return {true, address, true, {}, {}};
}

} // namespace

QString DefaultDatabaseProposal()
{
#ifdef Q_OS_WIN
    return QString::fromUtf16(kDefaultNetworkDatabase);
#else
    // A share name means nothing to the file system here; the user's own folder always exists.
    return QDir::homePath() + u'/' + QString::fromUtf16(kDatabaseFileName);
#endif
}

QString FolderOf(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return cut < 0 ? QString() : path.left(cut + 1);
}

LocateResult LocateDatabase(Settings& settings, const AskDatabasePath& ask, const DatabaseFileCheck& check)
{
    const QString programFolder = settings.programFolder();
    const QString beside = programFolder + QString::fromUtf16(kDatabaseFileName);
    if (!programFolder.isEmpty() && FileExists(beside)) {
        if (check && !check(beside))
            return LocateResult{};
        return FileFound(beside, programFolder);
    }

    QString path = settings.read(QString::fromUtf16(kDatabasePathKey));
    if (IsServerAddress(path)) {
        const QString problem = ServerAddressProblem(path);
        if (!problem.isEmpty())
            return {false, {}, true, QStringLiteral("UserDefault.ini 中的 DataBaseFilePath: ") + problem, {}};
        return ServerFound(path.trimmed());
    }
    if (!FileExists(path)) {
        QString typed;
        QString problem;
        for (;;) {
            if (typed.isEmpty())
                typed = DefaultDatabaseProposal();
            const QString prompt = problem.isEmpty() ? QString::fromUtf16(kLocatePrompt)
                                                     : problem + u'\n' + QString::fromUtf16(kLocatePrompt);
            const std::optional<QString> answer = ask ? ask(prompt, typed) : std::nullopt;
            typed = answer ? answer->trimmed() : QString();
            problem.clear();
            if (typed.isEmpty())
                return LocateResult{};
            if (IsServerAddress(typed)) {
                problem = ServerAddressProblem(typed);
                if (problem.isEmpty()) {
                    settings.write(QString::fromUtf16(kDatabasePathKey), typed);
                    return ServerFound(typed);
                }
                // Asked again with the reason; a password typed is never proposed back.
                typed = WithoutPassword(typed);
                continue;
            }
            path = AbsolutePath(typed);
            if (FileExists(path))
                break; // a wrong answer is proposed again as typed
        }
        settings.write(QString::fromUtf16(kDatabasePathKey), path);
    }
    if (check && !check(path))
        return LocateResult{};
    return FileFound(path, FolderOf(path));
}

} // namespace vx
