/*
 * Looks up registered windows by name; a found pointer goes stale when the registry is changed.
 */
#include "session/FormRegistry.h"

namespace vx {

const FormSpec* FormRegistry::find(const QString& name) const
{
    auto it = m_forms.constFind(name);
    return it == m_forms.constEnd() ? nullptr : &it.value();
}

QStringList FormRegistry::names() const
{
    QStringList names = m_forms.keys();
    names.sort();
    return names;
}

} // namespace vx
