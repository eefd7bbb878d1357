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
    // The file's layout is tested beside the program; where it lives is test_settings_location's.
    Settings m_settings{m_dir.path(), Settings::Place::BesideProgram};
    QString ini() const { return m_dir.filePath(QStringLiteral("UserDefault.ini")); }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QCOMPARE(m_settings.besideProgramFile(), ini());
        QFile::remove(ini());
    }

    void appFolderIsExecutableFolderWithOneSeparator()
    {
        QCOMPARE(AppFolder(), QCoreApplication::applicationDirPath() + u'/');
        // A program folder given to the settings ends with one separator too.
        QCOMPARE(Settings(QStringLiteral("/tmp/x/"), Settings::Place::BesideProgram).programFolder(),
                 QStringLiteral("/tmp/x/"));
        QCOMPARE(Settings(QStringLiteral("/tmp/x"), Settings::Place::BesideProgram).programFolder(),
                 QStringLiteral("/tmp/x/"));
        const Settings root(QStringLiteral("/"), Settings::Place::BesideProgram);
        QCOMPARE(root.programFolder(), QStringLiteral("/"));
        QCOMPARE(root.besideProgramFile(), QStringLiteral("/UserDefault.ini"));
    }

    void settingsOfNoPlaceHoldNothing()
    {
        Settings nowhere;
        QVERIFY(!nowhere.write(QStringLiteral("UserName"), QStringLiteral("x")));
        QCOMPARE(nowhere.read(QStringLiteral("UserName")), QString());
        QVERIFY(nowhere.programFolder().isEmpty());
        QVERIFY(!QFile::exists(ini()));
    }

    void missingFileSectionOrKeyReadsEmpty()
    {
        QCOMPARE(m_settings.read(QStringLiteral("UserName")), QString());
        WriteBytes(ini(), "[Other]\r\nUserName=someone\r\n");
        QCOMPARE(m_settings.read(QStringLiteral("UserName")), QString());
        WriteBytes(ini(), "[UserDefault]\r\nDataBaseFilePath=x\r\n[Next]\r\nUserName=someone\r\n");
        QCOMPARE(m_settings.read(QStringLiteral("UserName")), QString());
    }

    void firstWriteCreatesSection()
    {
        QVERIFY(m_settings.write(QStringLiteral("UserName"), QStringLiteral("admin")));
        QCOMPARE(ReadBytes(ini()), QByteArray("[UserDefault]\r\nUserName=admin\r\n"));
        QVERIFY(m_settings.write(QStringLiteral("DataBaseFilePath"), QStringLiteral("/d/Data.mdb")));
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
        QVERIFY(m_settings.write(QStringLiteral("UserName"), value));
        QCOMPARE(m_settings.read(QStringLiteral("UserName")), value);
        QCOMPARE(ReadSetting(QStringLiteral("UserName"), ini()), value);
    }

    void bytesOnDiskAreCodePage936()
    {
        QVERIFY(m_settings.write(QStringLiteral("UserName"), QStringLiteral("张三")));
        QCOMPARE(ReadBytes(ini()), QByteArray("[UserDefault]\r\nUserName=\xd5\xc5\xc8\xfd\r\n"));
        // What GBK lacks is written in its four-byte GB18030 form rather than lost; the euro sign is the
        // single byte code page 936 gives it.
        QVERIFY(m_settings.write(QStringLiteral("UserName"), QStringLiteral("中😀€")));
        QCOMPARE(ReadBytes(ini()), QByteArray("[UserDefault]\r\nUserName=\xd6\xd0\x94\x39\xfc\x36\x80\r\n"));
    }

    void readsFileWrittenByWindows()
    {
        // Names in any case, spaces around names and values, LF-only lines, quoted values.
        WriteBytes(ini(),
                   "[ userdefault ]\n  USERNAME  =  \xc9\xe8\xb1\xb8  \nDataBaseFilePath='\\\\s\\d.mdb'\n");
        QCOMPARE(m_settings.read(QStringLiteral("UserName")), QStringLiteral("设备"));
        QCOMPARE(m_settings.read(QStringLiteral("databasefilepath")), QStringLiteral("\\\\s\\d.mdb"));
    }

    void writeKeepsTheRestOfTheFile()
    {
        WriteBytes(ini(), "; kept comment\r\n[Other]\r\nA=1\r\nUserName=other\r\n\r\n"
                          "[userdefault]\r\nusername=old\r\nX=\xd6\xd0\r\n\r\n[Tail]\r\nB=2\r\n");
        QVERIFY(m_settings.write(QStringLiteral("UserName"), QStringLiteral("new")));
        QVERIFY(m_settings.write(QStringLiteral("DataBaseFilePath"), QStringLiteral("p")));
        QCOMPARE(ReadBytes(ini()), QByteArray("; kept comment\r\n[Other]\r\nA=1\r\nUserName=other\r\n\r\n"
                                              "[userdefault]\r\nusername=new\r\nX=\xd6\xd0\r\n"
                                              "DataBaseFilePath=p\r\n\r\n[Tail]\r\nB=2\r\n"));
        QCOMPARE(m_settings.read(QStringLiteral("X")), QStringLiteral("中"));
        QCOMPARE(m_settings.read(QStringLiteral("UserName")), QStringLiteral("new"));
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
        QVERIFY(m_settings.write(QStringLiteral("UserName"), QStringLiteral("new")));
        QCOMPARE(ReadBytes(ini()), after);
        QCOMPARE(m_settings.read(QStringLiteral("UserName")), QStringLiteral("new"));
        // A second write finds the file as it left it.
        QVERIFY(m_settings.write(QStringLiteral("UserName"), QStringLiteral("new")));
        QCOMPARE(ReadBytes(ini()), after);
    }

    void sectionAppendedAfterOtherSections()
    {
        WriteBytes(ini(), "[Other]\r\nA=1");
        QVERIFY(m_settings.write(QStringLiteral("UserName"), QStringLiteral("u")));
        QCOMPARE(ReadBytes(ini()), QByteArray("[Other]\r\nA=1\r\n\r\n[UserDefault]\r\nUserName=u\r\n"));
    }

    void failedWriteReturnsFalseAndKeepsNothing()
    {
        const QString nowhere = m_dir.filePath(QStringLiteral("missing-folder/UserDefault.ini"));
        QVERIFY(!WriteSetting(QStringLiteral("UserName"), QStringLiteral("x"), nowhere));
        QVERIFY(!QFile::exists(nowhere));
        QCOMPARE(ReadSetting(QStringLiteral("UserName"), nowhere), QString());
        QVERIFY(!m_settings.write(QStringLiteral("bad=key"), QStringLiteral("x")));
        QVERIFY(!QFile::exists(ini()));
    }

    void lineBreaksInValueStayOnOneLine()
    {
        QVERIFY(m_settings.write(QStringLiteral("UserName"), QStringLiteral("a\r\nb\nc")));
        QVERIFY(m_settings.write(QStringLiteral("Other"), QStringLiteral("o")));
        QCOMPARE(m_settings.read(QStringLiteral("UserName")), QStringLiteral("a b c"));
        QCOMPARE(m_settings.read(QStringLiteral("Other")), QStringLiteral("o"));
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
