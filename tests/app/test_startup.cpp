// The road from the splash to the login: the splash is off the screen before the start-up asks anything
// (where the database is, whether to convert it).

#include "app/Startup.h"
#include "core/Database.h"
#include "core/Locate.h"
#include "core/Settings.h"
#include "core/ui/Dialogs.h"
#include "session/AppContext.h"
#include "session/frmLogo.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace vx;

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

private:
    std::unique_ptr<AppContext> m_ctx;
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
