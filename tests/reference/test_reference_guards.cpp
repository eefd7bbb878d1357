// The department guard of the reference lists on each backend: a record that names the department, saved
// on another desktop while the delete makes its check, is seen by the check, so the name in use is kept.

#include "core/Schema.h"
#include "core/ui/Dialogs.h"
#include "reference/ReferenceForms.h"
#include "support/EachBackend.h"
#include "support/World.h"
#include "support/WriteUnderWay.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

using namespace vx;
using vx::test::World;
using vx::test::WriteUnderWay;

namespace {

qint64 countRows(Connection& c, const QString& sql)
{
    auto st = c.prepare(sql);
    return st->step() ? st->intAt(0) : -1;
}

const ReferenceTable& departments()
{
    for (const ReferenceTable& t : referenceTables())
        if (t.table == schema::Department)
            return t;
    qFatal("no department list");
}

} // namespace

class TestReferenceGuards : public QObject
{
    Q_OBJECT

public:
    explicit TestReferenceGuards(Backend backend) : m_backend(backend) {}

private:
    Backend m_backend;

private slots:
    void init() { VX_SKIP_UNAVAILABLE(m_backend); }

    void aDepartmentNamedMeanwhileIsKept_data()
    {
        QTest::addColumn<QString>("save"); // what the other desktop saves while the delete checks
        QTest::newRow("an item of the department") << "insert into tblEquip (装备ID, 装备名称, 装备数量, "
                                                      "相关单位) values ('2', '电台', 1, '销售部')";
        QTest::newRow("a person of the department")
            << "insert into tblTureOver (人员编号, 人员名称, 单位) values ('8', '李四', '销售部')";
        QTest::newRow("an item moved to the department") << "update tblEquip set 相关单位 = '销售部'";
    }
    void aDepartmentNamedMeanwhileIsKept()
    {
        QFETCH(QString, save);
        World world(World::Start::Open, m_backend);
        Connection& file = world.db.conn();
        file.execute(QStringLiteral("insert into 部门单位信息 ([名 称]) values ('销售部')"));
        file.execute(QStringLiteral("insert into 部门单位信息 ([名 称]) values ('其他')"));
        file.execute(QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量, 相关单位) "
                                    "values ('1', '电台', 1, '其他')"));
        ReferenceForm form(world.ctx, departments());
        form.show();
        QCOMPARE(form.recordset()->recordCount(), 2);
        form.recordset()->moveFirst();
        {
            WriteUnderWay other(world.db, save);
            form.findChild<QPushButton*>(QStringLiteral("cmdDelete"))->click();
        }
        QCOMPARE(DialogSeam::messages(), QStringList{ReferenceForm::UnitInUseMessage});
        QCOMPARE(
            countRows(file, QStringLiteral("select count(*) from 部门单位信息 where [名 称] = '销售部'")), 1);
        // Whatever was saved meanwhile is kept too.
        QCOMPARE(
            countRows(file, QStringLiteral("select count(*) from tblEquip where 相关单位 = '销售部'")) +
                countRows(file, QStringLiteral("select count(*) from tblTureOver where 单位 = '销售部'")),
            1);
    }
};

VX_TEST_EACH_BACKEND_WIDGETS(TestReferenceGuards)
#include "test_reference_guards.moc"
