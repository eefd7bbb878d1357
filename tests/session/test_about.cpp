// The About box: caption, title and version, the notice, its buttons, and the system-information button
// with and without a program to start.

#include "core/ui/Dialogs.h"
#include "session/SystemInfo.h"
#include "session/frmAbout.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace vx;

// Builds the About box without a main window and checks its texts, its window kind and what its
// buttons do. Message boxes are recorded by DialogSeam, which is enabled once and cleared before
// each test and data row, so a test reads just the messages of its own clicks. For system
// information the tests hand the box two functions, one that finds a program and one that starts
// it, so no real program runs.
class TestAbout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { DialogSeam::enable(); }
    void init() { DialogSeam::clear(); }

    void versionNumbers_data();
    void versionNumbers();
    void texts();
    void boxKind();
    void okAndEscapeClose_data();
    void okAndEscapeClose();
    void sysInfoUnavailable_data();
    void sysInfoUnavailable();
    void sysInfoStarts();
    void findOnPath_data();
    void findOnPath();
};

void TestAbout::versionNumbers_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "1.0.0"
                           << "1.0.0";
    // Parts are read as numbers, so leading zeros go: 05 shows as 5 and 007 as 7.
    QTest::newRow("leading zeros") << "2.05.007"
                                   << "2.5.7";
    QTest::newRow("zeros") << "0.0.0"
                           << "0.0.0";
    QTest::newRow("two parts") << "3.1"
                               << "3.1.0";
    QTest::newRow("four parts") << "1.2.3.4"
                                << "1.2.3";
}

void TestAbout::versionNumbers()
{
    QFETCH(QString, version);
    QFETCH(QString, shown);
    QCOMPARE(VersionNumbers(version), shown);
}

void TestAbout::texts()
{
    frmAbout about;
    QCOMPARE(about.windowTitle(), QStringLiteral("关于 Vexholm"));
    QCOMPARE(about.findChild<QLabel*>("lblTitle")->text(), QStringLiteral("Vexholm"));
    const QString version = about.findChild<QLabel*>("lblVersion")->text();
    // The expected text comes from the function versionNumbers tests, so raising VX_VERSION needs
    // no edit here. The pattern after it still demands three groups of digits and nothing behind
    // them.
    QCOMPARE(version, QStringLiteral("版本 ") + VersionNumbers(QStringLiteral(VX_VERSION)));
    QVERIFY(version.contains(QRegularExpression(QStringLiteral("^版本 \\d+\\.\\d+\\.\\d+$"))));

    const QStringList notice = about.findChild<QLabel*>("lblDisclaimer")->text().split(u'\n');
    // Comparing the whole list fixes the number and order of the lines as well as their words, and
    // the tab that opens the second line.
    QCOMPARE(notice,
             (QStringList{QStringLiteral("警告: ..."),
                          QStringLiteral("\t系统出问题,请联系作者,请定期做好数据的备份工作,防止意外发生,"
                                         "由于误操作导致的数据丢失等一切后果,作者概不负责!"),
                          QStringLiteral("系统将继续完善升级,根据用户需要达到最方便的使用功能!"),
                          QStringLiteral("系统的详细操作请查看 帮助演示")}));

    auto* ok = about.findChild<QPushButton*>("cmdOK");
    auto* sysInfo = about.findChild<QPushButton*>("cmdSysInfo");
    QVERIFY(ok && sysInfo);
    QCOMPARE(ok->text(), QStringLiteral("确定"));
    QCOMPARE(sysInfo->text(), QStringLiteral("系统信息(&S)..."));
    QCOMPARE(ok->accessibleName(), QStringLiteral("确定"));
    // The accessible name loses the ampersand but keeps the letter in brackets, so (&S) becomes
    // (S).
    QCOMPARE(sysInfo->accessibleName(), QStringLiteral("系统信息(S)..."));
    QVERIFY(ok->isDefault());
}

void TestAbout::boxKind()
{
    QWidget opener;
    frmAbout about(&opener);
    QVERIFY(about.isModal());
    QVERIFY(about.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(about.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(about.windowFlags() & Qt::WindowMaximizeButtonHint));
    about.show();
    const QSize size = about.size();
    // Doubling the size must have no effect. The size to compare with is taken after show(), once
    // the layout has settled.
    about.resize(size * 2);
    QCOMPARE(about.size(), size); // fixed
}

void TestAbout::okAndEscapeClose_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("确定") << false;
    QTest::newRow("Esc") << true;
}

void TestAbout::okAndEscapeClose()
{
    QFETCH(bool, escape);
    frmAbout about;
    about.show();
    // The key press needs a window that is really on screen, so the test waits for it first.
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    if (escape)
        QTest::keyClick(&about, Qt::Key_Escape);
    else
        about.findChild<QPushButton*>("cmdOK")->click();
    QVERIFY(!about.isVisible());
    QVERIFY(DialogSeam::messages().isEmpty());
}

void TestAbout::sysInfoUnavailable_data()
{
    QTest::addColumn<bool>("found");
    QTest::newRow("no program") << false;
    QTest::newRow("program will not start") << true;
}

void TestAbout::sysInfoUnavailable()
{
    QFETCH(bool, found);
    frmAbout about;
    int starts = 0;
    // An empty result stands for a computer with no such program. Otherwise the path is only
    // handed to the starter below, which refuses without running anything.
    about.setSysInfoFinder([found]() -> std::optional<ProgramLaunch> {
        if (!found)
            return std::nullopt;
        return ProgramLaunch{QStringLiteral("/nowhere/sysinfo"), {}};
    });
    about.setProgramStarter([&](const ProgramLaunch&) {
        ++starts;
        return false;
    });
    about.show();

    about.findChild<QPushButton*>("cmdSysInfo")->click();

    // With nothing found the starter must not be called at all; with a program found it is tried
    // once and not repeated. Both cases end in the same single message, and the box stays open.
    QCOMPARE(starts, found ? 1 : 0);
    QCOMPARE(DialogSeam::messages(), QStringList{QStringLiteral("此时系统信息不可用")});
    QCOMPARE(DialogSeam::shown().first().buttons, int(MbOk)); // OK button, no icon
    QVERIFY(about.isVisible());
}

void TestAbout::sysInfoStarts()
{
    frmAbout about;
    QList<ProgramLaunch> started;
    about.setSysInfoFinder([] {
        return std::optional<ProgramLaunch>(ProgramLaunch{"/usr/bin/hardinfo", {}});
    });
    about.setProgramStarter([&](const ProgramLaunch& p) {
        started << p;
        return true;
    });

    // Calls the method directly instead of clicking the button; a successful start must raise no
    // message.
    about.StartSysInfo();

    QCOMPARE(started.size(), 1);
    QCOMPARE(started.first().program, QStringLiteral("/usr/bin/hardinfo"));
    QVERIFY(DialogSeam::messages().isEmpty());
}

void TestAbout::findOnPath_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("found");
    QTest::newRow("none") << QStringList{} << QString();
    QTest::newRow("one") << QStringList{"kinfocenter"} << "/bin/kinfocenter";
    // The installed list names gnome-system-monitor first, yet hardinfo is expected: the order
    // that counts is the function's own list of candidates, not the order of installation.
    QTest::newRow("first in order wins")
        << QStringList{"gnome-system-monitor", "hardinfo"} << "/bin/hardinfo";
}

void TestAbout::findOnPath()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, found);
    // Takes the place of the search on the path; an empty string tells the function that a name is
    // not installed.
    const auto launch = FindSysInfoOnPath([&](const QString& name) {
        return installed.contains(name) ? QStringLiteral("/bin/") + name : QString();
    });
    // No launch is turned into an empty string, which is what the row "none" expects.
    QCOMPARE(launch ? launch->program : QString(), found);
}

QTEST_MAIN(TestAbout)
#include "test_about.moc"
