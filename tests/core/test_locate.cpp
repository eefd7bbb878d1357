// Finding the database: beside the program, at the stored path, or by asking until a file is named. The
// search runs in a context as the program's does: its settings, its file check, the attachment folder it
// keeps.

#include "core/CoreContext.h"
#include "core/Locate.h"
#include "core/ServerAddress.h"
#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vx;

namespace {

void Touch(const QString& path)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
}

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

// Answers the database question from a list and remembers every question put.
struct ScriptedUser
{
    QList<std::optional<QString>> answers;
    QStringList prompts;
    QStringList proposals;

    AskDatabasePath asker()
    {
        return [this](const QString& prompt, const QString& proposed) -> std::optional<QString> {
            prompts.append(prompt);
            proposals.append(proposed);
            return answers.isEmpty() ? std::nullopt : answers.takeFirst();
        };
    }
};

const QString kNetworkDefault = QStringLiteral("\\\\fileserver\\equip\\Data.mdb");

// Makes `folder` the working folder for as long as it lives.
struct WorkingFolder
{
    QString before = QDir::currentPath();
    explicit WorkingFolder(const QString& folder) { QDir::setCurrent(folder); }
    ~WorkingFolder() { QDir::setCurrent(before); }
};

} // namespace

class TestLocate : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_app;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<CoreContext> m_ctx;
    QString app(const QString& name = {}) const { return m_app->path() + u'/' + name; }
    QString data(const QString& name = {}) const { return m_data->path() + u'/' + name; }
    Settings& settings() { return m_ctx->settings(); }
    QString settingsFile() { return m_ctx->settings().besideProgramFile(); }
    // The search of the test's context, and the attachment folder that context keeps.
    LocateResult locate(const AskDatabasePath& ask) { return m_ctx->locateDatabase(ask); }
    QString attachmentFolder() const { return m_ctx->attachmentFolder(); }

private slots:
    void init()
    {
        m_app = std::make_unique<QTemporaryDir>();
        m_data = std::make_unique<QTemporaryDir>();
        QVERIFY(m_app->isValid() && m_data->isValid());
        m_ctx = std::make_unique<CoreContext>();
        // The pretend program keeps its settings beside it.
        Touch(app(QStringLiteral("UserDefault.ini")));
        m_ctx->placeSettings(Settings::placedFor(m_app->path(), {}));
        QVERIFY(m_ctx->settings().besideProgram());
    }
    void cleanup() { m_ctx.reset(); }

    void databaseBesideProgramWins()
    {
        Touch(app(QStringLiteral("Data.mdb")));
        Touch(data(QStringLiteral("other.mdb")));
        settings().write(QStringLiteral("DataBaseFilePath"), data(QStringLiteral("other.mdb")));
        ScriptedUser user;
        const LocateResult r = locate(user.asker());
        QVERIFY(r.found);
        QCOMPARE(r.path, app(QStringLiteral("Data.mdb")));
        QCOMPARE(r.attachmentFolder, app(QStringLiteral("Attachment/")));
        QCOMPARE(attachmentFolder(), app(QStringLiteral("Attachment/")));
        QVERIFY(QDir(attachmentFolder()).exists());
        QVERIFY(user.prompts.isEmpty());
    }

    void storedPathUsedWithoutAsking()
    {
        Touch(data(QStringLiteral("设备.mdb")));
        settings().write(QStringLiteral("DataBaseFilePath"), data(QStringLiteral("设备.mdb")));
        const QByteArray before = ReadBytes(settingsFile());
        ScriptedUser user;
        const LocateResult r = locate(user.asker());
        QVERIFY(r.found);
        QCOMPARE(r.path, data(QStringLiteral("设备.mdb")));
        QCOMPARE(attachmentFolder(), data(QStringLiteral("Attachment/")));
        QVERIFY(QDir(attachmentFolder()).exists());
        QVERIFY(user.prompts.isEmpty());
        QCOMPARE(ReadBytes(settingsFile()), before);
    }

    void existingAttachmentFolderKept()
    {
        Touch(data(QStringLiteral("Data.mdb")));
        QVERIFY(QDir().mkdir(data(QStringLiteral("Attachment"))));
        Touch(data(QStringLiteral("Attachment/kept.doc")));
        settings().write(QStringLiteral("DataBaseFilePath"), data(QStringLiteral("Data.mdb")));
        QVERIFY(locate({}).found);
        QVERIFY(QFile::exists(data(QStringLiteral("Attachment/kept.doc"))));
    }

    void staleStoredPathAsksWithTheDefaultProposal()
    {
        settings().write(QStringLiteral("DataBaseFilePath"), data(QStringLiteral("removed.mdb")));
        Touch(data(QStringLiteral("new.mdb")));
        ScriptedUser user;
        user.answers = {data(QStringLiteral("new.mdb"))};
        const LocateResult r = locate(user.asker());
        QVERIFY(r.found);
        QCOMPARE(r.path, data(QStringLiteral("new.mdb")));
        QCOMPARE(user.proposals, QStringList{DefaultDatabaseProposal()});
        QCOMPARE(user.prompts, QStringList{QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!")});
        QCOMPARE(settings().read(QStringLiteral("DataBaseFilePath")), data(QStringLiteral("new.mdb")));
        QCOMPARE(attachmentFolder(), data(QStringLiteral("Attachment/")));
        QVERIFY(QDir(attachmentFolder()).exists());
    }

    void wrongPathProposedAgain()
    {
        Touch(data(QStringLiteral("Data.mdb")));
        ScriptedUser user;
        const QString wrong = data(QStringLiteral("nope.mdb"));
        const QString folder = data(); // a folder is not a database file
        user.answers = {wrong, QStringLiteral("  ") + folder + u' ',
                        QStringLiteral("\t") + data(QStringLiteral("Data.mdb")) + QStringLiteral("  ")};
        const LocateResult r = locate(user.asker());
        QVERIFY(r.found);
        QCOMPARE(r.path, data(QStringLiteral("Data.mdb")));
        QCOMPARE(user.proposals, (QStringList{DefaultDatabaseProposal(), wrong, folder}));
        QCOMPARE(settings().read(QStringLiteral("DataBaseFilePath")), data(QStringLiteral("Data.mdb")));
    }

    void proposalIsAPathOfThisSystem()
    {
        const QString proposal = DefaultDatabaseProposal();
#ifdef Q_OS_WIN
        QCOMPARE(proposal, kNetworkDefault);
#else
        QVERIFY2(!proposal.startsWith(u'\\'), qPrintable(proposal));
        QVERIFY2(QDir::isAbsolutePath(proposal), qPrintable(proposal));
        QVERIFY2(QFileInfo(FolderOf(proposal)).isDir(), qPrintable(proposal));
        QVERIFY(proposal.endsWith(QStringLiteral("/Data.mdb")));
#endif
    }

    void relativeAnswerIsStoredAbsolute_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("file"); // below the data folder
        QTest::newRow("bare name") << "Data.mdb"
                                   << "Data.mdb";
        QTest::newRow("sub folder") << "sub/设备.mdb"
                                    << "sub/设备.mdb";
        QTest::newRow("dot and dot-dot") << "./sub/../sub/x.mdb"
                                         << "sub/x.mdb";
        QTest::newRow("spaces around") << "  sub/x.mdb "
                                       << "sub/x.mdb";
    }
    void relativeAnswerIsStoredAbsolute()
    {
        QFETCH(QString, typed);
        QFETCH(QString, file);
        QVERIFY(QDir().mkpath(data(QStringLiteral("sub"))));
        Touch(data(file));
        const QString absolute = QFileInfo(data(file)).canonicalFilePath();
        ScriptedUser user;
        user.answers = {typed};
        LocateResult r;
        {
            WorkingFolder cd(QFileInfo(data()).canonicalFilePath());
            r = locate(user.asker());
        }
        QVERIFY(r.found);
        QCOMPARE(r.path, absolute);
        QCOMPARE(settings().read(QStringLiteral("DataBaseFilePath")), absolute);
        QCOMPARE(attachmentFolder(), FolderOf(absolute) + QStringLiteral("Attachment/"));
        // Found again from another working folder, without asking.
        QVERIFY(locate(user.asker()).found);
        QCOMPARE(user.prompts.size(), 1);
    }

    void noAnswerEndsAndChangesNothing_data()
    {
        QTest::addColumn<QList<std::optional<QString>>>("answers");
        QTest::addColumn<int>("questions");
        QTest::newRow("cancel") << QList<std::optional<QString>>{std::nullopt} << 1;
        QTest::newRow("empty") << QList<std::optional<QString>>{QString()} << 1;
        QTest::newRow("spaces") << QList<std::optional<QString>>{QStringLiteral("   ")} << 1;
        QTest::newRow("wrong, then cancel")
            << QList<std::optional<QString>>{QStringLiteral("/no/such.mdb"), std::nullopt} << 2;
    }
    void noAnswerEndsAndChangesNothing()
    {
        QFETCH(QList<std::optional<QString>>, answers);
        QFETCH(int, questions);
        // A folder found earlier stays: the attachment folder is never cleared.
        Touch(data(QStringLiteral("Data.mdb")));
        settings().write(QStringLiteral("DataBaseFilePath"), data(QStringLiteral("Data.mdb")));
        QVERIFY(locate({}).found);
        const QString earlier = attachmentFolder();
        QVERIFY(QFile::remove(data(QStringLiteral("Data.mdb"))));
        const QByteArray before = ReadBytes(settingsFile());

        ScriptedUser user;
        user.answers = answers;
        const LocateResult r = locate(user.asker());
        QVERIFY(!r.found);
        QCOMPARE(user.prompts.size(), questions);
        QCOMPARE(ReadBytes(settingsFile()), before);
        QCOMPARE(attachmentFolder(), earlier);
    }

    void serverAddressIsUsedAsStored_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("URI") << QStringLiteral("postgresql://db1.example.org/vexholm?sslmode=require");
        QTest::newRow("key=value") << QStringLiteral("host=db1 dbname=vexholm");
        QTest::newRow("service") << QStringLiteral("service=vexholm");
    }
    void serverAddressIsUsedAsStored()
    {
        QFETCH(QString, stored);
        settings().write(QStringLiteral("DataBaseFilePath"), stored);
        int checked = 0;
        m_ctx->setDatabaseFileCheck([&](const QString&) { return ++checked, true; });
        ScriptedUser user;
        const LocateResult r = locate(user.asker());
        QVERIFY(r.found);
        QVERIFY(r.server);
        QCOMPARE(r.path, stored);
        QVERIFY(user.prompts.isEmpty());
        QCOMPARE(checked, 0); // no file to convert
        QVERIFY(r.attachmentFolder.isEmpty());
        QVERIFY(attachmentFolder().isEmpty());
        QVERIFY(!QDir(app(QStringLiteral("Attachment"))).exists());
    }

    void storedPasswordIsRefused()
    {
        settings().write(QStringLiteral("DataBaseFilePath"),
                         QStringLiteral("postgresql://ann:s3cret@db1/vexholm"));
        const QByteArray before = ReadBytes(settingsFile());
        ScriptedUser user;
        const LocateResult r = locate(user.asker());
        QVERIFY(!r.found);
        QVERIFY(r.refusal.contains(QLatin1String("DataBaseFilePath")));
        QVERIFY(r.refusal.contains(QLatin1String("~/.pgpass")));
        QVERIFY(r.refusal.contains(QLatin1String("PGSERVICE")));
        QVERIFY(!r.refusal.contains(QLatin1String("s3cret")));
        QVERIFY(user.prompts.isEmpty());
        QCOMPARE(ReadBytes(settingsFile()), before);
    }

    void serverAnsweredAtFirstStart()
    {
        ScriptedUser user;
        user.answers = {QStringLiteral(" host=db1 password=s3cret dbname=vexholm "),
                        QStringLiteral("host=db1 dbname=vexholm")};
        const LocateResult r = locate(user.asker());
        QVERIFY(r.found);
        QVERIFY(r.server);
        QCOMPARE(r.path, QStringLiteral("host=db1 dbname=vexholm"));
        QCOMPARE(user.prompts.size(), 2);
        QCOMPARE(user.prompts[0], QString::fromUtf16(kLocatePrompt));
        // Asked again with the reason first, proposing what was typed without its password.
        QVERIFY(user.prompts[1].startsWith(QString::fromUtf16(kServerPasswordRefusal)));
        QVERIFY(user.prompts[1].endsWith(QString::fromUtf16(kLocatePrompt)));
        QCOMPARE(user.proposals[1], QStringLiteral("host=db1 dbname=vexholm"));
        QCOMPARE(settings().read(QStringLiteral("DataBaseFilePath")),
                 QStringLiteral("host=db1 dbname=vexholm"));
        QVERIFY(!ReadBytes(settingsFile()).contains("s3cret"));
    }

    void databaseBesideProgramWinsOverAServer()
    {
        Touch(app(QStringLiteral("Data.mdb")));
        settings().write(QStringLiteral("DataBaseFilePath"), QStringLiteral("postgresql://db1/vexholm"));
        const LocateResult r = locate({});
        QVERIFY(r.found);
        QVERIFY(!r.server);
        QCOMPARE(r.path, app(QStringLiteral("Data.mdb")));
    }

    void folderOf_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::newRow("windows") << QStringLiteral("C:\\a\\b.mdb") << QStringLiteral("C:\\a\\");
        QTest::newRow("unc") << kNetworkDefault << QStringLiteral("\\\\fileserver\\equip\\");
        QTest::newRow("unix") << QStringLiteral("/x/y/z.mdb") << QStringLiteral("/x/y/");
        QTest::newRow("mixed, last wins") << QStringLiteral("C:/a\\b/c.mdb") << QStringLiteral("C:/a\\b/");
        QTest::newRow("bare name") << QStringLiteral("Data.mdb") << QString();
    }
    void folderOf()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QCOMPARE(FolderOf(path), folder);
    }
};

QTEST_GUILESS_MAIN(TestLocate)
#include "test_locate.moc"
