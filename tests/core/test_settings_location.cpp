// Where the settings file lives: beside a writable program folder, else in the user's configuration
// folder, with a file beside the program still read for what the user has not stored. The place is decided
// once, as the start-up places a context's settings.

#include "core/CoreContext.h"
#include "core/Locate.h"
#include "core/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vx;

namespace {

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
}

} // namespace

class TestSettingsLocation : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config; // stands for ~/.config
    std::unique_ptr<QTemporaryDir> m_app;
    std::unique_ptr<QTemporaryDir> m_data;
    QString besideIni() const { return m_app->filePath(QStringLiteral("UserDefault.ini")); }
    QString userIni() const { return m_config.path() + QStringLiteral("/Vexholm/UserDefault.ini"); }
    // Placed as the program places its own, by looking at the program folder now.
    Settings placed() const { return Settings::placedFor(m_app->path(), userIni()); }
    // A program folder the user may not write to (or an installed one).
    Settings inUserFile() const { return Settings(m_app->path(), Settings::Place::UserFile, userIni()); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        QCoreApplication::setApplicationName(QStringLiteral("Vexholm"));
    }
    void init()
    {
        m_app = std::make_unique<QTemporaryDir>();
        m_data = std::make_unique<QTemporaryDir>();
        QVERIFY(m_app->isValid() && m_data->isValid());
        QDir(m_config.path() + QStringLiteral("/Vexholm")).removeRecursively();
    }

    void userFileIsInTheConfigFolder() { QCOMPARE(UserSettingsFile(), userIni()); }

    void theProgramsSettingsAreItsFolderAndTheUsersFile()
    {
        const Settings program = Settings::forProgram();
        QCOMPARE(program.programFolder(), AppFolder());
        QCOMPARE(program.besideProgramFile(), AppFolder() + QStringLiteral("UserDefault.ini"));
        QCOMPARE(program.userFile(), userIni());
    }

    void fileBesideACopyIsKeptInPlace()
    {
        WriteBytes(besideIni(), "");
        Settings settings = placed();
        QVERIFY(settings.besideProgram());
        QVERIFY(settings.write(QStringLiteral("UserName"), QStringLiteral("admin")));
        QCOMPARE(ReadBytes(besideIni()), QByteArray("[UserDefault]\r\nUserName=admin\r\n"));
        QVERIFY(!QFile::exists(userIni()));
        // Beside the program the user's file is not consulted, even when one exists.
        QDir().mkpath(QFileInfo(userIni()).absolutePath());
        WriteBytes(userIni(), "[UserDefault]\r\nUserName=other\r\n");
        QCOMPARE(settings.read(QStringLiteral("UserName")), QStringLiteral("admin"));
    }

    void programNeverCreatesAFileBesideItself()
    {
        // A writable program folder without a settings file: the user's own file is written.
        QVERIFY(QFileInfo(m_app->path()).isWritable());
        Settings settings = placed();
        QVERIFY(!settings.besideProgram());
        QVERIFY(settings.write(QStringLiteral("UserName"), QStringLiteral("admin")));
        QVERIFY(!QFile::exists(besideIni()));
        QCOMPARE(ReadBytes(userIni()), QByteArray("[UserDefault]\r\nUserName=admin\r\n"));
        // The place was decided once: a file put beside the program now is only read, from the next
        // start on it is the one kept.
        WriteBytes(besideIni(), "");
        QVERIFY(settings.write(QStringLiteral("UserName"), QStringLiteral("again")));
        QCOMPARE(ReadBytes(besideIni()), QByteArray());
        QVERIFY(placed().besideProgram());
    }

    void installedFoldersNeverHoldTheSettings_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("installed");
        QTest::newRow("/usr/bin") << "/usr/bin/" << true;
        QTest::newRow("/usr/local/bin") << "/usr/local/bin" << true;
        QTest::newRow("/usr itself") << "/usr" << true;
        QTest::newRow("/opt") << "/opt/vexholm/bin/" << true;
        QTest::newRow("/bin") << "/bin" << true;
        QTest::newRow("/sbin") << "/sbin/" << true;
        QTest::newRow("build folder") << "/home/me/vexholm/build/bin/" << false;
        QTest::newRow("a name starting with usr") << "/usrdata/vexholm/" << false;
        QTest::newRow("temporary folder") << "/tmp/x/" << false;
        QTest::newRow("dot-dot out of /usr") << "/usr/../home/me/" << false;
    }
    void installedFoldersNeverHoldTheSettings()
    {
        QFETCH(QString, folder);
        QFETCH(bool, installed);
        QCOMPARE(InstalledProgramFolder(folder), installed);
    }

    void missingProgramFolderCannotHoldSettings()
    {
        QVERIFY(!Settings::placedFor(m_app->filePath(QStringLiteral("gone")), userIni()).besideProgram());
    }

    void readOnlyFileBesideTheProgramIsOnlyRead()
    {
        WriteBytes(besideIni(), "[UserDefault]\r\nUserName=shared\r\n");
        QVERIFY(QFile::setPermissions(besideIni(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const bool bound = !QFileInfo(besideIni()).isWritable(); // the superuser writes anyway
        const bool beside = placed().besideProgram();
        QFile::setPermissions(besideIni(), QFile::ReadOwner | QFile::WriteOwner);
        if (!bound)
            QSKIP("permission bits do not bind this user");
        QVERIFY(!beside);
    }

    void readOnlyProgramFolderWritesTheUserFile()
    {
        Settings settings = inUserFile();
        QVERIFY(settings.write(QStringLiteral("UserName"), QStringLiteral("张三")));
        QVERIFY(!QFile::exists(besideIni()));
        QCOMPARE(ReadBytes(userIni()), QByteArray("[UserDefault]\r\nUserName=\xd5\xc5\xc8\xfd\r\n"));
        QCOMPARE(settings.read(QStringLiteral("UserName")), QStringLiteral("张三"));
    }

    void userValueWinsOverTheFileBesideTheProgram_data()
    {
        QTest::addColumn<QByteArray>("userFile");
        QTest::addColumn<QString>("expectedPath");
        QTest::addColumn<QString>("expectedUser");
        QTest::newRow("no user file") << QByteArray() << "/shared/Data.mdb"
                                      << "shared";
        QTest::newRow("user path") << QByteArray("[UserDefault]\r\nDataBaseFilePath=/mine/Data.mdb\r\n")
                                   << "/mine/Data.mdb"
                                   << "shared";
        QTest::newRow("key stored empty")
            << QByteArray("[UserDefault]\r\nUserName=\r\n") << "/shared/Data.mdb"
            << "";
        QTest::newRow("other section only") << QByteArray("[Other]\r\nUserName=x\r\n") << "/shared/Data.mdb"
                                            << "shared";
    }
    void userValueWinsOverTheFileBesideTheProgram()
    {
        QFETCH(QByteArray, userFile);
        QFETCH(QString, expectedPath);
        QFETCH(QString, expectedUser);
        Settings settings = inUserFile();
        const QByteArray shared("[UserDefault]\r\nUserName=shared\r\nDataBaseFilePath=/shared/Data.mdb\r\n");
        WriteBytes(besideIni(), shared);
        if (!userFile.isEmpty()) {
            QDir().mkpath(QFileInfo(userIni()).absolutePath());
            WriteBytes(userIni(), userFile);
        }
        QCOMPARE(settings.read(QStringLiteral("DataBaseFilePath")), expectedPath);
        QCOMPARE(settings.read(QStringLiteral("UserName")), expectedUser);

        QVERIFY(settings.write(QStringLiteral("UserName"), QStringLiteral("me")));
        QCOMPARE(settings.read(QStringLiteral("UserName")), QStringLiteral("me"));
        QCOMPARE(ReadBytes(besideIni()), shared);
    }

    void namedFileIsReadAndWrittenAsGiven()
    {
        const Settings settings = inUserFile();
        const QString other = m_data->filePath(QStringLiteral("other.ini"));
        QVERIFY(WriteSetting(QStringLiteral("UserName"), QStringLiteral("a"), other));
        QCOMPARE(ReadSetting(QStringLiteral("UserName"), other), QStringLiteral("a"));
        QCOMPARE(settings.read(QStringLiteral("UserName")), QString());
        QVERIFY(!QFile::exists(userIni()));
    }

    void installedCopyRemembersTheAnsweredPathPerUser()
    {
        CoreContext ctx;
        ctx.placeSettings(inUserFile());
        const QString db = m_data->filePath(QStringLiteral("Data.mdb"));
        WriteBytes(db, "x");
        int asked = 0;
        const AskDatabasePath ask = [&](const QString&, const QString&) -> std::optional<QString> {
            ++asked;
            return db;
        };
        LocateResult first = ctx.locateDatabase(ask);
        QVERIFY(first.found);
        QCOMPARE(first.path, db);
        QCOMPARE(asked, 1);
        QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath"), userIni()), db);
        QVERIFY(!QFile::exists(besideIni()));

        LocateResult second = ctx.locateDatabase(ask);
        QCOMPARE(second.path, db);
        QCOMPARE(asked, 1);
        QCOMPARE(ctx.attachmentFolder(), m_data->path() + QStringLiteral("/Attachment/"));
    }

    void databaseBesideAnInstalledProgramStillWins()
    {
        Settings settings = inUserFile();
        WriteBytes(m_app->filePath(QStringLiteral("Data.mdb")), "x");
        QDir().mkpath(QFileInfo(userIni()).absolutePath());
        WriteBytes(userIni(), "[UserDefault]\r\nDataBaseFilePath=/elsewhere/Data.mdb\r\n");
        const LocateResult r = LocateDatabase(settings, {});
        QVERIFY(r.found);
        QCOMPARE(r.path, m_app->filePath(QStringLiteral("Data.mdb")));
    }
};

QTEST_GUILESS_MAIN(TestSettingsLocation)
#include "test_settings_location.moc"
