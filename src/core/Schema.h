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
    Later // rows are still to come (an import): addUniqueNumbers once they are in
};

// Creates every table of the program in an empty database, in one transaction.
void create(Connection& c, UniqueNumbers unique = UniqueNumbers::Add);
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
// "table.column" of each number that is not yet backed by a unique index.
QStringList missingUniqueNumbers(Connection& c);
// One line per number held by more than one row, for the check to list.
QStringList duplicateNumbers(Connection& c);
// Problems found (missing tables or columns, wrong first columns); empty when the file is usable.
QStringList check(Connection& c);

} // namespace vx::schema
