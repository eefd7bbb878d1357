#include "core/PgDialect.h"

#include <QSet>

#include <vector>

namespace vx::pg {

namespace {

enum class Tok
{
    Copy,    // literal, quoted name, comment, number, operator: written out as it came
    Space,   // white space
    Word,    // a bare word: keyword, function, name or alias
    Bracket, // [name], text without the brackets
    Param    // ?
};

struct Token
{
    Tok kind;
    QString text;
};

bool wordStart(QChar c)
{
    return c.isLetter() || c == u'_' || c.unicode() > 0x7f;
}
bool wordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c.unicode() > 0x7f;
}

// The position after a quoted run starting at `i` that ends with `q`; a doubled `q` stays inside.
qsizetype skipQuoted(const QString& s, qsizetype i, QChar q)
{
    for (++i; i < s.size(); ++i) {
        if (s[i] != q)
            continue;
        if (i + 1 < s.size() && s[i + 1] == q) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return s.size();
}

std::vector<Token> tokenize(const QString& s)
{
    std::vector<Token> out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s[i];
        qsizetype end = i + 1;
        Tok kind = Tok::Copy;
        if (c.isSpace()) {
            while (end < n && s[end].isSpace())
                ++end;
            kind = Tok::Space;
        } else if (c == u'\'' || c == u'"') {
            end = skipQuoted(s, i, c);
        } else if (c == u'[') {
            end = s.indexOf(u']', i + 1);
            end = end < 0 ? n : end + 1;
            out.push_back({Tok::Bracket, s.mid(i + 1, end - i - 2)});
            i = end;
            continue;
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            end = s.indexOf(u'\n', i);
            end = end < 0 ? n : end;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            end = s.indexOf(QStringLiteral("*/"), i + 2);
            end = end < 0 ? n : end + 2;
        } else if (c == u'$') {
            // A $tag$ ... $tag$ body (a server function's text) is one literal.
            qsizetype t = i + 1;
            while (t < n && (s[t].isLetterOrNumber() || s[t] == u'_'))
                ++t;
            if (t < n && s[t] == u'$' && !(t > i + 1 && s[i + 1].isDigit())) {
                const QString tag = s.mid(i, t - i + 1);
                const qsizetype close = s.indexOf(tag, t + 1);
                end = close < 0 ? n : close + tag.size();
            } else {
                end = t;
            }
        } else if (c == u'?') {
            kind = Tok::Param;
        } else if (c.isDigit()) {
            while (end < n && (s[end].isLetterOrNumber() || s[end] == u'.'))
                ++end;
        } else if (wordStart(c)) {
            while (end < n && wordChar(s[end]))
                ++end;
            kind = Tok::Word;
        }
        out.push_back({kind, s.mid(i, end - i)});
        i = end;
    }
    return out;
}

QString quote(const QString& name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The next token that is not white space, from index `i` on; -1 when none.
qsizetype nextSolid(const std::vector<Token>& t, size_t i)
{
    for (; i < t.size(); ++i)
        if (t[i].kind != Tok::Space)
            return qsizetype(i);
    return -1;
}

bool isText(const std::vector<Token>& t, qsizetype i, QStringView text)
{
    return i >= 0 && t[size_t(i)].text.compare(text, Qt::CaseInsensitive) == 0;
}

// Words after AS that are no alias: a type (CAST(x AS integer)) or a keyword (AS IDENTITY).
bool notAlias(const QString& lower)
{
    static const QSet<QString> types{"integer", "int",     "bigint",    "smallint", "text",    "real",
                                     "double",  "float",   "numeric",   "decimal",  "varchar", "char",
                                     "date",    "boolean", "timestamp", "citext",   "bytea",   "identity"};
    return types.contains(lower);
}

const QSet<QString>& tableKeywords()
{
    static const QSet<QString> words{"into", "table", "on", "references", "exists"};
    return words;
}

bool isWord(const Token& t, QStringView w)
{
    return t.kind == Tok::Word && t.text.compare(w, Qt::CaseInsensitive) == 0;
}
bool isSymbol(const Token& t, QStringView s)
{
    return t.kind == Tok::Copy && t.text == s;
}

// The last token of the pattern after the LIKE at `i`, or -1 when an ESCAPE clause follows it: the pattern
// ends at the first keyword, comma or closing parenthesis outside its own parentheses.
qsizetype likePatternEnd(const std::vector<Token>& t, size_t i)
{
    static const QSet<QString> stops{"and",   "or",        "escape", "then",   "when",      "else",
                                     "end",   "from",      "where",  "group",  "order",     "having",
                                     "limit", "offset",    "union",  "except", "intersect", "is",
                                     "not",   "returning", "collate"};
    int depth = 0;
    qsizetype last = -1;
    for (size_t k = i + 1; k < t.size(); ++k) {
        const Token& tok = t[k];
        if (tok.kind == Tok::Space)
            continue;
        if (depth == 0) {
            if (tok.kind == Tok::Word && stops.contains(tok.text.toLower()))
                return isWord(tok, u"escape") ? -1 : last;
            if (isSymbol(tok, u")") || isSymbol(tok, u",") || isSymbol(tok, u";"))
                return last;
        }
        if (isSymbol(tok, u"("))
            ++depth;
        else if (isSymbol(tok, u")"))
            --depth;
        last = qsizetype(k);
    }
    return last;
}

// Which column each parameter is written into: the items of INSERT ... (columns) VALUES (...) that are a
// lone "?", and "column = ?" in the SET list of an UPDATE.
QStringList writtenColumns(const std::vector<Token>& all, int parameters)
{
    QStringList out(parameters);
    std::vector<const Token*> t; // the solid tokens
    std::vector<int> number;     // each one's parameter number, or -1
    int n = 0;
    for (const Token& tok : all) {
        if (tok.kind == Tok::Space)
            continue;
        t.push_back(&tok);
        number.push_back(tok.kind == Tok::Param ? n++ : -1);
    }
    const auto symbolAt = [&](size_t k, QStringView s) { return k < t.size() && isSymbol(*t[k], s); };
    const auto isName = [&](size_t k) { return t[k]->kind == Tok::Word || t[k]->kind == Tok::Bracket; };
    for (size_t s = 0; s < t.size(); ++s) {
        if (isWord(*t[s], u"insert")) {
            size_t k = s + 1;
            if (k < t.size() && isWord(*t[k], u"into"))
                ++k;
            ++k; // the table
            if (!symbolAt(k, u"("))
                continue;
            QStringList columns;
            for (++k; k < t.size() && !isSymbol(*t[k], u")"); ++k)
                if (!isSymbol(*t[k], u","))
                    columns << t[k]->text;
            ++k;
            if (k >= t.size() || !isWord(*t[k], u"values"))
                continue;
            ++k;
            while (symbolAt(k, u"(")) {
                int depth = 1;
                qsizetype item = 0;
                for (++k; k < t.size() && depth > 0; ++k) {
                    if (isSymbol(*t[k], u"("))
                        ++depth;
                    else if (isSymbol(*t[k], u")"))
                        --depth;
                    else if (depth == 1 && isSymbol(*t[k], u","))
                        ++item;
                    else if (depth == 1 && number[k] >= 0 && item < columns.size() &&
                             (symbolAt(k - 1, u"(") || symbolAt(k - 1, u",")) &&
                             (symbolAt(k + 1, u")") || symbolAt(k + 1, u",")))
                        out[number[k]] = columns[item];
                }
                if (!symbolAt(k, u","))
                    break;
                ++k;
            }
        } else if (isWord(*t[s], u"set")) {
            for (size_t k = s + 1; k < t.size() && !isWord(*t[k], u"where"); ++k) {
                if (number[k] >= 0 && k >= 2 && symbolAt(k - 1, u"=") && isName(k - 2) &&
                    (k + 1 == t.size() || symbolAt(k + 1, u",") || isWord(*t[k + 1], u"where")))
                    out[number[k]] = t[k - 2]->text;
            }
        }
    }
    return out;
}

} // namespace

Translation translate(const QString& sql, const NameMap& names)
{
    const std::vector<Token> t = tokenize(sql);

    // Aliases keep the letter case they are written with wherever the statement uses them.
    NameMap aliases;
    bool afterAs = false;
    for (const Token& tok : t) {
        if (tok.kind == Tok::Space)
            continue;
        if (afterAs && (tok.kind == Tok::Word || tok.kind == Tok::Bracket) &&
            !(tok.kind == Tok::Word && notAlias(tok.text.toLower())))
            aliases.insert(tok.text.toLower(), tok.text);
        afterAs = tok.kind == Tok::Word && tok.text.compare(u"as", Qt::CaseInsensitive) == 0;
    }
    const auto spelt = [&](const QString& name) -> QString {
        const QString lower = name.toLower();
        if (const auto a = aliases.constFind(lower); a != aliases.cend())
            return *a;
        return names.value(lower);
    };

    Translation r;
    r.sql.reserve(sql.size() + 16);
    qsizetype previous = -1;      // the last token that is not white space
    std::vector<bool> noEscape;   // after which tokens a LIKE pattern ends that names no escape character
    std::vector<qsizetype> nowAt; // where each Now() goes in the text
    for (size_t i = 0; i < t.size(); previous = t[i].kind == Tok::Space ? previous : qsizetype(i), ++i) {
        const Token& tok = t[i];
        if (i < noEscape.size() && noEscape[i] && i > 0)
            r.sql += QStringLiteral(" ESCAPE ''");
        switch (tok.kind) {
        case Tok::Param:
            r.sql += u'$' + QString::number(++r.parameters);
            break;
        case Tok::Bracket: {
            const QString known = spelt(tok.text);
            r.sql += quote(known.isEmpty() ? tok.text : known);
            break;
        }
        case Tok::Word: {
            const qsizetype open = nextSolid(t, i + 1);
            // A word before "(" is a function, except the table of INSERT INTO t (...), CREATE TABLE t (...),
            // CREATE INDEX ... ON t (...) and REFERENCES t (...).
            const bool tableBeforeList = previous >= 0 && t[size_t(previous)].kind == Tok::Word &&
                                         tableKeywords().contains(t[size_t(previous)].text.toLower());
            if (isText(t, open, u"(") && !tableBeforeList) {
                const qsizetype close = nextSolid(t, size_t(open) + 1);
                if (tok.text.compare(u"now", Qt::CaseInsensitive) == 0 && isText(t, close, u")")) {
                    // Its number follows the last "?", known only at the end.
                    nowAt.push_back(r.sql.size());
                    i = size_t(close);
                } else {
                    r.sql += tok.text; // a function name
                }
                break;
            }
            if (isWord(tok, u"like") || isWord(tok, u"ilike")) {
                // The server's LIKE would read a backslash as an escape character.
                if (const qsizetype end = likePatternEnd(t, i); end >= 0) {
                    noEscape.resize(t.size() + 1);
                    noEscape[size_t(end) + 1] = true;
                }
                r.sql += tok.text;
                break;
            }
            const QString known = spelt(tok.text);
            r.sql += known.isEmpty() ? tok.text : quote(known);
            break;
        }
        default:
            r.sql += tok.text;
            break;
        }
    }
    if (noEscape.size() > t.size() && noEscape[t.size()])
        r.sql += QStringLiteral(" ESCAPE ''");
    if (!nowAt.empty()) {
        r.nowParameter = r.parameters + 1;
        const QString now = QStringLiteral("$%1::timestamp").arg(r.nowParameter);
        for (auto at = nowAt.rbegin(); at != nowAt.rend(); ++at)
            r.sql.insert(*at, now);
    }
    r.written = writtenColumns(t, r.parameters);
    return r;
}

QStringList functionStatements()
{
    // DateDiff counts the interval boundaries crossed from a to b, as Jet does: calendar years, quarters
    // and months; days (d, y); whole weeks truncated toward zero (w); Sundays crossed (ww); hours,
    // minutes and seconds on the clock. The date-time form is the core; the text forms read the stored
    // text (or any form the server reads as a date), an empty text being no date.
    return {
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION vx_bad_interval(iv text) RETURNS bigint
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $body$
BEGIN
    RAISE EXCEPTION 'DateDiff 的间隔参数无效: ''%''', iv USING ERRCODE = '22023';
END
$body$)"),
        // One SQL expression of immutable parts, so that the server inlines it into the statement instead
        // of calling a function for every row (a query over every row's date costs several times as much
        // through a procedural function). Day numbers count from 1899-12-30, a Saturday; the Sundays
        // crossed are the multiples of seven from 1899-12-31. Times count in whole seconds.
        QStringLiteral(
            R"(CREATE OR REPLACE FUNCTION datediff(iv text, a timestamp, b timestamp) RETURNS bigint
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $body$
SELECT CASE
    WHEN iv IS NULL THEN NULL
    WHEN lower(trim(iv)) NOT IN ('yyyy', 'q', 'm', 'd', 'y', 'w', 'ww', 'h', 'n', 's') THEN vx_bad_interval(iv)
    WHEN a IS NULL OR b IS NULL THEN NULL
    ELSE CASE lower(trim(iv))
        WHEN 'yyyy' THEN (date_part('year', b) - date_part('year', a))::bigint
        WHEN 'q' THEN (floor((date_part('year', b) * 12 + date_part('month', b) - 1) / 3)
                       - floor((date_part('year', a) * 12 + date_part('month', a) - 1) / 3))::bigint
        WHEN 'm' THEN (date_part('year', b) * 12 + date_part('month', b)
                       - date_part('year', a) * 12 - date_part('month', a))::bigint
        WHEN 'w' THEN ((b::date - a::date) / 7)::bigint
        WHEN 'ww' THEN (floor((b::date - DATE '1899-12-31') / 7.0)
                        - floor((a::date - DATE '1899-12-31') / 7.0))::bigint
        WHEN 'h' THEN (floor(round(date_part('epoch', b)) / 3600)
                       - floor(round(date_part('epoch', a)) / 3600))::bigint
        WHEN 'n' THEN (floor(round(date_part('epoch', b)) / 60)
                       - floor(round(date_part('epoch', a)) / 60))::bigint
        WHEN 's' THEN (round(date_part('epoch', b)) - round(date_part('epoch', a)))::bigint
        ELSE (b::date - a::date)::bigint
    END
END
$body$)"),
        // A number is a Jet date: days since 1899-12-30 with the time of day as the fraction, in the years
        // 100 to 9999 that Jet allows.
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION vx_serial_date(serial double precision) RETURNS timestamp
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $body$
DECLARE
    days double precision := floor(serial);
BEGIN
    IF serial IS NULL THEN
        RETURN NULL;
    END IF;
    IF NOT (serial > -657435 AND serial < 2958466) THEN
        RAISE EXCEPTION 'DateDiff 的参数不能读作日期: ''%''', serial USING ERRCODE = '22007';
    END IF;
    RETURN timestamp '1899-12-30' + make_interval(days => days::int)
        + make_interval(secs => round((serial - days) * 86400));
END
$body$)"),
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION vx_date_arg(t text) RETURNS timestamp
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $body$
BEGIN
    IF t IS NULL OR trim(t) = '' THEN
        RETURN NULL;
    END IF;
    IF t ~ '^\s*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?\s*$' THEN
        RETURN vx_serial_date(t::double precision);
    END IF;
    RETURN t::timestamp;
EXCEPTION WHEN others THEN
    RAISE EXCEPTION 'DateDiff 的参数不能读作日期: ''%''', t USING ERRCODE = '22007';
END
$body$)"),
        QStringLiteral("CREATE OR REPLACE FUNCTION datediff(iv text, a text, b text) RETURNS bigint "
                       "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $body$ SELECT datediff(iv, vx_date_arg(a), "
                       "vx_date_arg(b)) "
                       "$body$"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION datediff(iv text, a timestamp, b text) RETURNS bigint "
            "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $body$ SELECT datediff(iv, a, vx_date_arg(b)) $body$"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION datediff(iv text, a text, b timestamp) RETURNS bigint "
            "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $body$ SELECT datediff(iv, vx_date_arg(a), b) $body$"),
        // A number column or literal given as a date; a "?" stays text, which reads numbers as well.
        QStringLiteral("CREATE OR REPLACE FUNCTION datediff(iv text, a double precision, b double precision) "
                       "RETURNS bigint LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $body$ SELECT datediff(iv, "
                       "vx_serial_date(a), "
                       "vx_serial_date(b)) $body$"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION datediff(iv text, a double precision, b text) RETURNS bigint "
            "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $body$ SELECT datediff(iv, vx_serial_date(a), "
            "vx_date_arg(b)) "
            "$body$"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION datediff(iv text, a text, b double precision) RETURNS bigint "
            "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $body$ SELECT datediff(iv, vx_date_arg(a), "
            "vx_serial_date(b)) "
            "$body$"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION datediff(iv text, a double precision, b timestamp) RETURNS "
            "bigint LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $body$ SELECT datediff(iv, vx_serial_date(a), b) "
            "$body$"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION datediff(iv text, a timestamp, b double precision) RETURNS "
            "bigint LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $body$ SELECT datediff(iv, a, vx_serial_date(b)) "
            "$body$"),
    };
}

} // namespace vx::pg
