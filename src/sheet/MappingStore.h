#pragma once
// The column mappings the user chose, kept in one file and found again by the sheet's header row and the
// target table, so a list that comes again in the same layout is imported the same way.

#include "sheet/SheetImport.h"

#include <optional>

namespace vx::sheet {

class MappingStore
{
public:
    explicit MappingStore(QString path) : m_path(std::move(path)) {}
    // The file beside the database, shared by everyone who works on that database.
    static QString fileBesideDatabase(const QString& databasePath);

    std::optional<Mapping> find(const QString& table, const QStringList& headers) const;
    // Replaces the mapping for these headers and table; throws SheetError when the file cannot be written.
    void save(const QStringList& headers, const Mapping& mapping) const;

private:
    QString m_path;
};

} // namespace vx::sheet
