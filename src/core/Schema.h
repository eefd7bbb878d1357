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

// Creates every table of the program in an empty database, in one transaction.
void create(Connection& c);
// Problems found (missing tables or columns, wrong first columns); empty when the file is usable.
QStringList check(Connection& c);

} // namespace vx::schema
