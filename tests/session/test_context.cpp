// The application context: what one running program owns lives in it, so two contexts side by side share
// nothing, and a recordset that outlives the session (or the whole context) stays safe to use.

#include "controls/UsrText.h"
#include "session/AppContext.h"
#include "session/frmLogin.h"
#include "support/World.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace vx;
using vx::test::TestDb;
using vx::test::World;

namespace {

struct Counted
{
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() { --alive; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    int uses = 0;
};

} // namespace

class TestContext : public QObject
{
    Q_OBJECT

private slots:
    void twoContextsShareNothing()
    {
        World world;
        world.db.addEquip("1", "示波器", 1);
        TestDb otherDb;
        AppContext other;
        other.openDatabase(otherDb.path());

        QCOMPARE(world.ctx.db().OpenRecordset(QStringLiteral("select * from tblEquip"))->recordCount(), 1);
        QCOMPARE(other.db().OpenRecordset(QStringLiteral("select * from tblEquip"))->recordCount(), 0);
        QVERIFY(world.ctx.isSuperAdmin());
        QVERIFY(!other.isSuperAdmin());
        QVERIFY(other.signedInUser().isEmpty());

        world.ctx.forms.add(QStringLiteral("frmX"),
                            {FormPlacement::TopLevel,
                             [](AppContext&, const FormArguments&, QWidget*) { return new QWidget; }, true});
        QVERIFY(world.ctx.forms.find(QStringLiteral("frmX")));
        QVERIFY(!other.forms.find(QStringLiteral("frmX")));

        ++world.ctx.part<Counted>().uses;
        QCOMPARE(world.ctx.part<Counted>().uses, 1);
        QCOMPARE(other.part<Counted>().uses, 0);
        QCOMPARE(Counted::alive, 2);

        int ended = -1;
        other.setEndProgramHandler([&ended](int code) { ended = code; });
        other.endProgram(3);
        QCOMPARE(ended, 3);
        QVERIFY(other.programEnding());
        QVERIFY(!world.ctx.programEnding());
        QVERIFY(world.endCodes.isEmpty());
    }

    // Each context searches for its database with its own file check and keeps the attachment folder of
    // the file it found; another context's search changes neither.
    void fileCheckAndAttachmentFolderAreTheContexts()
    {
        World accepting(World::Start::Closed);
        World refusing(World::Start::Closed);
        QStringList acceptingChecked, refusingChecked;
        accepting.ctx.setDatabaseFileCheck(
            [&](const QString& path) { return acceptingChecked << path, true; });
        refusing.ctx.setDatabaseFileCheck(
            [&](const QString& path) { return refusingChecked << path, false; });

        QVERIFY(accepting.ctx.db().isOpen());
        QCOMPARE(acceptingChecked, QStringList{accepting.db.path()});
        const QString folder = accepting.db.folder() + QStringLiteral("/Attachment/");
        QCOMPARE(accepting.ctx.attachmentFolder(), folder);
        QVERIFY(QDir(folder).exists());

        QVERIFY(!refusing.ctx.db().isOpen());
        QCOMPARE(refusingChecked, QStringList{refusing.db.path()});
        QVERIFY(refusing.ctx.attachmentFolder().isEmpty());
        QVERIFY(!QDir(refusing.db.folder() + QStringLiteral("/Attachment")).exists());

        // The refusing one lets its files pass now: it finds its own folder, the other keeps its own.
        refusing.ctx.setDatabaseFileCheck({});
        QVERIFY(refusing.ctx.locateDatabase({}).found);
        QCOMPARE(refusing.ctx.attachmentFolder(), refusing.db.folder() + QStringLiteral("/Attachment/"));
        QCOMPARE(accepting.ctx.attachmentFolder(), folder);
        QCOMPARE(acceptingChecked.size(), 1);
        QCOMPARE(refusingChecked.size(), 1);
    }

    // UserDefault.ini belongs to the context: what one program stores the other neither reads nor
    // overwrites, and a window reads its own context's.
    void twoContextsKeepTheirOwnSettings()
    {
        World first, second;
        QVERIFY(first.ctx.settings().write(QStringLiteral("UserName"), QStringLiteral("甲")));
        QVERIFY(second.ctx.settings().write(QStringLiteral("UserName"), QStringLiteral("乙")));
        QVERIFY(first.ctx.settings().write(QStringLiteral("BackupKeep"), QStringLiteral("3")));
        QCOMPARE(first.ctx.settings().read(QStringLiteral("UserName")), QStringLiteral("甲"));
        QCOMPARE(second.ctx.settings().read(QStringLiteral("UserName")), QStringLiteral("乙"));
        QCOMPARE(second.ctx.settings().read(QStringLiteral("BackupKeep")), QString());
        QCOMPARE(
            ReadSetting(QStringLiteral("UserName"), first.db.folder() + QStringLiteral("/UserDefault.ini")),
            QStringLiteral("甲"));
        QCOMPARE(
            ReadSetting(QStringLiteral("UserName"), second.db.folder() + QStringLiteral("/UserDefault.ini")),
            QStringLiteral("乙"));

        frmLogin firstLogin(first.ctx);
        frmLogin secondLogin(second.ctx);
        QCOMPARE(firstLogin.userBox()->text(), QStringLiteral("甲"));
        QCOMPARE(secondLogin.userBox()->text(), QStringLiteral("乙"));

        // A context nobody placed has no settings file to read or write.
        AppContext unplaced;
        QVERIFY(!unplaced.settings().write(QStringLiteral("UserName"), QStringLiteral("丙")));
        QVERIFY(unplaced.settings().read(QStringLiteral("UserName")).isEmpty());
    }

    void partsGoWithTheirContext()
    {
        {
            AppContext context;
            context.part<Counted>();
            context.part<Counted>();
            QCOMPARE(Counted::alive, 1); // one of each kind
        }
        QCOMPARE(Counted::alive, 0);
    }

    // A list still shown when the session ends keeps its rows; every way back to the database is refused
    // instead of reaching the closed connection, whether the session ended or the context went.
    void recordsetOutlivesTheSession_data()
    {
        QTest::addColumn<bool>("contextGone");
        QTest::newRow("session ended") << false;
        QTest::newRow("context gone") << true;
    }
    void recordsetOutlivesTheSession()
    {
        QFETCH(bool, contextGone);
        auto world = std::make_unique<World>();
        world->db.addEquip("1", "示波器", 1);
        const RecordsetPtr rs = world->ctx.db().OpenRecordset(QStringLiteral("select * from tblEquip"));
        world->ctx.endSession();
        QVERIFY(!world->ctx.session.loggedIn && world->ctx.session.userName.isEmpty());
        QVERIFY(!world->ctx.hasDb());
        if (contextGone)
            world.reset();
        QCOMPARE(rs->value(QStringLiteral("装备名称")).toText(), QStringLiteral("示波器"));
        for (const auto& back : std::initializer_list<std::function<void()>>{
                 [&] { rs->requery(); },
                 [&] {
                     rs->setValue(QStringLiteral("装备名称"), Value("改"));
                     rs->update();
                 },
                 [&] { rs->clone()->deleteCurrent(); }}) {
            try {
                back();
                QFAIL("a recordset reached the database after the session ended");
            } catch (const DbError& e) {
                QCOMPARE(e.code(), DbError::Code::NotOpen);
            }
            rs->cancelUpdate();
        }
    }
};

QTEST_MAIN(TestContext)
#include "test_context.moc"
