// How a statement written for Jet is rewritten for the PostgreSQL server; no server is needed.
#include "core/PgDialect.h"

#include <QtTest>

using namespace vx;

// Both tests are table driven: Qt Test runs each slot once per row of the slot with the same name
// and _data added. The output is compared as whole text, so spacing and letter case count as much
// as the names do.
class TestPgTranslate : public QObject
{
    Q_OBJECT

private slots:
    // The parameters column counts only the ? marks of the Jet text. A parameter added for Now()
    // is not in it.
    void translate_data()
    {
        QTest::addColumn<QString>("jet");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("parameters");
        // Placeholders are numbered from left to right. A like pattern gets ESCAPE '' because
        // PostgreSQL otherwise takes a backslash as the escape character.
        QTest::newRow("brackets and placeholders")
            << "select [名 称] from 装备类别 where ID = ? and [名 称] like ?"
            << "select \"名 称\" from \"装备类别\" where \"ID\" = $1 and \"名 称\" like $2 ESCAPE ''" << 2;
        // PostgreSQL folds an unquoted name to lower case, so a mixed-case one must be quoted in
        // its exact spelling: TBLUSER is looked up as tbluser and written "tblUser".
        QTest::newRow("names spelt as the database does")
            << "SELECT username FROM TBLUSER WHERE [userlevel] = ?"
            << "SELECT \"UserName\" FROM \"tblUser\" WHERE \"UserLevel\" = $1" << 1;
        // The doubled '' does not end the literal, and the comment ends at \n. Of the four
        // question marks only the last one is a placeholder, so it is $1.
        QTest::newRow("literals, quoted names and comments untouched")
            << "select '[x] ? ''tblUser''', \"ID?\" from tblUser -- [a] ?\nwhere ID = ?"
            << "select '[x] ? ''tblUser''', \"ID?\" from \"tblUser\" -- [a] ?\nwhere \"ID\" = $1" << 1;
        // Both calls share $3, the number after the two placeholders, although the first call
        // stands before the first ?. The spaces in "Now ( )" make no difference.
        QTest::newRow("Now() to one parameter after the placeholders")
            << "Select * from tblEquip Where DateDiff('m',Now(),[报废日期])<=? and Now ( ) > ?"
            << "Select * from \"tblEquip\" Where DateDiff('m',$3::timestamp,"
               "\"报废日期\")<=$1 and $3::timestamp > $2"
            << 2;
        // Q1 and neVal are not in the name map. They are quoted as written, or the server would
        // return the column as neval.
        QTest::newRow("aliases keep their case")
            << "Select Q1.ID, Max(tblEquip.ID) as neVal From (select * from tblEquip) as Q1"
            << "Select \"Q1\".\"ID\", Max(\"tblEquip\".\"ID\") as \"neVal\" From (select * from "
               "\"tblEquip\") as "
               "\"Q1\""
            << 0;
        // Here a parenthesis follows a table name, which must still be quoted, unlike Max( in the
        // row above.
        QTest::newRow("table before a column list") << "insert into tblEquip (ID) values (?)"
                                                    << "insert into \"tblEquip\" (\"ID\") values ($1)" << 1;
        // After AS in a cast comes a type, not an alias. Quoted, integer would no longer be read
        // as the type keyword.
        QTest::newRow("types and keywords after AS")
            << "select cast(? as integer), ID from tblUser"
            << "select cast($1 as integer), \"ID\" from \"tblUser\"" << 1;
        // A backslash in a pattern is a plain character, as in Jet.
        QTest::newRow("like takes backslash literally")
            << "select ID from tblUser where UserName like ? and ID > 1 or UserName not like '%' || ?"
            << "select \"ID\" from \"tblUser\" where \"UserName\" like $1 ESCAPE '' and \"ID\" > 1 or "
               "\"UserName\" not like '%' || $2 ESCAPE ''"
            << 2;
        // A pattern with its own escape clause gets no second one. For the other, the clause goes
        // before the closing parenthesis.
        QTest::newRow("like with its own escape, in parentheses")
            << "select (UserName like ? escape '!'), (UserName like ?) from tblUser"
            << "select (\"UserName\" like $1 escape '!'), (\"UserName\" like $2 ESCAPE '') from \"tblUser\""
            << 2;
        // The text between the $b$ marks is a string to PostgreSQL, so its ? is no placeholder.
        QTest::newRow("dollar-quoted body")
            << "CREATE FUNCTION f() RETURNS int AS $b$ SELECT ? $b$ LANGUAGE sql"
            << "CREATE FUNCTION f() RETURNS int AS $b$ SELECT ? $b$ LANGUAGE sql" << 0;
    }
    void translate()
    {
        QFETCH(QString, jet);
        QFETCH(QString, server);
        QFETCH(int, parameters);
        // Keys are lower case, values the spelling of the database. Names without letter case map
        // to themselves.
        const pg::NameMap names{{"tbluser", "tblUser"},     {"username", "UserName"},
                                {"userlevel", "UserLevel"}, {"id", "ID"},
                                {"tblequip", "tblEquip"},   {"报废日期", "报废日期"},
                                {"装备类别", "装备类别"},   {"名 称", "名 称"}};
        const pg::Translation t = pg::translate(jet, names);
        QCOMPARE(t.sql, server);
        QCOMPARE(t.parameters, parameters);
        // There is one entry per placeholder, and none for the Now() parameter.
        QCOMPARE(t.written.size(), parameters);
        // Numbers start at 1 and 0 means no such parameter; with two placeholders it is 3. The
        // search is case sensitive, so a new row must spell the call "Now" to be expected here.
        QCOMPARE(t.nowParameter, jet.contains(QStringLiteral("Now")) ? parameters + 1 : 0);
    }

    // The column each parameter is written into, which a refused value's message names.
    void writtenColumns_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("insert") << "insert into tblEquip (装备ID, [装备 名称], 装备数量) values (?, ?, ?)"
                                << QStringList{"装备ID", "装备 名称", "装备数量"};
        // Only a ? that is the whole value belongs to a column: "? + 1" and lower(?) give an empty
        // entry. The second group of values starts again at a.
        QTest::newRow("insert, expressions and rows")
            << "INSERT INTO t (a, b, c) VALUES (?, ? + 1, lower(?)), (?, ?, ?)"
            << QStringList{"a", "", "", "a", "b", "c"};
        // The ? marks after where are compared, not stored, so their entries are empty.
        QTest::newRow("update") << "update tblEquip set [装备数量] = ?, 备注 = ? where ID = ? and 装备ID = ?"
                                << QStringList{"装备数量", "备注", "", ""};
        QTest::newRow("select") << "select * from tblEquip where 装备数量 = ?" << QStringList{""};
    }
    void writtenColumns()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, written);
        // With an empty name map the column names can come only from the statement itself, without
        // their brackets.
        QCOMPARE(pg::translate(sql, {}).written, written);
    }
};

QTEST_GUILESS_MAIN(TestPgTranslate)
#include "test_pg_translate.moc"
