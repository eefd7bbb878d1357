#include "admin/DemoData.h"

#include "core/Schema.h"

#include <array>

namespace vx::admin {

namespace {

// A small generator of our own (splitmix64): the standard distributions differ between libraries, and
// the sample rows must be the same everywhere for tests and measurements to compare.
class Rng
{
public:
    explicit Rng(quint64 seed) : m_state(seed) {}
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % quint64(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }

private:
    quint64 m_state;
};

constexpr quint64 kSeed = 20240517;
// From this many equipment rows on, the fill is tuned for bulk loading (see fillDemoData).
constexpr int kBulkRows = 10000;

const QString kLent = QStringLiteral("借出");
const QString kRepair = QStringLiteral("维修");
const QString kScrapped = QStringLiteral("报废");
const QString kIdle = QStringLiteral("闲置");
const QString kInUse = QStringLiteral("在用");

struct Supplier
{
    const char* name;
    const char* phone;
    const char* fax;
    const char* office;
    const char* address;
    const char* postcode;
};

const std::array<Supplier, 10> kSuppliers{{
    {"北京华信科技有限公司", "010-62345678", "010-62345679", "北京", "北京市海淀区中关村大街18号", "100080"},
    {"上海浦江办公设备有限公司", "021-58761234", "021-58761235", "上海", "上海市浦东新区张江路665号",
     "201203"},
    {"广州南方网络工程有限公司", "020-38867788", "020-38867789", "广州", "广州市天河区体育西路103号",
     "510620"},
    {"深圳创达电子有限公司", "0755-26541122", "0755-26541123", "深圳", "深圳市南山区科技园南区高新南七道",
     "518057"},
    {"成都天府仪器有限公司", "028-85219876", "028-85219877", "成都", "成都市武侯区人民南路四段11号",
     "610041"},
    {"武汉长江汽车销售服务有限公司", "027-87654321", "027-87654322", "武汉", "武汉市洪山区珞喻路1037号",
     "430074"},
    {"西安秦川家具制造有限公司", "029-88451230", "029-88451231", "西安", "西安市雁塔区科技路48号", "710065"},
    {"南京金陵通信器材有限公司", "025-84561239", "025-84561240", "南京", "南京市玄武区中山路321号", "210008"},
    {"杭州西湖电气设备有限公司", "0571-87023456", "0571-87023457", "杭州", "杭州市西湖区文三路259号",
     "310012"},
    {"天津海河物资贸易有限公司", "022-23456781", "022-23456782", "天津", "天津市南开区鞍山西道172号",
     "300073"},
}};

const std::array<const char*, 40> kPeople{{
    "张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊", "赵敏", "黄勇", "周杰", "吴霞",
    "徐明", "孙丽", "马超", "朱琳", "胡斌", "郭峰", "何艳", "高翔", "林涛", "罗娟",
    "郑浩", "梁欣", "谢军", "宋佳", "唐亮", "韩雪", "冯刚", "于婷", "董鹏", "萧红",
    "程辉", "曹颖", "袁波", "邓洁", "许晨", "傅强", "沈丹", "曾勇", "彭飞", "吕萍",
}};

const std::array<const char*, 6> kExtraDepartments{{
    "第一车间",
    "第二车间",
    "研发中心",
    "质量检验科",
    "销售部",
    "仓储物流部",
}};

const std::array<const char*, 6> kRemarks{{
    "年度盘点已核对",
    "配件齐全",
    "需定期保养",
    "附说明书及保修卡",
    "外壳有轻微划痕",
    "已贴资产标签",
}};

// Equipment names for each default category, in the order of defaultCategories().
const std::array<std::array<const char*, 5>, 8> kNames{{
    {"台式计算机", "笔记本电脑", "服务器", "图形工作站", "平板电脑"},
    {"激光打印机", "喷墨打印机", "针式打印机", "多功能一体机", "绘图仪"},
    {"交换机", "路由器", "防火墙", "无线接入点", "光纤收发器"},
    {"办公桌", "文件柜", "会议桌", "办公椅", "保险柜"},
    {"轿车", "商务车", "厢式货车", "叉车", "电动巡逻车"},
    {"对讲机", "程控交换机", "卫星电话", "传真机", "视频会议终端"},
    {"示波器", "数字万用表", "频谱分析仪", "电子天平", "温湿度记录仪"},
    {"不间断电源", "柴油发电机", "空调机组", "配电柜", "稳压器"},
}};

const std::array<const char*, 6> kModelPrefixes{{"KX", "TS", "HM", "ZD", "LQ", "SR"}};

// Sample dates as UTC date-times: they store as the same text as local ones, but formatting a local time
// asks the C library for the zone on every call, which dominates a large fill.
Value day(const QDate& d)
{
    return QDateTime(d, QTime(0, 0), Qt::UTC);
}

void insertNames(Connection& c, const QString& table, const QStringList& names)
{
    auto st = c.prepare(QStringLiteral("insert into %1 ([名 称]) values (?)").arg(table));
    for (const QString& n : names) {
        st->bind(0, n);
        st->step();
        st->reset();
    }
}

// The equipment columns in the order the inserts bind them; the log takes the first 22 the same way.
const QStringList kEquipColumns{
    QStringLiteral("装备ID"),     QStringLiteral("装备名称"), QStringLiteral("装备数量"),
    QStringLiteral("装备类别"),   QStringLiteral("装备形式"), QStringLiteral("装备状态"),
    QStringLiteral("报废日期"),   QStringLiteral("维修日期"), QStringLiteral("维修经费"),
    QStringLiteral("借出日期"),   QStringLiteral("预还日期"), QStringLiteral("借出人"),
    QStringLiteral("相关单位"),   QStringLiteral("操作人员"), QStringLiteral("供应商名称"),
    QStringLiteral("电话"),       QStringLiteral("传真"),     QStringLiteral("办公地"),
    QStringLiteral("通信地址"),   QStringLiteral("邮编"),     QStringLiteral("备注"),
    QStringLiteral("图片对应ID"),
};

QString insertSql(const QString& table, const QStringList& columns)
{
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("insert into %1 (%2) values (%3)")
        .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
}

// Builds the sample equipment rows one by one, each from the generator's next draws.
class EquipmentMaker
{
public:
    EquipmentMaker(const QDate& today, const QStringList& people, const QStringList& units)
        : m_today(today), m_people(people), m_units(units), m_categories(defaultCategories()),
          m_sources(defaultSources())
    {
        for (const auto& s : kSuppliers)
            m_suppliers.push_back({QString::fromUtf8(s.name), QString::fromUtf8(s.phone),
                                   QString::fromUtf8(s.fax), QString::fromUtf8(s.office),
                                   QString::fromUtf8(s.address), QString::fromUtf8(s.postcode)});
        for (const auto& r : kRemarks)
            m_remarks << QString::fromUtf8(r);
        for (const auto& names : kNames) {
            QStringList list;
            for (const char* n : names)
                list << QString::fromUtf8(n);
            m_names.push_back(list);
        }
    }

    // Fills `row` (in kEquipColumns order) for the equipment numbered `number`.
    void make(int number, Values& row)
    {
        row.assign(size_t(kEquipColumns.size()), Value());
        const int cat = m_rng.below(int(m_categories.size()));
        const QStringList& names = m_names[size_t(cat)];
        const QString name = names[m_rng.below(int(names.size()))] + QLatin1Char(' ') +
                             QLatin1String(kModelPrefixes[size_t(m_rng.below(int(kModelPrefixes.size())))]) +
                             QLatin1Char('-') + QString::number(m_rng.between(100, 999));
        const int status = m_rng.below(100);
        const auto& sup = m_suppliers[size_t(m_rng.below(int(m_suppliers.size())))];

        row[0] = QString::number(number);
        row[1] = name;
        row[2] = m_rng.below(4) == 0 ? m_rng.between(2, 50) : 1;
        row[3] = m_categories[cat];
        row[4] = m_sources[m_rng.below(int(m_sources.size()))];
        row[8] = 0.0; // the form saves an empty repair cost as 0
        row[12] = m_units[m_rng.below(int(m_units.size()))];
        row[13] = m_people[m_rng.below(int(m_people.size()))];
        row[14] = sup[0];
        row[15] = sup[1];
        row[16] = sup[2];
        row[17] = sup[3];
        row[18] = sup[4];
        row[19] = sup[5];
        if (m_rng.below(3) == 0)
            row[20] = m_remarks[m_rng.below(int(m_remarks.size()))];

        if (status < 10) {
            row[5] = kLent;
            const QDate out = m_today.addDays(-m_rng.between(1, 120));
            row[9] = day(out);
            row[10] = day(out.addDays(m_rng.between(14, 180)));
            row[11] = m_people[m_rng.below(int(m_people.size()))];
        } else if (status < 18) {
            row[5] = kRepair;
            row[7] = day(m_today.addDays(-m_rng.between(0, 60)));
            row[8] = double(m_rng.between(1, 200) * 50);
        } else if (status < 24) {
            row[5] = kScrapped;
        } else if (status < 32) {
            row[5] = kIdle;
        } else {
            row[5] = kInUse;
        }

        // Scrap dates: some empty, some passed, some within the coming month, most further ahead.
        const int when = m_rng.below(100);
        if (row[5].toText() == kScrapped || (when >= 10 && when < 22))
            row[6] = day(m_today.addDays(-m_rng.between(1, 720)));
        else if (when >= 22 && when < 34)
            row[6] = day(m_today.addDays(m_rng.between(0, 30)));
        else if (when >= 34)
            row[6] = day(m_today.addDays(m_rng.between(31, 3650)));
    }

private:
    Rng m_rng{kSeed};
    QDate m_today;
    QStringList m_people;
    QStringList m_units;
    QStringList m_categories;
    QStringList m_sources;
    std::vector<std::array<QString, 6>> m_suppliers;
    QStringList m_remarks;
    std::vector<QStringList> m_names;
};

} // namespace

QStringList defaultCategories()
{
    return {QStringLiteral("计算机"),   QStringLiteral("打印机"),  QStringLiteral("网络设备"),
            QStringLiteral("办公家具"), QStringLiteral("车辆"),    QStringLiteral("通信设备"),
            QStringLiteral("仪器仪表"), QStringLiteral("电气设备")};
}

QStringList defaultSources()
{
    return {QStringLiteral("采购"), QStringLiteral("调拨"), QStringLiteral("捐赠"), QStringLiteral("自制"),
            QStringLiteral("租赁")};
}

QStringList defaultStatuses()
{
    return {kInUse, kIdle, kLent, kRepair, kScrapped};
}

QStringList defaultDepartments()
{
    return {QStringLiteral("办公室"), QStringLiteral("财务处"),     QStringLiteral("信息中心"),
            QStringLiteral("人事处"), QStringLiteral("后勤保障处"), QStringLiteral("设备管理科")};
}

void fillReferenceTables(Connection& c)
{
    insertNames(c, schema::Category, defaultCategories());
    insertNames(c, schema::Source, defaultSources());
    insertNames(c, schema::Status, defaultStatuses());
    insertNames(c, schema::Department, defaultDepartments());
}

DemoCounts fillDemoData(Connection& c, int equipmentRows, const QDate& today)
{
    DemoCounts counts;
    // Random keys go into six indexes of the equipment table; with the default small page cache the
    // pages spill to the file and are read back over and over. A larger cache for this connection only.
    if (equipmentRows >= kBulkRows)
        c.execute(QStringLiteral("PRAGMA cache_size = -131072"));
    Transaction tx(c);

    QStringList units = defaultDepartments();
    QStringList extra;
    for (const char* d : kExtraDepartments)
        extra << QString::fromUtf8(d);
    insertNames(c, schema::Department, extra);
    units += extra;
    counts.departments = int(extra.size());

    Rng rng(kSeed ^ 0x5A5A);
    QStringList people;
    {
        auto st = c.prepare(insertSql(schema::Person, {QStringLiteral("人员编号"), QStringLiteral("人员名称"),
                                                       QStringLiteral("单位"), QStringLiteral("备注")}));
        int number = 1001;
        for (const char* p : kPeople) {
            const QString name = QString::fromUtf8(p);
            st->bind(0, QString::number(number++));
            st->bind(1, name);
            st->bind(2, units[rng.below(int(units.size()))]);
            st->bind(3, rng.below(4) == 0 ? Value(QStringLiteral("兼任设备管理员")) : Value());
            st->step();
            st->reset();
            people << name;
        }
        counts.personnel = int(people.size());
    }

    // Building the equipment table's indexes once after the load (a sort) is much cheaper than keeping
    // them up to date row by row; they are taken from the file and recreated exactly as they were.
    QStringList indexSql;
    if (equipmentRows >= kBulkRows) {
        QStringList names;
        auto st = c.prepare(QStringLiteral(
            "select name, sql from sqlite_master where type = 'index' and tbl_name = ? and sql is not null"));
        st->bind(0, schema::Equip);
        while (st->step()) {
            names << st->valueAt(0).toText();
            indexSql << st->valueAt(1).toText();
        }
        st.reset();
        for (const QString& n : names)
            c.execute(QStringLiteral("drop index \"%1\"")
                          .arg(QString(n).replace(QLatin1Char('"'), QLatin1String("\"\""))));
    }

    EquipmentMaker maker(today, people, units);
    Values row;
    std::vector<Values> logged;
    constexpr int kLogRows = 12;
    {
        auto st = c.prepare(insertSql(schema::Equip, kEquipColumns));
        for (int i = 1; i <= equipmentRows; ++i) {
            maker.make(i, row);
            for (int col = 0; col < int(row.size()); ++col)
                st->bind(col, row[size_t(col)]);
            st->step();
            st->reset();
            // The log records the most recent saves: the last rows made.
            if (i > equipmentRows - kLogRows)
                logged.push_back(row);
        }
        counts.equipment = equipmentRows;
    }
    for (const QString& sql : indexSql)
        c.execute(sql);

    {
        QStringList cols = kEquipColumns;
        cols << QStringLiteral("istime");
        auto st = c.prepare(insertSql(schema::Log, cols));
        const QDateTime start(today.addDays(-int(logged.size())), QTime(9, 0));
        for (size_t i = 0; i < logged.size(); ++i) {
            Values& r = logged[i];
            r.push_back(start.addDays(qint64(i)).addSecs(qint64(rng.between(0, 8 * 3600))));
            st->bindAll(r);
            st->step();
            st->reset();
        }
        counts.log = int(logged.size());
    }

    tx.commit();
    return counts;
}

} // namespace vx::admin
