#pragma once
// What every record-entry test starts from: a fresh database beside the program (so the attachment folder
// lies in the same temporary folder), the shared connection on it, the boxes answered through the seam
// and a super administrator signed in.

#include "core/Database.h"
#include "core/Locate.h"
#include "core/Settings.h"
#include "core/ui/Dialogs.h"
#include "session/Session.h"
#include "support/TestDb.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace vx::test {

struct RecordsEnv
{
    TestDb db;

    explicit RecordsEnv(const QString& level = QStringLiteral("1"))
    {
        SetAppFolderForTesting(db.folder());
        LocateDatabase({});
        CurrentDb().openFile(db.path());
        DialogSeam::enable();
        DialogSeam::clear();
        SessionLoggedIn = true;
        SessionUserName = QStringLiteral("admin");
        SessionUserLevel = level;
        RecordToOpen.reset();
    }
    ~RecordsEnv()
    {
        ReleaseCurrentDb();
        SetAppFolderForTesting({});
    }

    QString folder() const { return AttachmentFolder(); }
    // A file of `bytes` named `name` in a folder of its own (the user's documents).
    QString sourceFile(const QString& name, const QByteArray& bytes = "content")
    {
        if (!m_sources)
            m_sources = std::make_unique<QTemporaryDir>();
        const QString path = m_sources->filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    qint64 count(const QString& sql, const Values& values = {})
    {
        auto st = db.conn().prepare(sql);
        st->bindAll(values);
        return st->step() ? st->intAt(0) : -1;
    }

private:
    std::unique_ptr<QTemporaryDir> m_sources;
};

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace vx::test
