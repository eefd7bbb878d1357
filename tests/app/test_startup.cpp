// The road from the splash to the login: the splash is off the screen before the start-up asks anything
// (where the database is, whether to convert it); and from the login to the main window, which starts
// once the login has gone.

#include "app/Startup.h"
#include "controls/UsrText.h"
#include "core/Database.h"
#include "core/Locate.h"
#include "core/Password.h"
#include "core/Settings.h"
#include "core/ui/Dialogs.h"
#include "session/AppContext.h"
#include "session/frmLogin.h"
#include "session/frmLogo.h"
#include "session/mdiFrm.h"
#include "support/TestDb.h"
#include "support/World.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace vx;

namespace {

frmLogin* visibleLogin()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* login = qobject_cast<frmLogin*>(w); login && login->isVisible())
            return login;
    return nullptr;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        DialogSeam::enable();
    }
    void init() { m_ctx = std::make_unique<AppContext>(); }
    void cleanup()
    {
        // The windows of the start-up go before the context they work in.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_ctx.reset();
        DialogSeam::clear();
    }

    void splashIsGoneWhenTheFirstQuestionIsAsked()
    {
        // The database beside the program passes the file check, which is where the conversion question
        // would be asked; the check declines, so the program ends there.
        test::TestDb db;
        m_ctx->placeSettings(Settings(db.folder(), Settings::Place::BesideProgram));
        QList<int> endCodes;
        m_ctx->setEndProgramHandler([&](int code) { endCodes << code; });
        QPointer<frmLogo> logo = StartProgram(*m_ctx);
        QVERIFY(logo && logo->isVisible());
        int checks = 0;
        bool splashShown = true;
        m_ctx->setDatabaseFileCheck([&](const QString&) {
            ++checks;
            splashShown = logo && logo->isVisible();
            return false;
        });
        logo->timer()->setInterval(1);
        logo->timer()->start();
        QTRY_COMPARE(checks, 1);
        QVERIFY(!splashShown);
        QCOMPARE(endCodes, QList<int>{0});
    }

    void splashIsGoneWhenTheDatabaseQuestionIsAsked()
    {
        // No database anywhere: the question is put (and cancelled through the seam).
        QTemporaryDir app;
        m_ctx->placeSettings(Settings(app.path(), Settings::Place::BesideProgram));
        QList<int> endCodes;
        m_ctx->setEndProgramHandler([&](int code) { endCodes << code; });
        QPointer<frmLogo> logo = StartProgram(*m_ctx);
        bool splashShownAtEnd = true;
        m_ctx->setEndProgramHandler([&](int code) {
            endCodes << code;
            splashShownAtEnd = logo && logo->isVisible();
        });
        logo->timer()->setInterval(1);
        logo->timer()->start();
        QTRY_COMPARE(endCodes, QList<int>{0});
        QCOMPARE(DialogSeam::shown().size(), 1);
        QCOMPARE(DialogSeam::shown().constFirst().kind, DialogSeam::Shown::Input);
        QVERIFY(!splashShownAtEnd);
    }

    void theStartUpAfterTheLoginOpensItsWindows()
    {
        // Items past their scrap date: the main window asks, the answer 是 opens the scrap list, and the
        // reminders follow. That start-up opens boxes and lists with event loops of their own, so it must
        // not run inside the login's closing: it starts from the event loop once the login has gone.
        test::World world(test::World::Start::Closed);
        RegisterProgramWindows(world.ctx);
        world.addUser(QStringLiteral("admin"), hashPassword(QStringLiteral("s3cret")), 1);
        for (int i = 1; i <= 3; ++i)
            world.db.addEquip(QStringLiteral("B-%1").arg(i), QStringLiteral("到期的装备"), 1,
                              Value(QDateTime(QDate(2001, 1, i), QTime(0, 0))));
        QPointer<frmLogo> logo = StartProgram(world.ctx);
        logo->timer()->setInterval(1);
        logo->timer()->start();
        QPointer<frmLogin> login;
        QTRY_VERIFY((login = visibleLogin()));
        int asked = 0;
        bool loginGoneWhenAsked = false;
        DialogSeam::whileShown([&](const DialogSeam::Shown& shown) {
            if (shown.text == mdiFrm::ScrapQuestion) {
                ++asked;
                loginGoneWhenAsked = login.isNull();
            }
        });
        DialogSeam::answerMessage(IdYes);
        login->userBox()->setText(QStringLiteral("admin"));
        login->passwordBox()->setText(QStringLiteral("s3cret"));
        login->findChild<QPushButton*>(QStringLiteral("IsBOK"))->click();
        // Nothing of the main window has started inside the login's click.
        QVERIFY(world.ctx.session.loggedIn);
        QVERIFY(!world.ctx.mainWindow());
        QCOMPARE(asked, 0);
        QTRY_VERIFY(world.ctx.mainWindow() && world.ctx.mainWindow()->isVisible());
        std::unique_ptr<mdiFrm> main(world.ctx.mainWindow());
        QCOMPARE(asked, 1);
        QVERIFY(loginGoneWhenAsked);
        const auto openTitles = [&] {
            QStringList titles;
            for (QWidget* w : main->openWindows())
                titles << w->windowTitle();
            return titles;
        };
        QTRY_VERIFY2(openTitles().contains(QStringLiteral("时间报废报警")) &&
                         openTitles().contains(QStringLiteral("提醒")),
                     qPrintable(openTitles().join(u',')));
        // No window handed the focus over: the main window took it.
        QTRY_VERIFY(main->isActiveWindow());
        QVERIFY(world.endCodes.isEmpty());
    }

private:
    std::unique_ptr<AppContext> m_ctx;
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
