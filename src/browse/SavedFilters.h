#pragma once
// The filters a user saved in the search windows, by name: each is the chain of 筛选/排除 steps, kept per
// program user and per kind of list in SavedFilters.ini in the desktop user's config folder.

#include "browse/FilterBuilder.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vx {

class SavedFilters
{
public:
    // The filters of `user` for lists of the kind `list` (the record form the list opens, say).
    SavedFilters(const QString& user, const QString& list, QString file = defaultFile());

    static QString defaultFile();

    // In the order they were first saved.
    QStringList names() const;
    // Saves `steps` under `name`, replacing a filter of that name. False when the file cannot be written.
    bool save(const QString& name, const FilterSteps& steps);
    std::optional<FilterSteps> load(const QString& name) const;
    bool remove(const QString& name);

    // The steps as the text the file keeps, and back; nullopt for a text that is not such a list.
    static QString encode(const FilterSteps& steps);
    static std::optional<FilterSteps> decode(const QString& text);

private:
    struct Entry
    {
        QString name;
        QString steps;
    };
    QList<Entry> read() const;
    bool write(const QList<Entry>& entries);

    QString m_group;
    QString m_file;
};

} // namespace vx
