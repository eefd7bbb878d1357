// The saved column mappings beside a database: in a file beside a database file, in the table
// tblImportMapping on a server, found again by table and header row, shared by every desktop.
#include "core/Engine.h"
#include "sheet/MappingStore.h"
#include "support/EachBackend.h"

#include <QFile>

using namespace vx;
using namespace vx::sheet;

namespace {

// Layouts that differ only slightly from one another, and the mapping each gets.
struct Layout
{
    QString table;
    QStringList headers;
};

std::vector<Layout> layouts()
{
    const QString equip = QStringLiteral("tblEquip"), person = QStringLiteral("tblTureOver");
    return {
        {equip, {QStringLiteral("装备编号"), QStringLiteral("名称")}},
        {equip, {QStringLiteral("名称"), QStringLiteral("装备编号")}},
        {equip, {QStringLiteral("装备编号"), QStringLiteral("名称"), QString()}},
        {equip, {QStringLiteral("装备编号 "), QStringLiteral("名称")}},
        {equip, {QStringLiteral("装备编号")}},
        {equip, {}},
        {equip, {QStringLiteral("A"), QStringLiteral("B")}},
        {equip, {QStringLiteral("a"), QStringLiteral("B")}},
        {equip,
         {QStringLiteral("'引号\""), QStringLiteral("反斜杠\\"), QStringLiteral("?"), QStringLiteral("$1")}},
        {equip, {QStringLiteral("𠀀"), QStringLiteral("tab\there")}},
        {person, {QStringLiteral("装备编号"), QStringLiteral("名称")}},
        {person, {QStringLiteral("人员编号"), QStringLiteral("人员名称"), QStringLiteral("单位")}},
        {person, {QStringLiteral("人员编号"), QStringLiteral("人员名称")}},
        {person, {QString(200, u'长')}},
    };
}

Mapping mappingFor(const Layout& l, int variant)
{
    Mapping m;
    m.table = l.table;
    m.key = l.table == QStringLiteral("tblEquip") ? QStringLiteral("装备ID") : QStringLiteral("人员编号");
    for (qsizetype i = 0; i < l.headers.size(); ++i)
        m.columns.insert(l.headers[i], i % 2 == variant % 2 ? QStringLiteral("备注") : QString());
    return m;
}

bool same(const std::optional<Mapping>& a, const Mapping& b)
{
    return a && a->table == b.table && a->key == b.key && a->columns == b.columns;
}

} // namespace

class TestMappingStore : public QObject
{
    Q_OBJECT
public:
    explicit TestMappingStore(Backend backend) : m_backend(backend) {}

private:
    Backend m_backend;
    std::unique_ptr<test::TestDb> m_db;

    bool onServer() const { return m_backend == Backend::Postgres; }
    bool tableExists()
    {
        auto st = m_db->conn().prepare(QStringLiteral("select count(*) from information_schema.tables where "
                                                      "table_schema = current_schema() and table_name = ?"));
        st->bind(0, MappingStore::Table);
        return st->step() && st->intAt(0) > 0;
    }

private slots:
    void init()
    {
        VX_SKIP_UNAVAILABLE(m_backend);
        m_db = std::make_unique<test::TestDb>(m_backend);
    }
    void cleanup() { m_db.reset(); }

    // A look before anything was saved finds nothing and makes nothing: no table, no file.
    void nothingSavedFindsNothingAndMakesNothing()
    {
        const MappingStore store = MappingStore::besideDatabase(m_db->conn());
        for (const Layout& l : layouts())
            QVERIFY(!store.find(l.table, l.headers));
        if (onServer())
            QVERIFY(!tableExists());
        else
            QVERIFY(!QFile::exists(MappingStore::fileBesideDatabase(m_db->path())));
    }

    // A mappings file that cannot be read is not written anew holding the one mapping saved: the save fails
    // and the file stays as it was, so that the mappings it held can still be recovered.
    void aDamagedFileIsNotOverwritten()
    {
        if (onServer())
            QSKIP("a server keeps its mappings in a table");
        const QString path = MappingStore::fileBesideDatabase(m_db->path());
        const QByteArray damaged = "{\"tblEquip\\n装备ID\": {\"table\": \"tblEquip\"";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(damaged);
        f.close();
        const Layout l = layouts().front();
        const MappingStore store = MappingStore::besideDatabase(m_db->conn());
        QVERIFY(!store.find(l.table, l.headers));
        QVERIFY_THROWS_EXCEPTION(SheetError, store.save(l.headers, mappingFor(l, 0)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), damaged);
    }

    // Every layout keeps its own mapping, a second save replaces the first, and another desktop on the same
    // database finds what this one saved. On a server they live in the table (one row per layout), beside a
    // file in the file.
    void everyLayoutKeepsItsOwnMappingForEveryDesktop()
    {
        const std::vector<Layout> all = layouts();
        {
            const MappingStore store = MappingStore::besideDatabase(m_db->conn());
            for (const Layout& l : all)
                store.save(l.headers, mappingFor(l, 0));
            for (size_t i = 0; i < all.size(); i += 2)
                store.save(all[i].headers, mappingFor(all[i], 1));
        }
        std::unique_ptr<Connection> other = m_db->second();
        const MappingStore there = MappingStore::besideDatabase(*other);
        for (size_t i = 0; i < all.size(); ++i) {
            QVERIFY2(same(there.find(all[i].table, all[i].headers), mappingFor(all[i], i % 2 == 0 ? 1 : 0)),
                     qPrintable(all[i].headers.join(u'|')));
            // Only for the table it was saved for.
            const QString otherTable = all[i].table == QStringLiteral("tblEquip")
                                           ? QStringLiteral("tblTureOver")
                                           : QStringLiteral("tblEquip");
            const bool savedForOther = std::any_of(all.begin(), all.end(), [&](const Layout& l) {
                return l.table == otherTable && l.headers == all[i].headers;
            });
            if (!savedForOther)
                QVERIFY(!there.find(otherTable, all[i].headers));
        }
        if (onServer()) {
            auto st = other->prepare(QStringLiteral("select count(*), count(distinct \"LayoutSha256\"), "
                                                    "min(\"SavedAt\") from \"tblImportMapping\""));
            QVERIFY(st->step());
            QCOMPARE(st->intAt(0), qint64(all.size()));
            QCOMPARE(st->intAt(1), qint64(all.size()));
            QVERIFY(!st->valueAt(2).isNull());
            QVERIFY(!QFile::exists(MappingStore::fileBesideDatabase(m_db->folder() + QStringLiteral("/x"))));
        } else {
            QVERIFY(QFile::exists(MappingStore::fileBesideDatabase(m_db->path())));
        }
    }
};

VX_TEST_EACH_BACKEND(TestMappingStore)
#include "test_mapping_store.moc"
