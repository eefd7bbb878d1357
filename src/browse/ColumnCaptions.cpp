#include "browse/ColumnCaptions.h"

#include <QHash>

namespace vx {

QString columnCaption(const QString& name)
{
    // The names come from the tables' own design; those below are what a clerk would not read at a glance.
    static const QHash<QString, QString> captions{
        {QStringLiteral("id"), QStringLiteral("记录号")},
        {QStringLiteral("istime"), QStringLiteral("操作时间")},
        {QStringLiteral("装备id"), QStringLiteral("装备编号")},
        {QStringLiteral("图片对应id"), QStringLiteral("图片文件")},
    };
    // Column names are not case-sensitive in the statements, so neither is the lookup.
    return captions.value(name.toLower(), name);
}

int columnByNameOrCaption(const QStringList& fields, const QString& typed)
{
    for (int f = 0; f < fields.size(); ++f)
        if (fields[f].compare(typed, Qt::CaseInsensitive) == 0)
            return f;
    for (int f = 0; f < fields.size(); ++f)
        if (columnCaption(fields[f]) == typed)
            return f;
    return -1;
}

} // namespace vx
