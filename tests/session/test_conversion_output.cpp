// What the conversion window keeps of a failing import's error channel: the last few lines, each cut
// short, however much the reader printed (a damaged file can make it print without end).
#include "core/ui/Dialogs.h"
#include "session/AccessConversion.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vx;

class TestConversionOutput : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A stand-in for vexholm-admin that prints `script`'s output on its error channel and fails.
    QString fakeImporter(const QByteArray& script)
    {
        const QString path = m_dir.filePath(QStringLiteral("fake-admin"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        f.write("#!/bin/sh\n" + script + " >&2\nexit 1\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

private slots:
    void initTestCase() { DialogSeam::enable(); }

    void floodIsKeptToItsTail_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("last"); // the end of what the message must show
        QTest::newRow("many lines") << QByteArray("seq 1 300000 | sed 's/^/warning: page /'")
                                    << QStringLiteral("warning: page 300000");
        QTest::newRow("one endless line")
            << QByteArray("head -c 20000000 /dev/zero | tr '\\0' x") << QStringLiteral("xxx …");
    }
    void floodIsKeptToItsTail()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, last);
        const QString program = fakeImporter(script);
        QVERIFY(!program.isEmpty());
        SetAccessImportProgram(program);
        const QString data = m_dir.filePath(QStringLiteral("Data.mdb"));
        QFile f(data);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(4000, '\0'));
        f.close();

        DialogSeam::clear();
        DialogSeam::answerMessage(IdYes);
        QVERIFY(!ConvertAccessDatabaseIfNeeded(data));
        const QStringList messages = DialogSeam::messages();
        QCOMPARE(messages.size(), 2);
        QVERIFY2(messages[1].contains(QStringLiteral("转换失败")), qPrintable(messages[1].left(300)));
        QVERIFY2(messages[1].size() < 8000, qPrintable(QString::number(messages[1].size())));
        QVERIFY2(messages[1].endsWith(last), qPrintable(messages[1].right(300)));
        QVERIFY(QFile::exists(data));
    }
};

QTEST_MAIN(TestConversionOutput)
#include "test_conversion_output.moc"
