// The interface locale is Chinese whatever the system's: a calendar made after start-up names its months
// and days in Chinese on a system set to English.

#include "app/Startup.h"
#include "session/AppContext.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLocale>
#include <QProcess>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace vx;

class TestLocale : public QObject
{
    Q_OBJECT

private slots:
    void systemIsEnglish()
    {
        // Otherwise the checks below would prove nothing.
        QVERIFY2(QLocale::system().language() != QLocale::Chinese, qPrintable(QLocale::system().name()));
        QVERIFY(QLocale::system().monthName(1) != QLocale(QLocale::Chinese).monthName(1));
    }

    void defaultLocaleIsChinese()
    {
        QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
        QCOMPARE(QWidget().locale().name(), QStringLiteral("zh_CN"));
    }

    void calendarShowsChineseNames_data()
    {
        QTest::addColumn<int>("month");
        for (int m = 1; m <= 12; ++m)
            QTest::addRow("month %d", m) << m;
    }
    void calendarShowsChineseNames()
    {
        QFETCH(int, month);
        const QLocale zh(QLocale::Chinese, QLocale::China);
        QDateEdit edit;
        edit.setCalendarPopup(true);
        QCalendarWidget standalone;
        for (QCalendarWidget* calendar : {&standalone, edit.calendarWidget()}) {
            calendar->setCurrentPage(2026, month);
            auto* monthButton = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
            QVERIFY(monthButton);
            QCOMPARE(monthButton->text(), zh.standaloneMonthName(month));
            QVERIFY(monthButton->text() != QLocale(QLocale::English).standaloneMonthName(month));

            auto* view = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
            QVERIFY(view && view->model());
            QStringList days;
            for (int c = 0; c < view->model()->columnCount(); ++c) {
                // The first row holds the day names; the week-number column has none.
                const QString day = view->model()->index(0, c).data(Qt::DisplayRole).toString();
                if (!day.isEmpty())
                    days << day;
            }
            QStringList expected;
            for (int d = 1; d <= 7; ++d)
                for (const auto format : {QLocale::LongFormat, QLocale::ShortFormat, QLocale::NarrowFormat})
                    expected << zh.dayName(d, format) << zh.standaloneDayName(d, format);
            QVERIFY2(days.size() == 7, qPrintable(days.join(u'|')));
            for (const QString& day : days)
                QVERIFY2(expected.contains(day), qPrintable(days.join(u' ')));
        }
    }

    void sameUnderTheCLocale()
    {
        if (qEnvironmentVariableIsSet(kGivenLocale))
            QSKIP("this run is the one under the C locale");
        // The system locale is read once per process: the checks above run again in a copy of this
        // program started with LC_ALL=C.
        QProcess copy;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.insert(QString::fromLatin1(kGivenLocale), QStringLiteral("1"));
        copy.setProcessEnvironment(env);
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("systemIsEnglish"), QStringLiteral("defaultLocaleIsChinese"),
                    QStringLiteral("calendarShowsChineseNames")});
        QVERIFY(copy.waitForFinished(120000));
        const QByteArray out = copy.readAll();
        QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0, out.constData());
        QVERIFY2(out.contains("Totals: 16 passed, 0 failed"), out.constData());
    }

public:
    // Set for the copy that keeps the locale it was given.
    static constexpr const char* kGivenLocale = "VX_TEST_LOCALE_GIVEN";
};

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet(TestLocale::kGivenLocale)) {
        // A system set to English, as a desktop with LANG=en_US.UTF-8 (and nothing overriding it) is.
        qunsetenv("LC_ALL");
        qunsetenv("LC_TIME");
        qunsetenv("LC_MESSAGES");
        qunsetenv("LANGUAGE");
        qputenv("LANG", "en_US.UTF-8");
    }
    QApplication app(argc, argv);
    AppContext context;
    ConfigureApplication(app, context);
    TestLocale test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_locale.moc"
