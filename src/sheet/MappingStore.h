#pragma once
// The column mappings the user chose, kept beside the database and found again by the sheet's header row
// and the target table, so a list that comes again in the same layout is imported the same way.

#include "sheet/SheetImport.h"

#include <optional>

namespace vx {
class Connection;
}

namespace vx::sheet {

class MappingStore
{
public:
    // Mappings in one file.
    explicit MappingStore(QString path) : m_path(std::move(path)) {}
    // Mappings in the table tblImportMapping of a server database, made by the first save.
    explicit MappingStore(Connection& server) : m_server(&server) {}
    // Where everyone who works on `db` shares them: a file beside a database file, the table on a server.
    static MappingStore besideDatabase(Connection& db);
    // The file beside the database, shared by everyone who works on that database.
    static QString fileBesideDatabase(const QString& databasePath);

    std::optional<Mapping> find(const QString& table, const QStringList& headers) const;
    // Replaces the mapping for these headers and table; throws SheetError when it cannot be written.
    void save(const QStringList& headers, const Mapping& mapping) const;

    static inline const QString Table = QStringLiteral("tblImportMapping");

private:
    QString m_path;
    Connection* m_server = nullptr;
};

} // namespace vx::sheet
