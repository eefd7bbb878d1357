#pragma once
// The search grid's 筛选 and 排除 commands as a query: each wraps the query shown so far as a derived table
// with one more condition on one column, the typed value always bound, never written into the text.

#include "core/Value.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vx {

// A statement text with the values bound to its placeholders, in order.
struct BoundQuery
{
    QString sql;
    Values values;
    bool isEmpty() const { return sql.isEmpty(); }
    bool operator==(const BoundQuery&) const = default;
};

// The alias suffix of a derived table: "yyyyMMddHHmmss" followed by the month and the second again
// without leading zeros, so every layer of a chain built over time has an alias of its own.
QString filterTimeStamp(const QDateTime& when);

// The placeholder value and operator for one filter condition, or the reason none can be made.
struct FilterCondition
{
    QString op;    // " like ", " not like ", " = ", " <> "
    Value value;   // bound to the condition's one placeholder
    QString error; // set when no condition can be built; op and value are then empty
};

// Picks the comparison for a column of `kind` from the typed `text`: containment for text (the user's "%"
// and "_" keep their wildcard meaning), equality for numbers and dates, the text read as that kind.
FilterCondition filterCondition(ValueKind kind, const QString& column, const QString& text, bool exclude);

// Writes a column name as the statement's bracketed name; a name holding "]" is double-quoted instead.
QString bracketName(const QString& column);

// The next layer: "Select * From (" + base text without ";" + ") as QryTemp<stamp> Where [column]<op>?",
// with the base's values followed by the condition's value.
BoundQuery wrapFilter(const BoundQuery& base, const QString& column, const FilterCondition& condition,
                      const QDateTime& when);

// One layer of a chain as the user made it: kept to describe the chain and to apply it again later.
struct FilterStep
{
    QString column;
    QString op;  // as FilterCondition::op
    Value value; // the bound value
    bool operator==(const FilterStep&) const = default;
};
using FilterSteps = QList<FilterStep>;

// The chain in words, for a printed list's heading: "装备状态 包含 “在用”; 装备数量 不等于 5".
QString describeFilter(const FilterSteps& steps, const std::function<QString(const QString&)>& caption);

// `base` wrapped in every step in order; each layer gets an alias of its own.
BoundQuery wrapFilters(const BoundQuery& base, const FilterSteps& steps, const QDateTime& when);

} // namespace vx
