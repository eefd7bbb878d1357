// UsrText: the key rules (Enter moving on, EnterClick before KeyPress, digits-only refusals), focus
// selection and colour, mouse and key events, property defaults and saved settings.

#include "controls/Entering.h"
#include "controls/UsrText.h"
#include "controls/Win32Codes.h"
#include "core/ui/Dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace vx;

namespace {

// A window with a plain box before and after the control, in that tab order.
struct Host
{
    // Declared first, since the three boxes take it as parent in their own initialisers. It
    // deletes them too, and the order in which they are made gives the tab order that Enter
    // follows.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QLineEdit* before = new QLineEdit(window.get());
    UsrText* box = new UsrText(window.get());
    QLineEdit* after = new QLineEdit(window.get());
    QStringList events; // EnterClick and KeyPress (with its code), in the order raised

    // Both handlers keep the address of this Host, so it has to stay where it was made: it must
    // not be moved or returned by value.
    Host()
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(before);
        layout->addWidget(box);
        layout->addWidget(after);
        QObject::connect(box, &UsrText::EnterClick, [this] { events << QStringLiteral("EnterClick"); });
        // Connected before a test can add its own handler, and handlers run in the order of
        // connection. The code recorded is therefore the one the box raised, not one a later
        // handler put in its place.
        QObject::connect(box, &UsrText::KeyPress,
                         [this](int& code) { events << QStringLiteral("KeyPress %1").arg(code); });
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    // The constructor has already shown the window, so this just waits. Tests call it before
    // setFocus(), because focus events need an active window.
    bool ready() { return QTest::qWaitForWindowActive(window.get()); }
};

} // namespace

class TestUsrText : public QObject
{
    Q_OBJECT

private slots:
    // From here on message boxes are recorded instead of waiting for a click; tests read the texts
    // with messages() and the buttons with shown().
    void initTestCase() { DialogSeam::enable(); }
    // Qt Test calls this before each data row as well, so a refusal in one row is not counted in
    // the next.
    void init() { DialogSeam::clear(); }

    // Qt Test pairs these slots by name: keyRules runs once for each row added by keyRules_data.
    // Renaming one without the other parts the test from its rows.
    void keyRules_data();
    void keyRules();
    void everyRoadIsChecked_data();
    void everyRoadIsChecked();
    void programTextIsNeverRefused();
    void hostChangesKeyAscii_data();
    void hostChangesKeyAscii();
    void enterDoesNotPressDefaultButton();
    void enterStaysForDefaultButtonWhenNotMovingOn();
    void textSetByHostIsNotChecked();
    void composedTextIsChecked();
    void selectOnFocus_data();
    void selectOnFocus();
    void selectOnMouseFocus();
    void focusColour();
    void focusColourOff();
    void keyAndMouseEvents();
    void doubleClickIsOneClick();
    void propertyDefaults();
    void tagIsTheRequiredMark();
    void minimumHeight();
    void settingsChangedExceptIsNumber_data();
    void settingsChangedExceptIsNumber();
    void readSettingsAppliesDefaults();
    void writeSettingsOnlyDifferences();
    void colourValues();
};

void TestUsrText::keyRules_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("digitsOnly");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor"); // where the cursor stands in "12" before the key
    QTest::addColumn<bool>("focusMoves");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("refused"); // the digits-only message is shown
    QTest::addColumn<QString>("result");

    // Enter raises both events in this order under the styles tried here, also when the focus
    // stays and also in a number box.
    const QStringList enter{"EnterClick", "KeyPress 13"};
    // Styles 0 and 2 move the focus on; 1 stays, and so does 7, which has no rule of its own here.
    QTest::newRow("Enter, style 2") << 2 << false << int(Qt::Key_Return) << "\r" << 2 << true << enter
                                    << false << "12";
    QTest::newRow("Enter, style 0") << 0 << false << int(Qt::Key_Return) << "\r" << 2 << true << enter
                                    << false << "12";
    QTest::newRow("Enter, style 1") << 1 << false << int(Qt::Key_Return) << "\r" << 2 << false << enter
                                    << false << "12";
    QTest::newRow("Enter, style 7") << 7 << false << int(Qt::Key_Return) << "\r" << 2 << false << enter
                                    << false << "12";
    // The keypad's Enter is a different Qt key, yet it raises the same code 13 and moves on in the
    // same way.
    QTest::newRow("keypad Enter, style 2")
        << 2 << false << int(Qt::Key_Enter) << "\r" << 2 << true << enter << false << "12";
    // Enter and Backspace are editing keys in a number box too: they move on and delete, unrefused.
    QTest::newRow("Enter, digits, style 2")
        << 2 << true << int(Qt::Key_Return) << "\r" << 2 << true << enter << false << "12";
    QTest::newRow("Enter, digits, style 1")
        << 1 << true << int(Qt::Key_Return) << "\r" << 2 << false << enter << false << "12";
    // 53 is the character '5'. It goes in at position 2, behind "12", and gives "125".
    QTest::newRow("digit, digits") << 2 << true << int(Qt::Key_5) << "5" << 2 << false
                                   << QStringList{"KeyPress 53"} << false << "125";
    // The KeyPress is raised although the letter is refused: the host sees the character first and
    // may change it, and the check comes after.
    QTest::newRow("letter, digits") << 2 << true << int(Qt::Key_A) << "a" << 2 << false
                                    << QStringList{"KeyPress 97"} << true << "12";
    QTest::newRow("minus, digits") << 2 << true << int(Qt::Key_Minus) << "-" << 2 << false
                                   << QStringList{"KeyPress 45"} << true << "12";
    QTest::newRow("point, digits") << 2 << true << int(Qt::Key_Period) << "." << 2 << false
                                   << QStringList{"KeyPress 46"} << true << "12";
    QTest::newRow("space, digits") << 2 << true << int(Qt::Key_Space) << " " << 2 << false
                                   << QStringList{"KeyPress 32"} << true << "12";
    // KeyPress carries the UTF-16 code, not a byte: 中 is U+4E2D, which is 20013. The key itself is
    // unknown to Qt, as the text alone matters.
    QTest::newRow("Chinese, digits") << 2 << true << int(Qt::Key_unknown) << "中" << 2 << false
                                     << QStringList{"KeyPress 20013"} << true << "12";
    // Backspace counts as character 8, so it raises KeyPress, but the digit check lets it through
    // and the 2 is deleted.
    QTest::newRow("Backspace, digits") << 2 << true << int(Qt::Key_Backspace) << "\b" << 2 << false
                                       << QStringList{"KeyPress 8"} << false << "1";
    QTest::newRow("Backspace, plain") << 2 << false << int(Qt::Key_Backspace) << "\b" << 2 << false
                                      << QStringList{"KeyPress 8"} << false << "1";
    // Delete raises no KeyPress even though its event carries the text "\x7f". With the cursor at
    // 0 it removes the 1 and leaves "2".
    QTest::newRow("Delete, digits") << 2 << true << int(Qt::Key_Delete) << "\x7f" << 0 << false
                                    << QStringList{} << false << "2";
    QTest::newRow("Home, digits") << 2 << true << int(Qt::Key_Home) << "" << 2 << false << QStringList{}
                                  << false << "12";
    QTest::newRow("letter, plain") << 2 << false << int(Qt::Key_A) << "a" << 2 << false
                                   << QStringList{"KeyPress 97"} << false << "12a";
}

void TestUsrText::keyRules()
{
    QFETCH(int, style);
    QFETCH(bool, digitsOnly);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(bool, focusMoves);
    QFETCH(QStringList, events);
    QFETCH(bool, refused);
    QFETCH(QString, result);

    Host h;
    QVERIFY(h.ready());
    h.box->setText(QStringLiteral("12"));
    h.box->setIsStyle(style);
    h.box->setIsNumber(digitsOnly);
    h.box->setFocus(Qt::OtherFocusReason);
    QVERIFY(h.box->hasFocus());
    // Has to follow setFocus(): under styles 1 and 2 gaining the focus selects the whole text, and
    // a typed 5 would then replace "12" instead of following it. Setting the cursor drops the
    // selection.
    h.box->setCursorPosition(cursor);

    // The text is handed over separately from the key, which lets a row send 中 with an unknown
    // key, or Home with no text at all.
    QTest::sendKeyEvent(QTest::Click, h.box, Qt::Key(key), text, Qt::NoModifier);

    QCOMPARE(h.events, events);
    // The cast gives both branches a common pointer type; QLineEdit and UsrText pointers would
    // otherwise meet only through a conversion to the base class.
    QCOMPARE(QApplication::focusWidget(), focusMoves ? static_cast<QWidget*>(h.after) : h.box);
    QCOMPARE(DialogSeam::messages(), refused ? QStringList{UsrText::DigitsOnlyMessage} : QStringList{});
    if (refused)
        QCOMPARE(DialogSeam::shown().first().buttons, int(MbOk)); // OK button, no icon
    QCOMPARE(h.box->text(), result);
}

// However text enters the box (a key, the paste shortcut, a drop), the same rule judges the edit; a
// refused edit leaves the text as it was and says why.
void TestUsrText::everyRoadIsChecked_data()
{
    QTest::addColumn<int>("decimals"); // -1: a plain box, otherwise a number box with that many decimals
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("road"); // "key", "paste" (Ctrl+V), "drop", "menu" (the context menu's paste)
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("message");
    const QString digits = UsrText::DigitsOnlyMessage;
    const QString tooLong = UsrText::TooLongMessage;
    // One character over the limit, the shortest text that has to be refused.
    const QString longText(UsrText::MaxLength + 1, u'x');
    // The same rows run for all three roads, so a road that went round the check would fail here.
    // Single keys have their own rows after the loop.
    for (const char* road : {"paste", "drop", "menu"}) {
        const QString r = QString::fromLatin1(road);
        // A line break shows as a blank in a one-line box; the box holds the blank it shows.
        QTest::newRow(qPrintable(r + ", lines")) << -1 << "ab" << r << QStringLiteral("一\r\n二\u2029三\t四")
                                                 << QStringLiteral("ab一  二 三\t四") << "";
        // The line break counts as a blank, which a number box does not take. Joining the lines
        // into 1234 would invent a number, so the whole paste is refused and the box stays empty.
        QTest::newRow(qPrintable(r + ", digits on two lines")) << 0 << "" << r << "12\n34"
                                                               << "" << digits;
        QTest::newRow(qPrintable(r + ", digits into whole")) << 0 << "12" << r << "34"
                                                             << "1234"
                                                             << "";
        // A paste is taken or refused as a whole: the 3 of "3a" is not kept.
        QTest::newRow(qPrintable(r + ", letters into whole")) << 0 << "12" << r << "3a"
                                                              << "12" << digits;
        // With no decimals allowed the point is refused. Dropping just the point would turn 0.5
        // into the digits 05 and leave 1205 in the box.
        QTest::newRow(qPrintable(r + ", decimal into whole")) << 0 << "12" << r << "0.5"
                                                              << "12" << digits;
        QTest::newRow(qPrintable(r + ", money with fen")) << 2 << "" << r << "350.75"
                                                          << "350.75"
                                                          << "";
        // One decimal too many refuses the edit; the amount is neither rounded nor shortened to
        // 1.23.
        QTest::newRow(qPrintable(r + ", three decimals")) << 2 << "" << r << "1.234"
                                                          << "" << digits;
        // ".5" would do by itself, but the text it would make is "1.5.5". The rule judges the
        // result of the edit, not the piece put in.
        QTest::newRow(qPrintable(r + ", two points")) << 2 << "1.5" << r << ".5"
                                                      << "1.5" << digits;
        QTest::newRow(qPrintable(r + ", plain text")) << -1 << "ab" << r << "中文 x"
                                                      << "ab中文 x"
                                                      << "";
        // A text over the limit is refused whole with its own message, and nothing of it is cut to
        // fit.
        QTest::newRow(qPrintable(r + ", beyond the limit")) << -1 << "" << r << longText << "" << tooLong;
    }
    // "12." is not a finished amount but has to pass, or nobody could type 12.50 one key at a
    // time.
    QTest::newRow("key, point in money") << 2 << "12"
                                         << "key"
                                         << "."
                                         << "12."
                                         << "";
    QTest::newRow("key, second point") << 2 << "1.5"
                                       << "key"
                                       << "."
                                       << "1.5" << digits;
    // The result would be 1.259, three decimals where two are allowed.
    QTest::newRow("key, third decimal") << 2 << "1.25"
                                        << "key"
                                        << "9"
                                        << "1.25" << digits;
    QTest::newRow("key, point in whole") << 0 << "12"
                                         << "key"
                                         << "."
                                         << "12" << digits;
    // The stored "10 0" already breaks the digit rule. An edit is measured against the text before
    // it: the 8 adds no new offence and is taken, while the second blank in the next row makes
    // things worse and is refused.
    QTest::newRow("key, digit after a stored blank") << 0 << "10 0"
                                                     << "key"
                                                     << "8"
                                                     << "10 08"
                                                     << "";
    QTest::newRow("key, blank after a stored blank") << 0 << "10 0"
                                                     << "key"
                                                     << " "
                                                     << "10 0" << digits;
}

void TestUsrText::everyRoadIsChecked()
{
    QFETCH(int, decimals);
    QFETCH(QString, start);
    QFETCH(QString, road);
    QFETCH(QString, input);
    QFETCH(QString, result);
    QFETCH(QString, message);

    Host h;
    QVERIFY(h.ready());
    // -1 gives a plain box. The number of decimals is raised to 0 in that case, so the setter is
    // not handed a negative count.
    h.box->setIsNumber(decimals >= 0);
    h.box->setDecimals(qMax(0, decimals));
    // Not checked, since text set by the program is taken as it is; this is how a row can begin
    // with "10 0" in a number box.
    h.box->setText(start);
    h.box->setFocus();
    // Moves to the end without selecting, so the input is added to the start text and does not
    // replace what the focus selected.
    h.box->end(false);
    if (road == u"key")
        QTest::keyClick(h.box, input.at(0).toLatin1());
    else
        QVERIFY(test::enterText(h.box, road, input));
    QCoreApplication::processEvents(); // a refusal is told once the edit is over
    QCOMPARE(h.box->text(), result);
    // Shown and held text have to agree. For "一\r\n二" both have two blanks where the line break
    // was, so what is saved is what was seen.
    QCOMPARE(h.box->displayText(), result);
    QCOMPARE(DialogSeam::messages(), message.isEmpty() ? QStringList{} : QStringList{message});
}

void TestUsrText::programTextIsNeverRefused()
{
    // What a record holds is shown whole, even when a user could not have typed it.
    Host h;
    QVERIFY(h.ready());
    h.box->setIsNumber(true);
    // Breaks two rules at once: a blank in a number box, and a length of MaxLength + 7.
    const QString stored = QStringLiteral("100 080") + QString(UsrText::MaxLength, u'9');
    h.box->setText(stored);
    QCoreApplication::processEvents();
    QCOMPARE(h.box->text(), stored);
    QVERIFY(DialogSeam::messages().isEmpty());
    // The user may still mend it: deleting the blank makes it better, never worse.
    h.box->setFocus();
    // Position 4 lies just behind the blank, so Backspace removes it and "100 080" becomes
    // "100080". The text is still over the limit by six, yet the edit passes because it shortens
    // it.
    h.box->setCursorPosition(4);
    QTest::keyClick(h.box, Qt::Key_Backspace);
    QCoreApplication::processEvents();
    QCOMPARE(h.box->text().left(6), QStringLiteral("100080"));
    QVERIFY(DialogSeam::messages().isEmpty());
}

// The check looks at the code the host hands back, not at the key pressed: 'a' turned into '7' is
// a digit and goes in. Zero types nothing in either box, but a number box still shows its message
// for it.
void TestUsrText::hostChangesKeyAscii_data()
{
    QTest::addColumn<bool>("digitsOnly");
    QTest::addColumn<int>("handedBack");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("result");

    QTest::newRow("letter made a digit, digits") << true << int('7') << false << "127";
    QTest::newRow("letter zeroed, digits") << true << 0 << true << "12";
    QTest::newRow("letter zeroed, plain") << false << 0 << false << "12";
    QTest::newRow("letter made another, plain") << false << int('z') << false << "12z";
}

void TestUsrText::hostChangesKeyAscii()
{
    QFETCH(bool, digitsOnly);
    QFETCH(int, handedBack);
    QFETCH(bool, refused);
    QFETCH(QString, result);

    Host h;
    QVERIFY(h.ready());
    h.box->setText(QStringLiteral("12"));
    h.box->setIsNumber(digitsOnly);
    // Runs after Host's own recording handler and overwrites the code through the reference, which
    // is what the box then acts on.
    QObject::connect(h.box, &UsrText::KeyPress, [handedBack](int& code) { code = handedBack; });
    h.box->setFocus();
    h.box->end(false);

    QTest::keyClick(h.box, Qt::Key_A);

    QCOMPARE(DialogSeam::messages(), refused ? QStringList{UsrText::DigitsOnlyMessage} : QStringList{});
    QCOMPARE(h.box->text(), result);
}

// A QDialog presses its default button for an Enter that its focused child leaves unhandled. The
// box therefore has to consume the key when it moves on, or the form would be confirmed from its
// first field.
void TestUsrText::enterDoesNotPressDefaultButton()
{
    QDialog dialog;
    auto* box = new UsrText(&dialog);
    // Made right after the box, which makes it the next stop in the tab order and the place where
    // the focus should land.
    auto* next = new QLineEdit(&dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(box);
    layout->addWidget(next);
    layout->addWidget(ok);
    QSignalSpy clicked(ok, &QPushButton::clicked);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    box->setFocus();

    QTest::keyClick(box, Qt::Key_Return);

    QCOMPARE(QApplication::focusWidget(), next);
    QCOMPARE(clicked.count(), 0);
    QVERIFY(dialog.isVisible());
}

void TestUsrText::enterStaysForDefaultButtonWhenNotMovingOn()
{
    // Style 1 keeps the focus; the Enter then does what it does in any dialog.
    QDialog dialog;
    auto* box = new UsrText(&dialog);
    // With this style the box raises EnterClick but leaves the key unhandled, so it reaches the
    // dialog and clicks OK once.
    box->setIsStyle(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(box);
    layout->addWidget(ok);
    QSignalSpy clicked(ok, &QPushButton::clicked);
    QSignalSpy enter(box, &UsrText::EnterClick);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    box->setFocus();

    QTest::keyClick(box, Qt::Key_Return);

    QCOMPARE(enter.count(), 1);
    QCOMPARE(clicked.count(), 1);
}

void TestUsrText::textSetByHostIsNotChecked()
{
    // Neither a window nor the focus is needed, as the two setters tried here take their text
    // directly and go round the key rules.
    UsrText box;
    box.setIsNumber(true);
    box.setText(QStringLiteral("abc"));
    box.setTextSetting(QStringLiteral("x-1"));
    QCOMPARE(box.text(), QStringLiteral("x-1"));
    // A stored line break stays the record's own until the user edits the box.
    box.setText(QStringLiteral("1\n2"));
    QCOMPARE(box.text(), QStringLiteral("1\n2"));
    QVERIFY(DialogSeam::messages().isEmpty());
}

void TestUsrText::composedTextIsChecked()
{
    Host h;
    QVERIFY(h.ready());
    h.box->setText(QString());
    h.box->setIsNumber(true);
    h.box->setFocus();

    // An input method commits text in one event without key presses. The box still raises a
    // KeyPress per character and judges them one by one, so 1 and 2 stay and only 中 is refused,
    // with a single message; a paste would be refused whole.
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("1中2"));
    QApplication::sendEvent(h.box, &composed);

    QCOMPARE(h.box->text(), QStringLiteral("12"));
    QCOMPARE(DialogSeam::messages(), QStringList{UsrText::DigitsOnlyMessage});
    QCOMPARE(h.events, (QStringList{"KeyPress 49", "KeyPress 20013", "KeyPress 50"}));
}

// Read together with keyRules: style 2 moves on and selects, style 1 only selects, style 0 only
// moves on. An unlisted style such as 5 does not select. Focus set by code behaves like Tab.
void TestUsrText::selectOnFocus_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("selected");

    QTest::newRow("style 2, Tab") << 2 << int(Qt::TabFocusReason) << true;
    QTest::newRow("style 2, set by code") << 2 << int(Qt::OtherFocusReason) << true;
    QTest::newRow("style 1, set by code") << 1 << int(Qt::OtherFocusReason) << true;
    QTest::newRow("style 0, Tab") << 0 << int(Qt::TabFocusReason) << false;
    QTest::newRow("style 0, set by code") << 0 << int(Qt::OtherFocusReason) << false;
    QTest::newRow("style 5, Tab") << 5 << int(Qt::TabFocusReason) << false;
}

void TestUsrText::selectOnFocus()
{
    QFETCH(int, style);
    QFETCH(int, reason);
    QFETCH(bool, selected);

    Host h;
    QVERIFY(h.ready());
    h.box->setText(QStringLiteral("hello"));
    // A cursor in the middle shows, where nothing is selected, that gaining the focus has left it
    // at 2.
    h.box->setCursorPosition(2);
    h.box->setIsStyle(style);
    // Puts the focus elsewhere first, so that the next line is a real change and sends the box a
    // focus-in event.
    h.before->setFocus();
    h.box->setFocus(Qt::FocusReason(reason));
    QVERIFY(h.box->hasFocus());

    QCOMPARE(h.box->selectedText(), selected ? QStringLiteral("hello") : QString());
    if (selected) {
        QCOMPARE(h.box->selectionStart(), 0);
    } else {
        QCOMPARE(h.box->cursorPosition(), 2);
    }
}

// A click sets the cursor after the focus has arrived, which in a plain QLineEdit would drop the
// selection. The whole text has to be still selected when the click is over.
void TestUsrText::selectOnMouseFocus()
{
    Host h;
    QVERIFY(h.ready());
    h.box->setText(QStringLiteral("hello"));
    h.before->setFocus();

    QTest::mouseClick(h.box, Qt::LeftButton, {}, QPoint(3, h.box->height() / 2));

    QVERIFY(h.box->hasFocus());
    QCOMPARE(h.box->selectedText(), QStringLiteral("hello"));
}

void TestUsrText::focusColour()
{
    Host h;
    QVERIFY(h.ready());
    // Taken from the application's palette before the box gets a colour of its own, to compare
    // with once the focus has left.
    const QColor windowBackground = QApplication::palette(h.box).color(QPalette::Active, QPalette::Base);
    // Windows keeps a colour as 0x00BBGGRR, so the lowest byte is red: 0xFF gives (255, 0, 0).
    h.box->setBackColor(0x000000FFu); // red
    QCOMPARE(h.box->palette().color(QPalette::Base), QColor(255, 0, 0));

    h.box->setFocus();
    QCOMPARE(h.box->palette().color(QPalette::Base), QColor(236, 231, 222));
    // 14608364 is 0xDEE7EC; read from the lowest byte up that is 236, 231, 222. The focus colour
    // is put into BackColor itself and not merely painted.
    QCOMPARE(h.box->property("BackColor").toUInt(), 14608364u);

    h.after->setFocus();
    // The window background, not the red it had before.
    QCOMPARE(h.box->palette().color(QPalette::Base), windowBackground);
    // The high bit marks a Windows system colour, here index 5, the window background. A colour
    // the host set is thus lost after the first visit to the box.
    QCOMPARE(h.box->property("BackColor").toUInt(), 0x80000005u);

    // Set while the box is without focus, so it takes effect at the next focus-in: 0xFF in the
    // middle byte is pure green.
    h.box->setIsColorGetFocus(0x0000FF00u);
    h.box->setFocus();
    QCOMPARE(h.box->palette().color(QPalette::Base), QColor(0, 255, 0));
}

void TestUsrText::focusColourOff()
{
    Host h;
    QVERIFY(h.ready());
    // With this off, focus neither puts a colour on nor takes one away, so the host's red outlasts
    // a visit in the palette and in backColor.
    h.box->setIsChangeColorGetFocus(false);
    h.box->setBackColor(0x000000FFu);
    h.box->setFocus();
    QCOMPARE(h.box->palette().color(QPalette::Base), QColor(255, 0, 0));
    h.after->setFocus();
    QCOMPARE(h.box->palette().color(QPalette::Base), QColor(255, 0, 0));
    QCOMPARE(h.box->backColor(), 0x000000FFu);
}

void TestUsrText::keyAndMouseEvents()
{
    Host h;
    QVERIFY(h.ready());
    QStringList seen;
    QObject::connect(h.box, &UsrText::KeyDown, [&](int& code, int& shift) {
        seen << QStringLiteral("KeyDown %1 %2").arg(code).arg(shift);
    });
    QObject::connect(h.box, &UsrText::KeyUp, [&](int& code, int& shift) {
        seen << QStringLiteral("KeyUp %1 %2").arg(code).arg(shift);
    });
    // Builds one handler for both mouse signals. The name is a string literal and may be kept as a
    // pointer; `seen` is held by reference and lives as long as the test.
    auto mouse = [&](const char* name) {
        return [&seen, name](int& button, int& shift, float& x, float& y) {
            seen << QStringLiteral("%1 %2 %3 %4 %5").arg(name).arg(button).arg(shift).arg(x).arg(y);
        };
    };
    QObject::connect(h.box, &UsrText::MouseDown, mouse("MouseDown"));
    QObject::connect(h.box, &UsrText::MouseUp, mouse("MouseUp"));
    QObject::connect(h.box, &UsrText::Click, [&] { seen << QStringLiteral("Click"); });
    h.box->setFocus();

    // Qt Test presses and releases Shift around the key, which accounts for the two events with
    // code 16. The shift value is 1 while it is down and already 0 at its release.
    QTest::sendKeyEvent(QTest::Click, h.box, Qt::Key_A, QStringLiteral("A"), Qt::ShiftModifier);
    // 17 is Ctrl and 46 is Delete in Windows' key codes; Ctrl adds 2 to the shift value.
    QTest::keyClick(h.box, Qt::Key_Delete, Qt::ControlModifier);
    // Positions are reported in twips, 15 to the pixel: (4, 6) becomes 60 and 90. A left click
    // raises Click after MouseUp.
    QTest::mouseClick(h.box, Qt::LeftButton, Qt::NoModifier, QPoint(4, 6));
    // The right button is 2 and Alt is 4 in the shift value. There is no Click for this button,
    // just MouseDown and MouseUp.
    QTest::mouseClick(h.box, Qt::RightButton, Qt::AltModifier, QPoint(2, 3));

    // The modifier keys are keys of their own, as on Windows.
    QCOMPARE(seen, (QStringList{"KeyDown 16 1", "KeyDown 65 1", "KeyUp 65 1", "KeyUp 16 0", "KeyDown 17 2",
                                "KeyDown 46 2", "KeyUp 46 2", "KeyUp 17 0", "MouseDown 1 0 60 90",
                                "MouseUp 1 0 60 90", "Click", "MouseDown 2 4 30 45", "MouseUp 2 4 30 45"}));
    QCOMPARE(h.events, QStringList{"KeyPress 65"}); // only the character key
}

void TestUsrText::doubleClickIsOneClick()
{
    Host h;
    QVERIFY(h.ready());
    QStringList seen;
    QObject::connect(h.box, &UsrText::Click, [&] { seen << QStringLiteral("Click"); });
    QObject::connect(h.box, &UsrText::DblClick, [&] { seen << QStringLiteral("DblClick"); });

    // A double-click arrives as press, release, press, double-click, release.
    QTest::mouseClick(h.box, Qt::LeftButton);
    // The second press of the pair. Its release, two lines on, adds no further Click: the list
    // holds the one from the first click, then DblClick.
    QTest::mousePress(h.box, Qt::LeftButton);
    QTest::mouseDClick(h.box, Qt::LeftButton);
    QTest::mouseRelease(h.box, Qt::LeftButton);

    QCOMPARE(seen, (QStringList{"Click", "DblClick"}));
}

void TestUsrText::propertyDefaults()
{
    QWidget host;
    QFont hostFont = host.font();
    // A font unlike the application's default shows that the box takes its font from its parent.
    hostFont.setPointSize(hostFont.pointSize() + 3);
    host.setFont(hostFont);
    UsrText box(&host);

    // System colours by index: 5 is the window background and 8 the window text, so a new box
    // follows the desktop's colours.
    QCOMPARE(box.property("BackColor").toUInt(), 0x80000005u);
    QCOMPARE(box.property("ForeColor").toUInt(), 0x80000008u);
    QCOMPARE(box.property("Enabled").toBool(), true);
    QCOMPARE(box.property("Font").value<QFont>(), hostFont);
    QCOMPARE(box.property("Appearance").toInt(), 1);
    QVERIFY(box.hasFrame());
    QCOMPARE(box.property("Alignment").toInt(), 0);
    QCOMPARE(box.property("Text").toString(), QStringLiteral("Text1"));
    QCOMPARE(box.property("isStyle").toInt(), 2);
    QCOMPARE(box.property("isColorGetFocus").toUInt(), 14608364u);
    QCOMPARE(box.property("isChangeColorGetFocus").toBool(), true);
    QCOMPARE(box.property("isNumber").toBool(), false);
    // No silent cut: the box's own limit is out of the way, the stated one is checked with a message.
    QVERIFY(box.maxLength() > UsrText::MaxLength);

    // 0 is flat and takes the frame away; the default 1 has it.
    box.setAppearance(0);
    QVERIFY(!box.hasFrame());
    // 1 is right and 2 is centre, while the default 0 is neither. The codes are not Qt's own
    // alignment flags and need translating.
    box.setAlignmentCode(1);
    QVERIFY(box.alignment() & Qt::AlignRight);
    box.setAlignmentCode(2);
    QVERIFY(box.alignment() & Qt::AlignHCenter);
    box.setProperty("Enabled", false);
    QVERIFY(!box.isEnabled());
}

void TestUsrText::tagIsTheRequiredMark()
{
    QWidget form;
    auto* box = new UsrText(&form);
    box->setText(QString());
    QVERIFY(box->property("Tag").toString().isEmpty());
    // An empty box without a Tag passes silently; the single message counted at the end comes from
    // the second call, after the Tag is set.
    QVERIFY(CheckRequired(&form));

    box->setProperty("Tag", QStringLiteral("1"));
    QCOMPARE(box->tag(), QStringLiteral("1"));
    QVERIFY(!CheckRequired(&form));
    QCOMPARE(DialogSeam::messages().size(), 1);
}

void TestUsrText::minimumHeight()
{
    UsrText box;
    // 200 twips divided by 15 are 13.3, taken as 13. This is below the minimum, so the height is
    // raised to it; 66 pixels are above and stay as asked.
    box.resize(120, 13); // 200 twips
    QCOMPARE(box.height(), UsrText::MinimumHeight);
    box.resize(120, 66); // 1000 twips
    QCOMPARE(box.height(), 66);
}

void TestUsrText::settingsChangedExceptIsNumber_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("key"); // empty: no notice

    QTest::newRow("BackColor") << "BackColor" << QVariant(0xFFu) << "BackColor";
    QTest::newRow("Text") << "Text" << QVariant(QStringLiteral("x")) << "Text";
    QTest::newRow("Enabled") << "Enabled" << QVariant(false) << "Enabled";
    QTest::newRow("isStyle") << "isStyle" << QVariant(1) << "isStyle";
    QTest::newRow("isChangeColorGetFocus")
        << "isChangeColorGetFocus" << QVariant(false) << "isChangeColorGetFocus";
    // The one property here that changes without a notice. A host that waits for settingsChanged
    // before saving will not hear of it.
    QTest::newRow("isNumber") << "isNumber" << QVariant(true) << "";
}

void TestUsrText::settingsChangedExceptIsNumber()
{
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QFETCH(QString, key);

    UsrText box;
    QSignalSpy changed(&box, &UsrText::settingsChanged);
    // True only for a property the class declares. A misspelled name would become a dynamic
    // property and give false, so this also checks the spelling.
    QVERIFY(box.setProperty(property.toLatin1(), value));
    QCOMPARE(box.property(property.toLatin1()), value);
    QCOMPARE(changed.count(), key.isEmpty() ? 0 : 1);
    if (!key.isEmpty())
        QCOMPARE(changed.first().first().toString(), key);
}

void TestUsrText::readSettingsAppliesDefaults()
{
    UsrText box;
    // Each of the three is moved off its default first, so that a value reset by reading can be
    // told from one left alone.
    box.setIsNumber(true);
    box.setIsStyle(0);
    box.setText(QStringLiteral("abc"));
    QSignalSpy changed(&box, &UsrText::settingsChanged);

    box.readSettings({{"Text", QString()}}); // a layout saved without "IsNumber" or "isStyle"
    QVERIFY(!box.isNumber());
    QCOMPARE(box.isStyle(), 2);
    // The saved empty text is honoured: only a missing key brings the default, as the next call
    // shows with "Text1".
    QCOMPARE(box.text(), QString());
    // Reading a layout is not an edit of it, so no notice is given, whatever values it changed.
    QCOMPARE(changed.count(), 0);

    box.readSettings({{"IsNumber", true}, {"isStyle", 1}});
    QVERIFY(box.isNumber());
    QCOMPARE(box.isStyle(), 1);
    QCOMPARE(box.text(), QStringLiteral("Text1"));

    // The property is called isNumber but its saved key is IsNumber. The other spelling is passed
    // over, and the flag, true until now, falls back to its default.
    box.readSettings({{"isNumber", true}}); // the key is spelled with a capital I
    QVERIFY(!box.isNumber());
}

void TestUsrText::writeSettingsOnlyDifferences()
{
    // Both boxes get the same parent and so start with the same font. Only a font set on the box
    // itself counts as a difference.
    QWidget host;
    UsrText box(&host);
    QVERIFY(box.writeSettings().isEmpty());
    QCOMPARE(UsrText::settingKeys(),
             (QStringList{"BackColor", "ForeColor", "Enabled", "Font", "Appearance", "Alignment", "Text",
                          "isStyle", "isColorGetFocus", "IsNumber", "isChangeColorGetFocus"}));

    // The setters run in another order than the keys come out: the saved list follows
    // settingKeys(), not the order of the changes.
    box.setIsChangeColorGetFocus(false);
    box.setIsNumber(true);
    box.setText(QString());
    box.setIsStyle(0);
    QFont big = box.font();
    big.setPointSize(big.pointSize() + 4);
    box.setFontSetting(big);

    const auto saved = box.writeSettings();
    QStringList keys;
    for (const auto& [key, value] : saved)
        keys << key;
    QCOMPARE(keys, (QStringList{"Font", "Text", "isStyle", "IsNumber", "isChangeColorGetFocus"}));

    UsrText copy(&host);
    // The map sorts by key and loses the saved order. That does no harm, since values are found by
    // key and writeSettings() puts them back in its own order.
    QVariantMap bag;
    for (const auto& [key, value] : saved)
        bag.insert(key, value);
    copy.readSettings(bag);
    // A full round trip: the copy differs from the defaults in the same five settings with the
    // same values, the empty text among them.
    QCOMPARE(copy.writeSettings(), saved);
}

void TestUsrText::colourValues()
{
    // Each role gets a colour of its own, so a result tells which role the index was mapped to: 5
    // to Base, 8 to Text, 13 (0x0D) to Highlight.
    QPalette pal;
    pal.setColor(QPalette::Active, QPalette::Base, QColor(1, 2, 3));
    pal.setColor(QPalette::Active, QPalette::Text, QColor(4, 5, 6));
    pal.setColor(QPalette::Active, QPalette::Highlight, QColor(7, 8, 9));
    QCOMPARE(ColourFromWin(14608364u, pal), QColor(236, 231, 222));
    QCOMPARE(ColourFromWin(0x000000FFu, pal), QColor(255, 0, 0));
    QCOMPARE(ColourFromWin(0x80000005u, pal), QColor(1, 2, 3));
    QCOMPARE(ColourFromWin(0x80000008u, pal), QColor(4, 5, 6));
    QCOMPARE(ColourFromWin(0x8000000Du, pal), QColor(7, 8, 9));
    // 0x63 is index 99, which has no role here and falls back to Base, so a stray value still
    // gives a usable colour.
    QCOMPARE(ColourFromWin(0x80000063u, pal), QColor(1, 2, 3)); // unknown index
    // The way back: 222 × 65536 + 231 × 256 + 236 = 14608364, with blue in the highest of the
    // three bytes.
    QCOMPARE(ColourToWin(QColor(236, 231, 222)), 14608364u);
}

QTEST_MAIN(TestUsrText)
#include "test_usrtext.moc"
