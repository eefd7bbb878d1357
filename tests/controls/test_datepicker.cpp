// The record forms' date field keeps a stored date's wall clock in a time zone with daylight saving: a
// date shown and taken back unchanged is the date that was stored.
#include "controls/DatePicker.h"

#include <QDateTimeEdit>
#include <QtTest>

#include <ctime>

using namespace vx;

class TestDatePicker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
        QVERIFY(!QDateTime(QDate(2024, 3, 31), QTime(2, 30)).isValid()); // the zone is in force
    }

    void storedDateComesBackUnchanged_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("clocks went forward") << "2024-03-31 02:30:00";
        QTest::newRow("clocks went back") << "2024-10-27 02:30:00";
        QTest::newRow("summer midnight") << "2024-07-01 00:00:00";
        QTest::newRow("winter afternoon") << "2024-01-02 14:07:09";
    }
    void storedDateComesBackUnchanged()
    {
        QFETCH(QString, stored);
        DatePicker p;
        p.setValue(Value(parseStoredDateTime(stored)));
        QVERIFY(!p.isNull());
        QCOMPARE(p.value().toText(), stored);
        QCOMPARE(p.date(), QDate::fromString(stored.left(10), QStringLiteral("yyyy-MM-dd")));
        QCOMPARE(p.editor()->date(), p.date()); // the day shown
    }

    // A local time handed in (today, a form's own time) shows and keeps its wall clock.
    void localTimeKeepsItsWallClock()
    {
        DatePicker p;
        const QDateTime local(QDate(2024, 7, 1), QTime(23, 30));
        p.setDateTime(local);
        QCOMPARE(p.value().toText(), QStringLiteral("2024-07-01 23:30:00"));
        QCOMPARE(p.editor()->date(), QDate(2024, 7, 1));
    }
};

QTEST_MAIN(TestDatePicker)
#include "test_datepicker.moc"
