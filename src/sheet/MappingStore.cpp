#include "sheet/MappingStore.h"

#include "core/AtomicFile.h"
#include "core/Engine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace vx::sheet {

namespace {

// One entry per layout: the table and the header row, one header per line.
QString layoutKey(const QString& table, const QStringList& headers)
{
    // The order of the columns is part of the key: tblEquip with the headers A and B gives
    // "tblEquip\nA\nB", which differs from B, A.
    return table + QStringLiteral("\n") + headers.join(u'\n');
}

// The file read for a copy or a save, where a damaged file must stop it: a copy would leave its mappings
// behind, a save would write the file anew with none of them.
QJsonObject readAllOrThrow(const QString& path)
{
    QFile f(path);
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly))
        throw SheetError(QStringLiteral("无法读取列的对应关系 %1: %2").arg(path, f.errorString()));
    QJsonParseError e;
    const QJsonDocument d = QJsonDocument::fromJson(f.readAll(), &e);
    if (e.error != QJsonParseError::NoError || !d.isObject())
        throw SheetError(QStringLiteral("列的对应关系文件 %1 已损坏, 无法读取").arg(path));
    return d.object();
}

// The file read for a look, where a file that cannot be read holds no mapping.
QJsonObject readAll(const QString& path)
{
    try {
        return readAllOrThrow(path);
    } catch (const SheetError&) {
        return {};
    }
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

// The mapping the file holds for `layout`, as its JSON text, when it is one a look would use.
std::optional<QByteArray> fileEntry(const QJsonObject& all, const QString& layout)
{
    const QJsonValue v = all.value(layout);
    if (!v.isObject())
        return std::nullopt;
    QByteArray json = QJsonDocument(v.toObject()).toJson();
    if (!mappingFor(layout.section(u'\n', 0, 0), json))
        return std::nullopt;
    return json;
}

QString layoutHash(const QString& layout)
{
    return QString::fromLatin1(QCryptographicHash::hash(layout.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The stored row of `layout` in the table: its layout and mapping texts.
std::optional<std::pair<QString, QString>> tableRow(Connection& c, const QString& layout)
{
    auto st =
        c.prepare(QStringLiteral("SELECT \"Layout\", \"Mapping\" FROM \"%1\" WHERE \"LayoutSha256\" = ?")
                      .arg(importmap::Table));
    st->bind(0, layoutHash(layout));
    if (!st->step())
        return std::nullopt;
    return std::pair{st->valueAt(0).toText(), st->valueAt(1).toText()};
}

std::optional<Mapping> findInTable(Connection& c, const QString& table, const QString& layout)
{
    try {
        // Nothing saved yet: the table is made by the first save, not by a look.
        if (!importmap::holdsTable(c))
            return std::nullopt;
        const auto row = tableRow(c, layout);
        if (!row || row->first != layout)
            return std::nullopt;
        return mappingFor(table, row->second.toUtf8());
    } catch (const DbError&) {
        return std::nullopt; // unreadable mappings are proposed again, as a damaged file's are
    }
}

// Makes the server's table when missing and puts `json` in the row of `layout`.
void writeRow(Connection& server, const QString& layout, const QString& json)
{
    importmap::addTable(server);
    server.execute(
        QStringLiteral("INSERT INTO \"%1\" (\"LayoutSha256\", \"Layout\", \"Mapping\", \"SavedAt\") "
                       "VALUES (?, ?, ?, LOCALTIMESTAMP(0)) ON CONFLICT (\"LayoutSha256\") DO UPDATE "
                       "SET \"Layout\" = EXCLUDED.\"Layout\", \"Mapping\" = EXCLUDED.\"Mapping\", "
                       "\"SavedAt\" = EXCLUDED.\"SavedAt\"")
            .arg(importmap::Table),
        {Value(layoutHash(layout)), Value(layout), Value(json)});
}

} // namespace

MappingStore MappingStore::besideDatabase(Connection& db)
{
    if (db.backend() == Backend::Postgres)
        return MappingStore(db);
    return MappingStore(fileBesideDatabase(db.path()), db);
}

QString MappingStore::fileBesideDatabase(const QString& databasePath)
{
    return importmap::fileBeside(databasePath);
}

std::optional<Mapping> MappingStore::find(const QString& table, const QStringList& headers) const
{
    const QString layout = layoutKey(table, headers);
    if (m_path.isEmpty())
        return m_db ? findInTable(*m_db, table, layout) : std::nullopt;
    if (const auto json = fileEntry(readAll(m_path), layout))
        return mappingFor(table, *json);
    // A file copied from a server keeps the server's mappings in its table.
    return m_db ? findInTable(*m_db, table, layout) : std::nullopt;
}

void MappingStore::save(const QStringList& headers, const Mapping& mapping) const
{
    const QString layout = layoutKey(mapping.table, headers);
    if (m_path.isEmpty()) {
        try {
            writeRow(*m_db, layout, QString::fromUtf8(mapping.toJson()));
        } catch (const DbError& e) {
            throw SheetError(QStringLiteral("无法保存列的对应关系到 %1: %2").arg(m_db->path(), e.message()));
        }
        return;
    }
    QJsonObject all = readAllOrThrow(m_path);
    all.insert(layout, QJsonDocument::fromJson(mapping.toJson()).object());
    QString why;
    if (!WriteFileAtomically(m_path, QJsonDocument(all).toJson(), &why))
        throw SheetError(QStringLiteral("无法保存列的对应关系到 %1: %2").arg(m_path, why));
}

CarriedMappings CarryFileMappings(const QString& databasePath, Connection& server)
{
    const QString file = MappingStore::fileBesideDatabase(databasePath);
    const QJsonObject all = readAllOrThrow(file);
    CarriedMappings r;
    if (all.isEmpty())
        return r;
    const auto failed = [&](const QString& why) {
        return SheetError(
            QStringLiteral("无法把列的对应关系 %1 复制到 %2: %3").arg(file, server.path(), why));
    };
    try {
        QSet<QString> layouts; // every layout the table holds afterwards, by hash
        if (importmap::holdsTable(server)) {
            auto st =
                server.prepare(QStringLiteral("SELECT \"LayoutSha256\" FROM \"%1\"").arg(importmap::Table));
            while (st->step())
                layouts.insert(st->valueAt(0).toText());
        }
        std::vector<std::pair<QString, QString>> carried;
        for (auto it = all.begin(); it != all.end(); ++it) {
            const auto json = fileEntry(all, it.key());
            if (!json) {
                ++r.unreadable;
                continue;
            }
            carried.emplace_back(it.key(), QString::fromUtf8(*json));
            writeRow(server, it.key(), carried.back().second);
            layouts.insert(layoutHash(it.key()));
        }
        r.carried = int(carried.size());
        if (carried.empty())
            return r;
        auto count = server.prepare(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(importmap::Table));
        r.rows = count->step() ? count->intAt(0) : 0;
        if (r.rows != layouts.size())
            throw failed(QStringLiteral("表 %1 应有 %2 行, 存有 %3 行")
                             .arg(importmap::Table)
                             .arg(layouts.size())
                             .arg(r.rows));
        for (const auto& [layout, json] : carried) {
            const auto row = tableRow(server, layout);
            if (!row || row->first != layout || row->second != json)
                throw failed(QStringLiteral("表 %1 中有一条与文件中的不同").arg(importmap::Table));
        }
    } catch (const DbError& e) {
        throw failed(e.message());
    }
    return r;
}

} // namespace vx::sheet
