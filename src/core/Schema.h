#pragma once
// The program's tables: names, the statements that create them, and the check that a file holds them.

#include "core/Engine.h"

#include <QStringList>

namespace vx::schema {

inline const QString Equip = QStringLiteral("tblEquip");
inline const QString Person = QStringLiteral("tblTureOver");
inline const QString User = QStringLiteral("tblUser");
inline const QString Attachment = QStringLiteral("tblAttaachment");
inline const QString Log = QStringLiteral("tblLog");
// On a server, the stored copies of the attachments (there is no folder beside a server database): one row
// per stored name with its bytes, size, SHA-256 and owner.
inline const QString AttachmentFile = QStringLiteral("tblAttachmentFile");
inline const QString Category = QStringLiteral("装备类别");
inline const QString Source = QStringLiteral("装备形势");
inline const QString Status = QStringLiteral("装备状态");
inline const QString Department = QStringLiteral("部门单位信息");
inline const QString History = QStringLiteral("tblHistory");

// The quantities a record holds: what a Jet long holds.
inline constexpr qint64 MinCount = -2147483647 - 1;
inline constexpr qint64 MaxCount = 2147483647;

enum class UniqueNumbers
{
    Add,  // new, empty tables: the numbers are unique from the start
    Later // rows are still to come (an import, a copy): no index yet; finishLoad once they are in
};

// The program's tables, in the order they are made: what a whole copy of a database takes. The last,
// the attachment files kept in the database, is a server's own and a file copied from a server's.
QStringList tableNames();
// Makes the table of attachment files kept in the database (a copy of a server database needs it).
void addAttachmentFiles(Connection& c);
// Whether `c` keeps its attachments in the database rather than in a folder beside it: a server always,
// a file when it is a copy of a server database.
bool holdsAttachmentFiles(Connection& c);

// Creates every table of the program in an empty database, in one transaction.
void create(Connection& c, UniqueNumbers unique = UniqueNumbers::Add);
// Adds the tables a database made by an older program lacks (on a server: the attachment files); a user
// without the right to create them leaves the database as it is (DbError).
void addMissingTables(Connection& c);
// The indexes of tables made with UniqueNumbers::Later, once their rows are in: the lookup indexes, then
// the unique numbers where the rows allow them; returns "table.column" of each number left as it was
// because some rows share it (as addUniqueNumbers).
QStringList finishLoad(Connection& c);
// Makes 装备ID and 人员编号 unique where the stored rows allow it (a file made before they were, or
// imported); returns "table.column" of each left as it was because some rows share a number.
QStringList addUniqueNumbers(Connection& c);
// Files made before quantities had to be whole numbers get that rule once their rows keep it; returns
// each table (tblEquip, tblLog) left as it was because a row holds a fraction or a number out of range.
QStringList addWholeQuantities(Connection& c);
// Whether the file holds the change history yet; addHistory makes it in a file made before it existed
// (true when it did; nothing else is touched).
bool hasHistory(Connection& c);
bool addHistory(Connection& c);
// The query behind hasHistory: the number of tables named by its one parameter, in any letter case.
QString tableCountQuery(Backend backend);
// "table.column" of each number that is not yet backed by a unique index.
QStringList missingUniqueNumbers(Connection& c);
// One line per number held by more than one row, for the check to list.
QStringList duplicateNumbers(Connection& c);
// Problems found (missing tables or columns, wrong first columns); empty when the file is usable.
QStringList check(Connection& c);

} // namespace vx::schema
