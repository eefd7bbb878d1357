// The record forms' date field keeps a stored date's wall clock in a time zone with daylight saving: a
// date shown and taken back unchanged is the date that was stored.
#include "controls/DatePicker.h"

#include <QCheckBox>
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

    // Ticking the box of a field that shows no date gives today at midnight, never the date (nor the time of
    // day, which the picker does not show) of a record shown before; a date the user unticked comes back.
    void tickingGivesTodayOrTheUntickedDate_data()
    {
        QTest::addColumn<QString>("before"); // the stored value shown first
        QTest::addColumn<QString>("then");   // "record without a date", "cleared", "unticked"
        QTest::addColumn<QString>("ticked"); // what the tick gives; empty for today at midnight
        QTest::newRow("next record has none") << "2024-01-02 14:07:09"
                                              << "record without a date"
                                              << "";
        QTest::newRow("cleared") << "2024-01-02 14:07:09"
                                 << "cleared"
                                 << "";
        QTest::newRow("unticked by the user") << "2024-01-02 14:07:09"
                                              << "unticked"
                                              << "2024-01-02 14:07:09";
    }
    void tickingGivesTodayOrTheUntickedDate()
    {
        QFETCH(QString, before);
        QFETCH(QString, then);
        QFETCH(QString, ticked);
        DatePicker p;
        p.setValue(Value(parseStoredDateTime(before)));
        if (then == u"record without a date")
            p.setValue(Value());
        else if (then == u"cleared")
            p.clear();
        else
            p.checkBox()->click();
        QVERIFY(p.isNull());
        p.checkBox()->click();
        QCOMPARE(p.value().toText(),
                 ticked.isEmpty() ? QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(" 00:00:00")
                                  : ticked);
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
