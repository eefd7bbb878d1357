// The settings file: code page 936 on disk, values of any length, the rest of the file kept as it was.

#include "core/Settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vx;

namespace {

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString ini() const { return m_dir.filePath(QStringLiteral("UserDefault.ini")); }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        SetAppFolderForTesting(m_dir.path());
        // The file's layout is tested beside the program; where it lives is test_settings_location's.
        SetSettingsBesideProgramForTesting(true);
        QFile::remove(ini());
    }
    void cleanupTestCase()
    {
        SetSettingsBesideProgramForTesting(std::nullopt);
        SetAppFolderForTesting({});
    }

    void appFolderIsExecutableFolderWithOneSeparator()
    {
        SetAppFolderForTesting({});
        const QString folder = AppFolder();
        QCOMPARE(folder, QCoreApplication::applicationDirPath() + u'/');
        SetAppFolderForTesting(QStringLiteral("/tmp/x/"));
        QCOMPARE(AppFolder(), QStringLiteral("/tmp/x/"));
        SetAppFolderForTesting(QStringLiteral("/"));
        QCOMPARE(AppFolder(), QStringLiteral("/"));
        QCOMPARE(DefaultSettingsFile(), QStringLiteral("/UserDefault.ini"));
    }

    void missingFileSectionOrKeyReadsEmpty()
    {
        QCOMPARE(ReadSetting(QStringLiteral("UserName")), QString());
        WriteBytes(ini(), "[Other]\r\nUserName=someone\r\n");
        QCOMPARE(ReadSetting(QStringLiteral("UserName")), QString());
        WriteBytes(ini(), "[UserDefault]\r\nDataBaseFilePath=x\r\n[Next]\r\nUserName=someone\r\n");
        QCOMPARE(ReadSetting(QStringLiteral("UserName")), QString());
    }

    void firstWriteCreatesSection()
    {
        QVERIFY(WriteSetting(QStringLiteral("UserName"), QStringLiteral("admin")));
        QCOMPARE(ReadBytes(ini()), QByteArray("[UserDefault]\r\nUserName=admin\r\n"));
        QVERIFY(WriteSetting(QStringLiteral("DataBaseFilePath"), QStringLiteral("/d/Data.mdb")));
        QCOMPARE(ReadBytes(ini()),
                 QByteArray("[UserDefault]\r\nUserName=admin\r\nDataBaseFilePath=/d/Data.mdb\r\n"));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("ascii") << QStringLiteral("admin");
        QTest::newRow("chinese") << QStringLiteral("张三");
        QTest::newRow("chinese path") << QStringLiteral("\\\\服务器\\设备\\Data.mdb");
        QTest::newRow("long ascii, 320 bytes")
            << QStringLiteral("/very/long/").repeated(29) + QStringLiteral("Data.mdb");
        QTest::newRow("long chinese, 320 bytes") << QStringLiteral("设备数据库路").repeated(27);
        QTest::newRow("euro sign") << QStringLiteral("€100");
        QTest::newRow("outside GBK") << QStringLiteral("a😀𠀀b");
        QTest::newRow("outer spaces") << QStringLiteral("  padded ");
        QTest::newRow("outer quotes") << QStringLiteral("\"quoted\"");
        QTest::newRow("empty") << QString();
    }
    void roundTrip()
    {
        QFETCH(QString, value);
        QVERIFY(WriteSetting(QStringLiteral("UserName"), value));
        QCOMPARE(ReadSetting(QStringLiteral("UserName")), value);
        QCOMPARE(ReadSetting(QStringLiteral("UserName"), ini()), value);
    }

    void bytesOnDiskAreCodePage936()
    {
        QVERIFY(WriteSetting(QStringLiteral("UserName"), QStringLiteral("张三")));
        QCOMPARE(ReadBytes(ini()), QByteArray("[UserDefault]\r\nUserName=\xd5\xc5\xc8\xfd\r\n"));
        // What GBK lacks is written in its four-byte GB18030 form rather than lost; the euro sign is the
        // single byte code page 936 gives it.
        QVERIFY(WriteSetting(QStringLiteral("UserName"), QStringLiteral("中😀€")));
        QCOMPARE(ReadBytes(ini()), QByteArray("[UserDefault]\r\nUserName=\xd6\xd0\x94\x39\xfc\x36\x80\r\n"));
    }

    void readsFileWrittenByWindows()
    {
        // Names in any case, spaces around names and values, LF-only lines, quoted values.
        WriteBytes(ini(),
                   "[ userdefault ]\n  USERNAME  =  \xc9\xe8\xb1\xb8  \nDataBaseFilePath='\\\\s\\d.mdb'\n");
        QCOMPARE(ReadSetting(QStringLiteral("UserName")), QStringLiteral("设备"));
        QCOMPARE(ReadSetting(QStringLiteral("databasefilepath")), QStringLiteral("\\\\s\\d.mdb"));
    }

    void writeKeepsTheRestOfTheFile()
    {
        WriteBytes(ini(), "; kept comment\r\n[Other]\r\nA=1\r\nUserName=other\r\n\r\n"
                          "[userdefault]\r\nusername=old\r\nX=\xd6\xd0\r\n\r\n[Tail]\r\nB=2\r\n");
        QVERIFY(WriteSetting(QStringLiteral("UserName"), QStringLiteral("new")));
        QVERIFY(WriteSetting(QStringLiteral("DataBaseFilePath"), QStringLiteral("p")));
        QCOMPARE(ReadBytes(ini()), QByteArray("; kept comment\r\n[Other]\r\nA=1\r\nUserName=other\r\n\r\n"
                                              "[userdefault]\r\nusername=new\r\nX=\xd6\xd0\r\n"
                                              "DataBaseFilePath=p\r\n\r\n[Tail]\r\nB=2\r\n"));
        QCOMPARE(ReadSetting(QStringLiteral("X")), QStringLiteral("中"));
        QCOMPARE(ReadSetting(QStringLiteral("UserName")), QStringLiteral("new"));
    }

    void writeChangesOnlyItsOwnLine_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // Bytes that are not code page 936 (a Latin-1 "é", a UTF-8 line from a Linux editor, a lone lead
        // byte), LF-only lines and a last line without its terminator stay exactly as they were.
        QTest::newRow("latin-1 in another section")
            << QByteArray("[Other]\r\nCity=Caf\xe9\r\n[UserDefault]\r\nUserName=old\r\n")
            << QByteArray("[Other]\r\nCity=Caf\xe9\r\n[UserDefault]\r\nUserName=new\r\n");
        QTest::newRow("utf-8 in the same section, LF lines")
            << QByteArray("[UserDefault]\nNote=caf\xc3\xa9 \xe2\x82\xac\nUserName=old\n; \xff\xfe\n")
            << QByteArray("[UserDefault]\nNote=caf\xc3\xa9 \xe2\x82\xac\nUserName=new\n; \xff\xfe\n");
        QTest::newRow("key added after a lone lead byte")
            << QByteArray("[UserDefault]\r\nX=\x81\r\n\r\n[T]\r\nY=\xe9\r\n")
            << QByteArray("[UserDefault]\r\nX=\x81\r\nUserName=new\r\n\r\n[T]\r\nY=\xe9\r\n");
        QTest::newRow("spacing of the key kept") << QByteArray("[UserDefault]\r\n  USERNAME = old\r\nZ=\xe9")
                                                 << QByteArray("[UserDefault]\r\n  USERNAME =new\r\nZ=\xe9");
        QTest::newRow("last line without terminator")
            << QByteArray("[UserDefault]\nA=\xe9") << QByteArray("[UserDefault]\nA=\xe9\nUserName=new\n");
        QTest::newRow("section added after foreign bytes")
            << QByteArray("[Other]\nA=\xc3\xa9\n")
            << QByteArray("[Other]\nA=\xc3\xa9\n\n[UserDefault]\nUserName=new\n");
    }
    void writeChangesOnlyItsOwnLine()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        WriteBytes(ini(), before);
        QVERIFY(WriteSetting(QStringLiteral("UserName"), QStringLiteral("new")));
        QCOMPARE(ReadBytes(ini()), after);
        QCOMPARE(ReadSetting(QStringLiteral("UserName")), QStringLiteral("new"));
        // A second write finds the file as it left it.
        QVERIFY(WriteSetting(QStringLiteral("UserName"), QStringLiteral("new")));
        QCOMPARE(ReadBytes(ini()), after);
    }

    void sectionAppendedAfterOtherSections()
    {
        WriteBytes(ini(), "[Other]\r\nA=1");
        QVERIFY(WriteSetting(QStringLiteral("UserName"), QStringLiteral("u")));
        QCOMPARE(ReadBytes(ini()), QByteArray("[Other]\r\nA=1\r\n\r\n[UserDefault]\r\nUserName=u\r\n"));
    }

    void failedWriteReturnsFalseAndKeepsNothing()
    {
        const QString nowhere = m_dir.filePath(QStringLiteral("missing-folder/UserDefault.ini"));
        QVERIFY(!WriteSetting(QStringLiteral("UserName"), QStringLiteral("x"), nowhere));
        QVERIFY(!QFile::exists(nowhere));
        QCOMPARE(ReadSetting(QStringLiteral("UserName"), nowhere), QString());
        QVERIFY(!WriteSetting(QStringLiteral("bad=key"), QStringLiteral("x")));
        QVERIFY(!QFile::exists(ini()));
    }

    void lineBreaksInValueStayOnOneLine()
    {
        QVERIFY(WriteSetting(QStringLiteral("UserName"), QStringLiteral("a\r\nb\nc")));
        QVERIFY(WriteSetting(QStringLiteral("Other"), QStringLiteral("o")));
        QCOMPARE(ReadSetting(QStringLiteral("UserName")), QStringLiteral("a b c"));
        QCOMPARE(ReadSetting(QStringLiteral("Other")), QStringLiteral("o"));
    }

    void decodeSurvivesBrokenBytes()
    {
        // A lead byte without its trail byte, then a truncated four-byte form.
        QCOMPARE(DecodeAnsi(QByteArray("\xd5 \x94\x39", 4)),
                 QString(QChar::ReplacementCharacter) + u' ' + QChar::ReplacementCharacter + u'9');
        QCOMPARE(DecodeAnsi(EncodeAnsi(QStringLiteral("设备€😀x"))), QStringLiteral("设备€😀x"));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
