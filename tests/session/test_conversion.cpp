// The program's conversion of an Access database found where it looks for its own: asked with Yes/No,
// run through the built vexholm-admin, the original kept byte for byte, and LocateDatabase going on.
#include "core/DatabaseLock.h"
#include "core/Engine.h"
#include "core/Locate.h"
#include "core/Schema.h"
#include "core/Settings.h"
#include "core/ui/Dialogs.h"
#include "session/AccessConversion.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace vx;

namespace {

const QString kAccessFolder = QStringLiteral(VX_SOURCE_DIR "/../shared/testdata/access");

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestConversion : public QObject
{
    Q_OBJECT

    QTemporaryDir m_app; // the program's folder, with the Access file as its Data.mdb
    QString m_data;
    QByteArray m_original;
    Settings m_settings{m_app.path(), Settings::Place::BesideProgram};

    // The search as the program makes it, with the conversion as its file check.
    LocateResult locate() { return LocateDatabase(m_settings, {}, ConvertAccessDatabaseIfNeeded); }

private slots:
    void initTestCase() { SetAccessImportProgram(QStringLiteral(VX_BINARY_DIR "/bin/vexholm-admin")); }

    void init()
    {
        if (!QDir(kAccessFolder).exists())
            QSKIP("the folder of real Access files (../shared/testdata/access beside the source tree) is "
                  "absent");
        QVERIFY2(QFileInfo(AccessImportProgram()).isExecutable(), "vexholm-admin is built with the tests");
        for (const QString& f : filesIn(m_app.path()))
            QFile::remove(m_app.filePath(f));
        QDir(m_app.filePath(QStringLiteral("Attachment"))).removeRecursively();
        m_data = m_app.filePath(QStringLiteral("Data.mdb"));
        QVERIFY(QFile::copy(kAccessFolder + QStringLiteral("/jet4-types.mdb"), m_data));
        QFile::setPermissions(m_data, QFile::ReadOwner | QFile::WriteOwner);
        m_original = bytesOf(m_data);
        DialogSeam::enable();
        DialogSeam::clear();
    }

    void cleanup() { DialogSeam::disable(); }

    void yesConvertsAndKeepsTheOriginal()
    {
        DialogSeam::answerMessage(IdYes);
        // Another desktop can open the converted database while the closing box is up.
        std::optional<DatabaseLock::Result> openableDuringTheBox;
        DialogSeam::whileShown([&](const DialogSeam::Shown& box) {
            std::unique_ptr<DatabaseLock> other;
            if (box.text.contains(QStringLiteral("数据库已转换")))
                openableDuringTheBox = DatabaseLock::tryAcquire(m_data, DatabaseLock::Mode::Shared, other);
        });
        const LocateResult where = locate();
        DialogSeam::whileShown({});
        QVERIFY(where.found);
        QCOMPARE(where.path, m_data);
        QCOMPARE(where.attachmentFolder, m_app.filePath(QStringLiteral("Attachment")) + QDir::separator());
        QCOMPARE(openableDuringTheBox, std::optional(DatabaseLock::Result::Held));

        const QList<DialogSeam::Shown> shown = DialogSeam::shown();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].buttons, 36);
        QVERIFY(shown[0].text.contains(QStringLiteral("Access 数据库")));
        QVERIFY(shown[0].text.contains(QDir::toNativeSeparators(m_data)));

        // The converted database at the original path, opened as the program opens its own.
        QVERIFY(!IsAccessDatabaseFile(m_data));
        auto c = openSqliteDatabase(m_data);
        QVERIFY(schema::check(*c).isEmpty());
        auto st = c->prepare(QStringLiteral("SELECT count(*) FROM Table1"));
        QVERIFY(st->step());
        QCOMPARE(st->intAt(0), qint64(2));

        // The original beside it, byte for byte, under its time-stamped name.
        const QStringList kept =
            QDir(m_app.path()).entryList({QStringLiteral("Data_Access原文件_*.mdb")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QVERIFY(QRegularExpression(QStringLiteral("^Data_Access原文件_\\d{8}_\\d{6}\\.mdb$"))
                    .match(kept[0])
                    .hasMatch());
        QCOMPARE(bytesOf(m_app.filePath(kept[0])), m_original);
        QVERIFY(shown[1].text.contains(kept[0]));
        // Beside them the database's lock file, which the swap was made under (as every program opens it).
        QCOMPARE(filesIn(m_app.path()), (QStringList{QFileInfo(DatabaseLock::lockFileFor(m_data)).fileName(),
                                                     QStringLiteral("Data.mdb"), kept[0]}));

        // Found again, the converted file passes without a question.
        DialogSeam::clear();
        QVERIFY(locate().found);
        QVERIFY(DialogSeam::shown().isEmpty());
    }

    void noEndsWithTheFileUntouched()
    {
        DialogSeam::answerMessage(IdNo);
        QVERIFY(!locate().found);
        const QStringList messages = DialogSeam::messages();
        QCOMPARE(messages.size(), 2);
        QVERIFY(messages[1].contains(QStringLiteral("不经转换无法打开")));
        QCOMPARE(bytesOf(m_data), m_original);
        QCOMPARE(filesIn(m_app.path()), QStringList{QStringLiteral("Data.mdb")});
    }

    void failedConversionLeavesTheOriginal()
    {
        // A copy cut short: the import refuses it.
        QFile f(m_data);
        QVERIFY(f.resize(f.size() / 2 - 1000));
        m_original = bytesOf(m_data);
        DialogSeam::answerMessage(IdYes);
        QVERIFY(!ConvertAccessDatabaseIfNeeded(m_data));
        const QStringList messages = DialogSeam::messages();
        QCOMPARE(messages.size(), 2);
        QVERIFY2(messages[1].contains(QStringLiteral("转换失败")) &&
                     messages[1].contains(QStringLiteral("截断")),
                 qPrintable(messages[1]));
        QCOMPARE(bytesOf(m_data), m_original);
        QCOMPARE(filesIn(m_app.path()), QStringList{QStringLiteral("Data.mdb")});
    }

    void missingProgramLeavesTheOriginal()
    {
        SetAccessImportProgram(m_app.filePath(QStringLiteral("no-such-program")));
        DialogSeam::answerMessage(IdYes);
        const bool converted = ConvertAccessDatabaseIfNeeded(m_data);
        SetAccessImportProgram(QStringLiteral(VX_BINARY_DIR "/bin/vexholm-admin"));
        QVERIFY(!converted);
        QVERIFY(DialogSeam::messages().last().contains(QStringLiteral("无法启动转换程序")));
        QCOMPARE(bytesOf(m_data), m_original);
        QCOMPARE(filesIn(m_app.path()), QStringList{QStringLiteral("Data.mdb")});
    }

    // Two desktops start on the same Access file: the other one converts it while this one does, takes
    // its place first and saves to it. This conversion then leaves the other's database where it is,
    // with what was saved, and the program goes on with it; the original stays kept once.
    void convertedMeanwhileByAnotherDesktop()
    {
        const QString script = m_app.filePath(QStringLiteral("import-beside-another.sh"));
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\n"
                               "real='" VX_BINARY_DIR "/bin/vexholm-admin'\n"
                               "\"$real\" \"$@\" || exit $?\n"
                               "other=\"$(dirname \"$2\")/other-result.mdb\"\n"
                               "\"$real\" import \"$2\" \"$other\" 2>/dev/null || exit 9\n"
                               "\"$real\" sql \"$other\" \"insert into tblUser (UserName, UserLevel) "
                               "values ('另一台电脑', 3)\" || exit 9\n"
                               "mv \"$2\" \"$(dirname \"$2\")/Data_Access原文件_另一台电脑.mdb\"\n"
                               "mv \"$other\" \"$2\"\n")
                    .toUtf8());
        f.close();
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SetAccessImportProgram(script);
        DialogSeam::answerMessage(IdYes);
        const LocateResult where = locate();
        SetAccessImportProgram(QStringLiteral(VX_BINARY_DIR "/bin/vexholm-admin"));
        QVERIFY2(where.found, qPrintable(DialogSeam::messages().join(u'|')));
        QCOMPARE(where.path, m_data);
        auto c = openSqliteDatabase(m_data, {.readOnly = true});
        auto st = c->prepare(QStringLiteral("select count(*) from tblUser where UserName = '另一台电脑'"));
        QVERIFY(st->step());
        QCOMPARE(st->intAt(0), 1);
        st.reset();
        c.reset();
        QStringList kept;
        for (const QString& name : filesIn(m_app.path()))
            if (name.contains(QStringLiteral("Access原文件")))
                kept << name;
        QCOMPARE(kept, QStringList{"Data_Access原文件_另一台电脑.mdb"});
        QCOMPARE(bytesOf(m_app.filePath(kept[0])), m_original);
        for (const QString& name : filesIn(m_app.path()))
            QVERIFY2(!name.contains(QStringLiteral("unfinished")) && !name.endsWith(QStringLiteral(".part")),
                     qPrintable(name));
    }

    void otherFilesPassUnasked()
    {
        const QString ours = m_app.filePath(QStringLiteral("ours.db"));
        openSqliteDatabase(ours, {.create = true}).reset();
        QVERIFY(ConvertAccessDatabaseIfNeeded(ours));
        QVERIFY(ConvertAccessDatabaseIfNeeded(m_app.filePath(QStringLiteral("missing.mdb"))));
        QVERIFY(DialogSeam::shown().isEmpty());
        QVERIFY(IsAccessDatabaseFile(m_data));
    }

    void progressLinesRead()
    {
        // The form vexholm-admin import writes on its error channel.
        const auto p = ParseImportProgress(QStringLiteral("进度: 20000/250000 行 (表 设备 照片: 10000)"));
        QVERIFY(p);
        QCOMPARE(p->done, qint64(20000));
        QCOMPARE(p->total, qint64(250000));
        QCOMPARE(p->table, QStringLiteral("设备 照片"));
        QCOMPARE(p->tableDone, qint64(10000));
        QVERIFY(!ParseImportProgress(QStringLiteral("vexholm-admin: 无法导入 x: 进度: 1/2 行 (表 t: 1)")));
        QVERIFY(!ParseImportProgress(QStringLiteral("进度: 3/2 行 (表 t: 3)")));
    }

    void keptNameCarriesTheTime()
    {
        const QDateTime when(QDate(2024, 1, 31), QTime(23, 59, 58));
        QCOMPARE(KeptAccessFileName(QStringLiteral("/srv/equip/Data.mdb"), when),
                 QStringLiteral("/srv/equip/Data_Access原文件_20240131_235958.mdb"));
        QCOMPARE(KeptAccessFileName(QStringLiteral("/srv/旧库"), when),
                 QStringLiteral("/srv/旧库_Access原文件_20240131_235958"));
    }
};

QTEST_MAIN(TestConversion)
#include "test_conversion.moc"
