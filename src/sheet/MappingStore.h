#pragma once
// The column mappings the user chose, kept beside the database and found again by the sheet's header row
// and the target table, so a list that comes again in the same layout is imported the same way.

#include "core/ImportMappings.h"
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
    explicit MappingStore(Connection& server) : m_db(&server) {}
    // Where everyone who works on `db` shares them: a file beside a database file, the table on a server.
    // A database file that holds the table (a copy or a backup of a server database) keeps saving into the
    // file beside it; a layout that file has no mapping for is looked up in the table, so the mappings
    // that came from the server are found until the user saves another for the same layout.
    static MappingStore besideDatabase(Connection& db);
    // The file beside the database, shared by everyone who works on that database.
    static QString fileBesideDatabase(const QString& databasePath);

    std::optional<Mapping> find(const QString& table, const QStringList& headers) const;
    // Replaces the mapping for these headers and table; throws SheetError when it cannot be written.
    void save(const QStringList& headers, const Mapping& mapping) const;

    static inline const QString Table = importmap::Table;

private:
    MappingStore(QString path, Connection& fileDatabase) : m_path(std::move(path)), m_db(&fileDatabase) {}

    QString m_path;             // the file saves go to (empty on a server)
    Connection* m_db = nullptr; // the database whose table is read (and, on a server, written)
};

struct CarriedMappings
{
    int carried = 0;    // mappings of the file written into the table
    int unreadable = 0; // entries of the file that no look would use, left out
    qint64 rows = 0;    // rows the table holds afterwards
};

// Moving a database file onto a server: the mappings kept in the file beside the database file at
// `databasePath` go into the table of `server` (made when missing; the caller holds it in a transaction),
// each over a row of the same layout that came along from the file's own table, as the file's mapping is
// the one found there. Afterwards the table must hold one row per layout it held or was given, and each
// carried mapping must read back as written (SheetError otherwise, also for a file that is there but
// cannot be read).
CarriedMappings CarryFileMappings(const QString& databasePath, Connection& server);

} // namespace vx::sheet
