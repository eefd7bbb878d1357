// What the scrap-date list relies on in the engine: Now() is one moment for a whole run of a statement
// (as Jet reads it once per query) and a new one for the next run, and DateDiff's values read once per run
// are only those that stay the same for every row.

#include "core/Engine.h"
#include "support/TestDb.h"

#include <QTest>
#include <QThread>

using namespace vx;
using vx::test::TestDb;

class TestScrapQuery : public QObject
{
    Q_OBJECT
private slots:
    void nowIsOneMomentPerRun()
    {
        TestDb db;
        auto st = db.conn().prepare(
            QStringLiteral("with recursive n(x) as (select 1 union all select x + 1 from n where x < 20000) "
                           "select Now(), DateDiff('s', '2000-01-01', Now()) from n"));
        QSet<QString> first;
        QSet<qint64> seconds;
        while (st->step()) {
            first << st->valueAt(0).toText();
            seconds << st->valueAt(1).toInt();
        }
        QCOMPARE(first.size(), 1);
        QCOMPARE(seconds.size(), 1);
        st->reset();
        QThread::msleep(1100);
        QVERIFY(st->step());
        QVERIFY(st->valueAt(0).toText() > *first.begin()); // the next run reads the clock again
    }

    void dateDiffReadsWhatChangesOnEveryRow()
    {
        TestDb db;
        auto st = db.conn().prepare(QStringLiteral(
            "select DateDiff('d', ?, x), DateDiff(i, x, '2020-03-01'), DateDiff('m', Now(), x) from ("
            "select '2020-01-05' as x, 'd' as i union all select '2020-02-01', 'm' union all "
            "select null, 'yyyy' union all select '2021-07-09 10:00:00', 'yyyy')"));
        st->bind(0, Value(QDate(2020, 1, 1)));
        QList<QStringList> rows;
        while (st->step())
            rows << QStringList{st->valueAt(0).toText(), st->valueAt(1).toText()};
        QCOMPARE(rows, (QList<QStringList>{{"4", "56"}, {"31", "1"}, {"", ""}, {"555", "-1"}}));
        // Bound anew, the same statement reads its new value.
        st->reset();
        st->bind(0, Value(QDate(2020, 1, 4)));
        QVERIFY(st->step());
        QCOMPARE(st->valueAt(0).toInt(), 1);
    }

    void scrapConditionOverRows()
    {
        TestDb db;
        const QDate today = QDate::currentDate();
        const QDate thisMonth(today.year(), today.month(), 1);
        db.addEquip(QStringLiteral("1"), QStringLiteral("去年"), 1, thisMonth.addYears(-1));
        db.addEquip(QStringLiteral("2"), QStringLiteral("下月末"), 1, thisMonth.addMonths(2).addDays(-1));
        db.addEquip(QStringLiteral("3"), QStringLiteral("两月后"), 1, thisMonth.addMonths(2));
        db.addEquip(QStringLiteral("4"), QStringLiteral("没有日期"), 1);
        db.addEquip(QStringLiteral("5"), QStringLiteral("本月"), 1, today);
        auto st = db.conn().prepare(
            QStringLiteral("Select 装备名称 from tblEquip Where    DateDiff('m',Now(),[报废日期])<=1"));
        QStringList names;
        while (st->step())
            names << st->valueAt(0).toText();
        QCOMPARE(names, (QStringList{"去年", "下月末", "本月"}));
    }
};

QTEST_MAIN(TestScrapQuery)
#include "test_scrapquery.moc"
