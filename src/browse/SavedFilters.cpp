/*
 * Stores named filter chains in an INI file, in one settings group per pair of user and list.
 * Nothing is cached: names, load, save and remove each read the group's whole array afresh, and
 * save and remove then write the whole array back. An entry holds a name and its steps as compact
 * JSON, which encode makes and decode checks. The group name is fixed in the constructor, so an
 * object serves one user and one list.
 */
#include "browse/SavedFilters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>

namespace vx {

namespace {

const QString ArrayKey = QStringLiteral("filters");
const QString TimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

} // namespace

// Example: the user ab and the list x give the group u6162_l78. Hex digits hold no underscore, so
// two different pairs cannot share a group.
SavedFilters::SavedFilters(const QString& user, const QString& list, QString file) : m_file(std::move(file))
{
    // Group names are written in hexadecimal: a user name or list name may hold "/" or "\", which the
    // settings file would read as nested groups.
    m_group = QStringLiteral("u") + QString::fromLatin1(user.toUtf8().toHex()) + QStringLiteral("_l") +
              QString::fromLatin1(list.toUtf8().toHex());
}

QString SavedFilters::defaultFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/SavedFilters.ini");
}

QString SavedFilters::encode(const FilterSteps& steps)
{
    QJsonArray out;
    for (const FilterStep& s : steps) {
        QJsonObject o;
        o.insert(QStringLiteral("column"), s.column);
        o.insert(QStringLiteral("op"), s.op);
        // Numbers are kept as text: a whole number beyond 2^53 or a floating value must come back exact.
        switch (s.value.kind()) {
        case ValueKind::Integer:
            o.insert(QStringLiteral("kind"), QStringLiteral("integer"));
            o.insert(QStringLiteral("value"), QString::number(s.value.toInt()));
            break;
        case ValueKind::Real:
            o.insert(QStringLiteral("kind"), QStringLiteral("real"));
            // 17 significant digits are enough to restore any double exactly: 0.1 is written as
            // 0.10000000000000001 and reads back as the same number.
            o.insert(QStringLiteral("value"), QString::number(s.value.toReal(), 'g', 17));
            break;
        case ValueKind::DateTime:
            o.insert(QStringLiteral("kind"), QStringLiteral("date"));
            o.insert(QStringLiteral("value"), s.value.toDateTime().toString(TimeFormat));
            break;
        default:
            o.insert(QStringLiteral("kind"), QStringLiteral("text"));
            o.insert(QStringLiteral("value"), s.value.toText());
            break;
        }
        out.append(o);
    }
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

// All or nothing: one bad step rejects the whole chain, since the remaining steps alone could
// choose other rows. An empty array is valid and gives an empty chain.
std::optional<FilterSteps> SavedFilters::decode(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    FilterSteps steps;
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        FilterStep s;
        s.column = o.value(QStringLiteral("column")).toString();
        s.op = o.value(QStringLiteral("op")).toString();
        const QString kind = o.value(QStringLiteral("kind")).toString();
        const QString value = o.value(QStringLiteral("value")).toString();
        bool ok = true;
        if (kind == QStringLiteral("integer")) {
            s.value = Value(value.toLongLong(&ok));
        } else if (kind == QStringLiteral("real")) {
            s.value = Value(QLocale::c().toDouble(value, &ok));
        } else if (kind == QStringLiteral("date")) {
            // Parsed as local time first; the change of spec keeps the clock reading, so 08:30
            // stays 08:30 and is not shifted by the zone.
            QDateTime when = QDateTime::fromString(value, TimeFormat);
            when.setTimeSpec(Qt::UTC); // a wall-clock value, as the program holds every date
            ok = when.isValid();
            s.value = Value(when);
        } else if (kind == QStringLiteral("text")) {
            s.value = Value(value);
        } else {
            ok = false;
        }
        if (!ok || s.column.isEmpty() || s.op.isEmpty())
            return std::nullopt;
        steps << s;
    }
    return steps;
}

QList<SavedFilters::Entry> SavedFilters::read() const
{
    QSettings file(m_file, QSettings::IniFormat);
    file.beginGroup(m_group);
    QList<Entry> entries;
    const int n = file.beginReadArray(ArrayKey);
    for (int i = 0; i < n; ++i) {
        file.setArrayIndex(i);
        entries.append(
            {file.value(QStringLiteral("name")).toString(), file.value(QStringLiteral("steps")).toString()});
    }
    file.endArray();
    return entries;
}

bool SavedFilters::write(const QList<Entry>& entries)
{
    QSettings file(m_file, QSettings::IniFormat);
    file.beginGroup(m_group);
    // Clears the group first: when three entries shrink to two, the third one's keys would
    // otherwise stay in the file.
    file.remove(QString());
    file.beginWriteArray(ArrayKey, int(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        file.setArrayIndex(i);
        file.setValue(QStringLiteral("name"), entries[i].name);
        file.setValue(QStringLiteral("steps"), entries[i].steps);
    }
    file.endArray();
    file.endGroup();
    // Forces the write now, as status() can report a failed write only after it has been tried.
    file.sync();
    return file.status() == QSettings::NoError;
}

QStringList SavedFilters::names() const
{
    QStringList out;
    for (const Entry& e : read())
        out << e.name;
    return out;
}

// A replaced entry keeps its place and a new one goes to the end, which gives names() its order.
bool SavedFilters::save(const QString& name, const FilterSteps& steps)
{
    QList<Entry> entries = read();
    const QString text = encode(steps);
    bool replaced = false;
    for (Entry& e : entries) {
        if (e.name == name) {
            e.steps = text;
            replaced = true;
        }
    }
    if (!replaced)
        entries.append({name, text});
    return write(entries);
}

// nullopt stands both for a name not found and for stored text that decode refuses.
std::optional<FilterSteps> SavedFilters::load(const QString& name) const
{
    for (const Entry& e : read())
        if (e.name == name)
            return decode(e.steps);
    return std::nullopt;
}

bool SavedFilters::remove(const QString& name)
{
    QList<Entry> entries = read();
    const auto n = entries.size();
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == name; }),
        entries.end());
    // With no entry removed the file is not written, and the result is false as it is for a failed
    // write.
    return entries.size() != n && write(entries);
}

} // namespace vx
