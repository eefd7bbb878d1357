#pragma once
// The PostgreSQL client library (libpq), loaded when a server is first used rather than by the dynamic
// loader at every start: a program on a database file never maps it, nor Kerberos, LDAP and TLS behind it.
//
// PqLibrary.cpp defines the libpq functions the program calls (the declarations of <libpq-fe.h>) as
// forwarders into the library it loads; a new libpq call goes into the list there, or the link fails.

#include <QString>

namespace vx {

// Loads libpq once (later calls are cheap; after a failure the next call tries again). Empty when it is
// loaded, else the Chinese text that says why not ("无法载入 PostgreSQL 客户端库 libpq.so.5: ..."),
// which is also logged. Connecting to a server throws it as a DbError (NotOpen) on its own.
QString LoadPqLibrary();

// Test seam: the file name loaded instead of libpq's (a missing one to see the failure reported). Takes
// effect at the next load attempt, so only before libpq was loaded.
void SetPqLibraryNameForTesting(const QString& fileName);

} // namespace vx
