/*
 * Turns what a user types into a filter box into one bound SQL condition and nests it around the
 * query shown so far. filterCondition picks the operator and value by the column's kind or gives
 * an error text; wrapFilter then makes the current statement a derived table and puts the
 * condition after it, so a further filter narrows the earlier result. wrapFilters runs a kept
 * chain of steps through wrapFilter again, and describeFilter puts such a chain into words. No
 * state is shared; callers look at the condition's error first, because wrapFilter does not check
 * it.
 */
#include "browse/FilterBuilder.h"

#include "core/DateText.h"

#include <QLocale>
#include <QStringList>

namespace vx {

QString filterTimeStamp(const QDateTime& when)
{
    // Month 3 and second 7 append "37"; no separator is needed, since the text only ends a name.
    return fileStampText(when) + QString::number(when.date().month()) + QString::number(when.time().second());
}

FilterCondition filterCondition(ValueKind kind, const QString& column, const QString& text, bool exclude)
{
    FilterCondition c;
    const QString equal = exclude ? QStringLiteral(" <> ") : QStringLiteral(" = ");
    const QString typed = text.trimmed();
    // The engine ends a text at a NUL: "%a\0b%" would match like "%a" and a lone NUL like "%", every row.
    if (text.contains(QChar(u'\0'))) {
        c.error = QStringLiteral("筛选的内容含有空字符(NUL),无法按字段[%1]筛选!").arg(column);
        return c;
    }
    switch (kind) {
    case ValueKind::Text:
        c.op = exclude ? QStringLiteral(" not like ") : QStringLiteral(" like ");
        // The text as typed, blanks included: a value is matched as it stands in the box.
        c.value = Value(u'%' + text + u'%');
        return c;
    case ValueKind::Integer: {
        bool ok = false;
        // The whole-number reading comes first because a double holds integers exactly only up to
        // 2^53; a longer number would lose its last digits. The C locale keeps "." as the decimal
        // point whatever the desktop's language.
        const qint64 whole = QLocale::c().toLongLong(typed, &ok);
        if (ok) {
            c.value = Value(whole);
        } else {
            // "5.0" still compares with a whole-number column; "5.5" then simply matches no row.
            const double real = QLocale::c().toDouble(typed, &ok);
            if (ok)
                c.value = Value(real);
        }
        if (!ok) {
            // Both places are filled in one call: with two chained arg() calls, a typed "%2" would
            // itself be replaced by the column name.
            c.error = QStringLiteral("筛选的内容“%1”不是数字,无法按字段[%2]筛选!").arg(text, column);
            return c;
        }
        c.op = equal;
        return c;
    }
    case ValueKind::Real: {
        bool ok = false;
        const double real = QLocale::c().toDouble(typed, &ok);
        if (!ok) {
            c.error = QStringLiteral("筛选的内容“%1”不是数字,无法按字段[%2]筛选!").arg(text, column);
            return c;
        }
        c.op = equal;
        c.value = Value(real);
        return c;
    }
    case ValueKind::DateTime: {
        bool ok = false;
        const QDateTime when = parseStoredDateTime(typed, &ok);
        if (!ok || !when.isValid()) {
            c.error = QStringLiteral("筛选的内容“%1”不是日期,无法按字段[%2]筛选!").arg(text, column);
            return c;
        }
        c.op = equal;
        c.value = Value(when);
        return c;
    }
    case ValueKind::Blob:
        c.error = QStringLiteral("字段[%1]保存的是二进制数据,无法筛选!").arg(column);
        return c;
    case ValueKind::Null:
        break;
    }
    c.error = QStringLiteral("无法确定字段[%1]的数据类型(当前行中该字段没有值),无法筛选!").arg(column);
    return c;
}

QString bracketName(const QString& column)
{
    // A bracketed name would end at its own "]". Quoted, a]b becomes "a]b", and a quote inside the
    // name is doubled.
    if (column.contains(u']'))
        return u'"' + QString(column).replace(u'"', QStringLiteral("\"\"")) + u'"';
    return u'[' + column + u']';
}

BoundQuery wrapFilter(const BoundQuery& base, const QString& column, const FilterCondition& condition,
                      const QDateTime& when)
{
    QString inner = base.sql;
    inner.remove(u';');
    BoundQuery q;
    q.sql = QStringLiteral("Select * From (") + inner + QStringLiteral(") as QryTemp") +
            filterTimeStamp(when) + QStringLiteral(" Where ") + bracketName(column) + condition.op + u'?';
    // Values bind by position. The base's placeholders stand inside the parentheses, before the
    // new "?", so the new value has to come last.
    q.values = base.values;
    q.values.push_back(condition.value);
    return q;
}

QString describeFilter(const FilterSteps& steps, const std::function<QString(const QString&)>& caption)
{
    QStringList parts;
    for (const FilterStep& s : steps) {
        // Noted before op is replaced by its wording; the test by ending covers "not like" too.
        const bool like = s.op.trimmed().endsWith(QStringLiteral("like"), Qt::CaseInsensitive);
        QString op = s.op.trimmed();
        if (op.compare(QStringLiteral("like"), Qt::CaseInsensitive) == 0)
            op = QStringLiteral("包含");
        else if (op.compare(QStringLiteral("not like"), Qt::CaseInsensitive) == 0)
            op = QStringLiteral("不包含");
        else if (op == u'=')
            op = QStringLiteral("等于");
        else if (op == QStringLiteral("<>"))
            op = QStringLiteral("不等于");
        QString value = s.value.toText();
        // A containment is kept with the wildcards around the typed text; the reader wants the text.
        if (like && value.size() >= 2 && value.startsWith(u'%') && value.endsWith(u'%'))
            value = value.mid(1, value.size() - 2);
        const QString shown = s.value.kind() == ValueKind::Text ? QStringLiteral("“%1”").arg(value) : value;
        parts << (caption ? caption(s.column) : s.column) + u' ' + op + u' ' + shown;
    }
    return parts.join(QStringLiteral("; "));
}

BoundQuery wrapFilters(const BoundQuery& base, const FilterSteps& steps, const QDateTime& when)
{
    BoundQuery q = base;
    // The first step ends up innermost: steps A and B give (base Where A) Where B. Without steps
    // the base comes back unchanged.
    for (int i = 0; i < steps.size(); ++i) {
        FilterCondition c;
        c.op = steps[i].op;
        c.value = steps[i].value;
        // A second apart, so that no two layers of the chain share an alias.
        q = wrapFilter(q, steps[i].column, c, when.addSecs(i));
    }
    return q;
}

} // namespace vx
