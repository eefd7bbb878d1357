#pragma once
// The Jet (Access) meaning of the program's SQL, made to hold on a PostgreSQL server: how a statement's
// text is rewritten for it, and the server functions and column types the program's tables rely on.

#include <QHash>
#include <QString>
#include <QStringList>

namespace vx::pg {

// Names of the tables and columns a database holds, by their lower-case form: Jet compares names ignoring
// letter case, PostgreSQL only folds names written without quotes (and to lower case).
using NameMap = QHash<QString, QString>;

struct Translation
{
    QString sql;
    int parameters = 0; // how many "?" became $1, $2, ...
    // The parameter after those that stands for every Now() of the statement ($n, 0 when there is none);
    // the statement binds the local time to it when it runs.
    int nowParameter = 0;
    // For each parameter, the column it is written into (INSERT ... VALUES, UPDATE ... SET) as the
    // statement names it, or empty: what a refused value's message names.
    QStringList written;
};

// Rewrites a statement written for Jet:
//  - [bracketed] names and bare names of known tables and columns become "quoted" names spelt as the
//    database spells them; an alias after AS keeps its letter case the same way;
//  - each ? placeholder becomes $1, $2, ... in order;
//  - Now() becomes one more parameter, the local time without fractions (the stored date form) that the
//    statement binds as it runs: a value the server plans with, so that DateDiff(..., Now(), column)
//    reads the present's calendar once per statement rather than once per row;
//  - LIKE without an ESCAPE clause takes a backslash in its pattern literally, as Jet and SQLite do.
// String literals, "quoted" names, $$-quoted bodies and comments are copied unchanged.
Translation translate(const QString& sql, const NameMap& names);

// Type of a column that compares ignoring letter case (= and LIKE), as every text column of Jet does.
inline constexpr const char* TextType = "citext";

// The server functions the dialect needs (DateDiff with every interval the program uses), created in the
// database's schema by the schema step; each statement can be run as it is.
QStringList functionStatements();

} // namespace vx::pg
