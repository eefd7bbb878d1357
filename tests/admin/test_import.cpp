// vexholm-admin import: real Access files (written by Access) compared value by value with what
// mdbtools' own mdb-export reads from them; damaged copies; prepared sources for the program's tables,
// passwords, Unicode names and the exactness rules.
#include "admin/AccessImport.h"
#include "admin/AdminCommands.h"
#include "admin/AdminRun.h"
#include "core/Engine.h"
#include "core/Password.h"
#include "core/Schema.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace vx;
using namespace vx::admin;

namespace {

// The macro must expand to a string literal, since it is joined to the rest of the path at compile
// time. The folder lies beside the source tree, not in it, so each test that reads from it first
// checks that it exists and skips otherwise.
const QString kAccessFolder = QStringLiteral(VX_SOURCE_DIR "/../shared/testdata/access");

using Run = vx::test::AdminRun;

Run run(const QStringList& args)
{
    return vx::test::runAdminCommand(args);
}

// Enters the import below the command line, with a factory in place of an Access file, so a test
// can feed it tables and values it has made up. Target handling, messages and exit code are those
// of runImport, and the text "prepared" stands where a source's name goes.
Run runWith(const std::function<std::unique_ptr<JetSource>()>& source, const QString& target)
{
    Run r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.code = runImport(source, QStringLiteral("prepared"), target, out, err);
    return r;
}

// A program that fails, or is still running after 30 seconds, only causes a warning here. Whatever
// it had printed is returned all the same, so it is the comparisons in the calling test that pass
// or fail.
QString tool(const QString& name, QStringList args)
{
    QProcess p;
    p.start(name, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        qWarning("%s failed: %s", qPrintable(name), p.readAllStandardError().constData());
    return QString::fromUtf8(p.readAllStandardOutput());
}

// CSV as mdb-export writes it: fields quoted with '"' (doubled inside) when text-like.
QList<QStringList> parseCsv(const QString& s)
{
    // A state machine over single characters: inQuotes decides whether a comma or line end
    // separates or belongs to the text. The line a,"b,c" becomes one row of the two fields a and
    // b,c.
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool inQuotes = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar ch = s[i];
        if (inQuotes) {
            // The doubled quote has to be tested before the single one, or the first of the pair
            // would end the field. The extra step of i skips the second quote, so "a""b" is read
            // as a"b.
            if (ch == u'"' && i + 1 < s.size() && s[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (ch == u'"') {
                inQuotes = false;
            } else {
                // Inside quotes commas and line ends are plain text, so a memo of several lines
                // stays one field of one row.
                field += ch;
            }
        } else if (ch == u'"') {
            inQuotes = true;
        } else if (ch == u',') {
            row << field;
            field.clear();
        } else if (ch == u'\n') {
            // A line end closes the field and the row together. The last field is added even when
            // empty, so a row ending in a null still has its full number of cells.
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else {
            field += ch;
        }
    }
    // Text without a final line end still has a row pending here: for 1,2 the row holds 1 and the
    // field holds 2. After a final line end both are empty and no extra row is added.
    if (!field.isEmpty() || !row.isEmpty()) {
        row << field;
        rows << row;
    }
    return rows;
}

struct SchemaColumn
{
    QString name;
    QString jetType; // as mdb-schema names it: "Text (50)", "Long Integer", "Numeric (18, 0)", ...
};

// Tables and columns as mdb-schema (mdbtools, Access dialect) reads them.
QMap<QString, QList<SchemaColumn>> mdbSchema(const QString& file)
{
    QMap<QString, QList<SchemaColumn>> r;
    static const QRegularExpression table(QStringLiteral("^CREATE TABLE \\[(.+)\\]$"));
    // The type is matched as briefly as possible, so that a following NOT NULL and comma stay out
    // of it: a line with [a], tabs and "Text (50) NOT NULL," gives the name a and the type "Text
    // (50)".
    static const QRegularExpression column(QStringLiteral("^\\t\\[(.+)\\]\\t+(.+?)( NOT NULL)?,?\\s*$"));
    QString current;
    for (const QString& line :
         tool(QStringLiteral("mdb-schema"), {file, QStringLiteral("access")}).split(u'\n')) {
        if (const auto m = table.match(line); m.hasMatch()) {
            current = m.captured(1);
            // Naming the key is enough to create its entry, so a table is listed even if no column
            // line follows it.
            r[current];
        } else if (const auto m = column.match(line); m.hasMatch() && !current.isEmpty()) {
            r[current] << SchemaColumn{m.captured(1), m.captured(2).trimmed()};
        }
    }
    return r;
}

// The declared type the import gives a column of this Jet type.
QString expectedType(const QString& jet)
{
    // The groups are precision and scale, which the import must carry over: "Numeric (18, 3)" is
    // expected as "DECIMAL(18,3)".
    static const QRegularExpression numeric(QStringLiteral("^Numeric \\((\\d+), (\\d+)\\)$"));
    if (jet.startsWith(u"Text") || jet.startsWith(u"Memo"))
        return QStringLiteral(
            "TEXT"); // compared ignoring letter case, as Jet does (otherTablesKeepTypesAndValues)
    // These names are compared whole, while text, memo and binary types are matched by their
    // beginning because a size or other words can follow, as in "Text (50)".
    if (jet == u"Byte" || jet == u"Integer" || jet == u"Long Integer" || jet == u"Boolean")
        return QStringLiteral("INTEGER");
    if (jet == u"Single" || jet == u"Double")
        return QStringLiteral("REAL");
    if (jet == u"Currency")
        return QStringLiteral("CURRENCY");
    if (const auto m = numeric.match(jet); m.hasMatch())
        return QStringLiteral("DECIMAL(%1,%2)").arg(m.captured(1), m.captured(2));
    if (jet == u"DateTime")
        return QStringLiteral("DATETIME");
    // A GUID is kept as text, but unlike other text it is compared with letter case, which
    // otherTablesKeepTypesAndValues checks.
    if (jet == u"Replication ID")
        return QStringLiteral("TEXT");
    if (jet.startsWith(u"OLE") || jet.startsWith(u"Binary"))
        return QStringLiteral("BLOB");
    // The question mark keeps an unknown type from matching a declared one, so the comparison of
    // types fails and shows the name that has no rule here.
    return QStringLiteral("?") + jet;
}

// A decimal without trailing zeros after its point ("3.5000" -> "3.5", "-0.0" -> "0").
QString plainDecimal(QString s)
{
    // Zeros are cut only when there is a point, or 100 would become 1. The point goes after the
    // zeros: "5.0000" becomes "5." and then "5". The sign of zero is looked at last, since "-0.0"
    // is "-0" only by then.
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    if (s == u"-0")
        s = QStringLiteral("0");
    return s;
}

// A cell of the new file written the way mdb-export writes that Jet type (nulls and empty texts alike
// as nothing: mdb-export does not tell them apart).
QString asExported(Statement& st, int col, const QString& jet)
{
    // The stored kind is asked before any value is read, so a null never reaches the number
    // formats below, where it could pass for a zero.
    if (st.storedKind(col) == ValueKind::Null)
        return {};
    if (jet == u"Double")
        return QString::asprintf("%.16g", st.realAt(col));
    // The file holds a Single as a double. Going through float gives back the single-precision
    // value, and eight significant digits are then printed, as on the mdb-export side.
    if (jet == u"Single")
        return QString::asprintf("%.8g", double(float(st.realAt(col))));
    // An exact decimal may be stored as an integer or as a double. Either way the result has no
    // trailing zeros, so it can be compared with plainDecimal of the exported cell: "5.0000" and a
    // stored 5 both give "5".
    if (jet == u"Currency" || jet.startsWith(u"Numeric"))
        return st.storedKind(col) == ValueKind::Integer ? QString::number(st.intAt(col))
                                                        : shortestText(st.realAt(col));
    // Upper-case hex is the counterpart of the "-b hex" option given to mdb-export.
    if (st.storedKind(col) == ValueKind::Blob)
        return QString::fromLatin1(st.bytesAt(col).toByteArray().toHex().toUpper());
    return st.valueAt(col).toText();
}

// Makes a name usable as an SQL identifier whatever it contains, such as spaces or quotes: a"b
// becomes "a""b". The name is copied first because replace changes the string it is called on.
QString quoted(const QString& name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// Returns the first column of the first row, so it serves for reading a single ID as well as for a
// count. No row at all gives -1, which differs from a count of 0.
qint64 count(Connection& c, const QString& sql)
{
    auto st = c.prepare(sql);
    return st->step() ? st->intAt(0) : -1;
}

// Hidden files are listed too, so a leftover working file with a leading dot cannot go unnoticed.
// Sorting by name lets the result be compared with a fixed list.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// ---- prepared sources ----

class PreparedSource : public JetSource
{
public:
    // The two vectors run in parallel: rows[i] holds the rows of tableList[i]. Filling them
    // through add() keeps them in step, which readRows() relies on because it does not check its
    // index.
    std::vector<JetTable> tableList;
    std::vector<std::vector<JetRow>> rows;
    std::function<void()> duringRead; // runs before the first row is handed over

    void add(JetTable t, std::vector<JetRow> r)
    {
        tableList.push_back(std::move(t));
        rows.push_back(std::move(r));
    }
    std::vector<JetTable> tables() override { return tableList; }
    // Hands the rows over in the order they were added and returns how many there were. The hook
    // runs on every call, also for a table without rows.
    qint64 readRows(int index, const std::function<void(const JetRow&)>& sink) override
    {
        if (duringRead)
            duringRead();
        for (const JetRow& r : rows[size_t(index)])
            sink(r);
        return qint64(rows[size_t(index)].size());
    }
};

// Precision and scale keep JetColumn's defaults, so a test with a decimal column sets them itself.
// Names are given as UTF-8 because many of them are Chinese.
JetColumn col(const char* name, JetType t, bool autoNumber = false)
{
    JetColumn c;
    c.name = QString::fromUtf8(name);
    c.type = t;
    c.autoNumber = autoNumber;
    return c;
}

JetTable table(const char* name, std::vector<JetColumn> cols)
{
    JetTable t;
    t.name = QString::fromUtf8(name);
    t.columns = std::move(cols);
    return t;
}

// The lambda holds its own copy of the source and gives out a new copy on each call. Changes made
// to s afterwards therefore have no effect, and one reading cannot disturb another.
std::function<std::unique_ptr<JetSource>()> sourceOf(const PreparedSource& s)
{
    return [s] { return std::make_unique<PreparedSource>(s); };
}

} // namespace

// Two kinds of test share this class: those on real Access files go through the command or the
// reader itself, and those on a PreparedSource control each value exactly. Each test works in a
// temporary folder of its own, so a list of that folder's files shows what an import left behind.
class TestImport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString accessFile(const QString& name) { return kAccessFolder + u'/' + name; }

private slots:
    void realFileSurvives_data();
    void realFileSurvives();
    void damagedCopyRefused_data();
    void damagedCopyRefused();
    void refusedFileIsClosed_data();
    void refusedFileIsClosed();
    void existingTargetKept();
    void notAccessRefused();
    void crashWhileReadingLeavesNothing();
    void ownTablesTakeTheirColumns();
    void passwordsBecomeHashes();
    void otherTablesKeepTypesAndValues();
    void inexactValueStopsImport_data();
    void inexactValueStopsImport();
    void exactNumber_data();
    void exactNumber();
    void progressEveryTenThousandRows();
    void commandLineToolReportsProgress();
};

void TestImport::realFileSurvives_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("types") << QStringLiteral("jet4-types.mdb");
    QTest::newRow("numeric") << QStringLiteral("jet4-numeric.mdb");
    QTest::newRow("empty") << QStringLiteral("jet4-empty.mdb");
}

void TestImport::realFileSurvives()
{
    QFETCH(QString, file);
    if (!QDir(kAccessFolder).exists())
        QSKIP("the folder of real Access files (../shared/testdata/access beside the source tree) is absent");
    // With the real files present, a missing mdb-export fails the test instead of skipping it;
    // otherwise the independent comparison could drop out unnoticed.
    if (QStandardPaths::findExecutable(QStringLiteral("mdb-export")).isEmpty())
        QFAIL("mdb-export (Debian package mdbtools, scripts/deps.sh) is needed to read the files "
              "independently");
    const QString old = accessFile(file);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Data.mdb"));

    const Run r = run({QStringLiteral("import"), old, target});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // The folder was new, so this shows that the import leaves no working file beside its result.
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("Data.mdb")});
    QCOMPARE(run({QStringLiteral("check"), target}).out, QStringLiteral("ok\n"));

    const auto schema = mdbSchema(old);
    auto c = openSqliteDatabase(target, {.readOnly = true});
    // The new file must have the program's own tables whether or not the source had them, and the
    // source's tables besides.
    QStringList expectedTables = {schema::Equip,      schema::Person,   schema::User,   schema::Attachment,
                                  schema::Log,        schema::Category, schema::Source, schema::Status,
                                  schema::Department, schema::History};
    expectedTables << schema.keys();
    QStringList tables = c->tables();
    // Only the set of tables matters here, so both lists are sorted before they are compared.
    tables.sort();
    expectedTables.sort();
    QCOMPARE(tables, expectedTables);
    if (file == u"jet4-empty.mdb")
        QVERIFY(schema.isEmpty());

    for (auto it = schema.begin(); it != schema.end(); ++it) {
        const QString& name = it.key();
        const QList<SchemaColumn>& cols = it.value();
        // Columns: names in order, and types.
        QStringList names, types, wantNames, wantTypes;
        auto info = c->prepare(QStringLiteral("SELECT name, type FROM pragma_table_info(?) ORDER BY cid"));
        info->bind(0, name);
        while (info->step()) {
            names << info->valueAt(0).toText();
            types << info->valueAt(1).toText();
        }
        for (const SchemaColumn& sc : cols) {
            wantNames << sc.name;
            wantTypes << expectedType(sc.jetType);
        }
        QCOMPARE(names, wantNames);
        QCOMPARE(types, wantTypes);
        QVERIFY2(r.out.contains(QStringLiteral("  %1: ").arg(name)), qPrintable(r.out));

        // Rows: every value as mdb-export (libmdb) reads it, dates as text and decimals exact.
        const QList<QStringList> exported =
            parseCsv(tool(QStringLiteral("mdb-export"),
                          {QStringLiteral("-H"), QStringLiteral("-b"), QStringLiteral("hex"),
                           QStringLiteral("-T"), QStringLiteral("%Y-%m-%d %H:%M:%S"), old, name}));
        // Both sides are reduced to the same form, one line of text per row with its cells joined
        // by a bar: want from mdb-export, have from the new file.
        QStringList want, have;
        for (const QStringList& row : exported) {
            // Also protects the loop below, which uses the cell's position to look up the column's
            // type.
            QCOMPARE(row.size(), cols.size());
            QStringList cells;
            for (int i = 0; i < row.size(); ++i) {
                const QString& jet = cols[i].jetType;
                // Only decimals are brought to a common form, since their trailing zeros carry no
                // value. Every other cell must match exactly as printed.
                cells << ((jet == u"Currency" || jet.startsWith(u"Numeric")) ? plainDecimal(row[i]) : row[i]);
            }
            want << cells.join(u'|');
        }
        QStringList select;
        for (const SchemaColumn& sc : cols)
            select << quoted(sc.name);
        // The columns are selected by name in mdb-schema's order, so that position i in the result
        // belongs to cols[i].
        auto st = c->prepare(QStringLiteral("SELECT %1 FROM %2").arg(select.join(u','), quoted(name)));
        while (st->step()) {
            QStringList cells;
            for (int i = 0; i < cols.size(); ++i)
                cells << asExported(*st, i, cols[i].jetType);
            have << cells.join(u'|');
        }
        // Neither side promises an order of rows, so both are sorted. They stay lists, so a row
        // that is lost or doubled still shows.
        want.sort();
        have.sort();
        QCOMPARE(have, want);
    }
}

void TestImport::damagedCopyRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("damage");
    // Every file is combined with every kind of damage, fifteen cases in all. The test picks the
    // damage by this text and treats a text it does not know as the header case, so a new kind
    // needs its own branch there.
    for (const char* f : {"jet4-types.mdb", "jet4-numeric.mdb", "jet4-empty.mdb"}) {
        for (const char* d : {"half of its pages", "cut inside a page", "second half inverted",
                              "table definitions bit-flipped", "header byte flipped"})
            QTest::addRow("%s, %s", f, d) << QString::fromLatin1(f) << QString::fromLatin1(d);
    }
}

void TestImport::damagedCopyRefused()
{
    QFETCH(QString, file);
    QFETCH(QString, damage);
    if (!QDir(kAccessFolder).exists())
        QSKIP("the folder of real Access files (../shared/testdata/access beside the source tree) is absent");
    QFile in(accessFile(file));
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray b = in.readAll();
    const qsizetype page = 4096;
    if (damage == u"half of its pages") {
        // The order of the divisions keeps the cut on a page boundary: a file of 7 pages keeps 7 /
        // 2 = 3 of them, 12288 bytes. The copy is too short but has no partial page, unlike the
        // next case.
        b.truncate(b.size() / page / 2 * page);
    } else if (damage == u"cut inside a page") {
        // 1000 is less than a page, so a file of whole pages now ends in the middle of its last
        // one.
        b.chop(1000);
    } else if (damage == u"second half inverted") {
        // The length stays right and the first half intact, so the damage can be found only by
        // reading the content.
        for (qsizetype i = b.size() / 2; i < b.size(); ++i)
            b[i] = char(~b[i]);
    } else if (damage == u"table definitions bit-flipped") {
        // Starts at the second page, leaving the header page as it was. In the pages changed only
        // the type byte differs, 0x02 becoming 0x03.
        for (qsizetype p = page; p < b.size(); p += page) {
            if (b[p] == 0x02) // the page type of a table definition
                b[p] = char(b[p] ^ 0x01);
        }
    } else {
        // A single bit near the start of the first page; the size and all the other bytes stay as
        // they were.
        b[4] = char(b[4] ^ 0x20);
    }
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("damaged.mdb"));
    QFile out(copy);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(b);
    out.close();

    const QString target = dir.filePath(QStringLiteral("new.mdb"));
    const Run r = run({QStringLiteral("import"), copy, target});
    QCOMPARE(r.code, int(ExitFailure));
    // Either message will do, since some damage leaves the file recognisable as Access and some
    // does not. What matters is a clear refusal.
    QVERIFY2(r.err.contains(QStringLiteral("已损坏")) || r.err.contains(QStringLiteral("不是 Access 数据库")),
             qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
    // Only the damaged copy may remain: no target and no half-written file beside it.
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("damaged.mdb")});
}

void TestImport::refusedFileIsClosed_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("cut inside a page") << QStringLiteral("cut inside a page");
    QTest::newRow("Access 97 header") << QStringLiteral("Access 97 header");
}

// A file the reader opens and then refuses is closed again: no handle (and so no open file) stays behind.
void TestImport::refusedFileIsClosed()
{
    QFETCH(QString, damage);
    if (!QDir(kAccessFolder).exists())
        QSKIP("the folder of real Access files (../shared/testdata/access beside the source tree) is absent");
    QFile in(accessFile(QStringLiteral("jet4-types.mdb")));
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray b = in.readAll();
    in.close();
    // Two different refusals: a file that ends inside a page, and one of full length whose header
    // names an engine version the reader does not take.
    if (damage == u"cut inside a page")
        b.chop(1000);
    else
        b[0x14] = 0; // the engine version byte: 0 is Jet 3
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("refused.mdb"));
    QFile out(copy);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(b);
    out.close();

    // Counts this process's open descriptors through Linux's /proc. Listing the folder opens a
    // descriptor too, but it does so in both counts and cancels out. The System filter is needed
    // to include entries that are not ordinary files, such as pipes and sockets.
    const auto openFiles = [] {
        return QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
            .size();
    };
    // Taken after both QFile objects are closed, so that only the reader can change the number.
    const qsizetype before = openFiles();
    // The reader is called directly because the import command reads in another process, whose
    // descriptors would not show here. Five rounds make a handle left open on each call add up to
    // a difference of five.
    for (int i = 0; i < 5; ++i)
        QVERIFY_THROWS_EXCEPTION(DbError, openAccessFile(copy));
    QCOMPARE(openFiles(), before);
}

void TestImport::existingTargetKept()
{
    PreparedSource s;
    s.add(table("Table1", {col("a", JetType::Long)}), {{qint64(1)}});
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Data.mdb"));
    // The target is not even a database: its being there must be enough for the import to refuse
    // it.
    QFile f(target);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();

    const Run r = runWith(sourceOf(s), target);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("不会覆盖")), qPrintable(r.err));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("keep me"));
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("Data.mdb")});
}

void TestImport::notAccessRefused()
{
    QTemporaryDir dir;
    // The file has an Access file's extension but was made by init as the program's own database,
    // so the refusal has to come from its content and not from its name.
    const QString ours = dir.filePath(QStringLiteral("ours.mdb"));
    QCOMPARE(run({QStringLiteral("init"), ours}).code, 0);
    const QString target = dir.filePath(QStringLiteral("new.mdb"));
    const Run r = run({QStringLiteral("import"), ours, target});
    QCOMPARE(r.code, int(ExitFailure));
    QVERIFY2(r.err.contains(QStringLiteral("不是 Access 数据库")), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(target));

    // A source that does not exist is a failure of the import, while leaving out the target, as
    // below, is a mistake in the command and has its own exit code.
    const Run missing = run({QStringLiteral("import"), dir.filePath(QStringLiteral("none.mdb")), target});
    QCOMPARE(missing.code, int(ExitFailure));
    QCOMPARE(run({QStringLiteral("import"), ours}).code, int(ExitUsage));
}

void TestImport::crashWhileReadingLeavesNothing()
{
    PreparedSource s;
    s.add(table("Table1", {col("a", JetType::Long)}), {{qint64(1)}});
    // What a parser crash on a hostile file looks like from outside: the reading process dies.
    s.duringRead = [] {
        // A core limit of zero keeps this deliberate crash from writing a core file. The limit and
        // the signal setting are changed in the process that reads, so the test's own process
        // keeps its settings.
        const struct rlimit none
        {
            0, 0
        };
        setrlimit(RLIMIT_CORE, &none);
        std::signal(SIGSEGV, SIG_DFL); // not the test framework's crash report
        std::raise(SIGSEGV);
    };
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Data.mdb"));
    // That the call returns at all shows that reading happens in a process of its own. The import
    // has to turn that process's death into a message and exit code 1.
    const Run r = runWith(sourceOf(s), target);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("异常终止")), qPrintable(r.err));
    QVERIFY(filesIn(dir.path()).isEmpty());
}

void TestImport::ownTablesTakeTheirColumns()
{
    PreparedSource s;
    // Names in another letter case, columns in another order, one column the program does not know.
    s.add(table("TBLEQUIP", {col("装备名称", JetType::Text), col("id", JetType::Long, true),
                             col("装备ID", JetType::Text), col("装备数量", JetType::Text),
                             col("维修经费", JetType::Currency), col("报废日期", JetType::DateTime),
                             col("备注", JetType::Memo), col("旧编号", JetType::Integer)}),
          {{"台式电脑", qint64(7), "0007", "12", "1234.5600", "2031-05-31 23:59:59", "第一行\r\n第二行",
            qint64(3)},
           {"打印机", qint64(12), "0012", "", "0.0000", Value(), QString(), Value()}});
    s.add(table("装备类别", {col("ID", JetType::Long, true), col("名 称", JetType::Text)}),
          {{qint64(5), "计算机"}, {qint64(9), "办公设备"}});
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Data.mdb"));
    const Run r = runWith(sourceOf(s), target);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // The report shows both names when the program spells the table differently; a table that
    // keeps its name, like the one below, is listed without the arrow.
    QVERIFY2(r.out.contains(QStringLiteral("TBLEQUIP -> tblEquip: 2 行")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("装备类别: 2 行")), qPrintable(r.out));
    QCOMPARE(run({QStringLiteral("check"), target}).out, QStringLiteral("ok\n"));

    auto c = openSqliteDatabase(target);
    // init's columns first, in init's order, with the unknown one after them.
    const std::vector<ColumnInfo> cols = c->tableColumns(schema::Equip);
    QCOMPARE(cols.front().name, QStringLiteral("ID"));
    QCOMPARE(cols[1].name, QStringLiteral("装备ID"));
    QCOMPARE(cols.back().name, QStringLiteral("旧编号"));
    QCOMPARE(cols.back().declared, ValueKind::Integer);

    // typeof is selected as well because the source gave the quantity as text: reading "12" as a
    // number would give 12 even if it had been stored as text.
    auto st = c->prepare(QStringLiteral(
        "SELECT ID, 装备ID, 装备名称, 装备数量, typeof(装备数量), 维修经费, 报废日期, 备注, 旧编号 "
        "FROM tblEquip ORDER BY ID"));
    QVERIFY(st->step());
    QCOMPARE(st->intAt(0), qint64(7)); // the AutoNumber kept, so attachment links still point here
    QCOMPARE(st->valueAt(1).toText(), QStringLiteral("0007"));
    QCOMPARE(st->valueAt(2).toText(), QStringLiteral("台式电脑"));
    QCOMPARE(st->intAt(3), qint64(12));
    QCOMPARE(st->valueAt(4).toText(), QStringLiteral("integer"));
    QCOMPARE(st->realAt(5), 1234.56);
    // Reads the stored bytes and not a converted date, so the exact text in the file is what gets
    // compared.
    QCOMPARE(QString::fromUtf8(st->bytesAt(6)), QStringLiteral("2031-05-31 23:59:59"));
    QCOMPARE(st->valueAt(7).toText(), QStringLiteral("第一行\r\n第二行"));
    QCOMPARE(st->intAt(8), qint64(3));
    QVERIFY(st->step());
    QCOMPARE(st->intAt(0), qint64(12));
    QCOMPARE(st->storedKind(3), ValueKind::Null); // an empty text in a number column is no number
    QCOMPARE(st->realAt(5), 0.0);
    QCOMPARE(st->storedKind(6), ValueKind::Null);
    QCOMPARE(st->storedKind(7), ValueKind::Text); // empty, not null
    QCOMPARE(st->storedKind(8), ValueKind::Null);
    st.reset();

    // The rows went in before the indexes were built; afterwards there are all of a new file's.
    auto fresh = openSqliteDatabase(dir.filePath(QStringLiteral("fresh.mdb")), {.create = true});
    schema::create(*fresh);
    // Makes sure the fresh file really has indexes, or the comparison below could pass with two
    // empty lists.
    QVERIFY(test::indexesOf(*fresh).join(u' ').contains(QStringLiteral("ux_tblEquip_装备ID")));
    QCOMPARE(test::indexesOf(*c), test::indexesOf(*fresh));

    // The reference table keeps its IDs, and the next row is numbered after them.
    QCOMPARE(count(*c, QStringLiteral("SELECT ID FROM 装备类别 WHERE [名 称] = '办公设备'")), qint64(9));
    // The highest imported ID is 9, so the next row must get 10. Numbering that started again at 1
    // would sooner or later collide with the imported rows.
    c->execute(QStringLiteral("INSERT INTO 装备类别 ([名 称]) VALUES ('新类别')"));
    QCOMPARE(c->lastInsertId(), qint64(10));
}

void TestImport::passwordsBecomeHashes()
{
    const QString already = hashPassword(QStringLiteral("old hash"));
    PreparedSource s;
    // The column is spelled PassWord here and read back as Password below, so the conversion must
    // also find it in another letter case.
    s.add(table("tblUser", {col("UserName", JetType::Text), col("PassWord", JetType::Text),
                            col("UserID", JetType::Long), col("UserLevel", JetType::Long)}),
          {{"admin", "Secret1", qint64(1), qint64(1)},
           {"张三", "密码 一二三", qint64(3), qint64(3)},
           {"kept", already, qint64(2), qint64(2)},
           {"nopass", Value(), qint64(3), qint64(3)}});
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Data.mdb"));
    const Run r = runWith(sourceOf(s), target);
    QVERIFY2(r.code == 0, qPrintable(r.err));

    auto c = openSqliteDatabase(target);
    // The source has no ID column, so the IDs are given during the import and this order is the
    // order of the rows above.
    auto st = c->prepare(QStringLiteral("SELECT UserName, Password, UserLevel FROM tblUser ORDER BY ID"));
    QVERIFY(st->step());
    const QString admin = st->valueAt(1).toText();
    QVERIFY(isPasswordHash(admin));
    QVERIFY(verifyPassword(QStringLiteral("Secret1"), admin));
    QVERIFY(!verifyPassword(QStringLiteral("secret1"), admin)); // still exact and case-sensitive
    QCOMPARE(st->intAt(2), qint64(1));
    QVERIFY(st->step());
    QCOMPARE(st->valueAt(0).toText(), QStringLiteral("张三"));
    QVERIFY(verifyPassword(QStringLiteral("密码 一二三"), st->valueAt(1).toText()));
    QVERIFY(st->step());
    // A value that is already a hash must pass through unchanged: hashed a second time, it would
    // no longer match the user's password.
    QCOMPARE(st->valueAt(1).toText(), already);
    QVERIFY(st->step());
    QCOMPARE(st->storedKind(1), ValueKind::Null);

    QCOMPARE(importedPassword(Value()).kind(), ValueKind::Null);
    QCOMPARE(importedPassword(already).toText(), already);
    // No password and an empty one are different things: a null stays null, while an empty text is
    // hashed and can be verified.
    const QString empty = importedPassword(QString()).toText();
    QVERIFY(isPasswordHash(empty));
    QVERIFY(verifyPassword(QString(), empty));
}

void TestImport::otherTablesKeepTypesAndValues()
{
    PreparedSource s;
    // The length is given because the bytes include zeros, at which a plain C string would end.
    const QByteArray ole("\x00\x01\xff\x00 OLE", 8);
    s.add(table("设备 照片",
                {col("编号", JetType::Long, true), col("名 称", JetType::Text), col("字节", JetType::Byte),
                 col("短整数", JetType::Integer), col("单精度", JetType::Single),
                 col("双精度", JetType::Double), col("金额", JetType::Currency),
                 col("是否", JetType::Boolean), col("日期", JetType::DateTime), col("说明", JetType::Memo),
                 col("标识", JetType::Guid), col("短二进制", JetType::Binary), col("图片", JetType::Ole)}),
          {{qint64(3), "名 称 有空格 😀", qint64(255), qint64(-32768), 444.555, 0.1, "99999999999.9999",
            qint64(1), "0100-01-01 00:00:00", "备注", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}",
            Value::blob(QByteArray("\x01\x02", 2)), Value::blob(ole)},
           {qint64(40), QString(), Value(), Value(), Value(), Value(), "-12.3400", qint64(0),
            "9999-12-31 23:59:59", Value(), Value(), Value(), Value::blob(QByteArray())}});
    JetColumn dec = col("数值", JetType::Numeric);
    dec.precision = 18;
    dec.scale = 3;
    s.add(table("Decimals", {dec}), {{"12345.678"}, {"-7"}, {"123456789012345678"}});
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Data.mdb"));
    const Run r = runWith(sourceOf(s), target);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("设备 照片: 2 行")), qPrintable(r.out));

    auto c = openSqliteDatabase(target);
    QStringList types;
    auto info =
        c->prepare(QStringLiteral("SELECT type, pk FROM pragma_table_info('设备 照片') ORDER BY cid"));
    // The suffix marks the primary key, so the list below also checks that the AutoNumber column
    // became the table's key.
    while (info->step())
        types << info->valueAt(0).toText() + (info->intAt(1) ? QStringLiteral(" key") : QString());
    QCOMPARE(types, (QStringList{"INTEGER key", "TEXT", "INTEGER", "INTEGER", "REAL", "REAL", "CURRENCY",
                                 "INTEGER", "DATETIME", "TEXT", "TEXT", "BLOB", "BLOB"}));
    // Text compares as Jet compares it, letter case ignored (the identifier of a GUID is no such text).
    c->execute(QStringLiteral("INSERT INTO \"设备 照片\" (\"名 称\", 标识) VALUES ('Printer', 'x')"));
    QCOMPARE(count(*c, QStringLiteral("SELECT count(*) FROM \"设备 照片\" WHERE \"名 称\" = 'PRINTER'")),
             qint64(1));
    QCOMPARE(count(*c, QStringLiteral("SELECT count(*) FROM \"设备 照片\" WHERE 标识 = 'X'")), qint64(0));
    // Removes the row added for the comparisons, leaving just the two imported ones for the checks
    // below.
    c->execute(QStringLiteral("DELETE FROM \"设备 照片\" WHERE 标识 = 'x'"));

    auto st = c->prepare(QStringLiteral("SELECT * FROM \"设备 照片\" ORDER BY 编号"));
    QVERIFY(st->step());
    QCOMPARE(st->intAt(0), qint64(3));
    QCOMPARE(st->valueAt(1).toText(), QStringLiteral("名 称 有空格 😀"));
    QCOMPARE(st->intAt(2), qint64(255));
    QCOMPARE(st->intAt(3), qint64(-32768));
    QCOMPARE(st->realAt(4), 444.555);
    QCOMPARE(st->realAt(5), 0.1);
    // The amount has 15 significant digits, which a double can carry, so its shortest text gives
    // back the source's digits.
    QCOMPARE(shortestText(st->realAt(6)), QStringLiteral("99999999999.9999"));
    QCOMPARE(st->intAt(7), qint64(1));
    QCOMPARE(QString::fromUtf8(st->bytesAt(8)), QStringLiteral("0100-01-01 00:00:00"));
    QCOMPARE(st->valueAt(10).toText(), QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"));
    QCOMPARE(st->bytesAt(11).toByteArray(), QByteArray("\x01\x02", 2));
    QCOMPARE(st->bytesAt(12).toByteArray(), ole);
    QVERIFY(st->step());
    QCOMPARE(st->intAt(0), qint64(40));
    QCOMPARE(st->storedKind(1), ValueKind::Text);
    QCOMPARE(st->storedKind(2), ValueKind::Null);
    QCOMPARE(shortestText(st->realAt(6)), QStringLiteral("-12.34"));
    QCOMPARE(QString::fromUtf8(st->bytesAt(8)), QStringLiteral("9999-12-31 23:59:59"));
    // An empty blob must stay a blob of length 0 and not turn into a null.
    QCOMPARE(st->storedKind(12), ValueKind::Blob);
    QCOMPARE(st->bytesAt(12).size(), 0);
    st.reset();

    // This table has no key column, so rowid gives the order in which its rows were inserted.
    auto d = c->prepare(QStringLiteral("SELECT 数值, typeof(数值) FROM Decimals ORDER BY rowid"));
    QVERIFY(d->step());
    QCOMPARE(shortestText(d->realAt(0)), QStringLiteral("12345.678"));
    QVERIFY(d->step());
    QCOMPARE(d->intAt(0), qint64(-7));
    QVERIFY(d->step());
    QCOMPARE(d->intAt(0),
             qint64(123456789012345678)); // 18 digits: kept as an integer, not rounded to a double
}

void TestImport::inexactValueStopsImport_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("table");
    QTest::newRow("currency beyond a double")
        << int(JetType::Currency) << QStringLiteral("922337203685477.5807") << QStringLiteral("Other");
    QTest::newRow("decimal of 20 digits")
        << int(JetType::Numeric) << QStringLiteral("1234567890.1234567891") << QStringLiteral("Other");
    // In tblEquip the column has the program's own integer type, whatever the source declares.
    // This text and the fraction in the next case therefore have no exact form there.
    QTest::newRow("text in the quantity")
        << int(JetType::Text) << QStringLiteral("十二") << QStringLiteral("tblEquip");
    QTest::newRow("fraction in the quantity")
        << int(JetType::Double) << QStringLiteral("2.5") << QStringLiteral("tblEquip");
}

void TestImport::inexactValueStopsImport()
{
    QFETCH(int, type);
    QFETCH(QString, value);
    QFETCH(QString, table);
    PreparedSource s;
    JetColumn c = col("装备数量", JetType(type));
    // Room for 28 digits with 10 after the point, so the 20-digit decimal fits its declaration and
    // is refused only because it cannot be stored exactly.
    c.precision = 28;
    c.scale = 10;
    // Matches the form in which prepared rows give their values elsewhere: a Double as a number,
    // currency and decimals as text.
    const Value v = JetType(type) == JetType::Double ? Value(value.toDouble()) : Value(value);
    // A table without fault comes first, so the empty folder at the end shows that its rows are
    // not kept either. The :: is needed because the local QString table hides the function of that
    // name.
    s.add(::table("Fine", {col("a", JetType::Long)}), {{qint64(1)}});
    s.add(::table(table.toUtf8().constData(), {c}), {{v}});
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Data.mdb"));
    const Run r = runWith(sourceOf(s), target);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("第 1 行的列 装备数量")) &&
                 r.err.contains(QStringLiteral("不能原样存为")),
             qPrintable(r.err));
    QVERIFY(filesIn(dir.path()).isEmpty());
}

void TestImport::exactNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored"); // "i:N", "r:shortest text", or "none"
    QTest::newRow("currency") << "12.3400"
                              << "r:12.34";
    QTest::newRow("whole currency") << "5.0000"
                                    << "i:5";
    QTest::newRow("negative zero") << "-0.0000"
                                   << "i:0";
    QTest::newRow("largest exact currency") << "99999999999.9999"
                                            << "r:99999999999.9999";
    QTest::newRow("smallest currency") << "-922337203685477.5808"
                                       << "none";
    QTest::newRow("64-bit limit") << "9223372036854775807"
                                  << "i:9223372036854775807";
    // 2 to the 63rd is one more than a signed 64-bit integer can hold, but as a power of two it is
    // exact in a double. One more than that, in the next case, fits neither and is refused.
    QTest::newRow("two to the 63rd") << "9223372036854775808"
                                     << "r:9223372036854775808";
    QTest::newRow("past 64 bits, no double") << "9223372036854775809"
                                             << "none";
    // Too large for 64 bits, yet exact in a double: it is 2^20 times 5^20, and 5^20 needs fewer
    // than 53 bits.
    QTest::newRow("large power of ten") << "100000000000000000000"
                                        << "r:1e+20";
    QTest::newRow("tenth") << "0.1"
                           << "r:0.1";
    // The value decides the kind, not the way it is written: 1.5e3 is the whole number 1500 and
    // becomes an integer.
    QTest::newRow("exponent") << "1.5e3"
                              << "i:1500";
    QTest::newRow("not a number") << "12a"
                                  << "none";
    QTest::newRow("empty") << ""
                           << "none";
    QTest::newRow("space") << " 1"
                           << "none";
}

void TestImport::exactNumber()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    const std::optional<Value> v = admin::exactNumber(text);
    if (stored == u"none") {
        QVERIFY(!v);
        return;
    }
    QVERIFY(v);
    // The prefix fixes the kind as well as the value, so a whole number stored as a double fails
    // even if its text is the same.
    if (stored.startsWith(u"i:")) {
        QCOMPARE(v->kind(), ValueKind::Integer);
        QCOMPARE(QString::number(v->toInt()), stored.mid(2));
    } else {
        QCOMPARE(v->kind(), ValueKind::Real);
        QCOMPARE(shortestText(v->toReal()), stored.mid(2));
    }
}

void TestImport::progressEveryTenThousandRows()
{
    PreparedSource s;
    JetTable t = table("tblLog", {col("装备ID", JetType::Text), col("istime", JetType::DateTime)});
    // The progress total is taken from this declared number, so it must be set for the lines below
    // to read "/25000".
    t.declaredRows = 25000;
    std::vector<JetRow> rows;
    for (int i = 0; i < 25000; ++i)
        rows.push_back({QString::number(i), "2020-01-02 03:04:05"});
    s.add(t, rows);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Data.mdb"));
    QStringList lines;
    // Calls the writing step directly, without runImport around it, so that each progress report
    // can be caught as it is made.
    const std::vector<TableCount> counts =
        writeImport(s, target, [&](const QString& table, qint64 tableDone, qint64 done, qint64 total) {
            lines << progressLine(table, tableDone, done, total);
        });
    // One report before the first row, one at each full 10000 and one at the end, since 25000 is
    // not a multiple of 10000.
    QCOMPARE(lines, (QStringList{"进度: 0/25000 行 (表 tblLog: 0)", "进度: 10000/25000 行 (表 tblLog: 10000)",
                                 "进度: 20000/25000 行 (表 tblLog: 20000)",
                                 "进度: 25000/25000 行 (表 tblLog: 25000)"}));
    QCOMPARE(counts.size(), size_t(1));
    QCOMPARE(counts[0].rows, qint64(25000));
    QVERIFY(verifyImport(target, counts).isEmpty());
    // A count that does not match is found.
    std::vector<TableCount> wrong = counts;
    // The file holds 25000 rows, so a claimed 24999 must give exactly one finding.
    wrong[0].rows = 24999;
    QCOMPARE(verifyImport(target, wrong).size(), 1);
}

void TestImport::commandLineToolReportsProgress()
{
    if (!QDir(kAccessFolder).exists())
        QSKIP("the folder of real Access files (../shared/testdata/access beside the source tree) is absent");
    const QString program = QStringLiteral(VX_BINARY_DIR "/bin/vexholm-admin");
    QVERIFY2(QFileInfo(program).isExecutable(), "vexholm-admin is built with the tests");
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Data.mdb"));
    QProcess p;
    // Starts the built program itself, so its own main function and output streams are tested too,
    // which the calls inside this process pass by.
    p.start(program, {QStringLiteral("import"), accessFile(QStringLiteral("jet4-types.mdb")), target});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // Progress belongs on standard error and the row counts on standard output, so the report can
    // be redirected without progress lines in it.
    QVERIFY2(err.contains(QStringLiteral("进度: 2/2 行 (表 Table1: 2)")), qPrintable(err));
    QVERIFY(QString::fromUtf8(p.readAllStandardOutput()).contains(QStringLiteral("Table1: 2 行")));

    // The same command again now meets the file made by the first run, and must end with exit code
    // 1.
    p.start(program, {QStringLiteral("import"), accessFile(QStringLiteral("jet4-types.mdb")), target});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
}

QTEST_GUILESS_MAIN(TestImport)
#include "test_import.moc"
