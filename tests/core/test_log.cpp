// The program's log file (entries, rotation, many threads, where it lives, the engine's errors in it) and
// the Chinese texts for the reasons of failed file operations.
#include "core/Engine.h"
#include "core/Log.h"
#include "core/SystemError.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <thread>

using namespace vx;

namespace {

// A file that cannot be opened reads as empty text, so a log that was never written shows up as a
// failed comparison in the calling test, not as an error here.
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The lines of a log file, without their line ends.
QStringList linesOf(const QString& path)
{
    // A text that ends in a line end splits into one empty piece too many: "a\nb\n" gives "a", "b"
    // and "". An empty file gives a single empty piece, so it ends up as no lines at all.
    QStringList lines = readAll(path).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Matches the first line of an entry: group 1 is the level word, group 2 the message. Continuation
// lines start with four spaces instead of a date, so a match also tells the two kinds of line
// apart.
const QRegularExpression& entryStart()
{
    // Static, so the pattern is built once although the tests match it against thousands of lines.
    static const QRegularExpression rx(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[\\d+\\] (信息|错误) (.*)$"));
    return rx;
}

// Installs a log for one test and removes it again, so that no other test writes into it.
struct ProgramLogScope
{
    explicit ProgramLogScope(const QString& path) { SetProgramLog(std::make_shared<LogFile>(path)); }
    // Runs also when a failed check returns early from the test, so the log is uninstalled in that
    // case too.
    ~ProgramLogScope() { SetProgramLog(nullptr); }
    // A copy would uninstall the log at its own end, while the first scope still counts on it.
    ProgramLogScope(const ProgramLogScope&) = delete;
    ProgramLogScope& operator=(const ProgramLogScope&) = delete;
};

} // namespace

// QtTest runs the private slots as tests. A slot whose name ends in _data fills the rows for the
// slot of the same name, which then runs once per row.
class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void entryIsOneLineWithIndentedDetail()
    {
        QTemporaryDir dir;
        LogFile log(dir.filePath(QStringLiteral("sub/folder/vexholm.log"))); // folders are made
        // Mixes all three line ends: "\r\n" must count as one break and a lone "\r" as a break as
        // well, while the final "\n" must not add an empty line.
        QVERIFY(log.write(LogLevel::Error, QStringLiteral("无法写入\r\n第二行"),
                          QStringLiteral("SQLite 13\rsql: insert\n")));
        QVERIFY(log.write(LogLevel::Info, QStringLiteral("程序启动")));
        const QString text = readAll(log.path());
        QVERIFY(!text.contains(QLatin1Char('\r')));
        const QStringList lines = linesOf(log.path());
        // One head line and three continuation lines for the error, then one line for the second
        // entry.
        QCOMPARE(lines.size(), 5);
        auto m = entryStart().match(lines[0]);
        QVERIFY2(m.hasMatch(), qPrintable(lines[0]));
        QCOMPARE(m.captured(1), QStringLiteral("错误"));
        QCOMPARE(m.captured(2), QStringLiteral("无法写入"));
        // The rest of the message comes before the detail, and both get the same four-space
        // indent.
        QCOMPARE(lines.mid(1, 3), (QStringList{"    第二行", "    SQLite 13", "    sql: insert"}));
        m = entryStart().match(lines[4]);
        QVERIFY(m.hasMatch());
        QCOMPARE(m.captured(1), QStringLiteral("信息"));
        QCOMPARE(m.captured(2), QStringLiteral("程序启动"));
    }

    void rotationKeepsTheNewestEntriesInBoundedFiles_data()
    {
        QTest::addColumn<int>("keep");
        QTest::newRow("three old files") << 3;
        QTest::newRow("one old file") << 1;
        QTest::newRow("none kept") << 0;
    }
    // Writes far more than the files may hold and then reads them back as one sequence, so that
    // lost, repeated or misplaced entries show up as a gap in the numbers.
    void rotationKeepsTheNewestEntriesInBoundedFiles()
    {
        QFETCH(int, keep);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vexholm.log"));
        // An entry takes at least 47 bytes in UTF-8, so 400 of them make over 18,000 bytes, while
        // four files of this size hold 8,000. Even with three old files kept, the oldest entries
        // must be dropped.
        const qint64 maxBytes = 2000;
        LogFile log(path, maxBytes, keep);
        const int entries = 400;
        for (int i = 0; i < entries; ++i)
            QVERIFY(log.write(LogLevel::Info, QStringLiteral("条目 %1").arg(i, 4, 10, QLatin1Char('0'))));

        // Oldest file first: together they hold one unbroken run of entries that ends with the last one.
        QStringList files;
        // The suffix grows with age: for keep = 3 the order is .3, .2, .1 and then the current
        // file. With keep = 0 the loop adds nothing and the current file stands alone.
        for (int n = keep; n >= 1; --n)
            files << path + QLatin1Char('.') + QString::number(n);
        files << path;
        QVERIFY(!QFile::exists(path + QLatin1Char('.') + QString::number(keep + 1)));
        QList<int> numbers;
        for (const QString& f : files) {
            QVERIFY2(QFile::exists(f), qPrintable(f));
            QVERIFY(QFileInfo(f).size() <= maxBytes);
            for (const QString& line : linesOf(f)) {
                const auto m = entryStart().match(line);
                QVERIFY2(m.hasMatch(), qPrintable(line));
                // The message is "条目 0123"; skipping two characters and the blank leaves "0123",
                // which becomes 123.
                numbers << m.captured(2).mid(3).toInt();
            }
        }
        QCOMPARE(numbers.last(), entries - 1);
        for (int i = 1; i < numbers.size(); ++i)
            QCOMPARE(numbers[i], numbers[i - 1] + 1);
        // Every full file was filled close to the limit before it was put aside.
        QVERIFY(numbers.size() * 60 > keep * maxBytes);
    }

    // Each entry is three lines long, so two writers that got between each other's lines would
    // break the pattern of head, first and second detail line.
    void entriesFromManyThreadsStayWhole()
    {
        QTemporaryDir dir;
        // The limit is far above what the threads write, so no rotation moves entries out of the
        // one file that is read back.
        LogFile log(dir.filePath(QStringLiteral("vexholm.log")), 64 * 1024 * 1024);
        const int threads = 8;
        const int each = 300;
        std::vector<std::thread> workers;
        // The log is shared by reference, but the thread number is copied, because the loop
        // changes it while the workers run. Results of write are not checked in the workers; a
        // lost entry shows up in the line count.
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&log, t] {
                for (int i = 0; i < each; ++i)
                    log.write(LogLevel::Error, QStringLiteral("线程 %1 条目 %2").arg(t).arg(i),
                              QStringLiteral("第一行\n第二行"));
            });
        // The file may only be read once the writers are done, and a std::thread destroyed before
        // it is joined ends the program.
        for (auto& w : workers)
            w.join();
        const QStringList lines = linesOf(log.path());
        // 8 threads with 300 entries of 3 lines make 7200 lines.
        QCOMPARE(lines.size(), threads * each * 3);
        QSet<QString> seen;
        for (int i = 0; i < lines.size(); i += 3) {
            const auto m = entryStart().match(lines[i]);
            QVERIFY2(m.hasMatch(), qPrintable(lines[i]));
            seen.insert(m.captured(2));
            QCOMPARE(lines[i + 1], QStringLiteral("    第一行"));
            QCOMPARE(lines[i + 2], QStringLiteral("    第二行"));
        }
        // The messages differ by thread and entry number, so one written twice in place of another
        // would leave the set smaller than 2400.
        QCOMPARE(seen.size(), threads * each);
    }

    void defaultPathIsInTheUsersDataFolder()
    {
        QTemporaryDir dir;
        const QByteArray old = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
        const QString path = LogFile::defaultPath();
        // Written back before the comparison, because a failing QCOMPARE leaves the method at once
        // and later tests would see the temporary folder.
        qputenv("XDG_DATA_HOME", old);
        QCOMPARE(path, QDir(dir.path()).filePath(QStringLiteral("Vexholm/vexholm.log")));
    }

    void programLogReceivesEntriesOnlyWhileInstalled()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vexholm.log"));
        {
            ProgramLogScope scope(path);
            LogInfo(QStringLiteral("备份完成"));
            LogError(QStringLiteral("备份失败"), QStringLiteral("detail"));
        }
        // The scope above has ended, so no log is installed. The call must be harmless and must
        // not reach the old file, which still has three lines.
        LogError(QStringLiteral("无人记录"));
        const QStringList lines = linesOf(path);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith(QStringLiteral(" 信息 备份完成")));
        QVERIFY(lines[1].endsWith(QStringLiteral(" 错误 备份失败")));
        QCOMPARE(lines[2], QStringLiteral("    detail"));
    }

    // The window shows the Chinese text; the engine's own words and the statement go to the log only.
    void engineErrorsGoToTheLogWithTheirDetail()
    {
        QTemporaryDir dir;
        const QString logPath = dir.filePath(QStringLiteral("vexholm.log"));
        const QString dbPath = dir.filePath(QStringLiteral("Data.mdb"));
        // Installed before the failing statement: the test itself writes no entry, so whatever the
        // file holds comes from the engine's own error path.
        ProgramLogScope scope(logPath);
        auto c = openSqliteDatabase(dbPath, {.create = true});
        const QString sql = QStringLiteral("select Secret from tblNowhere where a = ?");
        try {
            c->prepare(sql);
            // Reached only if prepare did not throw; QFAIL records the failure and returns.
            QFAIL("prepared");
        } catch (const DbError& e) {
            QCOMPARE(e.message(), QStringLiteral("找不到表 tblNowhere"));
            QVERIFY(e.detail().contains(QStringLiteral("no such table: tblNowhere")));
            QVERIFY(e.detail().contains(sql));
        }
        const QString log = readAll(logPath);
        // The line end right after the table name shows that the first line holds the Chinese text
        // alone, with nothing of the engine's wording behind it.
        QVERIFY2(log.contains(QStringLiteral(" 错误 找不到表 tblNowhere\n")), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("    SQLite 1 (SQL logic error): no such table: tblNowhere\n")));
        QVERIFY(log.contains(QStringLiteral("    sql: ") + sql));
    }

    void systemReasonsAreChinese_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<QString>("text");
        QTest::newRow("no space") << ENOSPC << "磁盘空间不足";
        QTest::newRow("quota") << EDQUOT << "磁盘空间不足";
        QTest::newRow("access") << EACCES << "没有权限";
        QTest::newRow("not permitted") << EPERM << "没有权限";
        QTest::newRow("read-only") << EROFS << "只读";
        QTest::newRow("missing") << ENOENT << "不存在";
        QTest::newRow("not a folder") << ENOTDIR << "不是文件夹";
        QTest::newRow("busy") << EBUSY << "正被使用";
        QTest::newRow("i/o") << EIO << "读写出错";
        // A number without a known meaning must still tell the reader something, so the code
        // itself has to appear in the text.
        QTest::newRow("unknown") << 4242 << "4242";
    }
    void systemReasonsAreChinese()
    {
        QFETCH(int, err);
        QFETCH(QString, text);
        const QString reason = systemErrorText(err);
        QVERIFY2(reason.contains(text), qPrintable(reason));
        // No Latin letter may appear, which catches an English system message passed through, even
        // next to the right Chinese words.
        QVERIFY2(!reason.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(reason));
    }

    void makeFoldersCreatesEveryMissingLevel()
    {
        QTemporaryDir dir;
        QStringList made;
        QString why;
        const QString deep = dir.filePath(QStringLiteral("a/b/c"));
        QVERIFY2(makeFolders(deep, &why, &made), qPrintable(why));
        QVERIFY(QFileInfo(deep).isDir());
        // The new folders are listed from the outermost inwards. The temporary folder itself
        // existed before and is not among them.
        QCOMPARE(made, (QStringList{dir.filePath("a"), dir.filePath("a/b"), deep}));
        QVERIFY(makeFolders(deep, &why, &made)); // already there
        // The list still held three names from the first call, so this also shows that it is reset
        // and not appended to.
        QCOMPARE(made, QStringList());

        QFile file(dir.filePath(QStringLiteral("plain")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The plain file stands once at the end of the path and once in the middle; both must give
        // the same reason.
        for (const QString& target : {dir.filePath("plain"), dir.filePath("plain/x/y")}) {
            QVERIFY(!makeFolders(target, &why));
            QVERIFY2(why.contains(QStringLiteral("不是文件夹")), qPrintable(why));
        }
        QVERIFY(!QFileInfo::exists(dir.filePath("plain/x")));
    }
};

// Needs no window system: this main creates a QCoreApplication only.
QTEST_GUILESS_MAIN(TestLog)
#include "test_log.moc"
