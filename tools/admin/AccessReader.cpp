// The Access file as a JetSource, read through libmdb (mdbtools). libmdb trusts the file it reads, so
// every offset and length it hands back is checked against the page before a byte is touched, and the
// long values (Memo, OLE) are followed page by page here with a bound on the chain.
#include "admin/AccessImport.h"

#include "core/Engine.h"

#include <QFile>
#include <QFileInfo>

// mdbtools.h wraps its includes in extern "C"; glib's C++ parts must be seen first, outside it.
#include <glib.h>
#include <iconv.h>
#include <mdbtools.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

namespace vx::admin {

namespace {

constexpr int kOffsetMask = 0x1fff; // the flag bits above a row's offset in a page's row table
constexpr unsigned long MDB_CATALOG_PG_OBJECTS = 2; // MSysObjects, the catalog, has its definition on page 2

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

DbError damaged(const QString& what)
{
    return DbError(QStringLiteral("Access 文件已损坏: %1").arg(what), DbError::Code::Corrupt);
}

quint32 le32(const unsigned char* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

std::optional<JetType> jetType(int code)
{
    switch (code) {
    case MDB_BOOL:
        return JetType::Boolean;
    case MDB_BYTE:
        return JetType::Byte;
    case MDB_INT:
        return JetType::Integer;
    case MDB_LONGINT:
        return JetType::Long;
    case MDB_MONEY:
        return JetType::Currency;
    case MDB_FLOAT:
        return JetType::Single;
    case MDB_DOUBLE:
        return JetType::Double;
    case MDB_DATETIME:
        return JetType::DateTime;
    case MDB_BINARY:
        return JetType::Binary;
    case MDB_TEXT:
        return JetType::Text;
    case MDB_OLE:
        return JetType::Ole;
    case MDB_MEMO:
        return JetType::Memo;
    case MDB_REPID:
        return JetType::Guid;
    case MDB_NUMERIC:
        return JetType::Numeric;
    default:
        return std::nullopt; // MDB_COMPLEX (attachments, multi-value fields of ACE files) and unknown codes
    }
}

// The bytes a fixed-size value takes in a row; 0 for the variable ones.
int fixedSize(JetType t)
{
    switch (t) {
    case JetType::Byte:
        return 1;
    case JetType::Integer:
        return 2;
    case JetType::Long:
    case JetType::Single:
        return 4;
    case JetType::Currency:
    case JetType::Double:
    case JetType::DateTime:
        return 8;
    case JetType::Guid:
        return 16;
    case JetType::Numeric:
        return 17;
    default:
        return 0;
    }
}

// Jet 4 text: UTF-16LE, or "compressed" when it starts with FF FE: then single bytes stand for the
// characters U+0000..U+00FF and each 0 byte switches between single bytes and UTF-16 pairs.
std::optional<QString> jet4Text(const unsigned char* p, int len)
{
    if (len >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        QString s;
        s.reserve(len);
        bool compressed = true;
        int i = 2;
        while (i < len) {
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                s.append(QChar(char16_t(p[i])));
                ++i;
            } else {
                if (i + 1 >= len)
                    return std::nullopt;
                s.append(QChar(char16_t(p[i] | p[i + 1] << 8)));
                i += 2;
            }
        }
        return s;
    }
    if (len % 2 != 0)
        return std::nullopt;
    QString s(len / 2, Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(s.data());
    for (int i = 0; i < len / 2; ++i)
        d[i] = char16_t(p[2 * i] | p[2 * i + 1] << 8);
    return s;
}

// Days since 1899-12-30, the fraction the time of day. Before that day the whole part counts back while
// the fraction still counts forward (-1.25 is 1899-12-29 06:00). Rounded to the second, which is all the
// program keeps; Access itself shows no more.
std::optional<QString> jetDate(double d)
{
    // 100-01-01 to 9999-12-31 23:59:59, the range Access accepts.
    if (!std::isfinite(d) || d < -657434.0 || d >= 2958466.0)
        return std::nullopt;
    const double whole = std::trunc(d);
    qint64 days = qint64(whole);
    qint64 secs = qint64(std::llround(std::fabs(d - whole) * 86400.0));
    if (secs >= 86400) {
        secs -= 86400;
        ++days;
    }
    const QDate date = QDate(1899, 12, 30).addDays(days);
    if (!date.isValid() || date.year() > 9999)
        return std::nullopt;
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", date.year(), date.month(), date.day(),
                             int(secs / 3600), int(secs / 60 % 60), int(secs % 60));
}

// Currency: a signed 64-bit count of ten-thousandths.
QString currencyText(const unsigned char* p)
{
    const qint64 v = qint64(quint64(le32(p)) | quint64(le32(p + 4)) << 32);
    const quint64 mag = v < 0 ? quint64(0) - quint64(v) : quint64(v);
    return QString::asprintf("%s%llu.%04llu", v < 0 ? "-" : "", static_cast<unsigned long long>(mag / 10000),
                             static_cast<unsigned long long>(mag % 10000));
}

// Decimal: a sign byte (0x80 negative), then a 128-bit magnitude as four 32-bit little-endian words,
// the most significant first; `scale` digits of it stand after the point.
std::optional<QString> numericText(const unsigned char* p, int scale)
{
    if (scale < 0 || scale > 28)
        return std::nullopt;
    unsigned __int128 v = 0;
    for (int word = 0; word < 4; ++word)
        v = v << 32 | le32(p + 1 + 4 * word);
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(v % 10)));
        v /= 10;
    } while (v != 0);
    if (digits.size() > 38)
        return std::nullopt;
    const bool negative = (p[0] & 0x80) && digits != "0";
    if (int(digits.size()) <= scale)
        digits.insert(0, size_t(scale + 1) - digits.size(), '0');
    if (scale > 0)
        digits.insert(digits.size() - size_t(scale), 1, '.');
    return QString::fromLatin1((negative ? "-" : "") + digits);
}

// One user table as libmdb opens it: its definition, columns and the buffers bound to them.
struct OpenTable
{
    explicit OpenTable(MdbTableDef* d) : def(d) {}
    MdbTableDef* def = nullptr;
    ~OpenTable()
    {
        if (def)
            mdb_free_tabledef(def);
    }
    OpenTable(const OpenTable&) = delete;
    OpenTable& operator=(const OpenTable&) = delete;
};

struct CloseMdb
{
    void operator()(MdbHandle* h) const { mdb_close(h); }
};

class MdbSource final : public JetSource
{
public:
    explicit MdbSource(const QString& path) : m_path(path)
    {
        const QByteArray name = QFile::encodeName(path);
        // Owned by a member from here on, so a file refused below is closed again.
        m_handle.reset(mdb_open(name.constData(), MDB_NOFLAGS));
        m_mdb = m_handle.get();
        if (!m_mdb)
            throw DbError(QStringLiteral("无法打开 Access 文件 %1 (已损坏或不是 Access 数据库)").arg(path),
                          DbError::Code::Corrupt);
        if (IS_JET3(m_mdb))
            throw DbError(QStringLiteral("%1 是 Access 97 (Jet 3) 格式, 不能导入: 其中文字的代码页无法确定。"
                                         "请先用 Access 把它转换为 Access 2000 或更新的格式")
                              .arg(path));
        m_pageSize = int(m_mdb->fmt->pg_size);
        if (m_pageSize <= 0 || m_pageSize > MDB_PGSIZE)
            throw damaged(QStringLiteral("页大小 %1").arg(m_pageSize));
        const qint64 bytes = QFileInfo(path).size();
        // Jet writes whole pages only: anything else is a file cut short.
        if (bytes % m_pageSize != 0)
            throw damaged(QStringLiteral("文件长度 %1 字节不是整页 (%2 字节一页), 文件被截断了")
                              .arg(bytes)
                              .arg(m_pageSize));
        m_pages = bytes / m_pageSize;
        mdb_set_boolean_fmt_numbers(m_mdb);
        readCatalog();
    }

    MdbSource(const MdbSource&) = delete;
    MdbSource& operator=(const MdbSource&) = delete;

    std::vector<JetTable> tables() override { return m_tables; }
    QStringList warnings() const override { return m_warnings; }

    qint64 readRows(int index, const std::function<void(const JetRow&)>& sink) override
    {
        const JetTable& table = m_tables.at(size_t(index));
        OpenTable t{openTable(m_entries.at(size_t(index)), table.name)};
        const int cols = int(table.columns.size());

        // libmdb writes a Yes/No value into a bound buffer only (it has no other place for it), and
        // dereferences that buffer unconditionally: every Yes/No column is bound. The other values are
        // read from the page directly, which spares libmdb's text formatting of every cell.
        std::vector<std::array<char, 16>> boolText(table.columns.size());
        for (int c = 0; c < cols; ++c) {
            if (table.columns[size_t(c)].type == JetType::Boolean) {
                boolText[size_t(c)].fill(0);
                if (mdb_bind_column(t.def, c + 1, boolText[size_t(c)].data(), nullptr) < 0)
                    throw damaged(QStringLiteral("表 %1 的列 %2 无法读取")
                                      .arg(table.name, table.columns[size_t(c)].name));
            }
        }

        mdb_rewind_table(t.def);
        JetRow row(table.columns.size());
        std::vector<char> isNull;
        qint64 n = 0;
        while (mdb_fetch_row(t.def)) {
            const RowSpan span = checkedRow(t.def, table.name, n);
            bool nullsKnown = false;
            for (int c = 0; c < cols; ++c) {
                const JetColumn& jc = table.columns[size_t(c)];
                auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t.def->columns, guint(c)));
                if (jc.type == JetType::Boolean) {
                    row[size_t(c)] = qint64(boolText[size_t(c)][0] == '1' ? 1 : 0);
                    continue;
                }
                const int start = col->cur_value_start;
                const int len = col->cur_value_len;
                if (len == 0) {
                    // A zero length is both a null and an empty text; the row's null mask tells them apart.
                    if (fixedSize(jc.type) == 0) {
                        if (!nullsKnown) {
                            readNullMask(t.def, span, isNull, table.name);
                            nullsKnown = true;
                        }
                        if (!isNull[size_t(c)]) {
                            row[size_t(c)] = (jc.type == JetType::Binary || jc.type == JetType::Ole)
                                                 ? Value::blob(QByteArray())
                                                 : Value(QString());
                            continue;
                        }
                    }
                    row[size_t(c)] = Value();
                    continue;
                }
                if (start < span.start || len < 0 || start + len > span.start + span.len)
                    throw damaged(cellPlace(table, jc, n) + QStringLiteral(" 超出了它所在的行"));
                row[size_t(c)] = decode(table, jc, start, len, n);
            }
            sink(row);
            ++n;
        }
        // Jet keeps the live row count in the table definition. Fewer rows read means pages were lost
        // (a truncated or damaged file); more is a file that was not closed properly, whose count lags.
        if (n < table.declaredRows)
            throw damaged(QStringLiteral("表 %1 记载有 %2 行, 只读出 %3 行")
                              .arg(table.name)
                              .arg(table.declaredRows)
                              .arg(n));
        if (n > table.declaredRows)
            m_warnings << QStringLiteral("表 %1 的定义记载 %2 行, 读出 %3 行 (文件上次没有正常关闭)")
                              .arg(table.name)
                              .arg(table.declaredRows)
                              .arg(n);
        return n;
    }

private:
    void readCatalog()
    {
        if (!mdb_read_catalog(m_mdb, MDB_ANY))
            throw damaged(QStringLiteral("无法读取对象目录"));
        // libmdb reads what it can of the catalog and goes on; lost pages would silently lose tables.
        // The catalog lists itself, so it must be there with as many entries as its definition counts.
        bool catalogListed = false;
        for (unsigned i = 0; i < m_mdb->num_catalog; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(m_mdb->catalog, i));
            if (entry->object_type == MDB_TABLE && entry->table_pg == MDB_CATALOG_PG_OBJECTS) {
                OpenTable objects{openTable(entry, u8(entry->object_name))};
                if (m_mdb->num_catalog < objects.def->num_rows)
                    throw damaged(QStringLiteral("对象目录记载有 %1 项, 只读出 %2 项")
                                      .arg(objects.def->num_rows)
                                      .arg(m_mdb->num_catalog));
                checkPagesPresent(objects.def, u8(entry->object_name));
                catalogListed = true;
            }
        }
        if (!catalogListed)
            throw damaged(QStringLiteral("对象目录不完整"));
        for (unsigned i = 0; i < m_mdb->num_catalog; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(m_mdb->catalog, i));
            if (entry->object_type == MDB_LINKED_TABLE) {
                m_warnings << QStringLiteral("链接表 %1 没有导入: 它的数据在另一个文件中")
                                  .arg(u8(entry->object_name));
                continue;
            }
            if (!mdb_is_user_table(entry))
                continue;
            JetTable table;
            table.name = u8(entry->object_name);
            if (table.name.isEmpty())
                throw damaged(QStringLiteral("目录中有一张没有名字的表"));
            OpenTable t{openTable(entry, table.name)};
            checkPagesPresent(t.def, table.name);
            table.declaredRows = t.def->num_rows;
            QStringList seen;
            for (guint c = 0; c < t.def->num_cols; ++c) {
                auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t.def->columns, c));
                JetColumn jc;
                jc.name = u8(col->name);
                if (jc.name.isEmpty() || seen.contains(jc.name, Qt::CaseInsensitive))
                    throw damaged(
                        QStringLiteral("表 %1 的第 %2 列名字缺失或重复").arg(table.name).arg(c + 1));
                seen << jc.name;
                const auto type = jetType(col->col_type);
                if (!type)
                    throw DbError(QStringLiteral("表 %1 的列 %2 是不支持的类型 (代码 %3), 不能导入")
                                      .arg(table.name, jc.name)
                                      .arg(col->col_type));
                jc.type = *type;
                jc.size = col->col_size;
                jc.autoNumber = col->is_long_auto != 0;
                if (jc.type == JetType::Numeric) {
                    // libmdb 1.0 keeps a Decimal's scale in col_prec and its precision in col_scale (its
                    // own mdb-schema prints them that way round).
                    jc.precision = col->col_scale;
                    jc.scale = col->col_prec;
                    if (jc.precision < 1 || jc.precision > 28 || jc.scale < 0 || jc.scale > jc.precision)
                        throw damaged(QStringLiteral("表 %1 的列 %2 的精度 (%3, %4)")
                                          .arg(table.name, jc.name)
                                          .arg(jc.precision)
                                          .arg(jc.scale));
                }
                const int fixed = fixedSize(jc.type);
                if (fixed != 0 && col->col_size != fixed)
                    throw damaged(QStringLiteral("表 %1 的列 %2 的长度 %3")
                                      .arg(table.name, jc.name)
                                      .arg(col->col_size));
                table.columns.push_back(jc);
            }
            m_tables.push_back(std::move(table));
            m_entries.push_back(entry);
        }
    }

    // A table's definition with its columns, checked for what the reading relies on.
    MdbTableDef* openTable(MdbCatalogEntry* entry, const QString& name)
    {
        MdbTableDef* def = mdb_read_table(entry);
        if (!def)
            throw damaged(QStringLiteral("表 %1 的定义无法读取").arg(name));
        if (def->num_cols == 0 || def->num_cols > MDB_MAX_COLS || !mdb_read_columns(def) || !def->columns ||
            def->columns->len != def->num_cols) {
            mdb_free_tabledef(def);
            throw damaged(QStringLiteral("表 %1 的列定义无法读取").arg(name));
        }
        return def;
    }

    // Every page a table's usage map names must be in the file: a file cut short in whole pages reads
    // as fewer rows otherwise (libmdb reports the missing page and carries on).
    void checkPagesPresent(MdbTableDef* def, const QString& name)
    {
        gint32 pg = 0;
        for (;;) {
            const gint32 next = mdb_map_find_next(m_mdb, def->usage_map, guint(def->map_sz), guint32(pg));
            if (next == 0)
                return;
            if (next < 0 || next <= pg)
                throw damaged(QStringLiteral("表 %1 的页表").arg(name));
            if (next >= m_pages)
                throw damaged(QStringLiteral("表 %1 的第 %2 页不在文件中 (文件只有 %3 页), 文件被截断了")
                                  .arg(name)
                                  .arg(next)
                                  .arg(m_pages));
            pg = next;
        }
    }

    struct RowSpan
    {
        int start = 0;
        int len = 0;
    };

    // Where the row just fetched lies in its page, checked against the layout of every Jet 4 row: the
    // count of its columns first; at its end the null mask, before it the count of variable-length
    // columns and their offsets in rising order, all inside the row. libmdb takes these as they come.
    RowSpan checkedRow(MdbTableDef* def, const QString& table, qint64 row)
    {
        int start = 0;
        size_t len = 0;
        if (def->cur_row == 0 || mdb_find_row(m_mdb, int(def->cur_row) - 1, &start, &len) != 0)
            throw damaged(QStringLiteral("表 %1 第 %2 行无法定位").arg(table).arg(row + 1));
        RowSpan span{start & kOffsetMask, int(len)};
        const auto bad = [&](const char* what) {
            return damaged(QStringLiteral("表 %1 第 %2 行的结构 (%3)").arg(table).arg(row + 1).arg(u8(what)));
        };
        if (span.len < 3 || span.start + span.len > m_pageSize)
            throw bad("长度");
        const unsigned char* r = m_mdb->pg_buf + span.start;
        const int rowCols = r[0] | r[1] << 8;
        if (rowCols == 0 || rowCols > MDB_MAX_COLS)
            throw bad("列数");
        const int mask = (rowCols + 7) / 8;
        if (2 + mask > span.len)
            throw bad("空值标志");
        if (def->num_var_cols == 0)
            return span;
        const auto at = [&](int off) { return int(r[off] | r[off + 1] << 8); };
        const int countAt = span.len - mask - 2;
        if (countAt < 2)
            throw bad("变长列表");
        const int varCols = at(countAt);
        // Offsets of the variable columns and of their end, the first nearest the count.
        const int tableStart = countAt - 2 * (varCols + 1);
        if (varCols > rowCols || tableStart < 2)
            throw bad("变长列表");
        int previous = 0;
        for (int i = 0; i <= varCols; ++i) {
            const int off = at(countAt - 2 - 2 * i);
            if (off < previous || off > tableStart)
                throw bad("变长列位置");
            previous = off;
        }
        return span;
    }

    // The null flags of the row just fetched (libmdb reports a null and an empty value alike).
    void readNullMask(MdbTableDef* def, const RowSpan& span, std::vector<char>& isNull, const QString& table)
    {
        std::vector<MdbField> fields(def->num_cols);
        // It fills one field per column of the table, whatever count the row itself declares.
        if (mdb_crack_row(def, span.start, size_t(span.len), fields.data()) < 0)
            throw damaged(QStringLiteral("表 %1 的一行无法解析").arg(table));
        isNull.assign(def->num_cols, 1);
        for (guint i = 0; i < def->num_cols; ++i) {
            if (fields[size_t(i)].colnum >= 0 && guint(fields[size_t(i)].colnum) < def->num_cols)
                isNull[size_t(fields[size_t(i)].colnum)] = fields[size_t(i)].is_null ? 1 : 0;
        }
    }

    QString cellPlace(const JetTable& t, const JetColumn& c, qint64 row) const
    {
        return QStringLiteral("表 %1 第 %2 行的列 %3").arg(t.name).arg(row + 1).arg(c.name);
    }

    Value decode(const JetTable& t, const JetColumn& c, int start, int len, qint64 row)
    {
        const unsigned char* p = m_mdb->pg_buf + start;
        const int fixed = fixedSize(c.type);
        if (fixed != 0 && len != fixed)
            throw damaged(cellPlace(t, c, row) + QStringLiteral(" 的长度 %1").arg(len));
        switch (c.type) {
        case JetType::Boolean:
            break; // bound, handled by the caller
        case JetType::Byte:
            return qint64(p[0]);
        case JetType::Integer:
            return qint64(qint16(quint16(p[0] | p[1] << 8)));
        case JetType::Long:
            return qint64(qint32(le32(p)));
        case JetType::Currency:
            return currencyText(p);
        case JetType::Single: {
            float f;
            std::memcpy(&f, p, 4);
            if (std::isnan(f))
                throw damaged(cellPlace(t, c, row) + QStringLiteral(" 不是数字"));
            return singleAsDouble(f);
        }
        case JetType::Double: {
            double d;
            std::memcpy(&d, p, 8);
            if (std::isnan(d))
                throw damaged(cellPlace(t, c, row) + QStringLiteral(" 不是数字"));
            return d;
        }
        case JetType::DateTime: {
            double d;
            std::memcpy(&d, p, 8);
            const auto text = jetDate(d);
            if (!text)
                throw damaged(cellPlace(t, c, row) + QStringLiteral(" 不是有效日期"));
            return *text;
        }
        case JetType::Guid: {
            gchar* s = mdb_uuid_to_string(m_mdb->pg_buf, start);
            const QString text = u8(s);
            g_free(s);
            return text;
        }
        case JetType::Numeric: {
            const auto text = numericText(p, c.scale);
            if (!text)
                throw damaged(cellPlace(t, c, row) + QStringLiteral(" 不是有效数值"));
            return *text;
        }
        case JetType::Text: {
            const auto text = jet4Text(p, len);
            if (!text)
                throw damaged(cellPlace(t, c, row) + QStringLiteral(" 的文字编码"));
            return *text;
        }
        case JetType::Binary:
            return Value::blob(QByteArray(reinterpret_cast<const char*>(p), len));
        case JetType::Memo: {
            const QByteArray bytes = longValue(t, c, start, len, row);
            const auto text =
                jet4Text(reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()));
            if (!text)
                throw damaged(cellPlace(t, c, row) + QStringLiteral(" 的文字编码"));
            return *text;
        }
        case JetType::Ole:
            return Value::blob(longValue(t, c, start, len, row));
        }
        throw damaged(cellPlace(t, c, row));
    }

    // Jet keeps a Single as 4 bytes; the value meant is the shortest decimal that reads back as those
    // bytes (444.555, not 444.554992675781), which is what Access shows.
    static double singleAsDouble(float f)
    {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, f);
        const double d = std::strtod(std::string(buf, r.ptr).c_str(), nullptr);
        return float(d) == f ? d : double(f);
    }

    // A Memo or OLE value: a 12-byte head (length and flags, where the data lies), then the data inline,
    // in one row of another page, or in a chain of such rows.
    QByteArray longValue(const JetTable& t, const JetColumn& c, int start, int len, qint64 row)
    {
        if (len < MDB_MEMO_OVERHEAD)
            throw damaged(cellPlace(t, c, row) + QStringLiteral(" 的长值头"));
        const unsigned char* head = m_mdb->pg_buf + start;
        const quint32 lenFlags = le32(head);
        const qint64 declared = lenFlags & 0x3fffffff;
        if (lenFlags & 0x80000000u)
            return QByteArray(reinterpret_cast<const char*>(head + MDB_MEMO_OVERHEAD),
                              len - MDB_MEMO_OVERHEAD);
        qint32 pgRow = qint32(le32(head + 4));
        if (lenFlags & 0x40000000u) {
            void* buf = nullptr;
            int off = 0;
            size_t rlen = 0;
            if (mdb_find_pg_row(m_mdb, pgRow, &buf, &off, &rlen) != 0 || off + qint64(rlen) > m_pageSize)
                throw damaged(cellPlace(t, c, row) + QStringLiteral(" 的数据页"));
            return QByteArray(static_cast<const char*>(buf) + off, qsizetype(rlen));
        }
        if ((lenFlags & 0xc0000000u) != 0)
            throw damaged(cellPlace(t, c, row) + QStringLiteral(" 的长值标志"));
        QByteArray out;
        // Each page of the chain holds at most one piece; a chain longer than the file has pages loops.
        for (qint64 hops = 0; pgRow != 0; ++hops) {
            void* buf = nullptr;
            int off = 0;
            size_t rlen = 0;
            if (hops > m_pages || mdb_find_pg_row(m_mdb, pgRow, &buf, &off, &rlen) != 0 || rlen < 4 ||
                off + qint64(rlen) > m_pageSize)
                throw damaged(cellPlace(t, c, row) + QStringLiteral(" 的数据页链"));
            const auto* piece = static_cast<const unsigned char*>(buf) + off;
            if (out.size() + qint64(rlen) - 4 > declared)
                throw damaged(cellPlace(t, c, row) + QStringLiteral(" 比记载的长"));
            out.append(reinterpret_cast<const char*>(piece + 4), qsizetype(rlen) - 4);
            pgRow = qint32(le32(piece));
        }
        if (out.size() != declared)
            throw damaged(cellPlace(t, c, row) + QStringLiteral(" 比记载的短"));
        return out;
    }

    QString m_path;
    std::unique_ptr<MdbHandle, CloseMdb> m_handle;
    MdbHandle* m_mdb = nullptr; // m_handle's, for the many libmdb calls
    int m_pageSize = 0;
    qint64 m_pages = 0;
    std::vector<JetTable> m_tables;
    std::vector<MdbCatalogEntry*> m_entries;
    QStringList m_warnings;
};

} // namespace

AccessHeader readAccessHeader(const QString& path)
{
    AccessHeader h;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return h;
    const QByteArray head = f.read(0x15);
    if (head.size() < 0x15)
        return h;
    const QByteArray magic = head.mid(4, 15);
    h.isAccess = magic == "Standard Jet DB" || magic == "Standard ACE DB";
    if (h.isAccess)
        h.version = quint8(head[0x14]);
    return h;
}

std::unique_ptr<JetSource> openAccessFile(const QString& path)
{
    return std::make_unique<MdbSource>(path);
}

} // namespace vx::admin
