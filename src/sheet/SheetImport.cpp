/*
 * Matches the rows of a spreadsheet against the equipment or personnel table, reports what an
 * import would do, and writes it when nothing is refused. proposeMapping pairs sheet headers with
 * the columns listed by targetFields; dryRun takes a mapping, converts the cells, checks them
 * against reference lists and stored records, and plans each row without writing. apply runs
 * dryRun again inside its own transaction and carries out that fresh plan, so preview and write
 * follow the same rules. Records travel as value lists in targetFields order, and an index into
 * one is valid in the other.
 */
#include "sheet/SheetImport.h"

#include "core/DateText.h"
#include "core/History.h"
#include "core/Schema.h"
#include "core/WriteGuard.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <memory>
#include <optional>

namespace vx::sheet {

namespace {

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

// The personnel table's name column. It serves as the lookup column for 操作人员 and 借出人, and as the
// name shown when personnel rows are reported.
const QString PersonName = QStringLiteral("人员名称");

// Each entry gives the column, the form's label, the kind, whether a value is required, and the
// reference table and column its values must come from (both empty when free). The order matters:
// records, statement parameters and the changes of a row all follow it, so a field may be moved
// only here, for all of them together.
std::vector<TargetField> equipFields()
{
    using F = TargetField;
    // Two fields draw on the personnel table, 操作人员 and 借出人; dryRun loads that list once and uses
    // it for both.
    const QString person = schema::Person;
    return {
        {u8("装备ID"), u8("装备编号"), F::Text, true, {}, {}},
        {u8("装备名称"), u8("名  称"), F::Text, true, {}, {}},
        {u8("装备数量"), u8("数  量"), F::Count, true, {}, {}},
        {u8("装备类别"), u8("类  别"), F::Text, false, schema::Category, u8("名 称")},
        {u8("装备形式"), u8("装备来源"), F::Text, false, schema::Source, u8("名 称")},
        {u8("装备状态"), u8("装备状态"), F::Text, false, schema::Status, u8("名 称")},
        {u8("操作人员"), u8("操作人员"), F::Text, false, person, PersonName},
        {u8("相关单位"), u8("相关单位"), F::Text, false, schema::Department, u8("名 称")},
        {u8("供应商名称"), u8("供应商名称"), F::Text, false, {}, {}},
        {u8("电话"), u8("电话"), F::Text, false, {}, {}},
        {u8("传真"), u8("传真"), F::Text, false, {}, {}},
        {u8("办公地"), u8("办公地"), F::Text, false, {}, {}},
        {u8("通信地址"), u8("通讯地址"), F::Text, false, {}, {}},
        {u8("邮编"), u8("邮编"), F::Digits, false, {}, {}},
        {u8("备注"), u8("备注"), F::Text, false, {}, {}},
        {u8("报废日期"), u8("报废日期"), F::Date, false, {}, {}},
        {u8("借出人"), u8("借出人"), F::Text, false, person, PersonName},
        {u8("借出日期"), u8("借出日期"), F::Date, false, {}, {}},
        {u8("预还日期"), u8("预还日期"), F::Date, false, {}, {}},
        {u8("维修经费"), u8("维修经费"), F::Amount, false, {}, {}},
        {u8("维修日期"), u8("维修日期"), F::Date, false, {}, {}},
    };
}

std::vector<TargetField> personFields()
{
    using F = TargetField;
    return {
        {u8("人员编号"), u8("人员编号"), F::Text, true, {}, {}},
        {u8("人员名称"), u8("人员名称"), F::Text, true, {}, {}},
        {u8("单位"), u8("单位部门"), F::Text, false, schema::Department, u8("名 称")},
        {u8("备注"), u8("备注"), F::Text, false, {}, {}},
    };
}

// The equipment values in the order the form's log row names them.
const QStringList& logColumns()
{
    // Apart from 图片对应ID, each name must be spelled exactly as in equipFields, because apply finds
    // the value by that name. A name missing there would yield index 0 and log the value of 装备ID
    // in its place.
    static const QStringList c = {
        u8("装备ID"),   u8("装备名称"), u8("装备数量"),   u8("装备类别"),  u8("装备形式"), u8("装备状态"),
        u8("报废日期"), u8("维修日期"), u8("维修经费"),   u8("借出日期"),  u8("预还日期"), u8("借出人"),
        u8("相关单位"), u8("操作人员"), u8("供应商名称"), u8("电话"),      u8("传真"),     u8("办公地"),
        u8("通信地址"), u8("邮编"),     u8("备注"),       u8("图片对应ID")};
    return c;
}

// The comparison ignores letter case, so a caller may write TBLEQUIP; dryRun then puts the
// schema's own spelling into the report, and later steps use that.
bool isEquip(const QString& table)
{
    return table.compare(schema::Equip, Qt::CaseInsensitive) == 0;
}

bool isPerson(const QString& table)
{
    return table.compare(schema::Person, Qt::CaseInsensitive) == 0;
}

// The number every record must hold alone.
QString uniqueColumn(const QString& table)
{
    return isEquip(table) ? u8("装备ID") : u8("人员编号");
}

// Table and column names cannot be bound as parameters, so they go into the SQL text in double
// quotes. The quotes are needed for names with a blank, such as 名 称, and a quote inside a name is
// doubled: a"b becomes "a""b".
QString quoted(const QString& name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// Headers and names compared without blanks and letter case.
QString squeezed(const QString& s)
{
    // Blanks inside the text go too, not just those at its ends, so the form's label "名  称" and a
    // sheet header "名称" compare equal.
    QString r;
    r.reserve(s.size());
    for (const QChar c : s)
        if (!c.isSpace())
            r += c;
    return r.toCaseFolded();
}

// Text and list values match ignoring letter case, as the database's text comparison does.
QString folded(const QString& s)
{
    return s.trimmed().toCaseFolded();
}

// Counts the insertions, deletions and replacements that turn one text into the other, keeping
// just two rows of the table. From 装备名 to 装备名称 it is 1, one character inserted.
int editDistance(const QString& a, const QString& b)
{
    std::vector<int> prev(size_t(b.size()) + 1), cur(size_t(b.size()) + 1);
    // Reaching the first j characters of b from an empty text takes j insertions.
    for (qsizetype j = 0; j <= b.size(); ++j)
        prev[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int sub = prev[size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1);
            cur[size_t(j)] = std::min({prev[size_t(j)] + 1, cur[size_t(j - 1)] + 1, sub});
        }
        // After the swap prev holds the row just finished, which is why the result is read from
        // prev, also when a is empty and the loop never ran.
        std::swap(prev, cur);
    }
    return prev[size_t(b.size())];
}

// The text of a cell for matching, messages and text fields. Fifteen significant digits drop the
// binary rest of a computed number: 0.1 + 0.2 gives "0.3", and a number cell holding 1001.0 gives
// "1001", so it can match a stored number 1001.
QString cellText(const Value& v)
{
    switch (v.kind()) {
    case ValueKind::Real:
        return QString::number(v.toReal(), 'g', 15);
    default:
        return v.toText().trimmed();
    }
}

// Full-width digits and punctuation (from Chinese input methods) read as their ASCII forms.
QString plain(const QString& s)
{
    return s.normalized(QString::NormalizationForm_KC).trimmed();
}

// Only ASCII 0 to 9 count, so signs, points and blanks fail, and so does an empty text. Callers
// pass the text through plain first, which turns １２ into 12.
bool allDigits(const QString& s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// A non-empty cell converted for its field, or the reason it cannot be.
struct Converted
{
    Value value;
    // Empty when value may be used; otherwise the user's message, which dryRun adds to the reasons
    // for refusing the row.
    QString error;
};

// Expects a cell whose text is not empty, since dryRun skips blank ones beforehand. It checks form
// only; whether a value is in its reference list is decided afterwards in dryRun.
Converted convert(const TargetField& f, const Value& cell)
{
    const QString text = cellText(cell);
    const auto notNumber = [&] {
        return Converted{{}, QStringLiteral("%1 不是有效的数字: \"%2\"").arg(f.column, text)};
    };
    switch (f.kind) {
    case TargetField::Text:
        return {text, {}};
    case TargetField::Count: {
        if (cell.kind() == ValueKind::Integer)
            return cell.toInt() >= 0 ? Converted{cell, {}} : notNumber();
        if (cell.kind() == ValueKind::Real) {
            const double d = cell.toReal();
            // A floating cell counts when it is a whole number: 3.0 becomes 3, while 2.5 and -1
            // are refused. The bound keeps the value below 2^53, where doubles hold whole numbers
            // exactly, and well inside the range of qint64.
            return d >= 0 && std::floor(d) == d && d < 9e15 ? Converted{qint64(d), {}} : notNumber();
        }
        const QString p = plain(text);
        bool ok = false;
        const qint64 n = p.toLongLong(&ok);
        // allDigits refuses signs, which toLongLong alone would accept, and ok refuses a number
        // too long for 64 bits.
        return allDigits(p) && ok ? Converted{n, {}} : notNumber();
    }
    case TargetField::Amount: {
        // Yuan and fen, as the form's box takes them. A computed cell's binary rest (0.1 + 0.2) is no
        // third decimal.
        if (cell.kind() == ValueKind::Integer)
            return cell.toInt() >= 0 ? Converted{cell, {}} : notNumber();
        if (cell.kind() == ValueKind::Real) {
            // Rounds to whole fen and accepts the cell if that moved it by no more than a trace.
            // 12.5 gives 1250 and passes; 12.345 gives 1234.5, which rounds half a fen away and is
            // refused.
            const double fen = std::round(cell.toReal() * 100);
            if (cell.toReal() < 0 || std::fabs(fen - cell.toReal() * 100) > 1e-6)
                return notNumber();
            // Whole yuan are returned as an integer and others as a floating number, so 300.0
            // becomes 300 and 12.5 stays 12.5. The text branch below does the same: "12" gives an
            // integer, "12.50" gives 12.5.
            return std::fmod(fen, 100) == 0 ? Converted{qint64(fen / 100), {}} : Converted{fen / 100, {}};
        }
        static const QRegularExpression amount(QStringLiteral("^[0-9]+(\\.[0-9]{1,2})?$"));
        const QString p = plain(text);
        if (!amount.match(p).hasMatch())
            return notNumber();
        bool ok = false;
        const qint64 whole = p.toLongLong(&ok);
        return ok ? Converted{whole, {}} : Converted{p.toDouble(), {}};
    }
    case TargetField::Digits: {
        // The result stays text, so a postal code such as 010010 keeps its leading zero.
        const QString p = plain(text);
        if (allDigits(p))
            return {p, {}};
        return {{}, QStringLiteral("%1 只能是数字: \"%2\"").arg(f.column, text)};
    }
    case TargetField::Date: {
        // A cell the workbook already holds as a date is taken as it is; other cells must be
        // readable as a typed date.
        if (cell.kind() == ValueKind::DateTime)
            return {cell, {}};
        if (const auto dt = parseTypedDateTime(text))
            return {*dt, {}};
        return {{}, QStringLiteral("%1 不是可以识别的日期: \"%2\"").arg(f.column, text)};
    }
    }
    return {text, {}};
}

// What a new record holds in a field the sheet left empty, as the form saves an empty box.
Value emptyValue(const TargetField& f)
{
    switch (f.kind) {
    case TargetField::Text:
    case TargetField::Digits:
        return QString();
    case TargetField::Amount:
        return qint64(0);
    case TargetField::Count:
    case TargetField::Date:
        return {};
    }
    return {};
}

// Decides whether a given cell changes the stored value. Counts and amounts compare as numbers, so
// 5 and 5.0 are equal; if neither side reads as a number they are equal, if only one does they
// differ. Other kinds compare their exact text, so a key that matched a record despite its letter
// case still counts as a change of spelling.
bool sameValue(const TargetField& f, const Value& a, const Value& b)
{
    if (f.kind == TargetField::Count || f.kind == TargetField::Amount) {
        bool okA = false, okB = false;
        const double x = a.toReal(&okA), y = b.toReal(&okB);
        return okA == okB && (!okA || x == y);
    }
    return a.toText() == b.toText();
}

QString shown(const Value& v)
{
    if (v.isNull())
        return QStringLiteral("(空)");
    const QString t = cellText(v);
    return t.isEmpty() ? QStringLiteral("(空)") : t;
}

struct ExistingRecord
{
    qint64 id = 0;
    Values values; // in field order
    Value photo;
};

// A reference list as dryRun reads it once. A sheet value found under its folded form is replaced
// by the list's spelling, so "abc" is stored as "ABC" when the list says so.
struct Lookup
{
    QHash<QString, QString> spelling; // folded → as the list writes it
    bool reference = true;            // a reference list (may be extended); false: the personnel names
};

} // namespace

// The lists are built on first use and live until the program ends, so references to them stay
// valid. An unknown table gets the empty list, which dryRun and apply test to recognise it.
const std::vector<TargetField>& targetFields(const QString& table)
{
    static const std::vector<TargetField> equip = equipFields();
    static const std::vector<TargetField> person = personFields();
    static const std::vector<TargetField> none;
    return isEquip(table) ? equip : isPerson(table) ? person : none;
}

// The columns a sheet may be matched by, with the default first: both proposeMapping and dryRun
// take the first entry when no key is chosen.
QStringList keyColumns(const QString& table)
{
    if (isEquip(table))
        return {u8("装备ID"), u8("装备名称")};
    if (isPerson(table))
        return {u8("人员编号"), u8("人员名称")};
    return {};
}

// Writes the header-to-column pairs as an object under "columns", beside the table and the key;
// fromJson reads the same three members.
QByteArray Mapping::toJson() const
{
    QJsonObject cols;
    for (auto it = columns.begin(); it != columns.end(); ++it)
        cols.insert(it.key(), it.value());
    QJsonObject o;
    o.insert(QStringLiteral("table"), table);
    o.insert(QStringLiteral("key"), key);
    o.insert(QStringLiteral("columns"), cols);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Throws only when the text is not a JSON object. A member that is absent or of another type reads
// as empty without an error, so a caller that needs a certain table must compare it itself, as
// MappingStore does.
Mapping Mapping::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (!doc.isObject())
        throw SheetError(QStringLiteral("对应关系文件无法解析: %1").arg(error.errorString()));
    const QJsonObject o = doc.object();
    Mapping m;
    m.table = o.value(QStringLiteral("table")).toString();
    m.key = o.value(QStringLiteral("key")).toString();
    const QJsonObject cols = o.value(QStringLiteral("columns")).toObject();
    for (auto it = cols.begin(); it != cols.end(); ++it)
        m.columns.insert(it.key(), it.value().toString());
    return m;
}

// Suggests a column for each header it can place and leaves the others out. A column goes to one
// header at most. For an unknown table the key and the columns stay empty.
Mapping proposeMapping(const QString& table, const QStringList& headers)
{
    Mapping m;
    m.table = table;
    m.key = keyColumns(table).value(0);
    const auto& fields = targetFields(table);
    QSet<QString> taken;
    QSet<QString> mappedHeaders;
    auto assign = [&](const QString& header, const QString& column) {
        m.columns.insert(header, column);
        taken.insert(column);
        mappedHeaders.insert(header);
    };
    // Three passes, best match first, so a close match never takes a column a later header names exactly.
    const std::vector<std::function<bool(const QString&, const TargetField&)>> passes = {
        [](const QString& h, const TargetField& f) { return h == squeezed(f.column); },
        [](const QString& h, const TargetField& f) { return h == squeezed(f.label); },
        [](const QString& h, const TargetField& f) {
            const QString c = squeezed(f.column), l = squeezed(f.label);
            // A close match is one differing character in a header of three or more, or a header
            // that contains the name or label. 装备名 is one character short of 装备名称, and 供应商电话
            // contains 电话. The length limits keep very short texts from matching nearly
            // everything.
            return (h.size() >= 3 && (editDistance(h, c) <= 1 || editDistance(h, l) <= 1)) ||
                   (c.size() >= 2 && h.contains(c)) || (l.size() >= 2 && h.contains(l));
        },
    };
    for (size_t pass = 0; pass < passes.size(); ++pass) {
        for (const QString& header : headers) {
            // The header text identifies the column in the mapping, so a header that appears twice
            // is assigned once here.
            if (header.isEmpty() || mappedHeaders.contains(header))
                continue;
            const QString h = squeezed(header);
            const TargetField* match = nullptr;
            int matches = 0;
            for (const TargetField& f : fields) {
                if (!taken.contains(f.column) && passes[pass](h, f)) {
                    // Keeps the first field that fits but goes on counting, because the last pass
                    // needs to know whether there was a second: 电话传真 contains both 电话 and 传真, and
                    // gets neither while both are free.
                    match = match ? match : &f;
                    ++matches;
                }
            }
            // A close match that fits two columns fits neither.
            if (match && (pass < 2 || matches == 1))
                assign(header, match->column);
        }
    }
    return m;
}

int ImportReport::count(RowOutcome::Action a) const
{
    return int(std::count_if(rows.begin(), rows.end(), [a](const RowOutcome& r) { return r.action == a; }));
}

// An import is all or nothing: a single refused row, or a problem with the mapping, blocks the
// whole sheet.
bool ImportReport::canApply() const
{
    return problems.isEmpty() && count(RowOutcome::Refused) == 0;
}

// The report as shown to the user. Added, changed and refused rows get a line each; unchanged rows
// appear in the totals alone.
QString ImportReport::text() const
{
    QStringList out;
    out << QStringLiteral("导入到 %1, 按 %2 对应已有记录").arg(table, key);
    out << QStringLiteral("新增 %1 行, 修改 %2 行, 未变 %3 行, 拒绝 %4 行")
               .arg(count(RowOutcome::Add))
               .arg(count(RowOutcome::Change))
               .arg(count(RowOutcome::Unchanged))
               .arg(count(RowOutcome::Refused));
    for (const QString& p : problems)
        out << QStringLiteral("无法导入: ") + p;
    const QString nameColumn = isEquip(table) ? u8("装备名称") : PersonName;
    for (const RowOutcome& r : rows) {
        switch (r.action) {
        case RowOutcome::Add: {
            QString number, name;
            for (const ColumnChange& c : r.changes) {
                if (c.column == nameColumn)
                    name = cellText(c.after);
                else if (c.column == uniqueColumn(table))
                    number = cellText(c.after);
            }
            out << QStringLiteral("第 %1 行 新增: %2 %3").arg(r.line).arg(number, name).trimmed();
            break;
        }
        case RowOutcome::Change: {
            QStringList parts;
            for (const ColumnChange& c : r.changes)
                parts << QStringLiteral("%1 %2 → %3").arg(c.column, shown(c.before), shown(c.after));
            // The key and the changes are filled in by one arg call, so a "%1" typed in a cell is
            // not taken for a placeholder by a following call.
            out << QStringLiteral("第 %1 行 修改 %2: %3")
                       .arg(r.line)
                       .arg(r.key, parts.join(QStringLiteral("; ")));
            break;
        }
        case RowOutcome::Refused:
            out << QStringLiteral("第 %1 行 拒绝: %2").arg(r.line).arg(r.reasons.join(QStringLiteral("; ")));
            break;
        case RowOutcome::Unchanged:
            break;
        }
    }
    for (const MissingLookup& m : missing) {
        QStringList lines;
        for (int l : m.lines)
            lines << QString::number(l);
        out << QStringLiteral("参考列表 %1 中没有 \"%2\" (第 %3 行), 可以加入列表")
                   .arg(m.table, m.value, lines.join(QStringLiteral(", ")));
    }
    if (applied)
        out << QStringLiteral("已写入: 新增 %1 行, 修改 %2 行")
                   .arg(count(RowOutcome::Add))
                   .arg(count(RowOutcome::Change));
    else if (!canApply())
        out << QStringLiteral("有被拒绝的行, 不会写入任何数据");
    else
        out << QStringLiteral("试运行, 尚未写入任何数据");
    return out.join(u'\n') + u'\n';
}

// Plans the import and only reads from the database. Errors in the set-up go to problems and end
// the run before any row is looked at; errors in a row go to its reasons and refuse that row,
// while the rest are still checked. The table and key come from options; those inside mapping are
// not read here.
ImportReport dryRun(Connection& c, const SheetTable& sheet, const Mapping& mapping,
                    const ImportOptions& options)
{
    ImportReport report;
    report.table = options.table;
    const auto& fields = targetFields(options.table);
    if (fields.empty()) {
        report.problems
            << QStringLiteral("只能导入到 tblEquip 或 tblTureOver, 不能导入到 %1").arg(options.table);
        return report;
    }
    report.table = isEquip(options.table) ? schema::Equip : schema::Person;
    report.key = options.key.isEmpty() ? keyColumns(report.table).first() : options.key;
    if (!keyColumns(report.table).contains(report.key))
        report.problems << QStringLiteral("%1 的记录只能按 %2 对应")
                               .arg(report.table, keyColumns(report.table).join(QStringLiteral(" 或 ")));

    // Which sheet column feeds each field, in the sheet's order of columns.
    std::vector<int> source(fields.size(), -1);
    // A header mapped to an empty name is left out of the import on purpose, but a name the table
    // does not have stops it.
    for (auto it = mapping.columns.begin(); it != mapping.columns.end(); ++it) {
        const bool known = std::any_of(fields.begin(), fields.end(),
                                       [&](const TargetField& t) { return t.column == it.value(); });
        if (!it.value().isEmpty() && !known)
            report.problems << QStringLiteral("%1 中没有列 %2").arg(report.table, it.value());
    }
    for (int col = 0; col < sheet.headers.size(); ++col) {
        const QString column = mapping.columns.value(sheet.headers[col]);
        const auto f = std::find_if(fields.begin(), fields.end(),
                                    [&](const TargetField& t) { return t.column == column; });
        if (column.isEmpty() || f == fields.end())
            continue;
        // from is -1 until a sheet column claims the field. Two columns with the same header also
        // meet here, since the mapping sends both to one field.
        int& from = source[size_t(f - fields.begin())];
        if (from >= 0)
            report.problems << QStringLiteral("表格列 %1 和 %2 都对应到 %3, 只能选一个")
                                   .arg(sheet.headers[from], sheet.headers[col], column);
        else
            from = col;
    }
    // Returns fields.size() when the column is unknown, which is no valid index. For a key that is
    // not allowed, a problem has been noted above, so the function returns before keyField is used
    // to reach into a record.
    auto fieldIndex = [&](const QString& column) {
        return int(std::find_if(fields.begin(), fields.end(),
                                [&](const TargetField& t) { return t.column == column; }) -
                   fields.begin());
    };
    const int keyField = fieldIndex(report.key);
    const int uniqueField = fieldIndex(uniqueColumn(report.table));
    const int nameField = fieldIndex(isEquip(report.table) ? u8("装备名称") : PersonName);
    if (keyField < int(fields.size()) && source[size_t(keyField)] < 0)
        report.problems << QStringLiteral("键列 %1 没有对应的表格列").arg(report.key);
    if (!report.problems.isEmpty())
        return report;

    // The reference lists the mapped fields draw from.
    QHash<QString, Lookup> lookups;
    for (size_t i = 0; i < fields.size(); ++i) {
        const TargetField& f = fields[i];
        // Reads a list only when a mapped field draws on it, and only once however many fields
        // share it.
        if (source[i] < 0 || f.lookupTable.isEmpty() || lookups.contains(f.lookupTable))
            continue;
        Lookup l;
        l.reference = f.lookupTable != schema::Person;
        auto st =
            c.prepare(QStringLiteral("select %1 from %2").arg(quoted(f.lookupColumn), quoted(f.lookupTable)));
        while (st->step()) {
            const QString v = st->valueAt(0).toText();
            if (!v.trimmed().isEmpty())
                l.spelling.insert(folded(v), v);
        }
        lookups.insert(f.lookupTable, l);
    }

    // The records as stored.
    std::vector<ExistingRecord> existing;
    QHash<QString, QList<size_t>> byKey;    // folded key → records
    QHash<QString, QList<qint64>> byNumber; // folded unique number → IDs
    qint64 largestNumber = 0;
    {
        auto st = c.prepare(QStringLiteral("select * from %1").arg(quoted(report.table)));
        std::vector<int> col(fields.size(), -1);
        int idCol = -1, photoCol = -1;
        for (int i = 0; i < st->columnCount(); ++i) {
            const QString n = st->columnInfo(i).name;
            if (n.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
                idCol = i;
            else if (n == u8("图片对应ID"))
                photoCol = i;
            for (size_t f = 0; f < fields.size(); ++f)
                if (n.compare(fields[f].column, Qt::CaseInsensitive) == 0)
                    col[f] = i;
        }
        while (st->step()) {
            ExistingRecord r;
            r.id = idCol >= 0 ? st->intAt(idCol) : 0;
            r.values.reserve(fields.size());
            for (size_t f = 0; f < fields.size(); ++f)
                r.values.push_back(col[f] >= 0 ? st->valueAt(col[f]) : Value());
            if (photoCol >= 0)
                r.photo = st->valueAt(photoCol);
            // The index is taken before the record is appended, so it is the position the record
            // is about to get.
            byKey[folded(r.values[size_t(keyField)].toText())].push_back(existing.size());
            const QString number = r.values[size_t(uniqueField)].toText();
            byNumber[folded(number)].push_back(r.id);
            bool ok = false;
            // Numbers that are not plain integers, such as A12, are passed over; they take no part
            // in finding the next free number.
            const qint64 n = number.trimmed().toLongLong(&ok);
            if (ok && n > largestNumber)
                largestNumber = n;
            existing.push_back(std::move(r));
        }
    }

    // Sheet lines count from 1, so the 0 that a lookup gives for an absent key means "not seen
    // yet".
    QHash<QString, int> keysInFile;    // folded key → first line
    QHash<QString, int> numbersInFile; // folded unique number → first line
    QHash<QString, size_t> missingIndex;
    report.rows.reserve(sheet.rows.size());
    for (size_t r = 0; r < sheet.rows.size(); ++r) {
        RowOutcome out;
        out.line = sheet.lines[r];
        // Every non-empty mapped cell, converted.
        std::vector<std::optional<Value>> given(fields.size());
        // Marks a cell that was filled but could not be converted, so the user is told what is
        // wrong with it and not also that the value is missing.
        std::vector<bool> unreadable(fields.size());
        for (size_t f = 0; f < fields.size(); ++f) {
            if (source[f] < 0)
                continue;
            const Value cell = sheet.cell(r, source[f]);
            // A blank cell leaves given[f] unset, which keeps the stored value of an existing
            // record and gives a new one its empty value.
            if (cellText(cell).isEmpty())
                continue;
            Converted cv = convert(fields[f], cell);
            if (!cv.error.isEmpty()) {
                out.reasons << cv.error;
                unreadable[f] = true;
                continue;
            }
            const TargetField& tf = fields[f];
            if (!tf.lookupTable.isEmpty()) {
                Lookup& l = lookups[tf.lookupTable];
                const QString v = cv.value.toText();
                if (const auto hit = l.spelling.constFind(folded(v)); hit != l.spelling.constEnd()) {
                    cv.value = *hit;
                } else if (l.reference) {
                    const QString mk = tf.lookupTable + u'\n' + folded(v);
                    if (!missingIndex.contains(mk)) {
                        missingIndex.insert(mk, report.missing.size());
                        report.missing.push_back({tf.lookupTable, v, {}});
                    }
                    report.missing[missingIndex.value(mk)].lines << out.line;
                    if (!options.addMissingLookups)
                        out.reasons << QStringLiteral("%1 的值 \"%2\" 不在参考列表 %3 中")
                                           .arg(tf.column, v, tf.lookupTable);
                    else
                        cv.value = report.missing[missingIndex.value(mk)].value;
                } else {
                    // Personnel names are never gathered for adding, whatever the options say, so
                    // an unknown person refuses the row.
                    out.reasons << QStringLiteral("%1 的值 \"%2\" 不在人员信息中").arg(tf.column, v);
                }
            }
            given[f] = cv.value;
        }

        out.key = given[size_t(keyField)] ? given[size_t(keyField)]->toText() : QString();
        const QString keyFolded = folded(out.key);
        if (out.key.isEmpty()) {
            if (!unreadable[size_t(keyField)])
                out.reasons << QStringLiteral("缺少必填值: %1").arg(report.key);
        } else if (const int first = keysInFile.value(keyFolded); first) {
            out.reasons << QStringLiteral("%1 \"%2\" 在文件中重复 (第 %3 行已有)")
                               .arg(report.key, out.key)
                               .arg(first);
        } else {
            keysInFile.insert(keyFolded, out.line);
        }

        // An empty key must not be looked up, or the row would match stored records whose key is
        // empty.
        const QList<size_t> matches = out.key.isEmpty() ? QList<size_t>() : byKey.value(keyFolded);
        if (matches.size() > 1)
            out.reasons << QStringLiteral("库中有 %1 条记录的 %2 为 \"%3\", 无法确定对应哪一条")
                               .arg(matches.size())
                               .arg(report.key, out.key);

        if (matches.size() == 1) {
            const ExistingRecord& ex = existing[matches.front()];
            out.id = ex.id;
            // Starts from the stored record and lays the given cells over it. With a stored count
            // of 5, a blank cell keeps 5 and a cell of 7 records the change 5 → 7. The full record
            // is kept for the log row apply writes.
            out.record = ex.values;
            for (size_t f = 0; f < fields.size(); ++f) {
                if (given[f] && !sameValue(fields[f], ex.values[f], *given[f])) {
                    out.changes.push_back({fields[f].column, ex.values[f], *given[f]});
                    out.record[f] = *given[f];
                }
            }
            out.action = out.changes.empty() ? RowOutcome::Unchanged : RowOutcome::Change;
        } else {
            // Rows with an empty key or several matching records come through here as well; they
            // already carry a reason and end up refused.
            out.action = RowOutcome::Add;
            out.record.reserve(fields.size());
            for (size_t f = 0; f < fields.size(); ++f)
                out.record.push_back(given[f] ? *given[f] : emptyValue(fields[f]));
            for (size_t f = 0; f < fields.size(); ++f) {
                // A new equipment record matched by name gets the next free number, as the form proposes.
                if (int(f) == uniqueField && !given[f] && isEquip(report.table) && int(f) != keyField)
                    continue;
                if (fields[f].required && !given[f] && !unreadable[f] && int(f) != keyField)
                    out.reasons << QStringLiteral("缺少必填值: %1").arg(fields[f].column);
            }
        }

        // The number is the record's alone: neither another stored record nor another row may hold it.
        const bool autoNumber =
            out.action == RowOutcome::Add && !given[size_t(uniqueField)] && isEquip(report.table);
        // A changed row may keep the number its own record holds, hence the comparison with
        // out.id. The check uses the stored state: if one row renumbers a record from 5 to 6,
        // another row asking for 5 is still refused. Unchanged rows need no check, as their number
        // stays with the same record.
        if (out.reasons.isEmpty() && !autoNumber && out.action != RowOutcome::Unchanged) {
            const QString number = out.record[size_t(uniqueField)].toText();
            const QString nf = folded(number);
            const QList<qint64> holders = byNumber.value(nf);
            const bool heldByOther =
                std::any_of(holders.begin(), holders.end(), [&](qint64 id) { return id != out.id; });
            if (heldByOther)
                out.reasons << QStringLiteral("库中已经存在 %1 %2的信息")
                                   .arg(number, isEquip(report.table) ? u8("装备") : u8("人员"));
            else if (uniqueField != keyField && numbersInFile.contains(nf))
                out.reasons << QStringLiteral("%1 \"%2\" 在文件中重复 (第 %3 行已有)")
                                   .arg(uniqueColumn(report.table), number)
                                   .arg(numbersInFile.value(nf));
            else
                numbersInFile.insert(nf, out.line);
        }
        if (out.reasons.isEmpty() && autoNumber) {
            // Skip numbers a row of the file claims for itself.
            do {
                // The counter carries on from row to row. With 7, 12 and A3 stored, the first row
                // without a number gets 13 and the next 14; had an earlier row claimed 13, they
                // would get 14 and 15.
                ++largestNumber;
            } while (numbersInFile.contains(QString::number(largestNumber)) ||
                     byNumber.contains(QString::number(largestNumber)));
            out.record[size_t(uniqueField)] = QString::number(largestNumber);
            numbersInFile.insert(QString::number(largestNumber), out.line);
        }

        if (out.action == RowOutcome::Add) {
            // The unique field is listed even when the sheet gave none, so a number assigned above
            // shows up in the report and the history.
            for (size_t f = 0; f < fields.size(); ++f)
                if (given[f] || int(f) == uniqueField)
                    out.changes.push_back({fields[f].column, Value(), out.record[f]});
            if (!given[size_t(nameField)])
                out.changes.push_back(
                    {fields[size_t(nameField)].column, Value(), out.record[size_t(nameField)]});
        }
        if (!out.reasons.isEmpty()) {
            out.action = RowOutcome::Refused;
            out.changes.clear();
        }
        report.rows.push_back(std::move(out));
    }
    return report;
}

// Writes the import in one transaction, or nothing at all. The returned report is the plan made
// here, which may differ from the preview if the database changed in between; applied tells
// whether it was written.
ImportReport apply(Connection& c, const SheetTable& sheet, const Mapping& mapping,
                   const ImportOptions& options)
{
    Transaction tx(c);
    // Planned again under the write lock, so that nobody's change since the dry run is overwritten. On a
    // server the table and the lists its values must come from are locked first, so that no save, delete
    // or number made on another desktop comes between the plan and its writes (the table first, as every
    // guard of it takes it).
    if (!targetFields(options.table).empty()) {
        QStringList guarded{isEquip(options.table) ? schema::Equip : schema::Person};
        // For equipment this collects the table itself, then the lists for category, source,
        // status, personnel and department, each once.
        for (const TargetField& f : targetFields(options.table))
            if (!f.lookupTable.isEmpty() && !guarded.contains(f.lookupTable))
                guarded << f.lookupTable;
        GuardTables(c, guarded);
    }
    ImportReport report = dryRun(c, sheet, mapping, options);
    // Leaves before the first write and without a commit; the caller finds the reasons in the
    // report.
    if (!report.canApply())
        return report;
    const auto& fields = targetFields(report.table);
    const bool equip = isEquip(report.table);
    // Every record the import adds or changes gets its history row (action 导入), in this transaction.
    history::ChainWriter chain(c, options.user);
    const auto toHistory = [](const std::vector<ColumnChange>& changes) {
        history::Changes r;
        for (const ColumnChange& ch : changes)
            r.push_back({ch.column, ch.before, ch.after});
        return r;
    };

    if (options.addMissingLookups) {
        for (const MissingLookup& m : report.missing) {
            // The fixed column name works because every list that can be in missing keeps its
            // values in 名 称. A reference field with another lookup column would need that column
            // here.
            c.execute(
                QStringLiteral("insert into %1 (%2) values (?)").arg(quoted(m.table), quoted(u8("名 称"))),
                {m.value});
            // lastInsertId is evaluated while the entry is being built, before append runs, so it
            // still refers to the value just inserted.
            chain.append({history::Imported,
                          m.table,
                          c.lastInsertId(),
                          m.value,
                          {{u8("名 称"), Value(), Value(m.value)}}});
        }
    }
    const int uniqueField = [&] {
        for (size_t f = 0; f < fields.size(); ++f)
            if (fields[f].column == uniqueColumn(report.table))
                return int(f);
        return -1;
    }();

    QStringList names, marks;
    for (const TargetField& f : fields) {
        names << quoted(f.column);
        marks << QStringLiteral("?");
    }
    // The placeholders stand in field order, the same order as RowOutcome::record, so the loop
    // below can bind by field index.
    auto insert = c.prepare(QStringLiteral("insert into %1 (%2) values (%3)")
                                .arg(quoted(report.table), names.join(u','), marks.join(u',')));
    // Stays null for personnel, which get a history entry but no row in tblLog.
    std::unique_ptr<Statement> log;
    if (equip) {
        QStringList logNames, logMarks;
        for (const QString& n : logColumns()) {
            logNames << quoted(n);
            logMarks << QStringLiteral("?");
        }
        log = c.prepare(QStringLiteral("insert into tblLog (%1) values (%2)")
                            .arg(logNames.join(u','), logMarks.join(u',')));
    }
    QHash<QString, std::shared_ptr<Statement>> updates; // by the columns they set
    QHash<QString, size_t> fieldAt;
    for (size_t f = 0; f < fields.size(); ++f)
        fieldAt.insert(fields[f].column, f);

    // Photo references of the changed records, for their log rows.
    QHash<qint64, Value> photos;
    // Only changed records can have a photo to carry over, so the table is not read when there are
    // none.
    if (equip && report.count(RowOutcome::Change) > 0) {
        auto st = c.prepare(QStringLiteral("select ID, \"图片对应ID\" from tblEquip"));
        while (st->step())
            photos.insert(st->intAt(0), st->valueAt(1));
    }

    for (const RowOutcome& r : report.rows) {
        if (r.action == RowOutcome::Add) {
            for (size_t f = 0; f < fields.size(); ++f)
                insert->bind(int(f), r.record[f]);
            insert->step();
            insert->reset();
            chain.append({history::Imported, report.table, c.lastInsertId(),
                          uniqueField >= 0 ? r.record[size_t(uniqueField)].toText() : QString(),
                          toHistory(r.changes)});
        } else if (r.action == RowOutcome::Change) {
            QStringList set;
            for (const ColumnChange& ch : r.changes)
                set << quoted(ch.column) + QStringLiteral(" = ?");
            // Rows that change the same columns produce the same text, as changes are listed in
            // field order, and so share one prepared statement from updates.
            const QString sql = QStringLiteral("update %1 set %2 where ID = ?")
                                    .arg(quoted(report.table), set.join(QStringLiteral(", ")));
            auto& st = updates[sql];
            // A hash needs values it can copy, so ownership moves from the pointer prepare returns
            // to a shared one.
            if (!st)
                st = std::shared_ptr<Statement>(c.prepare(sql).release());
            int i = 0;
            for (const ColumnChange& ch : r.changes)
                st->bind(i++, ch.after);
            // The ID is bound last because its placeholder follows those of the set list: with two
            // changed columns they take 0 and 1, and the ID takes 2.
            st->bind(i, r.id);
            st->step();
            st->reset();
            chain.append({history::Imported, report.table, r.id,
                          uniqueField >= 0 ? r.record[size_t(uniqueField)].toText() : QString(),
                          toHistory(r.changes)});
        } else {
            // Unchanged rows leave no trace: no update, no history entry and no log row.
            continue;
        }
        if (log) {
            // The log row holds the record's values as a save of the form writes them.
            int i = 0;
            for (const QString& n : logColumns()) {
                // A new record has no photo yet; a changed one keeps its own.
                const Value v = n == u8("图片对应ID") ? photos.value(r.id) : r.record[fieldAt.value(n)];
                log->bind(i++, v);
            }
            log->step();
            log->reset();
        }
    }
    tx.commit();
    // Set after the commit, so a commit that throws never yields a report claiming the data was
    // written.
    report.applied = true;
    return report;
}

} // namespace vx::sheet
