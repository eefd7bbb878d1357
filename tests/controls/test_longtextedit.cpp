// The remark box: a text it is given comes back exactly as given, shown in part or whole, until the user
// changes it; a changed text is what the box shows.
#include "controls/Entering.h"
#include "controls/LongTextEdit.h"

#include <QtTest>

using namespace vx;

class TestLongTextEdit : public QObject
{
    Q_OBJECT

private slots:
    void givenTextComesBackUntilChanged_data()
    {
        QTest::addColumn<QString>("given");
        const QString longPart(LongTextEdit::PreviewLength, u'长');
        QTest::newRow("Windows line breaks") << QStringLiteral("第一行\r\n第二行\r\n");
        QTest::newRow("old Mac line break") << QStringLiteral("第一行\r第二行");
        QTest::newRow("no-break space") << QStringLiteral("甲\u00a0乙");
        QTest::newRow("paragraph and line separators") << QStringLiteral("甲\u2029乙\u2028丙");
        QTest::newRow("long, Windows line breaks") << longPart + QStringLiteral("\r\n尾\r\n");
        QTest::newRow("long, separators near the start") << QStringLiteral("甲\u2029\u00a0") + longPart;
    }
    void givenTextComesBackUntilChanged()
    {
        QFETCH(QString, given);
        LongTextEdit box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.setFullText(given);
        QCOMPARE(box.showsPreview(), given.size() > LongTextEdit::PreviewLength);
        QCOMPARE(box.fullText(), given);
        // Shown whole (and editable), still unchanged.
        box.showAll();
        QVERIFY(!box.showsPreview() && !box.isReadOnly());
        QCOMPARE(box.fullText(), given);
        // A change: the text is what the box shows, the change included.
        box.moveCursor(QTextCursor::End);
        QVERIFY(test::enterText(&box, QStringLiteral("keys"), QStringLiteral("!")));
        QCOMPARE(box.fullText(), box.toPlainText());
        QVERIFY(box.fullText().endsWith(u'!'));
        // The next record's text is its own again.
        box.setFullText(given);
        QCOMPARE(box.fullText(), given);
    }
};

QTEST_MAIN(TestLongTextEdit)
#include "test_longtextedit.moc"
