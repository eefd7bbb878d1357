// A reader child that a damaged file sends astray: looping while it floods its standard error, growing
// without end, or outliving the process that started it. Each ends with a clear message, a bounded
// account of what the child wrote, and nothing beside the target.

#include "admin/AccessImport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

using namespace vx;
using namespace vx::admin;

namespace {

enum class Astray
{
    LoopWriting, // libmdb's endless catalog warnings
    LoopSilent,  // computing without a word
    Grow,        // memory without end
    Sleep        // waits, never computes: only the clock stops it
};

class AstraySource : public JetSource
{
public:
    AstraySource(Astray how, QString pidFile = {}) : m_how(how), m_pidFile(std::move(pidFile)) {}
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
        if (!m_pidFile.isEmpty()) {
            QFile f(m_pidFile);
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray::number(qint64(::getpid())));
        }
        volatile qint64 spin = 0;
        std::vector<std::unique_ptr<char[]>> held;
        for (qint64 i = 0;; ++i) {
            switch (m_how) {
            case Astray::LoopWriting:
                std::fprintf(stderr, "Warning: catalog entry %lld points at page %lld beyond the file\n",
                             static_cast<long long>(i), static_cast<long long>(i * 7));
                break;
            case Astray::LoopSilent:
                spin = spin + i;
                break;
            case Astray::Grow: {
                const size_t n = 16 << 20;
                held.emplace_back(new char[n]);
                std::memset(held.back().get(), 1, n); // really used, not just reserved
                break;
            }
            case Astray::Sleep:
                ::sleep(1);
                break;
            }
        }
    }

private:
    Astray m_how;
    QString m_pidFile;
};

QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Running, not merely a zombie waiting for whoever adopted it to reap it.
bool alive(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

} // namespace

Q_DECLARE_METATYPE(Astray)

class TestImportLimits : public QObject
{
    Q_OBJECT

private slots:
    void astrayReaderIsStopped_data()
    {
        QTest::addColumn<Astray>("how");
        QTest::addColumn<int>("cpuSeconds");
        QTest::addColumn<int>("wallSeconds");
        QTest::addColumn<QString>("reason");
        // Stopped by the clock or by its processor time, whichever comes first while it writes.
        QTest::newRow("loops writing warnings")
            << Astray::LoopWriting << 1 << 3 << QStringLiteral("文件可能已损坏");
        // The clock is far off, so that a busy machine still stops it by its processor time.
        QTest::newRow("loops silently") << Astray::LoopSilent << 1 << 60 << QStringLiteral("处理时间");
        QTest::newRow("grows") << Astray::Grow << 60 << 60 << QStringLiteral("内存超过 1024 MB");
        QTest::newRow("waits") << Astray::Sleep << 1 << 2 << QStringLiteral("超过 2 秒仍未完成");
    }
    void astrayReaderIsStopped()
    {
        QFETCH(Astray, how);
        QFETCH(int, cpuSeconds);
        QFETCH(int, wallSeconds);
        QFETCH(QString, reason);
#if defined(__SANITIZE_ADDRESS__)
        if (how == Astray::Grow)
            QSKIP("AddressSanitizer ends a process out of memory with its own report, before the import can");
#endif
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("新.mdb"));
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        const ImportLimits limits{
            .cpuSeconds = cpuSeconds, .wallSeconds = wallSeconds, .memoryMegabytes = 1024};
        const int code = runImport([how] { return std::make_unique<AstraySource>(how); },
                                   QStringLiteral("old.mdb"), target, out, err, limits);
        err.flush();
        QCOMPARE(code, 1);
        QVERIFY2(errText.contains(reason), qPrintable(errText));
        QVERIFY2(errText.contains(QStringLiteral("已中止")), qPrintable(errText));
        // However much the child wrote, the message keeps a few short lines of it.
        QVERIFY2(errText.size() < 8000, qPrintable(QString::number(errText.size())));
        if (how == Astray::LoopWriting) {
            QVERIFY2(errText.contains(QStringLiteral("之前还有")), qPrintable(errText));
            QVERIFY2(errText.contains(QStringLiteral("Warning: catalog entry")), qPrintable(errText));
        }
        QCOMPARE(filesIn(dir.path()), QStringList{});
    }

    // The program or a user may kill the import outright: the reader goes with it.
    void readerDiesWithItsParent()
    {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("reader.pid"));
        const pid_t importer = ::fork();
        QVERIFY(importer >= 0);
        if (importer == 0) {
            QString outText, errText;
            QTextStream out(&outText), err(&errText);
            runImport([pidFile] { return std::make_unique<AstraySource>(Astray::Sleep, pidFile); },
                      QStringLiteral("old.mdb"), dir.filePath(QStringLiteral("新.mdb")), out, err);
            ::_exit(0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFile(pidFile).size() > 0, 20000);
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const pid_t reader = pid_t(f.readAll().toLongLong());
        QVERIFY(reader > 0);
        QVERIFY(alive(reader));
        ::kill(importer, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(importer, &status, 0), importer);
        // The reader is not our child, so it vanishes once init has reaped it.
        QTRY_VERIFY_WITH_TIMEOUT(!alive(reader), 20000);

        // What the killed import was writing says whose it was; the next import there removes it.
        const QStringList left = filesIn(dir.path()).filter(QStringLiteral(".vexholm-unfinished-"));
        QVERIFY(!left.isEmpty()); // the copy, and its journal
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        const ImportLimits quick{.cpuSeconds = 1, .wallSeconds = 1, .memoryMegabytes = 1024};
        QCOMPARE(runImport([] { return std::make_unique<AstraySource>(Astray::Sleep); },
                           QStringLiteral("old.mdb"), dir.filePath(QStringLiteral("另一个.mdb")), out, err,
                           quick),
                 1);
        QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("reader.pid")});
    }
};

QTEST_GUILESS_MAIN(TestImportLimits)
#include "test_import_limits.moc"
