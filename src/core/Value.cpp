/*
 * Holds one database value in a variant and converts it between the engine's kinds and QVariant.
 * The kind is simply the variant's index, so ValueKind and the variant's alternatives must stay in
 * the same order. Dates are normalised to UTC on the way in, which lets the default comparison
 * work on them; failed conversions are reported through the optional ok flag.
 */
#include "core/Value.h"

namespace vx {

// An invalid date-time leaves the value Null. 08:00 in a UTC+8 zone is kept as 08:00 UTC and not
// shifted to 00:00.
Value::Value(const QDateTime& v)
{
    if (!v.isValid())
        return;
    // A local time's date() and time() are its wall clock; kept without the zone, two values of the same
    // stored text compare equal whichever zone they were made in.
    if (v.timeSpec() == Qt::UTC)
        m_v = v;
    else
        m_v = QDateTime(v.date(), v.time(), Qt::UTC);
}

Value::Value(const QDate& v)
{
    if (v.isValid())
        m_v = storedDateTime(v);
}

// Bytes enter through this named function, so they get the Blob kind and are not read as text.
Value Value::blob(const QByteArray& bytes)
{
    Value r;
    r.m_v = BlobBox{bytes};
    return r;
}

qint64 Value::toInt(bool* ok) const
{
    bool good = true;
    qint64 r = 0;
    switch (kind()) {
    case ValueKind::Null:
        good = false;
        break;
    case ValueKind::Integer:
        r = std::get<qint64>(m_v);
        break;
    case ValueKind::Real:
        r = qint64(std::get<double>(m_v));
        break;
    case ValueKind::Text: {
        const QString t = std::get<QString>(m_v).trimmed();
        // Whole numbers are tried first because a double cannot hold every integer above 2^53.
        // Only when that fails is the text read as a double and cut towards zero: "12.7" gives 12
        // and "1e3" gives 1000.
        r = t.toLongLong(&good);
        if (!good) {
            const double d = t.toDouble(&good);
            r = qint64(d);
        }
        break;
    }
    case ValueKind::DateTime:
        good = false;
        break;
    case ValueKind::Blob:
        good = false;
        break;
    }
    if (ok)
        *ok = good;
    return good ? r : 0;
}

double Value::toReal(bool* ok) const
{
    bool good = true;
    double r = 0;
    switch (kind()) {
    case ValueKind::Integer:
        r = double(std::get<qint64>(m_v));
        break;
    case ValueKind::Real:
        r = std::get<double>(m_v);
        break;
    case ValueKind::Text:
        // Parsing follows the C locale, so the decimal sign is a point; empty text fails.
        r = std::get<QString>(m_v).trimmed().toDouble(&good);
        break;
    default:
        good = false;
        break;
    }
    if (ok)
        *ok = good;
    return good ? r : 0;
}

QString Value::toText() const
{
    switch (kind()) {
    case ValueKind::Null:
        return {};
    case ValueKind::Integer:
        return QString::number(std::get<qint64>(m_v));
    case ValueKind::Real:
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 reads "0.3". Very large or
        // small numbers come out with an exponent.
        return QString::number(std::get<double>(m_v), 'g', 15);
    case ValueKind::Text:
        return std::get<QString>(m_v);
    case ValueKind::DateTime:
        return formatStoredDateTime(std::get<QDateTime>(m_v));
    case ValueKind::Blob:
        return QString::fromUtf8(std::get<BlobBox>(m_v).bytes);
    }
    return {};
}

QDateTime Value::toDateTime(bool* ok) const
{
    // Stays invalid for kinds other than DateTime and Text, so numbers are not taken as dates and
    // *ok becomes false.
    QDateTime r;
    if (kind() == ValueKind::DateTime)
        r = std::get<QDateTime>(m_v);
    else if (kind() == ValueKind::Text)
        r = parseStoredDateTime(std::get<QString>(m_v));
    if (ok)
        *ok = r.isValid();
    return r;
}

QByteArray Value::toBlob() const
{
    if (kind() == ValueKind::Blob)
        return std::get<BlobBox>(m_v).bytes;
    if (kind() == ValueKind::Null)
        return {};
    // Other kinds give the UTF-8 bytes of their text form: the integer 12 becomes the two bytes
    // "12".
    return toText().toUtf8();
}

QVariant Value::toVariant() const
{
    switch (kind()) {
    case ValueKind::Null:
        return {};
    case ValueKind::Integer:
        return std::get<qint64>(m_v);
    case ValueKind::Real:
        return std::get<double>(m_v);
    case ValueKind::Text:
        return std::get<QString>(m_v);
    case ValueKind::DateTime:
        return std::get<QDateTime>(m_v);
    case ValueKind::Blob:
        return std::get<BlobBox>(m_v).bytes;
    }
    return {};
}

Value Value::fromVariant(const QVariant& v)
{
    // Checked before the type, because a typed but null variant must become Null and not 0 or
    // empty text.
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        // Booleans have no kind of their own and become the integers 1 and 0.
        return Value(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return Value(v.toDouble());
    case QMetaType::QDateTime:
        return Value(v.toDateTime());
    case QMetaType::QDate:
        return Value(v.toDate());
    case QMetaType::QByteArray:
        return blob(v.toByteArray());
    default:
        // Types not listed go through their string form; one that has none becomes empty Text, not
        // Null.
        return Value(v.toString());
    }
}

} // namespace vx
