// Long text typed or pasted into any one-line box of the program is kept whole, not cut at 32 767
// characters; the record forms' own boxes keep their stated limit.

#include "controls/NoSilentCut.h"
#include "controls/UsrText.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QTest>

using namespace vx;

class TestNoSilentCut : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { InstallNoSilentCut(*qApp); }

    void pastedTextIsKeptWhole_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("password box") << "line";
        QTest::newRow("search box") << "combo";
    }
    void pastedTextIsKeptWhole()
    {
        QFETCH(QString, kind);
        QWidget window;
        QLineEdit* box = nullptr;
        if (kind == u"line") {
            box = new QLineEdit(&window);
            box->setEchoMode(QLineEdit::Password);
        } else {
            auto* combo = new QComboBox(&window);
            combo->setEditable(true);
            box = combo->lineEdit();
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString text(40000, u'x');
        QGuiApplication::clipboard()->setText(text);
        box->setFocus();
        QTest::keySequence(box, QKeySequence::Paste);
        QCOMPARE(box->text().size(), text.size());
    }

    void inputBoxesToo()
    {
        // A box made when its dialog opens, as the program's input box makes it.
        QInputDialog dialog;
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* box = dialog.findChild<QLineEdit*>();
        QVERIFY(box);
        QGuiApplication::clipboard()->setText(QString(40000, u'y'));
        box->setFocus();
        QTest::keySequence(box, QKeySequence::Paste);
        QCOMPARE(dialog.textValue().size(), 40000);
    }

    void recordBoxesKeepTheirStatedLimit()
    {
        UsrText box;
        box.show();
        QVERIFY(box.maxLength() > UsrText::MaxLength); // the rule refuses beyond it, with a message
    }
};

QTEST_MAIN(TestNoSilentCut)
#include "test_nosilentcut.moc"
