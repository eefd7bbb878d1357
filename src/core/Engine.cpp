/*
 * Binds a whole value list by position, refusing one of the wrong length before anything is bound.
 */
#include "core/Engine.h"

namespace vx {

void Statement::bindAll(const Values& values)
{
    if (int(values.size()) != parameterCount())
        throw DbError(
            QStringLiteral("语句需要 %1 个参数, 实际给出 %2 个").arg(parameterCount()).arg(values.size()));
    for (int i = 0; i < int(values.size()); ++i)
        bind(i, values[size_t(i)]);
}

} // namespace vx
