#include "sheet/MappingStore.h"

#include "core/AtomicFile.h"
#include "core/Engine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace vx::sheet {

namespace {

// One entry per layout: the table and the header row, one header per line.
QString layoutKey(const QString& table, const QStringList& headers)
{
    return table + QStringLiteral("\n") + headers.join(u'\n');
}

QJsonObject readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// A stored mapping, if it is one for `table`.
std::optional<Mapping> mappingFor(const QString& table, const QByteArray& json)
{
    try {
        Mapping m = Mapping::fromJson(json);
        if (m.table != table)
            return std::nullopt;
        return m;
    } catch (const SheetError&) {
        return std::nullopt;
    }
}

QString layoutHash(const QString& layout)
{
    return QString::fromLatin1(QCryptographicHash::hash(layout.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool hasMappingTable(Connection& c)
{
    auto st = c.prepare(QStringLiteral("SELECT to_regclass(?) IS NOT NULL"));
    st->bind(0, QStringLiteral("\"%1\"").arg(MappingStore::Table));
    return st->step() && st->intAt(0) != 0;
}

} // namespace

MappingStore MappingStore::besideDatabase(Connection& db)
{
    if (db.backend() == Backend::Postgres)
        return MappingStore(db);
    return MappingStore(fileBesideDatabase(db.path()));
}

QString MappingStore::fileBesideDatabase(const QString& databasePath)
{
    return QFileInfo(databasePath).absoluteDir().filePath(QStringLiteral("导入表格对应关系.json"));
}

std::optional<Mapping> MappingStore::find(const QString& table, const QStringList& headers) const
{
    const QString layout = layoutKey(table, headers);
    if (m_server) {
        try {
            // Nothing saved yet: the table is made by the first save, not by a look.
            if (!hasMappingTable(*m_server))
                return std::nullopt;
            auto st = m_server->prepare(QStringLiteral("SELECT \"Layout\", \"Mapping\" FROM \"%1\" WHERE "
                                                       "\"LayoutSha256\" = ?")
                                            .arg(Table));
            st->bind(0, layoutHash(layout));
            if (!st->step() || st->valueAt(0).toText() != layout)
                return std::nullopt;
            return mappingFor(table, st->valueAt(1).toText().toUtf8());
        } catch (const DbError&) {
            return std::nullopt; // unreadable mappings are proposed again, as a damaged file's are
        }
    }
    const QJsonValue v = readAll(m_path).value(layout);
    if (!v.isObject())
        return std::nullopt;
    return mappingFor(table, QJsonDocument(v.toObject()).toJson());
}

void MappingStore::save(const QStringList& headers, const Mapping& mapping) const
{
    const QString layout = layoutKey(mapping.table, headers);
    if (m_server) {
        try {
            // The layout itself is kept beside its hash (the key) so that a look can confirm it.
            m_server->execute(QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (\"LayoutSha256\" text "
                                             "PRIMARY KEY, \"Layout\" text NOT NULL, \"Mapping\" text NOT "
                                             "NULL, \"SavedAt\" timestamp(0) NOT NULL)")
                                  .arg(Table));
            m_server->execute(
                QStringLiteral("INSERT INTO \"%1\" (\"LayoutSha256\", \"Layout\", \"Mapping\", \"SavedAt\") "
                               "VALUES (?, ?, ?, LOCALTIMESTAMP(0)) ON CONFLICT (\"LayoutSha256\") DO UPDATE "
                               "SET \"Layout\" = EXCLUDED.\"Layout\", \"Mapping\" = EXCLUDED.\"Mapping\", "
                               "\"SavedAt\" = EXCLUDED.\"SavedAt\"")
                    .arg(Table),
                {Value(layoutHash(layout)), Value(layout), Value(QString::fromUtf8(mapping.toJson()))});
        } catch (const DbError& e) {
            throw SheetError(
                QStringLiteral("无法保存列的对应关系到 %1: %2").arg(m_server->path(), e.message()));
        }
        return;
    }
    QJsonObject all = readAll(m_path);
    all.insert(layout, QJsonDocument::fromJson(mapping.toJson()).object());
    QString why;
    if (!WriteFileAtomically(m_path, QJsonDocument(all).toJson(), &why))
        throw SheetError(QStringLiteral("无法保存列的对应关系到 %1: %2").arg(m_path, why));
}

} // namespace vx::sheet
