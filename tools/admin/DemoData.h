#pragma once
// The rows a new database starts with: the four reference lists, and on request a repeatable set of
// sample personnel, equipment and log rows for trying the program out and for measurements.

#include "core/Engine.h"

#include <QDate>
#include <QStringList>

namespace vx::admin {

// The reference rows every new database gets, in the order they are inserted.
QStringList defaultCategories();
QStringList defaultSources();
QStringList defaultStatuses(); // holds "借出" and "维修"
QStringList defaultDepartments();

// Inserts the default reference rows. Runs inside the caller's transaction, if any.
void fillReferenceTables(Connection& c);

struct DemoCounts
{
    int departments = 0; // added beyond the default ones
    int personnel = 0;
    int equipment = 0;
    int log = 0;
};

// Adds sample departments, personnel, `equipmentRows` equipment rows and a few log rows. The same
// `equipmentRows` always gives the same rows; dates are laid out relative to `today`.
DemoCounts fillDemoData(Connection& c, int equipmentRows, const QDate& today = QDate::currentDate());

} // namespace vx::admin
