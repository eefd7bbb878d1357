#pragma once
// Pieces of the SQLite engine that tests reach directly: how a declared column type reads as a value
// kind, and how an SQLite failure becomes a DbError a window can show.

#include "core/Engine.h"

#include <QByteArrayView>

namespace vx::sqlite {

// The kind a column's declared type stands for (INTEGER, TEXT, REAL, DATETIME, ...); Null when unknown.
ValueKind declaredKind(QByteArrayView declType);

// A DbError for SQLite result `code` (extended codes welcome) with the engine's `message`. `file` names
// the database where that helps the reader (damaged file, cannot open).
DbError translateError(int code, const QString& message, const QString& file = {});

} // namespace vx::sqlite
