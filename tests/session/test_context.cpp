// The application context: what one running program owns lives in it, so two contexts side by side share
// nothing, and a recordset that outlives the session (or the whole context) stays safe to use.

#include "session/AppContext.h"
#include "support/World.h"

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
