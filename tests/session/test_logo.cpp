// The splash window: Timer1 hands over once, a click hands over at once unless FirstShow is set, and
// the labels show the title and version.

#include "session/SystemInfo.h"
#include "session/frmLogo.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace vx;

// The slots build a fresh frmLogo apiece, so a stopped timer or an emitted signal does not carry
// over. A QSignalSpy counts finished(), the timer and clicks are the two ways to raise it, and
// visibility and timer state are read afterwards.
class TestLogo : public QObject
{
    Q_OBJECT

private slots:
    void timerRunsFromLoad();
    void timerHandsOverOnce();
    void clickHandsOver();
    void firstShowIgnoresClick();
    void labels();
};

// The window is not shown here, so a running timer proves that construction starts it.
void TestLogo::timerRunsFromLoad()
{
    frmLogo logo;
    QVERIFY(logo.timer()->isActive());
    QCOMPARE(logo.timer()->interval(), 1000);
    QCOMPARE(logo.timer()->objectName(), QStringLiteral("Timer1"));
    QCOMPARE(logo.firstShow(), false);
    QVERIFY(logo.windowFlags() & Qt::FramelessWindowHint);
}

void TestLogo::timerHandsOverOnce()
{
    frmLogo logo;
    logo.show();
    QSignalSpy finished(&logo, &frmLogo::finished);
    bool visibleAtSignal = true;
    // Called directly while the signal is being emitted, so it captures whether the splash was
    // already hidden at that moment. Starting from true makes a missing call fail.
    connect(&logo, &frmLogo::finished, [&] { visibleAtSignal = logo.isVisible(); });
    logo.timer()->setInterval(10);
    logo.timer()->start();

    // Runs the event loop until the tick arrives; the ten seconds are only an upper bound for a
    // slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QVERIFY(!visibleAtSignal);
    QVERIFY(!logo.isVisible());
    QVERIFY(!logo.timer()->isActive());
    QTest::mouseClick(&logo, Qt::LeftButton); // a late click changes nothing
    QCOMPARE(finished.count(), 1);
}

void TestLogo::clickHandsOver()
{
    frmLogo logo;
    logo.show();
    QSignalSpy finished(&logo, &frmLogo::finished);
    // What follows may ask where the database is: the splash is gone when it does.
    bool visibleAtSignal = true;
    connect(&logo, &frmLogo::finished, [&] { visibleAtSignal = logo.isVisible(); });

    QTest::mouseClick(&logo, Qt::LeftButton);

    // Compared without waiting, so the signal has to be emitted while the click is being handled.
    QCOMPARE(finished.count(), 1);
    QVERIFY(!visibleAtSignal);
    QVERIFY(!logo.isVisible());
    QVERIFY(!logo.timer()->isActive());
}

void TestLogo::firstShowIgnoresClick()
{
    frmLogo logo;
    logo.show();
    QSignalSpy finished(&logo, &frmLogo::finished);
    logo.setProperty("FirstShow", true);
    QVERIFY(logo.timer()->isActive());

    QTest::mouseClick(&logo, Qt::LeftButton);
    QCOMPARE(finished.count(), 0);
    QVERIFY(logo.isVisible());

    // Clearing the flag has to stop the timer as well, so no later tick can add to the count.
    logo.setFirstShow(false);
    QVERIFY(!logo.timer()->isActive());
    QTest::mouseClick(&logo, Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
}

void TestLogo::labels()
{
    frmLogo logo;
    auto* title = logo.findChild<QLabel*>(QStringLiteral("Label1"));
    auto* version = logo.findChild<QLabel*>(QStringLiteral("Label2"));
    QVERIFY(title && version);
    QCOMPARE(title->text(), QStringLiteral("Vexholm"));
    QVERIFY(title->font().bold());
    QCOMPARE(title->font().pointSize(), 12);
    QCOMPARE(version->text(), QStringLiteral("版本   ") + VersionNumbers(QStringLiteral(VX_VERSION)));
    QVERIFY(version->text().contains(QRegularExpression(QStringLiteral("^版本   \\d+\\.\\d+\\.\\d+$"))));
}

QTEST_MAIN(TestLogo)
#include "test_logo.moc"
