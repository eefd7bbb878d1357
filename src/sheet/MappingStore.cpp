/*
 * Keeps column mappings in one JSON object on disk, keyed by the target table and the header row.
 * Lookup and save each read the whole file afresh, as nothing is cached in memory; save then
 * merges its entry into what it read and writes the full object back.
 */
#include "sheet/MappingStore.h"

#include "core/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace vx::sheet {

namespace {

// One entry per layout: the table and the header row, one header per line.
QString layoutKey(const QString& table, const QStringList& headers)
{
    // The order of the columns is part of the key: tblEquip with the headers A and B gives
    // "tblEquip\nA\nB", which differs from B, A.
    return table + QStringLiteral("\n") + headers.join(u'\n');
}

QJsonObject readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

QString MappingStore::fileBesideDatabase(const QString& databasePath)
{
    return QFileInfo(databasePath).absoluteDir().filePath(QStringLiteral("导入表格对应关系.json"));
}

std::optional<Mapping> MappingStore::find(const QString& table, const QStringList& headers) const
{
    const QJsonValue v = readAll(m_path).value(layoutKey(table, headers));
    if (!v.isObject())
        return std::nullopt;
    try {
        Mapping m = Mapping::fromJson(QJsonDocument(v.toObject()).toJson());
        // The table stands in the key and in the mapping itself; an entry where the two disagree
        // counts as not found.
        if (m.table != table)
            return std::nullopt;
        return m;
    } catch (const SheetError&) {
        return std::nullopt;
    }
}

void MappingStore::save(const QStringList& headers, const Mapping& mapping) const
{
    QJsonObject all = readAll(m_path);
    all.insert(layoutKey(mapping.table, headers), QJsonDocument::fromJson(mapping.toJson()).object());
    QString why;
    if (!WriteFileAtomically(m_path, QJsonDocument(all).toJson(), &why))
        throw SheetError(QStringLiteral("无法保存列的对应关系到 %1: %2").arg(m_path, why));
}

} // namespace vx::sheet
