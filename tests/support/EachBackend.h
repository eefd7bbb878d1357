#pragma once
// Runs one Qt Test object per storage backend, so that a suite written once checks SQLite and PostgreSQL
// alike. The test class takes the backend in its constructor; its init() calls skipUnavailable().

#include "support/TestDb.h"

#include <QCoreApplication>
#include <QtTest>

namespace vx::test {

// `App` is QApplication for a suite that makes widgets.
template <typename T, typename App = QCoreApplication> int runOnEachBackend(int argc, char** argv)
{
    App app(argc, argv);
    int failures = 0;
    for (Backend b : {Backend::Sqlite, Backend::Postgres}) {
        qInfo("Backend: %s", qPrintable(TestDb::backendName(b)));
        T test(b);
        failures += QTest::qExec(&test, argc, argv);
    }
    return failures;
}

} // namespace vx::test

// Skips the current test where its backend cannot run (no PostgreSQL server configured).
#define VX_SKIP_UNAVAILABLE(backend)                                                                         \
    do {                                                                                                     \
        if (!vx::test::TestDb::available(backend))                                                           \
            QSKIP("VX_TEST_PG is not set: no PostgreSQL server to test against (./test starts one)");        \
    } while (false)

// Skips the current test on every backend but SQLite: it checks what only SQLite does (so far).
#define VX_SQLITE_ONLY(backend)                                                                              \
    do {                                                                                                     \
        if ((backend) != vx::Backend::Sqlite)                                                                \
            QSKIP("a behaviour of SQLite only");                                                             \
    } while (false)

#define VX_TEST_EACH_BACKEND(T)                                                                              \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        return vx::test::runOnEachBackend<T>(argc, argv);                                                    \
    }

// The same for a suite of widgets (the test file includes <QApplication>).
#define VX_TEST_EACH_BACKEND_WIDGETS(T)                                                                      \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        return vx::test::runOnEachBackend<T, QApplication>(argc, argv);                                      \
    }
