#pragma once
// Imports the rows of a sheet into tblEquip or tblTureOver: a column mapping proposed from the headers, a
// dry run that says what each row would do, and an apply that writes every row or none.

#include "core/Engine.h"
#include "sheet/SheetFile.h"

#include <QMap>

namespace vx::sheet {

// One column of a target table as the record form fills it.
struct TargetField
{
    enum Kind
    {
        Text,   // trimmed text
        Count,  // a whole number of digits only (装备数量)
        Amount, // a number of digits, with decimals (维修经费); empty is 0
        Digits, // text of digits only (邮编)
        Date,   // stored as "yyyy-MM-dd HH:mm:ss"
    };
    QString column;
    QString label; // the form's caption
    Kind kind = Text;
    bool required = false;
    QString lookupTable;  // the list a value must come from, if any
    QString lookupColumn; // its column
};

// The fields of "tblEquip" or "tblTureOver" in the table's column order (without ID and the photo).
const std::vector<TargetField>& targetFields(const QString& table);
// The columns a record may be matched by: 装备ID or 装备名称, 人员编号 or 人员名称; the first is the default.
QStringList keyColumns(const QString& table);

// Which table column each header feeds; headers not in `columns` (or mapped to "") are not imported.
struct Mapping
{
    QString table;
    QString key;
    QMap<QString, QString> columns; // header → column

    QByteArray toJson() const;
    // Throws SheetError when the text is not a mapping.
    static Mapping fromJson(const QByteArray& json);
};

// Headers matched to columns: the column's own name, then the form's label, then a close match (one
// character off, or a header that contains exactly one name or label); each column at most once.
Mapping proposeMapping(const QString& table, const QStringList& headers);

struct ImportOptions
{
    QString table;
    QString key;                    // empty: the table's default key
    bool addMissingLookups = false; // values missing from a reference list are added instead of refused
    QString user;                   // who imports, for the change history
};

struct ColumnChange
{
    QString column;
    Value before;
    Value after;
};

struct RowOutcome
{
    enum Action
    {
        Add,
        Change,
        Unchanged,
        Refused
    };
    int line = 0; // the row's number in the sheet
    Action action = Refused;
    QString key; // the key value as read
    QStringList reasons;
    std::vector<ColumnChange> changes; // Add: every value given; Change: the values that differ
    qint64 id = 0;                     // Change / Unchanged: the matched record
    Values record;                     // the whole row to write, in targetFields() order
};

// A value absent from its reference list (the list's table and the value, with the rows that use it).
struct MissingLookup
{
    QString table;
    QString value;
    QList<int> lines;
};

struct ImportReport
{
    QString table;
    QString key;
    QStringList problems; // mapping-level faults: nothing can be imported
    std::vector<RowOutcome> rows;
    std::vector<MissingLookup> missing;
    bool applied = false;

    int count(RowOutcome::Action a) const;
    bool canApply() const;
    // The report as the command prints it and the window shows it.
    QString text() const;
};

// What the sheet would do to the table; reads only.
ImportReport dryRun(Connection& c, const SheetTable& sheet, const Mapping& mapping,
                    const ImportOptions& options);
// Runs the dry run again inside one write transaction and, only when no row is refused, adds the missing
// list values (if asked), inserts and updates the rows and writes one tblLog row per added or changed
// equipment record; commits all or nothing. `applied` tells which.
ImportReport apply(Connection& c, const SheetTable& sheet, const Mapping& mapping,
                   const ImportOptions& options);

} // namespace vx::sheet
