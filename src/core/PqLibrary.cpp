#include "core/PqLibrary.h"

#include "core/Engine.h"
#include "core/Log.h"

#include <QFile>

// The forwarders below are these declarations' definitions. They are hidden, so that in a program that
// also links libpq itself (a benchmark's bare libpq loop) the library's calls among its own functions
// stay inside it, and its calls of these names bind to the forwarders without clashing with libpq's.
#pragma GCC visibility push(hidden)
#include <libpq-fe.h>
#pragma GCC visibility pop

#include <atomic>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// Every libpq function the program calls: result, name, parameters, arguments.
#define VX_PQ_FUNCTIONS(X)                                                                                   \
    X(PGconn*, PQconnectdbParams, (const char* const* keywords, const char* const* values, int expand),      \
      (keywords, values, expand))                                                                            \
    X(PQconninfoOption*, PQconndefaults, (), ())                                                             \
    X(PQconninfoOption*, PQconninfoParse, (const char* conninfo, char** errmsg), (conninfo, errmsg))         \
    X(ConnStatusType, PQstatus, (const PGconn* conn), (conn))                                                \
    X(PGTransactionStatusType, PQtransactionStatus, (const PGconn* conn), (conn))                            \
    X(char*, PQerrorMessage, (const PGconn* conn), (conn))                                                   \
    X(char*, PQhost, (const PGconn* conn), (conn))                                                           \
    X(char*, PQdb, (const PGconn* conn), (conn))                                                             \
    X(int, PQbackendPID, (const PGconn* conn), (conn))                                                       \
    X(int, PQconsumeInput, (PGconn * conn), (conn))                                                          \
    X(PGnotify*, PQnotifies, (PGconn * conn), (conn))                                                        \
    X(PQnoticeProcessor, PQsetNoticeProcessor, (PGconn * conn, PQnoticeProcessor proc, void* arg),           \
      (conn, proc, arg))                                                                                     \
    X(PGcancel*, PQgetCancel, (PGconn * conn), (conn))                                                       \
    X(int, PQcancel, (PGcancel * cancel, char* errbuf, int errbufsize), (cancel, errbuf, errbufsize))        \
    X(PGresult*, PQexec, (PGconn * conn, const char* query), (conn, query))                                  \
    X(PGresult*, PQexecParams,                                                                               \
      (PGconn * conn, const char* command, int nParams, const Oid* paramTypes,                               \
       const char* const* paramValues, const int* paramLengths, const int* paramFormats, int resultFormat),  \
      (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat))           \
    X(PGresult*, PQprepare,                                                                                  \
      (PGconn * conn, const char* stmtName, const char* query, int nParams, const Oid* paramTypes),          \
      (conn, stmtName, query, nParams, paramTypes))                                                          \
    X(PGresult*, PQexecPrepared,                                                                             \
      (PGconn * conn, const char* stmtName, int nParams, const char* const* paramValues,                     \
       const int* paramLengths, const int* paramFormats, int resultFormat),                                  \
      (conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat))                      \
    X(int, PQsendQueryPrepared,                                                                              \
      (PGconn * conn, const char* stmtName, int nParams, const char* const* paramValues,                     \
       const int* paramLengths, const int* paramFormats, int resultFormat),                                  \
      (conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat))                      \
    X(PGresult*, PQdescribePrepared, (PGconn * conn, const char* stmt), (conn, stmt))                        \
    X(int, PQsetSingleRowMode, (PGconn * conn), (conn))                                                      \
    X(PGresult*, PQgetResult, (PGconn * conn), (conn))                                                       \
    X(int, PQputCopyData, (PGconn * conn, const char* buffer, int nbytes), (conn, buffer, nbytes))           \
    X(int, PQputCopyEnd, (PGconn * conn, const char* errormsg), (conn, errormsg))                            \
    X(ExecStatusType, PQresultStatus, (const PGresult* res), (res))                                          \
    X(char*, PQresultErrorField, (const PGresult* res, int fieldcode), (res, fieldcode))                     \
    X(char*, PQcmdStatus, (PGresult * res), (res))                                                           \
    X(char*, PQcmdTuples, (PGresult * res), (res))                                                           \
    X(int, PQntuples, (const PGresult* res), (res))                                                          \
    X(int, PQnfields, (const PGresult* res), (res))                                                          \
    X(char*, PQfname, (const PGresult* res, int field), (res, field))                                        \
    X(Oid, PQftable, (const PGresult* res, int field), (res, field))                                         \
    X(int, PQftablecol, (const PGresult* res, int field), (res, field))                                      \
    X(Oid, PQftype, (const PGresult* res, int field), (res, field))                                          \
    X(int, PQnparams, (const PGresult* res), (res))                                                          \
    X(Oid, PQparamtype, (const PGresult* res, int param), (res, param))                                      \
    X(char*, PQgetvalue, (const PGresult* res, int row, int field), (res, row, field))                       \
    X(int, PQgetlength, (const PGresult* res, int row, int field), (res, row, field))                        \
    X(int, PQgetisnull, (const PGresult* res, int row, int field), (res, row, field))

// The ones that free what libpq made: they never load the library, since without it there is nothing of
// its to free (and they run in destructors, which must not throw).
#define VX_PQ_RELEASES(X)                                                                                    \
    X(PQfinish, PGconn*)                                                                                     \
    X(PQclear, PGresult*)                                                                                    \
    X(PQfreeCancel, PGcancel*)                                                                               \
    X(PQconninfoFree, PQconninfoOption*)                                                                     \
    X(PQfreemem, void*)

namespace vx {

namespace {

struct Api
{
#define VX_PQ_MEMBER(ret, name, params, args) ret(*name) params = nullptr;
    VX_PQ_FUNCTIONS(VX_PQ_MEMBER)
#undef VX_PQ_MEMBER
#define VX_PQ_MEMBER(name, type) void (*name)(type) = nullptr;
    VX_PQ_RELEASES(VX_PQ_MEMBER)
#undef VX_PQ_MEMBER
};

// The platform layer: open a library by file name, find a function in it, close it again.
#ifdef _WIN32
// Not built on the supported platforms (Debian); kept so that the loader has its other half.
constexpr char16_t kDefaultName[] = u"libpq.dll";

struct Library
{
    HMODULE handle = nullptr;
    QString error;

    bool open(const QString& name)
    {
        handle = LoadLibraryW(reinterpret_cast<const wchar_t*>(name.utf16()));
        if (!handle)
            error = QStringLiteral("Windows 错误 %1").arg(GetLastError());
        return handle != nullptr;
    }
    void* symbol(const char* name) { return reinterpret_cast<void*>(GetProcAddress(handle, name)); }
    void close() { FreeLibrary(handle); }
};
#else
constexpr char16_t kDefaultName[] = u"libpq.so.5";

struct Library
{
    void* handle = nullptr;
    QString error;

    bool open(const QString& name)
    {
        handle = dlopen(QFile::encodeName(name).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            error = QString::fromLocal8Bit(dlerror());
        return handle != nullptr;
    }
    // Looked up in the library itself (not the program's own names, where the forwarders are).
    void* symbol(const char* name) { return dlsym(handle, name); }
    void close() { dlclose(handle); }
};
#endif

struct State
{
    std::mutex mutex;
    Api table;
    QString name = QString::fromUtf16(kDefaultName);
    DbError failure{QString()}; // why the last attempt failed
};

State& state()
{
    static State s;
    return s;
}

// The loaded functions (state().table), set once every one was found. Constant-initialised, so that a
// forwarder reads it without the guard of a function's static.
constinit std::atomic<const Api*> g_api{nullptr};

// Not std::call_once: a failed load is tried again at the next connection (the user may install the
// library meanwhile), and leaving call_once by an exception is not dependable with every standard library.
const Api* tryLoad()
{
    State& s = state();
    if (const Api* api = g_api.load(std::memory_order_acquire))
        return api;
    std::lock_guard lock(s.mutex);
    if (const Api* api = g_api.load(std::memory_order_relaxed))
        return api;
    const QString title = QStringLiteral("无法载入 PostgreSQL 客户端库 %1: ").arg(s.name);
    Library lib;
    if (!lib.open(s.name)) {
        const QString reason =
            lib.error.contains(QLatin1String("No such file"))
                ? QStringLiteral("系统中没有这个库 (请安装 PostgreSQL 客户端库, Debian 软件包 libpq5)")
                : lib.error;
        s.failure = DbError(title + reason, DbError::Code::NotOpen, lib.error);
        LogError(s.failure.message(), s.failure.detail());
        return nullptr;
    }
    Api table;
    const char* missing = nullptr;
    auto find = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.symbol(name));
        if (!fn && !missing)
            missing = name;
    };
#define VX_PQ_FIND(ret, name, params, args) find(table.name, #name);
    VX_PQ_FUNCTIONS(VX_PQ_FIND)
#undef VX_PQ_FIND
#define VX_PQ_FIND(name, type) find(table.name, #name);
    VX_PQ_RELEASES(VX_PQ_FIND)
#undef VX_PQ_FIND
    if (missing) {
        lib.close();
        s.failure = DbError(title + QStringLiteral("其中没有函数 %1 (版本太旧)").arg(QLatin1String(missing)),
                            DbError::Code::NotOpen);
        LogError(s.failure.message());
        return nullptr;
    }
    // The library stays loaded until the program ends: connections may live as long.
    s.table = table;
    g_api.store(&s.table, std::memory_order_release);
    return &s.table;
}

// The functions of a loaded libpq; when it cannot be loaded, the reason as a DbError. Once loaded this is
// one load and a branch, which matters for PQgetvalue and the like, called for every cell.
inline const Api& api()
{
    if (const Api* a = g_api.load(std::memory_order_acquire)) [[likely]]
        return *a;
    if (const Api* a = tryLoad())
        return *a;
    std::lock_guard lock(state().mutex);
    throw state().failure;
}

} // namespace

QString LoadPqLibrary()
{
    if (tryLoad())
        return {};
    std::lock_guard lock(state().mutex);
    return state().failure.message();
}

void SetPqLibraryNameForTesting(const QString& fileName)
{
    std::lock_guard lock(state().mutex);
    state().name = fileName;
}

} // namespace vx

// The forwarders, with libpq's own names and C linkage (as <libpq-fe.h> declares them).
#define VX_PQ_FORWARD(ret, name, params, args)                                                               \
    ret name params                                                                                          \
    {                                                                                                        \
        return vx::api().name args;                                                                          \
    }
VX_PQ_FUNCTIONS(VX_PQ_FORWARD)
#undef VX_PQ_FORWARD

#define VX_PQ_FORWARD(name, type)                                                                            \
    void name(type p)                                                                                        \
    {                                                                                                        \
        if (const vx::Api* a = vx::g_api.load(std::memory_order_acquire))                                    \
            a->name(p);                                                                                      \
    }
VX_PQ_RELEASES(VX_PQ_FORWARD)
#undef VX_PQ_FORWARD
