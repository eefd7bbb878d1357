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
    // For each parameter, the column it is written into (INSERT ... VALUES, UPDATE ... SET) as the
    // statement names it, or empty: what a refused value's message names.
    QStringList written;
};

// Rewrites a statement written for Jet:
//  - [bracketed] names and bare names of known tables and columns become "quoted" names spelt as the
//    database spells them; an alias after AS keeps its letter case the same way;
//  - each ? placeholder becomes $1, $2, ... in order;
//  - Now() becomes the local time without fractions (the stored date form);
//  - LIKE without an ESCAPE clause takes a backslash in its pattern literally, as Jet and SQLite do.
// String literals, "quoted" names, $$-quoted bodies and comments are copied unchanged.
Translation translate(const QString& sql, const NameMap& names);

// Type of a column that compares ignoring letter case (= and LIKE), as every text column of Jet does.
inline constexpr const char* TextType = "citext";

// The server functions the dialect needs (DateDiff with every interval the program uses), created in the
// database's schema by the schema step; each statement can be run as it is.
QStringList functionStatements();

} // namespace vx::pg
