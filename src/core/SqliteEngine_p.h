#pragma once
// Pieces of the SQLite engine that tests reach directly: how a declared column type reads as a value
// kind, and how an SQLite failure becomes a DbError a window can show.

#include "core/Engine.h"

#include <QByteArrayView>

namespace vx::sqlite {

// The kind a column's declared type stands for (INTEGER, TEXT, REAL, DATETIME, ...); Null when unknown.
ValueKind declaredKind(QByteArrayView declType);

// A DbError for SQLite result `code` (extended codes welcome) with the engine's `message`: a Chinese text
// naming what failed, the database `file` and the reason (from the code, or from the system's error number
// `systemErrno` where a file operation failed), and a detail with the engine's code and text, the file and
// the statement `sql`. The error and its detail are written to the program's log.
DbError translateError(int code, const QString& message, const QString& file = {}, int systemErrno = 0,
                       const QString& sql = {});

} // namespace vx::sqlite
