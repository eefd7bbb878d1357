// The text forms of dates: every form older data holds reads to the same moment on the fast path (bytes)
// and the slow one (QString), writes back in the one stored form, and shows as grids and fields show it;
// over many moments the texts are those Qt's own formats give, byte for byte.
#include "core/DateText.h"

#include <QRandomGenerator>
#include <QtTest>

#include <ctime>

using namespace vx;

// Reads the same date text through several functions and holds each answer against one moment, so
// that the byte path, the QString path and the path through seconds cannot drift apart. The tables
// come in pairs: a slot ending in _data fills the rows and the slot of the same name runs once for
// each. An empty expected text means that the input must be refused. The random tests take their
// expected texts from Qt's own formatting instead. The time zone set at the start holds for the
// whole run, and the file stamps, which are local moments, depend on it.
class TestDateText : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot once, before the other tests, so no date is read under the machine's
    // own zone.
    void initTestCase()
    {
        // A zone with daylight saving: wall clocks the local calendar skips must still read.
        qputenv("TZ", "Europe/Berlin");
        // The C library keeps the zone it has already read, so changing the variable counts only
        // after this call.
        tzset();
    }

    void oldDataForms_data()
    {
        // Each row gives the text as found, the one stored form it must be written back in, and
        // the form for display. The last two differ at midnight, where the display drops the time.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored"); // empty: not a date
        QTest::addColumn<QString>("shown");
        QTest::newRow("stored form") << "2024-03-05 14:07:09"
                                     << "2024-03-05 14:07:09"
                                     << "2024-03-05 14:07:09";
        // Midnight is the one time that is left out for display; one second later, as in the row
        // for 1900 below, the full text is shown.
        QTest::newRow("stored midnight") << "2024-03-05 00:00:00"
                                         << "2024-03-05 00:00:00"
                                         << "2024-03-05";
        QTest::newRow("day alone") << "2024-03-05"
                                   << "2024-03-05 00:00:00"
                                   << "2024-03-05";
        QTest::newRow("short day") << "2024-3-5"
                                   << "2024-03-05 00:00:00"
                                   << "2024-03-05";
        QTest::newRow("slashes and minutes") << "2024/3/5 7:05"
                                             << "2024-03-05 07:05:00"
                                             << "2024-03-05 07:05:00";
        QTest::newRow("ISO with T") << "2024-03-05T14:07:09"
                                    << "2024-03-05 14:07:09"
                                    << "2024-03-05 14:07:09";
        QTest::newRow("blanks around") << "  2024-03-05 14:07:09 "
                                       << "2024-03-05 14:07:09"
                                       << "2024-03-05 14:07:09";
        // In Berlin the clocks go from 02:00 straight to 03:00 on this day, so 02:30 does not
        // exist as local time. Read as local time it would be moved to another hour; it must come
        // back unchanged.
        QTest::newRow("skipped local hour") << "2024-03-31 02:30:00"
                                            << "2024-03-31 02:30:00"
                                            << "2024-03-31 02:30:00";
        QTest::newRow("leap day") << "2024-02-29 23:59:59"
                                  << "2024-02-29 23:59:59"
                                  << "2024-02-29 23:59:59";
        QTest::newRow("old year") << "1900-01-01 00:00:01"
                                  << "1900-01-01 00:00:01"
                                  << "1900-01-01 00:00:01";
        QTest::newRow("no leap day") << "2023-02-29 00:00:00"
                                     << ""
                                     << "";
        QTest::newRow("month 13") << "2024-13-01 00:00:00"
                                  << ""
                                  << "";
        // Hour 24 is refused, not taken as midnight of the next day.
        QTest::newRow("hour 24") << "2024-03-05 24:00:00"
                                 << ""
                                 << "";
        QTest::newRow("minute 60") << "2024-03-05 10:60:00"
                                   << ""
                                   << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("words") << "明天"
                               << ""
                               << "";
        // Length and separators are those of the stored form and only one digit is wrong, so a
        // reader that checks the layout alone would let it through.
        QTest::newRow("letters in the stored layout") << "2024-0a-05 10:00:00"
                                                      << ""
                                                      << "";
    }
    // The moment read by parseStoredDateTime is the measure here: the other readers must agree
    // with it on whether the text is a date and on which moment it is, and the writers must turn
    // it back into the expected texts.
    void oldDataForms()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        bool ok = false;
        const QDateTime dt = parseStoredDateTime(text, &ok);
        QCOMPARE(ok, !stored.isEmpty());
        QCOMPARE(dt.isValid(), ok);
        // This runs for refused rows too: an invalid moment must be written as an empty text,
        // which is what their stored column holds.
        QCOMPARE(formatStoredDateTime(dt), stored);
        qint64 secs = -1;
        QCOMPARE(parseStoredSeconds(text.toUtf8(), &secs), ok);
        // Date arithmetic reads the same day and time, also on its byte path when the layout is fixed.
        const auto wall = readWallClock(text);
        QCOMPARE(wall.has_value(), ok);
        // The fixed reader may give nothing for a layout it does not handle, and that passes here.
        // Whatever it does give must be the same moment; manyMomentsAgree demands an answer for
        // the stored form.
        if (const auto fixed = readFixedWallClock(text.toUtf8()))
            QCOMPARE(storedDateTime(fixed->first, fixed->second), dt);
        // For a refused text the optional wall clock is empty and the seconds mean nothing, so the
        // checks below would read values that are not there.
        if (!ok)
            return;
        QCOMPARE(storedDateTime(wall->first, wall->second), dt);
        // The wall clock is held as UTC, which has no daylight saving; that is what keeps the
        // skipped 02:30 intact.
        QCOMPARE(dt.timeSpec(), Qt::UTC);
        QCOMPARE(secs, wallSeconds(dt));
        QCOMPARE(fromWallSeconds(secs), dt);
        QCOMPARE(shownDateText(dt), shown);
        QCOMPARE(shownDateText(secs), shown);
        // The stored form has 19 characters, and the twentieth byte is the closing zero that
        // fromLatin1 stops at.
        char bytes[20];
        formatStoredSeconds(secs, bytes);
        QCOMPARE(QString::fromLatin1(bytes), stored);
        QCOMPARE(hasStoredLayout(stored.toLatin1()), true);
        // A date field shows the stored form and reads it back to the same moment.
        QCOMPARE(shownFieldDateText(dt), stored);
        QCOMPARE(parseFieldDateText(shownFieldDateText(dt)), dt);
    }

    // Over many moments from 1900 to 2100 (midnights, the local clock changes and random seconds), each
    // path gives what Qt's own formats give for the same wall clock, and every text reads back.
    void manyMomentsAgree()
    {
        // A fixed seed gives the same moments on each run, so a failure can be repeated.
        QRandomGenerator rng(20241222);
        const qint64 first = wallSeconds(storedDateTime(QDate(1900, 1, 1)));
        // 86399 is the last second of a day, 23:59:59.
        const qint64 last = wallSeconds(storedDateTime(QDate(2100, 12, 31), 86399));
        // 9000 seconds after midnight is 02:30, which Berlin skips on 31 March 2024 and passes
        // twice on 27 October.
        std::vector<qint64> moments = {first, last, wallSeconds(storedDateTime(QDate(2024, 3, 31), 9000)),
                                       wallSeconds(storedDateTime(QDate(2024, 10, 27), 9000))};
        for (int i = 0; i < 20000; ++i) {
            // The upper bound of bounded() is itself not drawn, hence the + 1 that lets the last
            // moment come up. Two centuries of seconds do not fit in 32 bits, so the 64-bit
            // overload is needed.
            const qint64 s = first + qint64(rng.bounded(quint64(last - first + 1)));
            moments.push_back(s);
            // The remainder is taken twice because seconds can be negative. For s = -1 the inner
            // one is -1, adding 86400 and reducing again gives 86399, and the midnight is -86400;
            // a plain s % 86400 would give 0, the midnight after.
            moments.push_back(s - (s % 86400 + 86400) % 86400); // that day's midnight
        }
        const QString storedFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        for (const qint64 s : moments) {
            const QDateTime dt = fromWallSeconds(s);
            const QString stored = dt.toString(storedFormat);
            const QString shown =
                dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("yyyy-MM-dd")) : stored;
            QCOMPARE(formatStoredDateTime(dt), stored);
            QCOMPARE(shownDateText(dt), shown);
            QCOMPARE(shownDateText(s), shown);
            QCOMPARE(shownDayText(dt.date()), dt.date().toString(QStringLiteral("yyyy-MM-dd")));
            char bytes[20];
            formatStoredSeconds(s, bytes);
            QCOMPARE(QByteArray(bytes), stored.toLatin1());
            qint64 back = 0;
            QVERIFY(parseStoredSeconds(stored.toLatin1(), &back));
            QCOMPARE(back, s);
            QCOMPARE(parseStoredDateTime(stored), dt);
            // The short form of a midnight must read back as that midnight, so leaving out the
            // time loses nothing.
            QCOMPARE(parseStoredDateTime(shown), dt);
            QCOMPARE(parseFieldDateText(stored), dt);
            const auto fixed = readFixedWallClock(stored.toLatin1());
            // Unlike in oldDataForms, an empty answer fails here: the byte reader has to handle
            // the stored form.
            QVERIFY(fixed);
            QCOMPARE(storedDateTime(fixed->first, fixed->second), dt);
        }
    }

    void typedForms_data()
    {
        // What a user may type is wider than what older data holds: Chinese date signs, full-width
        // digits, dots and bare digits are turned into the stored form as well.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // empty: refused
        QTest::newRow("stored form") << "2024-03-05 14:07:09"
                                     << "2024-03-05 14:07:09";
        QTest::newRow("Chinese day") << "2024年3月5日"
                                     << "2024-03-05 00:00:00";
        QTest::newRow("full-width digits") << "２０２４－０３－０５"
                                           << "2024-03-05 00:00:00";
        QTest::newRow("dots") << "2024.3.5"
                              << "2024-03-05 00:00:00";
        QTest::newRow("slashes and minutes") << "2024/3/5 8:30"
                                             << "2024-03-05 08:30:00";
        // Eight digits split into year, month and day without separators; the five digits of the
        // row "a number" below do not and are refused.
        QTest::newRow("digits only") << "20240305"
                                     << "2024-03-05 00:00:00";
        QTest::newRow("Chinese day and time") << "2024年3月5日 8:30:15"
                                              << "2024-03-05 08:30:15";
        // The last day before 1900 marks the lower limit for typed dates.
        QTest::newRow("before 1900") << "1899-12-31"
                                     << "";
        QTest::newRow("no such day") << "2024年2月30日"
                                     << "";
        QTest::newRow("a number") << "45356"
                                  << "";
        QTest::newRow("words") << "下周一"
                               << "";
    }
    // Whether the text was accepted is compared first, so a wrongly accepted or refused text fails
    // there and the optional is read only when it holds a moment.
    void typedForms()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        const std::optional<QDateTime> dt = parseTypedDateTime(typed);
        QCOMPARE(dt.has_value(), !stored.isEmpty());
        if (dt)
            QCOMPARE(formatStoredDateTime(*dt), stored);
    }

    // The stamps in file names (backups, attachments) over many local moments: Qt's own
    // "yyyyMMddHHmmss", read back to the same moment; the minute shown in messages and printed headers.
    void fileStampsRoundTrip()
    {
        // These moments are local time, unlike the stored dates above, so writing and reading back
        // must use the same zone.
        QRandomGenerator rng(20270104);
        const qint64 firstDay = QDate(1900, 1, 1).toJulianDay();
        const qint64 lastDay = QDate(2100, 12, 31).toJulianDay();
        std::vector<QDateTime> moments = {QDateTime(QDate(1900, 1, 1), QTime(0, 0)),
                                          QDateTime(QDate(2100, 12, 31), QTime(23, 59, 59)),
                                          QDateTime(QDate(2024, 2, 29), QTime(12, 0, 1))};
        // The last day is outside the range drawn here and is covered by the fixed moment above.
        // Times are whole seconds because a stamp has no place for milliseconds, and a moment that
        // had some would not read back equal.
        for (int i = 0; i < 5000; ++i)
            moments.emplace_back(
                QDate::fromJulianDay(firstDay + qint64(rng.bounded(quint64(lastDay - firstDay)))),
                QTime::fromMSecsSinceStartOfDay(int(rng.bounded(86400)) * 1000));
        for (const QDateTime& when : moments) {
            const QString stamp = fileStampText(when);
            QCOMPARE(stamp, when.toString(QStringLiteral("yyyyMMddHHmmss")));
            // For 2024-02-29 12:00:01 the three stamps are 20240229120001, 20240229_120001 and
            // 20240229_1200. Only the first is read back below.
            QCOMPARE(fileStampText(when, FileStamp::DayUnderscoreSecond),
                     when.toString(QStringLiteral("yyyyMMdd_HHmmss")));
            QCOMPARE(fileStampText(when, FileStamp::DayUnderscoreMinute),
                     when.toString(QStringLiteral("yyyyMMdd_HHmm")));
            const std::optional<QDateTime> back = parseFileStamp(stamp);
            QVERIFY2(back, qPrintable(stamp));
            QCOMPARE(*back, when);
            QCOMPARE(shownMinuteText(when), when.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        }
        // A moment that was never set gives an empty text, not a stamp of zeros.
        QCOMPARE(fileStampText(QDateTime()), QString());
        QCOMPARE(shownMinuteText(QDateTime()), QString());
    }

    void malformedFileStampsAreRefused_data()
    {
        // Most rows spoil the good stamp 20240101120000 in one place, so each shows a separate
        // rule at work.
        QTest::addColumn<QString>("stamp");
        QTest::newRow("empty") << QString();
        QTest::newRow("13 digits") << "2024010112000";
        QTest::newRow("15 digits") << "202401011200000";
        QTest::newRow("stored form") << "2024-01-01 12:00";
        QTest::newRow("letter") << "2024010112000x";
        // This row and the next keep 14 characters but begin with a blank or a sign, which general
        // number parsing such as QString::toInt accepts. A stamp must be digits throughout.
        QTest::newRow("leading space") << " 2024010112000";
        QTest::newRow("sign") << "+2024010112000";
        // Unicode counts these as digits too, so a test by QChar::isDigit would not keep them out.
        QTest::newRow("full-width digits") << QStringLiteral("２０２４０１０１１２００００");
        QTest::newRow("month 13") << "20241301120000";
        QTest::newRow("day 0") << "20240100120000";
        QTest::newRow("30 February") << "20240230120000";
        QTest::newRow("29 February of a common year") << "20230229120000";
        QTest::newRow("hour 24") << "20240101240000";
        QTest::newRow("minute 60") << "20240101126000";
        QTest::newRow("second 60") << "20240101120060";
        // Qt's calendar has no year 0, so the date is invalid although each place holds a digit.
        QTest::newRow("year 0") << "00000101000000";
    }
    void malformedFileStampsAreRefused()
    {
        QFETCH(QString, stamp);
        QVERIFY(!parseFileStamp(stamp));
    }

    void pickerAndListsShowTheDay()
    {
        QCOMPARE(dayPickerFormat(), QStringLiteral("yyyy-MM-dd"));
        QCOMPARE(shownDayText(QDate(2024, 3, 5)), QStringLiteral("2024-03-05"));
        // A date that is not set leaves the cell empty.
        QCOMPARE(shownDayText(QDate()), QString());
        QCOMPARE(shownMonthText(QDate(2024, 3, 5)), QStringLiteral("2024-03"));
    }
};

// No window is needed, so the tests run under a QCoreApplication.
QTEST_GUILESS_MAIN(TestDateText)
#include "test_datetext.moc"
