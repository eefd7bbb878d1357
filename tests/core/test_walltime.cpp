// Stored dates are wall-clock values: in a time zone with daylight saving, a time the clocks skipped or
// repeated reads back, compares and saves as it was written.
#include "core/CoreContext.h"
#include "core/Database.h"
#include "core/Recordset.h"
#include "support/TestDb.h"

#include <QtTest>

#include <ctime>

using namespace vx;
using vx::test::TestDb;

class TestWallTime : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
        // The zone really is in force: 02:30 on the last Sunday of March does not exist as a local time.
        QVERIFY(!QDateTime(QDate(2024, 3, 31), QTime(2, 30)).isValid());
    }

    void storedDatesReadBackAsWritten_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("clocks went forward") << "2024-03-31 02:30:00";
        QTest::newRow("first minute skipped") << "2024-03-31 02:00:00";
        QTest::newRow("clocks went back") << "2024-10-27 02:30:00";
        QTest::newRow("ordinary summer day") << "2024-07-01 12:00:00";
        QTest::newRow("midnight") << "2024-03-31 00:00:00";
    }
    void storedDatesReadBackAsWritten()
    {
        QFETCH(QString, stored);
        TestDb db;
        const qint64 id = db.addEquip("1", "UPS", 1, stored);

        // The text as a value, and a statement's cell, keep the wall clock.
        bool ok = false;
        const QDateTime parsed = parseStoredDateTime(stored, &ok);
        QVERIFY(ok);
        QCOMPARE(Value(parsed).toText(), stored);
        auto st = db.conn().prepare(QStringLiteral("select 报废日期 from tblEquip"));
        QVERIFY(st->step());
        QCOMPARE(st->valueAt(0).kind(), ValueKind::DateTime);
        QCOMPARE(st->valueAt(0).toText(), stored);
        st.reset();

        // A recordset reads it, and saving another column of the row is no conflict.
        CoreContext context;
        const RecordsetPtr rs =
            context.openDatabase(db.path()).OpenRecordset(QStringLiteral("select * from tblEquip"));
        const int f = rs->fieldIndex(QStringLiteral("报废日期"));
        QCOMPARE(rs->value(f).toText(), stored);
        QCOMPARE(rs->value(f), Value(parsed));
        rs->setValue(QStringLiteral("装备名称"), Value("UPS 2"));
        rs->update();
        QCOMPARE(rs->value(f).toText(), stored);
        // Writing the date itself back, and moving it by a day, stays on the wall clock too.
        rs->setValue(f, Value(parsed.addDays(1)));
        rs->update();
        auto back = db.conn().prepare(QStringLiteral("select 报废日期 from tblEquip where ID = ?"));
        back->bind(0, id);
        QVERIFY(back->step());
        QCOMPARE(QString::fromUtf8(back->bytesAt(0)), formatStoredDateTime(parsed.addDays(1)));
        QCOMPARE(rs->value(f).toText(), formatStoredDateTime(parsed.addDays(1)));
        back.reset();
        rs->deleteCurrent();
        QCOMPARE(rs->recordCount(), 0);
    }

    // A local time handed in (as a date picker gives it) is kept as its wall clock and equals the same
    // stored text.
    void localTimesKeepTheirWallClock()
    {
        const QDateTime local(QDate(2024, 10, 27), QTime(2, 30));
        QVERIFY(local.isValid());
        QCOMPARE(Value(local).toText(), QStringLiteral("2024-10-27 02:30:00"));
        QCOMPARE(Value(local), Value(parseStoredDateTime(QStringLiteral("2024-10-27 02:30:00"))));
        QCOMPARE(Value(QDate(2024, 3, 31)).toText(), QStringLiteral("2024-03-31 00:00:00"));
    }
};

QTEST_GUILESS_MAIN(TestWallTime)
#include "test_walltime.moc"
