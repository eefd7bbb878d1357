#pragma once
// A small equipment list for the browsing tests, which open it in a test world (support/World.h).

#include "support/World.h"

#include <QDateTime>

namespace vx::test {

struct EquipRow
{
    QString number, name;
    qint64 quantity;
    QString status, operatorName;
    Value scrap;
    Value cost;
};

// ID 1..5 in this order:
//   001 张三的电脑        5  在用 张三     2008-05-12 00:00  1.5
//   002 李四的打印机      3  维修 李四     2010-01-01 10:30  -
//   003 O'Brien's 投影仪  5  在用 O'Brien  -                 2
//   004 王五的张桌子     10  借出 -        2008-05-12 00:00  -
//   005 扫描仪            1  在用 张三丰   2012-12-31 00:00  -
inline std::vector<EquipRow> sampleRows()
{
    return {
        {"001", QStringLiteral("张三的电脑"), 5, QStringLiteral("在用"), QStringLiteral("张三"),
         QDate(2008, 5, 12), 1.5},
        {"002",
         QStringLiteral("李四的打印机"),
         3,
         QStringLiteral("维修"),
         QStringLiteral("李四"),
         QDateTime(QDate(2010, 1, 1), QTime(10, 30)),
         {}},
        {"003",
         QStringLiteral("O'Brien's 投影仪"),
         5,
         QStringLiteral("在用"),
         QStringLiteral("O'Brien"),
         {},
         2.0},
        {"004", QStringLiteral("王五的张桌子"), 10, QStringLiteral("借出"), {}, QDate(2008, 5, 12), {}},
        {"005",
         QStringLiteral("扫描仪"),
         1,
         QStringLiteral("在用"),
         QStringLiteral("张三丰"),
         QDate(2012, 12, 31),
         {}},
    };
}

inline void addRows(TestDb& db, const std::vector<EquipRow>& rows)
{
    for (const EquipRow& r : rows)
        db.conn().execute(
            QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量, 装备状态, 操作人员, 报废日期, "
                           "维修经费) values (?,?,?,?,?,?,?)"),
            {r.number, r.name, r.quantity, r.status,
             r.operatorName.isNull() ? Value() : Value(r.operatorName), r.scrap, r.cost});
}

} // namespace vx::test
