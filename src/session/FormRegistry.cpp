#include "session/FormRegistry.h"

#include <QHash>

namespace vx {

namespace {
QHash<QString, FormSpec>& forms()
{
    static QHash<QString, FormSpec> f;
    return f;
}
} // namespace

void RegisterForm(const QString& name, FormSpec spec)
{
    forms().insert(name, std::move(spec));
}

const FormSpec* FindForm(const QString& name)
{
    auto it = forms().constFind(name);
    return it == forms().constEnd() ? nullptr : &it.value();
}

void UnregisterForm(const QString& name)
{
    forms().remove(name);
}

} // namespace vx
