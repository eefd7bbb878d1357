#pragma once
// A database on a PostgreSQL server named where a file path is expected (DataBaseFilePath in
// UserDefault.ini, the answer to the database question): how it is recognised, refused when it carries a
// password, and shown to the reader without one.
//
// The setting holds either a file path or a libpq connection string: a "postgresql://" (or "postgres://")
// URI, or the "key=value ..." form whose first key is one libpq knows ("host=db1 dbname=vexholm",
// "service=vexholm"). Passwords belong in ~/.pgpass or a service file (PGSERVICE, pg_service.conf): the
// program never keeps one in its settings.

#include <QString>

namespace vx {

inline constexpr char16_t kServerPasswordRefusal[] =
    u"数据库连接中不能写密码, 本程序从不保存数据库密码。\n"
    u"请删除其中的密码, 把密码写在 ~/.pgpass 文件中, 或用 PGSERVICE 指定的服务文件 (pg_service.conf)。";

// True when `text` names a server database rather than a file.
bool IsServerAddress(const QString& text);

// Why the program will not use the server address `text`: it holds a password, libpq cannot read it, or
// libpq cannot be loaded.
// Empty when it is usable.
QString ServerAddressProblem(const QString& text);

// `text` with any password taken out (what may be proposed again or written to the log).
QString WithoutPassword(const QString& text);

// What the reader is shown: "host:port/database" (and "user@" when named); a service by its name.
QString ServerDisplayName(const QString& text);

} // namespace vx
