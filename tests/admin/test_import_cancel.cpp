// Stopping an import half-way (Ctrl+C, or the program's 取消, which sends SIGTERM): the reading stops at
// once, nothing is left beside the target, the import says it was cancelled, and the process that ran it
// has its own signal handling back.

#include "admin/AccessImport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace vx;
using namespace vx::admin;

namespace {

// One small table; reading it sends `signal` to the process that started the import (the reader runs in
// a child of that process) and then waits to be ended.
class StoppedSource : public JetSource
{
public:
    explicit StoppedSource(int signal) : m_signal(signal) {}
    std::vector<JetTable> tables() override
    {
        JetTable t;
        t.name = QStringLiteral("笔记");
        t.columns.push_back({QStringLiteral("内容"), JetType::Text, 50});
        t.declaredRows = 1;
        return {t};
    }
    qint64 readRows(int, const std::function<void(const JetRow&)>& row) override
    {
        row({Value(QStringLiteral("第一行"))});
        ::kill(::getppid(), m_signal);
        for (;;)
            ::pause();
    }

private:
    int m_signal;
};

} // namespace

class TestImportCancel : public QObject
{
    Q_OBJECT

private slots:
    void stopLeavesNothing_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM (取消)") << int(SIGTERM);
        QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
    }

    void stopLeavesNothing()
    {
        QFETCH(int, signal);
        struct sigaction before
        {
        };
        ::sigaction(signal, nullptr, &before);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("新.mdb"));
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        const int code = runImport([signal] { return std::make_unique<StoppedSource>(signal); },
                                   QStringLiteral("old.mdb"), target, out, err);
        err.flush();
        QVERIFY(code != 0);
        QVERIFY2(errText.contains(QStringLiteral("导入已取消")), qPrintable(errText));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{});

        // The handlers were the import's only: the process's own are back.
        struct sigaction now
        {
        };
        ::sigaction(signal, nullptr, &now);
        QVERIFY(now.sa_handler == before.sa_handler);
        QVERIFY(now.sa_sigaction == before.sa_sigaction);
    }
};

QTEST_MAIN(TestImportCancel)
#include "test_import_cancel.moc"
