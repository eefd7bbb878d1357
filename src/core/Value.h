#pragma once
// One typed database value: what a statement binds and what a recordset cell holds when it is read out.

#include "core/DateText.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <variant>
#include <vector>

namespace vx {

enum class ValueKind : std::uint8_t
{
    Null,
    Integer,
    Real,
    Text,
    DateTime,
    Blob
};

class Value
{
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(int v) : m_v(qint64(v)) {}
    Value(qint64 v) : m_v(v) {}
    Value(double v) : m_v(v) {}
    Value(const QString& v) : m_v(v) {}
    Value(const char* utf8) : m_v(QString::fromUtf8(utf8)) {}
    // Keeps the wall clock of `v` (its date() and time()), whatever its time zone.
    Value(const QDateTime& v);
    Value(const QDate& v);
    static Value blob(const QByteArray& bytes);

    ValueKind kind() const { return ValueKind(m_v.index()); }
    bool isNull() const { return kind() == ValueKind::Null; }

    // Conversions follow the engine's: text that reads as a number converts, anything else sets *ok false.
    qint64 toInt(bool* ok = nullptr) const;
    double toReal(bool* ok = nullptr) const;
    QString toText() const; // dates as "yyyy-MM-dd HH:mm:ss", null as ""
    // A date as the wall clock it was stored with, in Qt::UTC so that no time-zone rule applies (see
    // storedDateTime); a widget showing local time takes QDateTime(d.date(), d.time()).
    QDateTime toDateTime(bool* ok = nullptr) const;
    QByteArray toBlob() const;

    QVariant toVariant() const;
    static Value fromVariant(const QVariant& v);

    bool operator==(const Value& o) const = default;

private:
    struct BlobBox
    {
        QByteArray bytes;
        bool operator==(const BlobBox&) const = default;
    };
    std::variant<std::monostate, qint64, double, QString, QDateTime, BlobBox> m_v;
};

using Values = std::vector<Value>;

} // namespace vx
