// The filter layer as a statement: its alias, operator and bound value by kind, and the reasons it refuses.

#include "browse/FilterBuilder.h"

#include <QTest>

using namespace vx;

// Checks how a typed filter becomes SQL: filterTimeStamp makes the digits for an alias,
// filterCondition turns a column kind and a text into an operator with a bound value or into an
// error, and wrapFilter puts a query inside a new Select that carries the condition. The first two
// run from data tables, which Qt Test pairs with the test of the same name less its _data ending.
// The wrapping test feeds its first result into a second call, so the statement and its values are
// seen to grow in step.
Q_DECLARE_METATYPE(vx::ValueKind)
Q_DECLARE_METATYPE(vx::Value)

class TestFilter : public QObject
{
    Q_OBJECT
private slots:
    // The stamp is year, month, day, hour, minute and second padded to 14 digits, then month and
    // second once more without padding. 2024-03-05 07:08:09 gives 20240305070809 followed by 3 and
    // 9, and midnight on 1 January 2010 ends in 1 and 0.
    void timeStamp_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("leading zeros, then month and second without")
            << QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)) << QStringLiteral("2024030507080939");
        QTest::newRow("two-digit month and second")
            << QDateTime(QDate(2008, 12, 31), QTime(23, 59, 45)) << QStringLiteral("200812312359451245");
        QTest::newRow("midnight") << QDateTime(QDate(2010, 1, 1), QTime(0, 0))
                                  << QStringLiteral("2010010100000010");
    }

    void timeStamp()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, stamp);
        QCOMPARE(filterTimeStamp(when), stamp);
    }

    void condition_data()
    {
        QTest::addColumn<ValueKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("exclude");
        QTest::addColumn<QString>("op");
        QTest::addColumn<Value>("value");
        QTest::newRow("text") << ValueKind::Text << QStringLiteral("O'Brien") << false
                              << QStringLiteral(" like ") << Value(QStringLiteral("%O'Brien%"));
        QTest::newRow("text excluded, blanks kept")
            << ValueKind::Text << QStringLiteral(" 张 ") << true << QStringLiteral(" not like ")
            << Value(QStringLiteral("% 张 %"));
        // An empty text is no error for a text column. It becomes the pattern %%, which matches
        // any value except NULL.
        QTest::newRow("empty text") << ValueKind::Text << QString() << false << QStringLiteral(" like ")
                                    << Value(QStringLiteral("%%"));
        // Blanks around a number are dropped before it is read, while the text rows above keep
        // theirs inside the pattern.
        QTest::newRow("whole number") << ValueKind::Integer << QStringLiteral(" 12 ") << false
                                      << QStringLiteral(" = ") << Value(qint64(12));
        QTest::newRow("whole number past 32 bits")
            << ValueKind::Integer << QStringLiteral("5000000000") << true << QStringLiteral(" <> ")
            << Value(qint64(5000000000));
        // A fraction stays a fraction even for a whole-number column. Rounding 2.5 would make the
        // condition match rows holding 2 or 3.
        QTest::newRow("fraction for a whole-number column")
            << ValueKind::Integer << QStringLiteral("2.5") << false << QStringLiteral(" = ") << Value(2.5);
        QTest::newRow("floating number")
            << ValueKind::Real << QStringLiteral("-0.25") << true << QStringLiteral(" <> ") << Value(-0.25);
        // A date without a time is bound as midnight of that day and compared with =, so a row
        // stored with a later time on the same day does not match.
        QTest::newRow("date") << ValueKind::DateTime << QStringLiteral("2008-05-12") << false
                              << QStringLiteral(" = ") << Value(QDateTime(QDate(2008, 5, 12), QTime(0, 0)));
        QTest::newRow("date and time")
            << ValueKind::DateTime << QStringLiteral("2010/1/2 3:04:05") << true << QStringLiteral(" <> ")
            << Value(QDateTime(QDate(2010, 1, 2), QTime(3, 4, 5)));
    }

    void condition()
    {
        QFETCH(ValueKind, kind);
        QFETCH(QString, text);
        QFETCH(bool, exclude);
        QFETCH(QString, op);
        QFETCH(Value, value);
        // The column name goes in because the refusal messages quote it. An accepted condition
        // leaves error empty, which is checked first since op and value mean nothing without it.
        const FilterCondition c = filterCondition(kind, QStringLiteral("列"), text, exclude);
        QCOMPARE(c.error, QString());
        QCOMPARE(c.op, op);
        QCOMPARE(c.value, value);
        // The kind is compared apart from the value, so a number bound with the wrong type, such
        // as 12 as a floating value, shows up here.
        QCOMPARE(c.value.kind(), value.kind());
    }

    void refusals_data()
    {
        QTest::addColumn<ValueKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("not a number") << ValueKind::Integer << QStringLiteral("12a")
                                      << QStringLiteral("筛选的内容“12a”不是数字,无法按字段[列]筛选!");
        QTest::newRow("empty for a number")
            << ValueKind::Real << QString() << QStringLiteral("筛选的内容“”不是数字,无法按字段[列]筛选!");
        // 30 February has the shape of a date but does not exist, so it must be refused and not
        // rolled over into March.
        QTest::newRow("not a date") << ValueKind::DateTime << QStringLiteral("2008-02-30")
                                    << QStringLiteral("筛选的内容“2008-02-30”不是日期,无法按字段[列]筛选!");
        QTest::newRow("raw data") << ValueKind::Blob << QStringLiteral("x")
                                  << QStringLiteral("字段[列]保存的是二进制数据,无法筛选!");
        // The engine ends a text at a NUL, which would widen the condition to every row.
        QTest::newRow("NUL in a text") << ValueKind::Text << QStringLiteral("a") + QChar(0) + u'b'
                                       << QStringLiteral("筛选的内容含有空字符(NUL),无法按字段[列]筛选!");
        QTest::newRow("a lone NUL") << ValueKind::Text << QString(QChar(0))
                                    << QStringLiteral("筛选的内容含有空字符(NUL),无法按字段[列]筛选!");
        // The NUL is refused before the kind matters: without that check this text would get the
        // message for something that is not a number.
        QTest::newRow("NUL after a number")
            << ValueKind::Integer << QStringLiteral("5") + QChar(0)
            << QStringLiteral("筛选的内容含有空字符(NUL),无法按字段[列]筛选!");
        // ValueKind::Null stands for a column whose kind could not be told from the current row,
        // so neither the operator nor the type to bind can be chosen.
        QTest::newRow("kind unknown")
            << ValueKind::Null << QStringLiteral("x")
            << QStringLiteral("无法确定字段[列]的数据类型(当前行中该字段没有值),无法筛选!");
    }

    void refusals()
    {
        QFETCH(ValueKind, kind);
        QFETCH(QString, text);
        QFETCH(QString, error);
        // Excluding must refuse the same texts with the same words, and a refusal must leave no
        // operator behind that a caller could build a statement from.
        for (bool exclude : {false, true}) {
            const FilterCondition c = filterCondition(kind, QStringLiteral("列"), text, exclude);
            QCOMPARE(c.error, error);
            QVERIFY(c.op.isEmpty());
        }
    }

    void wrapping()
    {
        const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9));
        // The base ends in a semicolon and a blank. Inside parentheses the semicolon would end the
        // statement early, so it goes; the blank stays and shows up before the closing parenthesis
        // below.
        const BoundQuery base{QStringLiteral("Select * from tblEquip Where [装备状态] = ?; "),
                              {QStringLiteral("在;用")}};
        const FilterCondition c =
            filterCondition(ValueKind::Text, QStringLiteral("装备名称"), QStringLiteral("a;b"), false);
        const BoundQuery once = wrapFilter(base, QStringLiteral("装备名称"), c, when);
        QCOMPARE(once.sql, QStringLiteral("Select * From (Select * from tblEquip Where [装备状态] = ? ) as "
                                          "QryTemp2024030507080939 Where [装备名称] like ?"));
        // Semicolons go from the text only; the bound values keep theirs.
        QCOMPARE(once.values, (Values{QStringLiteral("在;用"), QStringLiteral("%a;b%")}));
        const FilterCondition n =
            filterCondition(ValueKind::Integer, QStringLiteral("装备数量"), QStringLiteral("3"), true);
        // Wrapping the wrapped query nests it whole. One second later the stamp ends in 10 and its
        // unpadded tail is 3 and 10, which gives 20240305070810310.
        const BoundQuery twice = wrapFilter(once, QStringLiteral("装备数量"), n, when.addSecs(1));
        QCOMPARE(twice.sql, QStringLiteral("Select * From (") + once.sql +
                                QStringLiteral(") as QryTemp20240305070810310 Where [装备数量] <> ?"));
        // The new value goes to the back because its placeholder comes last in the text, after
        // those of the inner query.
        QCOMPARE(twice.values.size(), size_t(3));
        QCOMPARE(twice.values.back(), Value(qint64(3)));
        QCOMPARE(bracketName(QStringLiteral("名 称")), QStringLiteral("[名 称]"));
        // A closing bracket inside the name would end a bracketed name early, so such a name is
        // put in double quotes and its own double quote is doubled.
        QCOMPARE(bracketName(QStringLiteral("a]\"b")), QStringLiteral("\"a]\"\"b\""));
    }
};

QTEST_MAIN(TestFilter)
#include "test_filter.moc"
