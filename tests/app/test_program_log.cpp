// The log the start-up creates in the user's data folder, and what the program writes to it: its start,
// the database it opened or could not open, and backups.
#include "app/Startup.h"
#include "core/Database.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "session/AppContext.h"
#include "session/Backup.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vx;

// Qt Test runs the slots in declaration order on one object, so the tests share m_ctx and one
// growing log file; the checks therefore look for text anywhere in it.
class TestProgramLog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data; // stands for ~/.local/share
    QString m_log;
    AppContext m_ctx;

    // Reads the file afresh on each call, so it sees what was written since the last one. A file
    // that cannot be opened gives an empty string, which fails the caller's contains() check.
    QString logText() const
    {
        QFile f(m_log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        // Set before ConfigureApplication, so that the log lands in the temporary folder instead
        // of the real user's.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
        m_log = QDir(m_data.path()).filePath(QStringLiteral("Vexholm/vexholm.log"));
        ConfigureApplication(*qApp, m_ctx);
    }
    void cleanupTestCase()
    {
        m_ctx.releaseDb();
        SetProgramLog(nullptr);
    }

    void startUpCreatesTheLogInTheUsersDataFolder()
    {
        // Checked first because the next line dereferences the pointer.
        QVERIFY(ProgramLog());
        QCOMPARE(ProgramLog()->path(), m_log);
        const QString text = logText();
        QVERIFY2(text.contains(QStringLiteral(" 信息 程序启动: ")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral(VX_VERSION)));
    }

    void openingADatabaseIsLoggedWithItsOutcome()
    {
        // The shared connection finds the test database beside the "program" and asks nothing.
        test::TestDb db;
        // Must precede the first db() call, which is expected to return an open connection without
        // any openFile.
        m_ctx.placeSettings(Settings(db.folder(), Settings::Place::BesideProgram));
        QVERIFY(m_ctx.db().isOpen());

        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("Data.mdb"));
        // A failed open also leaves the connection closed, though it was open on the test database
        // just before.
        m_ctx.db().openFile(missing);
        QVERIFY(!m_ctx.db().isOpen());
        QVERIFY2(logText().contains(QStringLiteral(" 错误 数据库未能打开: 找不到数据库文件 %1")
                                        .arg(QDir::toNativeSeparators(missing))),
                 qPrintable(logText()));

        m_ctx.db().openFile(db.path());
        QVERIFY(m_ctx.db().isOpen());
        // The closing \n pins the path as the end of its log line.
        QVERIFY(logText().contains(
            QStringLiteral(" 信息 已打开数据库 %1\n").arg(QDir::toNativeSeparators(db.path()))));

        const BackupOutcome r =
            BackupDatabase(m_ctx.db(), m_ctx.settings(), QDateTime(QDate(2024, 3, 5), QTime(17, 8, 9)));
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY2(logText().contains(
                     QStringLiteral(" 信息 数据库 %1 已备份为 %2\n")
                         .arg(QDir::toNativeSeparators(db.path()), QDir::toNativeSeparators(r.file))),
                 qPrintable(logText()));
        // m_ctx outlives the local db, so it gives up the connection before db goes out of scope.
        // A failed check returns before this line; cleanupTestCase releases it then.
        m_ctx.releaseDb();
    }
};

// Creates the QApplication before initTestCase runs, which passes it on as *qApp.
QTEST_MAIN(TestProgramLog)
#include "test_program_log.moc"
