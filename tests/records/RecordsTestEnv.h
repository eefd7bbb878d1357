#pragma once
// What every record-entry test starts from: a test world (support/World.h) whose attachment folder lies in
// its temporary folder, with a user of the given level signed in, and the files and counts the tests use.

#include "support/World.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace vx::test {

struct RecordsEnv : World
{
    explicit RecordsEnv(const QString& level = QStringLiteral("1")) : RecordsEnv(Backend::Sqlite, level) {}
    explicit RecordsEnv(Backend backend, const QString& level = QStringLiteral("1"))
        : World(Start::Open, backend)
    {
        ctx.locateDatabase({});
        signIn(QStringLiteral("admin"), level);
    }

    QString folder() const { return ctx.attachmentFolder(); }

    // The stored copies, wherever the database keeps them: files of the attachment folder beside a file,
    // rows of tblAttachmentFile on a server.
    QStringList storedNames()
    {
        if (db.backend() == Backend::Sqlite)
            return QDir(folder()).entryList(QDir::Files | QDir::System, QDir::Name);
        QStringList names;
        auto st = db.conn().prepare(QStringLiteral("select SaveFileName from tblAttachmentFile"));
        while (st->step())
            names << st->valueAt(0).toText();
        names.sort();
        return names;
    }
    QByteArray storedBytes(const QString& name)
    {
        if (db.backend() == Backend::Sqlite) {
            QFile f(folder() + name);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
        }
        auto st =
            db.conn().prepare(QStringLiteral("select Content from tblAttachmentFile where SaveFileName = ?"));
        st->bind(0, name);
        return st->step() ? st->valueAt(0).toBlob() : QByteArray("<missing>");
    }
    bool hasStored(const QString& name) { return storedNames().contains(name); }
    void removeStored(const QString& name)
    {
        if (db.backend() == Backend::Sqlite)
            QFile::remove(folder() + name);
        else
            db.conn().execute(QStringLiteral("delete from tblAttachmentFile where SaveFileName = ?"), {name});
    }
    // A stored copy put there by another program (or an older version).
    void addStored(const QString& name, const QByteArray& bytes)
    {
        if (db.backend() == Backend::Sqlite) {
            QFile f(folder() + name);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            return;
        }
        db.conn().execute(
            QStringLiteral("insert into tblAttachmentFile (SaveFileName, Content, FileSize, Sha256) "
                           "values (?, ?, ?, ?)"),
            {name, Value::blob(bytes), qint64(bytes.size()),
             QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())});
    }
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
