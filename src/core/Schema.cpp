#include "core/Schema.h"

#include "core/JetDialect.h"
#include "core/PgDialect.h"

#include <algorithm>
#include <vector>

namespace vx::schema {

namespace {

enum class Kind
{
    Id,        // auto-number key
    Text,      // compared ignoring letter case, as Jet does
    ExactText, // compared exactly (the password)
    Integer,
    Count, // a whole number of items, in the range of a Jet long
    Real,
    Date,
    InsertTime // a date filled with the local time when an insert names no value
};

struct Column
{
    QString name;
    Kind kind;
};

struct Table
{
    QString name;
    std::vector<Column> columns;
    int fixedLeading = 0; // how many leading columns must stand in this order
    std::vector<QStringList> indexes;
    bool addedLater = false; // older files gain it at a migration; the check does not ask for it
};

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

// The equipment values, in the order the log insert names them; tblEquip holds the same with its own order.
Kind equipKind(const QString& name)
{
    static const QStringList dates{u8("报废日期"), u8("借出日期"), u8("预还日期"), u8("维修日期")};
    if (dates.contains(name))
        return Kind::Date;
    if (name == u8("装备数量"))
        return Kind::Count;
    if (name == u8("维修经费"))
        return Kind::Real;
    return Kind::Text;
}

std::vector<Column> equipColumns(const char* const* names, size_t n)
{
    std::vector<Column> r{{QStringLiteral("ID"), Kind::Id}};
    for (size_t i = 0; i < n; ++i)
        r.push_back({u8(names[i]), equipKind(u8(names[i]))});
    return r;
}

const std::vector<Table>& tables()
{
    static const std::vector<Table> all = [] {
        static const char* const equip[] = {
            "装备ID",     "装备名称", "装备数量", "装备类别", "装备形式", "装备状态",  "操作人员", "相关单位",
            "供应商名称", "电话",     "传真",     "办公地",   "通信地址", "邮编",      "备注",     "报废日期",
            "借出人",     "借出日期", "预还日期", "维修经费", "维修日期", "图片对应ID"};
        static const char* const log[] = {
            "装备ID",   "装备名称", "装备数量", "装备类别", "装备形式", "装备状态",  "报废日期",   "维修日期",
            "维修经费", "借出日期", "预还日期", "借出人",   "相关单位", "操作人员",  "供应商名称", "电话",
            "传真",     "办公地",   "通信地址", "邮编",     "备注",     "图片对应ID"};
        std::vector<Table> t;
        t.push_back({Equip,
                     equipColumns(equip, std::size(equip)),
                     3,
                     {{u8("装备ID")},
                      {u8("报废日期")},
                      {u8("装备状态")},
                      {u8("操作人员")},
                      {u8("借出人")},
                      {u8("相关单位")}}});
        t.push_back({Person,
                     {{QStringLiteral("ID"), Kind::Id},
                      {u8("人员编号"), Kind::Text},
                      {u8("人员名称"), Kind::Text},
                      {u8("单位"), Kind::Text},
                      {u8("备注"), Kind::Text}},
                     3,
                     {{u8("人员名称")}, {u8("人员编号")}, {u8("单位")}}});
        t.push_back({User,
                     {{QStringLiteral("ID"), Kind::Id},
                      {QStringLiteral("UserName"), Kind::Text},
                      {QStringLiteral("Password"), Kind::ExactText},
                      {QStringLiteral("UserID"), Kind::Integer},
                      {QStringLiteral("UserLevel"), Kind::Integer}},
                     0,
                     {{QStringLiteral("UserName")}}});
        t.push_back({Attachment,
                     {{QStringLiteral("ID"), Kind::Id},
                      {QStringLiteral("tblBaseID"), Kind::Text},
                      {QStringLiteral("frmName"), Kind::Text},
                      {QStringLiteral("FileName"), Kind::Text},
                      {QStringLiteral("SaveFileName"), Kind::Text}},
                     0,
                     {{QStringLiteral("tblBaseID"), QStringLiteral("frmName")}}});
        auto logColumns = equipColumns(log, std::size(log));
        logColumns.push_back({QStringLiteral("istime"), Kind::InsertTime});
        t.push_back({Log, logColumns, 0, {{QStringLiteral("istime")}}});
        for (const QString& ref : {Category, Source, Status, Department})
            t.push_back({ref, {{QStringLiteral("ID"), Kind::Id}, {u8("名 称"), Kind::Text}}, 0, {}});
        // The change history: one row per change, each sealed with the hash of the one before it. Times
        // and hashes are kept as the text they were hashed from, so both backends read them back alike.
        t.push_back({History,
                     {{QStringLiteral("ID"), Kind::Id},
                      {QStringLiteral("ChangeTime"), Kind::ExactText},
                      {QStringLiteral("UserName"), Kind::Text},
                      {QStringLiteral("Action"), Kind::Text},
                      {QStringLiteral("TableName"), Kind::Text},
                      {QStringLiteral("RecordID"), Kind::Integer},
                      {QStringLiteral("RecordNumber"), Kind::Text},
                      {QStringLiteral("Changes"), Kind::ExactText},
                      {QStringLiteral("PrevHash"), Kind::ExactText},
                      {QStringLiteral("Hash"), Kind::ExactText}},
                     0,
                     // One index only, for a record's history: each one more is pages more for every save
                     // to write, and the whole-history list reads in ID order anyway.
                     {{QStringLiteral("TableName"), QStringLiteral("RecordID")}},
                     true});
        return t;
    }();
    return all;
}

QString quoted(const QString& name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// A number or date column refuses what it cannot hold: SQLite would otherwise keep the text as it came.
// The "+0 days" makes datetime() normalise, so a day past the month's end (02-30) no longer reads back
// as itself.
// The constraint names read "<column>: <rule>"; the engine turns them into the message.
QString columnSql(const Column& c)
{
    const QString q = quoted(c.name);
    const QString numberCheck =
        QStringLiteral(" CONSTRAINT %1 CHECK (typeof(%2) IN ('integer', 'real', 'null'))")
            .arg(quoted(c.name + QStringLiteral(": 须为数字")), q);
    const QString dateCheck =
        QStringLiteral(
            " CONSTRAINT %1 CHECK (%2 IS NULL OR (typeof(%2) = 'text' AND datetime(%2, '+0 days') IS %2))")
            .arg(quoted(c.name + QStringLiteral(": 须为日期")), q);
    switch (c.kind) {
    case Kind::Id:
        return q + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    case Kind::Text:
        return q + QStringLiteral(" TEXT COLLATE ") + QString::fromLatin1(jet::TextCollation);
    case Kind::ExactText:
        return q + QStringLiteral(" TEXT");
    case Kind::Integer:
        return q + QStringLiteral(" INTEGER") + numberCheck;
    case Kind::Count:
        // A fraction or an exponent's worth of items is a typing error, not a quantity.
        return q +
               QStringLiteral(" INTEGER CONSTRAINT %1 CHECK (%2 IS NULL OR (typeof(%2) = 'integer' AND %2 "
                              "BETWEEN %3 AND %4))")
                   .arg(quoted(c.name + QStringLiteral(": 须为整数")), q)
                   .arg(MinCount)
                   .arg(MaxCount);
    case Kind::Real:
        return q + QStringLiteral(" REAL") + numberCheck;
    case Kind::Date:
        return q + QStringLiteral(" DATETIME") + dateCheck;
    case Kind::InsertTime:
        return q + QStringLiteral(" DATETIME DEFAULT (datetime('now', 'localtime'))") + dateCheck;
    }
    return q;
}

// The numbers two records must never share; the index is added only where the stored rows allow it.
struct UniqueNumber
{
    QString table;
    QString column;
};

const std::vector<UniqueNumber>& uniqueNumbers()
{
    static const std::vector<UniqueNumber> all{{Equip, u8("装备ID")}, {Person, u8("人员编号")}};
    return all;
}

QString uniqueIndexName(const UniqueNumber& u)
{
    return QStringLiteral("ux_%1_%2").arg(u.table, u.column);
}

bool hasIndex(Connection& c, const QString& name)
{
    auto st = c.prepare(
        c.backend() == Backend::Postgres
            ? QStringLiteral(
                  "SELECT count(*) FROM pg_indexes WHERE indexname = ? AND schemaname = current_schema()")
            : QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = ?"));
    st->bind(0, name);
    return st->step() && st->intAt(0) > 0;
}

bool hasTableWithColumn(Connection& c, const UniqueNumber& u)
{
    if (c.backend() == Backend::Postgres) {
        if (!c.tables().contains(u.table, Qt::CaseInsensitive))
            return false;
        const auto cols = c.tableColumns(u.table);
        return std::any_of(cols.begin(), cols.end(), [&](const ColumnInfo& ci) {
            return ci.name.compare(u.column, Qt::CaseInsensitive) == 0;
        });
    }
    auto st =
        c.prepare(QStringLiteral("SELECT count(*) FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE"));
    st->bind(0, u.table);
    st->bind(1, u.column);
    return st->step() && st->intAt(0) > 0;
}

// Numbers held by more than one row, compared as the index would (the column's collation).
QStringList duplicatesOf(Connection& c, const UniqueNumber& u)
{
    QStringList r;
    auto st = c.prepare(QStringLiteral("SELECT %1, count(*) FROM %2 WHERE %1 IS NOT NULL GROUP BY %1 "
                                       "HAVING count(*) > 1 ORDER BY %1")
                            .arg(quoted(u.column), quoted(u.table)));
    while (st->step())
        r << QStringLiteral("表 %1 的 %2 重复: \"%3\" (%4 条)")
                 .arg(u.table, u.column, st->valueAt(0).toText())
                 .arg(st->intAt(1));
    return r;
}

// The same columns on a PostgreSQL server: typed columns refuse what they cannot hold by themselves, text
// ignores letter case through citext, and keys are 64-bit identity columns.
QString serverColumnSql(const Column& c)
{
    const QString q = quoted(c.name);
    switch (c.kind) {
    case Kind::Id:
        return q + QStringLiteral(" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    case Kind::Text:
        return q + u' ' + QString::fromLatin1(pg::TextType);
    case Kind::ExactText:
        return q + QStringLiteral(" text");
    case Kind::Integer:
        return q + QStringLiteral(" bigint");
    case Kind::Count:
        return q + QStringLiteral(" bigint CONSTRAINT %1 CHECK (%2 BETWEEN %3 AND %4)")
                       .arg(quoted(c.name + QStringLiteral(": 须为整数")), q)
                       .arg(MinCount)
                       .arg(MaxCount);
    case Kind::Real:
        return q + QStringLiteral(" double precision");
    case Kind::Date:
        return q + QStringLiteral(" timestamp(0)");
    case Kind::InsertTime:
        return q + QStringLiteral(" timestamp(0) DEFAULT LOCALTIMESTAMP(0)");
    }
    return q;
}

// The server's case-blind text (citext) lowers letters as the database's character type (LC_CTYPE) does:
// only a Unicode-aware one (C.UTF-8, en_US.UTF-8, zh_CN.UTF-8, ...) ignores case beyond ASCII, and a
// Turkish one would make "I" the lower case of "ı".
void requireCaseFolding(Connection& c)
{
    auto st = c.prepare(QStringLiteral("SELECT lower('ÄΣЖI') = 'äσжi', current_setting('lc_ctype')"));
    if (st->step() && st->intAt(0) == 0)
        throw DbError(QStringLiteral("数据库 %1 的字符类型 (LC_CTYPE) 为 %2, 不能不区分大小写地比较文字。\n"
                                     "请用 createdb --locale=C.UTF-8 --template=template0 建立数据库")
                          .arg(c.path(), st->valueAt(1).toText()));
}

// The table's lookup indexes; `ifMissing` leaves one that is there already.
QStringList indexStatements(const Table& t, bool ifMissing)
{
    QStringList r;
    for (const QStringList& ix : t.indexes) {
        QStringList qcols;
        for (const QString& c : ix)
            qcols << quoted(c);
        r << QStringLiteral("CREATE INDEX %1%2 ON %3 (%4)")
                 .arg(ifMissing ? QStringLiteral("IF NOT EXISTS ") : QString(),
                      quoted(QStringLiteral("ix_%1_%2").arg(t.name, ix.join(u'_'))), quoted(t.name),
                      qcols.join(QStringLiteral(", ")));
    }
    return r;
}

QStringList tableStatements(const Table& t, Backend backend, bool withIndexes = true)
{
    QStringList r;
    QStringList cols;
    for (const Column& c : t.columns)
        cols << (backend == Backend::Postgres ? serverColumnSql(c) : columnSql(c));
    r << QStringLiteral("CREATE TABLE %1 (\n  %2\n)").arg(quoted(t.name), cols.join(QStringLiteral(",\n  ")));
    if (withIndexes)
        r << indexStatements(t, false);
    return r;
}

QStringList createStatements(Backend backend, bool withIndexes)
{
    QStringList r;
    if (backend == Backend::Postgres) {
        r << QStringLiteral("CREATE EXTENSION IF NOT EXISTS %1").arg(QString::fromLatin1(pg::TextType));
        r << pg::functionStatements();
    }
    for (const Table& t : tables())
        r << tableStatements(t, backend, withIndexes);
    return r;
}

// The attachment files kept in the database itself: a server's (it has no folder beside it), and a file
// copied from one. Names are unique as stored: they are the files' names.
QString attachmentFilesSql(Backend backend)
{
    if (backend == Backend::Postgres)
        return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n"
                              "  \"ID\" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,\n"
                              "  \"tblBaseID\" %2,\n"
                              "  \"frmName\" %2,\n"
                              "  \"SaveFileName\" text NOT NULL CONSTRAINT %3 UNIQUE,\n"
                              "  \"Content\" bytea NOT NULL,\n"
                              "  \"FileSize\" bigint NOT NULL,\n"
                              "  \"Sha256\" text NOT NULL,\n"
                              "  \"istime\" timestamp(0) DEFAULT LOCALTIMESTAMP(0)\n"
                              ")")
            .arg(quoted(AttachmentFile), QString::fromLatin1(pg::TextType),
                 quoted(QStringLiteral("ux_%1_SaveFileName").arg(AttachmentFile)));
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n"
                          "  \"ID\" INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                          "  \"tblBaseID\" TEXT COLLATE %2,\n"
                          "  \"frmName\" TEXT COLLATE %2,\n"
                          "  \"SaveFileName\" TEXT NOT NULL UNIQUE,\n"
                          "  \"Content\" BLOB NOT NULL,\n"
                          "  \"FileSize\" INTEGER NOT NULL,\n"
                          "  \"Sha256\" TEXT NOT NULL,\n"
                          "  \"istime\" DATETIME DEFAULT (datetime('now', 'localtime'))\n"
                          ")")
        .arg(quoted(AttachmentFile), QString::fromLatin1(jet::TextCollation));
}

bool hasTable(Connection& c, const QString& name)
{
    auto st = c.prepare(tableCountQuery(c.backend()));
    st->bind(0, name);
    return st->step() && st->intAt(0) > 0;
}

} // namespace

QString tableCountQuery(Backend backend)
{
    return backend == Backend::Postgres
               ? QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                                "current_schema() AND lower(table_name) = lower(?)")
               : QStringLiteral(
                     "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ? COLLATE NOCASE");
}

QStringList tableNames()
{
    QStringList names;
    for (const Table& t : tables())
        names << t.name;
    names << AttachmentFile;
    return names;
}

void addAttachmentFiles(Connection& c)
{
    c.execute(attachmentFilesSql(c.backend()));
}

bool holdsAttachmentFiles(Connection& c)
{
    return c.backend() == Backend::Postgres || hasTable(c, AttachmentFile);
}

void addMissingTables(Connection& c)
{
    if (c.backend() != Backend::Postgres || c.tables().contains(AttachmentFile))
        return;
    c.execute(attachmentFilesSql(c.backend()));
}

void create(Connection& c, UniqueNumbers unique)
{
    if (c.backend() == Backend::Postgres)
        requireCaseFolding(c);
    Transaction t(c);
    // Rows still to come go in faster without the indexes: each one would be searched and split into
    // them row by row, where building it afterwards sorts once.
    for (const QString& sql : createStatements(c.backend(), unique == UniqueNumbers::Add))
        c.execute(sql);
    if (c.backend() == Backend::Postgres)
        c.execute(attachmentFilesSql(c.backend()));
    if (c.backend() == Backend::Postgres) {
        // The tables were made just now and hold no rows, so the unique numbers need no search first.
        if (unique == UniqueNumbers::Add) {
            for (const UniqueNumber& u : uniqueNumbers())
                c.execute(QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)")
                              .arg(quoted(uniqueIndexName(u)), quoted(u.table), quoted(u.column)));
        }
    } else {
        if (unique == UniqueNumbers::Add)
            addUniqueNumbers(c);
        c.execute(QStringLiteral("PRAGMA user_version = 1"));
    }
    t.commit();
}

bool hasHistory(Connection& c)
{
    return hasTable(c, History);
}

bool addHistory(Connection& c)
{
    if (hasHistory(c))
        return false;
    Transaction t(c);
    // Looked for again under the write lock: another desktop may have made it meanwhile.
    if (hasHistory(c))
        return false;
    for (const Table& table : tables()) {
        if (table.name == History) {
            for (const QString& sql : tableStatements(table, c.backend()))
                c.execute(sql);
        }
    }
    t.commit();
    return true;
}

QStringList finishLoad(Connection& c)
{
    Transaction t(c);
    for (const Table& table : tables()) {
        if (!hasTable(c, table.name))
            continue;
        for (const QString& sql : indexStatements(table, true))
            c.execute(sql);
    }
    QStringList left = addUniqueNumbers(c);
    t.commit();
    return left;
}

QStringList addUniqueNumbers(Connection& c)
{
    QStringList missing;
    std::vector<UniqueNumber> todo;
    for (const UniqueNumber& u : uniqueNumbers()) {
        if (hasTableWithColumn(c, u) && !hasIndex(c, uniqueIndexName(u)))
            todo.push_back(u);
    }
    if (todo.empty())
        return missing;
    // The duplicates are looked for under the write lock, so no row can slip in before the index.
    Transaction t(c);
    for (const UniqueNumber& u : todo) {
        if (hasIndex(c, uniqueIndexName(u)))
            continue;
        if (!duplicatesOf(c, u).isEmpty()) {
            missing << QStringLiteral("%1.%2").arg(u.table, u.column);
            continue;
        }
        c.execute(QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)")
                      .arg(quoted(uniqueIndexName(u)), quoted(u.table), quoted(u.column)));
    }
    t.commit();
    return missing;
}

QStringList duplicateNumbers(Connection& c)
{
    QStringList r;
    for (const UniqueNumber& u : uniqueNumbers()) {
        if (hasTableWithColumn(c, u))
            r << duplicatesOf(c, u);
    }
    return r;
}

QStringList missingUniqueNumbers(Connection& c)
{
    QStringList r;
    for (const UniqueNumber& u : uniqueNumbers()) {
        if (hasTableWithColumn(c, u) && !hasIndex(c, uniqueIndexName(u)))
            r << QStringLiteral("%1.%2").arg(u.table, u.column);
    }
    return r;
}

QStringList check(Connection& c)
{
    QStringList problems;
    const QStringList present = c.tables();
    for (const Table& t : tables()) {
        const auto found = std::find_if(present.begin(), present.end(), [&](const QString& p) {
            return p.compare(t.name, Qt::CaseInsensitive) == 0;
        });
        if (found == present.end()) {
            if (!t.addedLater)
                problems << QStringLiteral("缺少表 %1").arg(t.name);
            continue;
        }
        QStringList names;
        for (const ColumnInfo& ci : c.tableColumns(*found))
            names << ci.name;
        for (const Column& col : t.columns) {
            if (!names.contains(col.name, Qt::CaseInsensitive))
                problems << QStringLiteral("表 %1 缺少列 %2").arg(t.name, col.name);
        }
        // The search grid takes the first column as the key and the forms the third as the name.
        QStringList leading;
        for (int i = 0; i < t.fixedLeading; ++i)
            leading << t.columns[size_t(i)].name;
        const auto same = [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) == 0;
        };
        const bool allThere = std::all_of(leading.begin(), leading.end(), [&](const QString& n) {
            return names.contains(n, Qt::CaseInsensitive);
        });
        if (allThere && !std::equal(leading.begin(), leading.end(), names.begin(), same))
            problems << QStringLiteral("表 %1 的前 %2 列须依次为 %3")
                            .arg(t.name)
                            .arg(leading.size())
                            .arg(leading.join(QStringLiteral(", ")));
    }
    return problems;
}

QStringList addWholeQuantities(Connection& c)
{
    const Column quantity{u8("装备数量"), Kind::Count};
    // The rule files were made with before quantities had to be whole numbers.
    const QString before = columnSql({quantity.name, Kind::Integer});
    const QString after = columnSql(quantity);
    const auto tableSql = [&c](const QString& table) {
        auto st =
            c.prepare(QStringLiteral("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?"));
        st->bind(0, table);
        return st->step() ? st->valueAt(0).toText() : QString();
    };
    QStringList left;
    if (!tableSql(Equip).contains(before) && !tableSql(Log).contains(before))
        return left; // nothing to do: no write lock taken
    Transaction t(c);
    bool changed = false;
    for (const QString& table : {Equip, Log}) {
        const QString sql = tableSql(table);
        if (!sql.contains(before))
            continue;
        auto bad = c.prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 IS NOT NULL AND NOT "
                                            "(typeof(%2) = 'integer' AND %2 BETWEEN %3 AND %4)")
                                 .arg(quoted(table), quoted(quantity.name))
                                 .arg(MinCount)
                                 .arg(MaxCount));
        if (bad->step() && bad->intAt(0) > 0) {
            left << table;
            continue;
        }
        bad.reset();
        // The rule is part of the table's text only: no row is stored differently, so the text is changed
        // in place (and the schema's version raised, so every connection reads it anew).
        if (!changed) {
            c.execute(QStringLiteral("PRAGMA writable_schema = ON"));
            changed = true;
        }
        c.execute(QStringLiteral("UPDATE sqlite_schema SET sql = ? WHERE type = 'table' AND name = ?"),
                  {QString(sql).replace(before, after), table});
    }
    if (changed) {
        auto v = c.prepare(QStringLiteral("PRAGMA schema_version"));
        const qint64 version = v->step() ? v->intAt(0) : 0;
        v.reset();
        c.execute(QStringLiteral("PRAGMA schema_version = %1").arg(version + 1));
        c.execute(QStringLiteral("PRAGMA writable_schema = OFF"));
    }
    t.commit();
    return left;
}

} // namespace vx::schema
