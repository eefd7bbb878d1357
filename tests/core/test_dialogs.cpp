// The shared boxes through the seam, the real message box's buttons, the required-box check, the
// topmost switch and opening a file with its program.

#include "core/Locate.h"
#include "core/Settings.h"
#include "core/ui/Dialogs.h"
#include "core/ui/ShellOpen.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

using namespace vx;

namespace {

// The program's own text box is a QLineEdit underneath; it must count as a text box.
class OwnTextBox : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;
};

// The form takes ownership through the parent pointer, so callers keep only a borrowed pointer.
// The form must already have a layout, because layout() is used without a check. A tag ends up in
// the dynamic property "Tag"; in the tests below "1" marks a box as required, while "2" or no
// property does not.
template <class W> W* Add(QWidget* form, const char* tag = nullptr)
{
    auto* w = new W(form);
    form->layout()->addWidget(w);
    if (tag)
        w->setProperty("Tag", QString::fromLatin1(tag));
    return w;
}

} // namespace

// Stands in for the desktop when a file URL is opened. It must be a QObject with a real slot
// because QDesktopServices calls its handler by name through the meta-object system.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // The name has to match the "open" string passed to setUrlHandler; a mismatch would still
    // compile and only show up at run time.
    void open(const QUrl& url) { urls.append(url); }
};

// Qt Test runs the private slots in declaration order and feeds a test from the slot of the same
// name ending in _data. The helpers stay outside that section so that they are not run as tests.
class TestDialogs : public QObject
{
    Q_OBJECT

    const QString kRequired = QStringLiteral("必填项,不允许为空!");

    // The layout is a child of the form and Add puts each widget under the same parent, so
    // dropping the unique_ptr frees the whole tree.
    std::unique_ptr<QWidget> newForm()
    {
        auto form = std::make_unique<QWidget>();
        new QVBoxLayout(form.get());
        return form;
    }

private slots:
    // Qt Test calls this before each test function and again before each data row. Clearing here
    // keeps an answer left unused by one row from being taken by the next.
    void init()
    {
        DialogSeam::enable();
        DialogSeam::clear();
    }

    // A style is a sum of button set and icon, so 36 is 4 (yes/no) plus 32 (question icon). With
    // no answer queued the seam gives the reply that backs out: Cancel where there is one, No for
    // yes/no, and OK when that is the only button.
    void messageThroughSeam_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("expected");
        QTest::newRow("notice, unanswered") << 64 << QList<int>{} << int(IdOk);
        QTest::newRow("yes/no, unanswered") << 4 << QList<int>{} << int(IdNo);
        QTest::newRow("yes/no question, yes") << 36 << QList<int>{IdYes} << int(IdYes);
        QTest::newRow("ok/cancel, unanswered") << 33 << QList<int>{} << int(IdCancel);
        QTest::newRow("ok/cancel, ok") << 33 << QList<int>{IdOk} << int(IdOk);
        QTest::newRow("yes/no/cancel, unanswered") << 3 << QList<int>{} << int(IdCancel);
        QTest::newRow("retry/cancel, unanswered") << 5 << QList<int>{} << int(IdCancel);
    }
    void messageThroughSeam()
    {
        QFETCH(int, style);
        QFETCH(QList<int>, answers);
        QFETCH(int, expected);
        // Answers must be queued before the box is asked for, since ShowMessage takes one during
        // the call. An empty list leaves the queue empty and so tests the fallback.
        for (int a : answers)
            DialogSeam::answerMessage(a);
        QCOMPARE(ShowMessage(QStringLiteral("备份成功!"), style), expected);
        const QList<DialogSeam::Shown> shown = DialogSeam::shown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, DialogSeam::Shown::Message);
        QCOMPARE(shown[0].text, QStringLiteral("备份成功!"));
        // The test passes no title, so this one comes from ShowMessage itself.
        QCOMPARE(shown[0].title, QStringLiteral("Vexholm"));
        // The record keeps the whole style, icon part included: 36 is stored as 36, not as 4.
        QCOMPARE(shown[0].buttons, style);
    }

    // Queued answers come out first in, first out. The third box finds the queue empty and falls
    // back to No, even though earlier boxes of the same style were answered.
    void answersTakenInOrder()
    {
        DialogSeam::answerMessage(IdYes);
        DialogSeam::answerMessage(IdNo);
        QCOMPARE(ShowMessage(QStringLiteral("a"), 36), int(IdYes));
        QCOMPARE(ShowMessage(QStringLiteral("b"), 36), int(IdNo));
        QCOMPARE(ShowMessage(QStringLiteral("c"), 36), int(IdNo));
        // Without a style argument the unanswered box returns OK, as a plain notice does.
        QCOMPARE(ShowMessage(QStringLiteral("d")), int(IdOk));
        QCOMPARE(DialogSeam::messages(), (QStringList{"a", "b", "c", "d"}));
        DialogSeam::answerMessage(IdYes);
        DialogSeam::clear();
        QVERIFY(DialogSeam::shown().isEmpty());
        QCOMPARE(ShowMessage(QStringLiteral("e"), 4), int(IdNo)); // the cleared answer is gone
    }

    void inputAndFileBoxesThroughSeam()
    {
        DialogSeam::answerInput(QStringLiteral("typed"));
        QCOMPARE(InputBox(QStringLiteral("p"), QStringLiteral("T"), QStringLiteral("x")),
                 QStringLiteral("typed"));
        // A cancelled input box yields nullopt, not the proposed "y", so callers can tell
        // cancelling from an entered text.
        QCOMPARE(InputBox(QStringLiteral("q"), QString(), QStringLiteral("y")), std::nullopt);
        DialogSeam::answerFile(QStringLiteral("/f/a.doc"));
        QCOMPARE(
            GetOpenFileName(nullptr, QStringLiteral("选择"), QStringLiteral("/f"), QStringLiteral("*.doc")),
            QStringLiteral("/f/a.doc"));
        // File boxes report cancelling as an empty string instead. QString comparison treats null
        // and empty alike, so this does not tell the two apart.
        QCOMPARE(GetSaveFileName(nullptr, QStringLiteral("保存"), QStringLiteral("/g"), QString()),
                 QString());

        // Boxes of all kinds share one record in the order they were shown, so the indexes below
        // follow the calls above.
        const QList<DialogSeam::Shown> s = DialogSeam::shown();
        QCOMPARE(s.size(), 4);
        QCOMPARE(s[0].kind, DialogSeam::Shown::Input);
        QCOMPARE(s[0].text, QStringLiteral("p"));
        QCOMPARE(s[0].title, QStringLiteral("T"));
        QCOMPARE(s[0].proposed, QStringLiteral("x"));
        QCOMPARE(s[1].title, QStringLiteral("Vexholm")); // an untitled input box bears the program's title
        QCOMPARE(s[2].kind, DialogSeam::Shown::OpenFile);
        QCOMPARE(s[2].text, QStringLiteral("选择"));
        QCOMPARE(s[2].proposed, QStringLiteral("/f"));
        QCOMPARE(s[2].filter, QStringLiteral("*.doc"));
        QCOMPARE(s[3].kind, DialogSeam::Shown::SaveFile);
        // messages() lists message boxes only; the four input and file boxes do not count.
        QVERIFY(DialogSeam::messages().isEmpty());
    }

    void databaseQuestionAsInputBox()
    {
        QTemporaryDir app, data;
        // The program folder is a fresh empty directory, so no database lies beside the program
        // and LocateDatabase has to ask.
        Settings settings(app.path(), Settings::Place::BesideProgram);
        const QString db = data.filePath(QStringLiteral("Data.mdb"));
        QFile f(db);
        // Opening for writing creates the file. It stays at zero bytes, so being found here
        // depends on the path and not on any content.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        DialogSeam::answerInput(db);
        const LocateResult r = LocateDatabase(settings, AskDatabasePathByInputBox);
        QVERIFY(r.found);
        const QList<DialogSeam::Shown> s = DialogSeam::shown();
        // One box means the first answer was accepted and the question was not repeated.
        QCOMPARE(s.size(), 1);
        QCOMPARE(s[0].kind, DialogSeam::Shown::Input);
        QCOMPARE(s[0].title, QStringLiteral("Vexholm"));
        QCOMPARE(s[0].text, QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!"));
        QCOMPARE(s[0].proposed, DefaultDatabaseProposal());
        QVERIFY(s[0].filter.contains(QStringLiteral("*.mdb")));
    }

    void pathInputHasAChooserBesideTheBox()
    {
        QTemporaryDir dir;
        const QString inside = dir.filePath(QStringLiteral("old.mdb"));
        const QString prompt = QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!");
        const QString filter = QStringLiteral("数据库文件 (*.mdb)");
        // The caller owns the dialog. It is never shown or executed; its children are found by
        // object name, so those three names are part of what the builder must keep.
        std::unique_ptr<QDialog> dialog(
            BuildPathInputDialog(prompt, QStringLiteral("Vexholm"), inside, filter));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Vexholm"));
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("lblPrompt"));
        auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("txtPath"));
        auto* browse = dialog->findChild<QPushButton*>(QStringLiteral("cmdBrowse"));
        QVERIFY(label && box && browse);
        QCOMPARE(label->text(), prompt);
        // The buddy link lets a shortcut in the label reach the box, and the accessible name gives
        // screen readers the prompt for it.
        QCOMPARE(label->buddy(), box);
        QCOMPARE(box->accessibleName(), prompt);
        QCOMPARE(box->text(), inside);
        QVERIFY(browse->text().startsWith(QStringLiteral("浏览")));

        // The chooser opens in the folder the box names and puts the chosen file in the box.
        DialogSeam::clear();
        DialogSeam::answerFile(QStringLiteral("/srv/equip/Data.mdb"));
        browse->click();
        // The chooser delivers forward slashes and the box shows the platform's own separators, so
        // on Windows the expected text has backslashes.
        QCOMPARE(box->text(), QDir::toNativeSeparators(QStringLiteral("/srv/equip/Data.mdb")));
        // Cancelled, it leaves the box alone; a folder that does not exist opens the home folder.
        box->setText(QStringLiteral("/no/such/folder/x.mdb"));
        // The first click used up the only queued answer, so this one acts as a cancelled chooser.
        browse->click();
        QCOMPARE(box->text(), QStringLiteral("/no/such/folder/x.mdb"));
        const QList<DialogSeam::Shown> s = DialogSeam::shown();
        QCOMPARE(s.size(), 2);
        QCOMPARE(s[0].kind, DialogSeam::Shown::OpenFile);
        // old.mdb was never created; its folder exists, and that is enough for the chooser to
        // start there.
        QCOMPARE(s[0].proposed, dir.path());
        QCOMPARE(s[0].filter, filter);
        QCOMPARE(s[1].proposed, QDir::homePath());
    }

    // The default answer belongs to the button that Enter presses, the escape answer to the one
    // Escape stands for. With a lone OK button both are OK; yes/no escapes to No.
    void realMessageBox_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QList<int>>("answers"); // of the buttons
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("defaultAnswer");
        QTest::addColumn<int>("escapeAnswer");
        QTest::newRow("64") << 64 << QList<int>{IdOk} << QStringList{"确定"} << int(QMessageBox::Information)
                            << int(IdOk) << int(IdOk);
        QTest::newRow("4") << 4 << QList<int>{IdYes, IdNo} << QStringList{"是(&Y)", "否(&N)"}
                           << int(QMessageBox::NoIcon) << int(IdYes) << int(IdNo);
        QTest::newRow("36") << 36 << QList<int>{IdYes, IdNo} << QStringList{"是(&Y)", "否(&N)"}
                            << int(QMessageBox::Question) << int(IdYes) << int(IdNo);
        QTest::newRow("33") << 33 << QList<int>{IdOk, IdCancel} << QStringList{"确定", "取消"}
                            << int(QMessageBox::Question) << int(IdOk) << int(IdCancel);
        // Adding 256 moves the default from the first button to the second, here from Yes to No,
        // while Escape still means Cancel.
        QTest::newRow("yes/no/cancel, warning, second default")
            << (3 | 48 | 256) << QList<int>{IdYes, IdNo, IdCancel} << QStringList{"是(&Y)", "否(&N)", "取消"}
            << int(QMessageBox::Warning) << int(IdNo) << int(IdCancel);
        QTest::newRow("retry/cancel, critical")
            << (5 | 16) << QList<int>{IdRetry, IdCancel} << QStringList{"重试(&R)", "取消"}
            << int(QMessageBox::Critical) << int(IdRetry) << int(IdCancel);
    }
    void realMessageBox()
    {
        QFETCH(int, style);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, texts);
        QFETCH(int, icon);
        QFETCH(int, defaultAnswer);
        QFETCH(int, escapeAnswer);
        // The box is built but not executed, so the test can inspect it without blocking. The
        // markup in the text proves that tags are shown as typed instead of being rendered.
        std::unique_ptr<QMessageBox> box(BuildMessageBox(QStringLiteral("<b>不是</b>"), style));
        QCOMPARE(box->windowTitle(), QStringLiteral("Vexholm"));
        QCOMPARE(box->text(), QStringLiteral("<b>不是</b>"));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(int(box->icon()), icon);
        const QList<QAbstractButton*> buttons = box->buttons();
        QList<int> gotAnswers;
        QStringList gotTexts;
        for (QAbstractButton* b : buttons) {
            gotAnswers.append(AnswerOfButton(*box, b));
            gotTexts.append(b->text());
        }
        // Both lists are sorted because only the set of answers matters here, not the order in
        // which the box lists its buttons.
        std::sort(gotAnswers.begin(), gotAnswers.end());
        std::sort(answers.begin(), answers.end());
        QCOMPARE(gotAnswers, answers);
        for (const QString& t : texts)
            QVERIFY2(gotTexts.contains(t), qPrintable(t));
        // Together with the loop above, equal counts rule out an extra button whose text was not
        // expected.
        QCOMPARE(gotTexts.size(), texts.size());
        QCOMPARE(AnswerOfButton(*box, box->defaultButton()), defaultAnswer);
        QCOMPARE(AnswerOfButton(*box, box->escapeButton()), escapeAnswer);
        QCOMPARE(AnswerOfButton(*box, nullptr), escapeAnswer); // closed without a button
    }

    void chineseTranslation()
    {
        const bool present = QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                                           QStringLiteral("/qtbase_zh_CN.qm"));
        // The return value must be true exactly when the translation file exists. It is compared
        // before the skip, so machines without the file still test the false case.
        QCOMPARE(installChineseTranslations(*QCoreApplication::instance()), present);
        if (!present)
            QSKIP("qtbase_zh_CN.qm is not installed here");
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    }

    void checkRequiredFollowsTabOrder()
    {
        auto form = newForm();
        Add<QLineEdit>(form.get()); // not required
        // Created before the box named first, so a check that went by creation order would report
        // this one and fail below.
        auto* second = Add<QLineEdit>(form.get(), "1");
        auto* combo = Add<QComboBox>(form.get(), "1");
        // An editable combo box contains a QLineEdit of its own. It comes before the first text
        // box in tab order and is empty, yet it must not be reported.
        combo->setEditable(true);
        auto* first = Add<OwnTextBox>(form.get(), "1");
        // Creation order is plain, second, combo, first. This call leaves first behind combo, and
        // the next one moves second behind first.
        QWidget::setTabOrder(combo, first); // tab order: plain, combo, first, second
        QWidget::setTabOrder(first, second);
        form->show();

        QVERIFY(!CheckRequired(form.get()));
        // Two required boxes are empty but only one message appears: the check stops at the first
        // one it finds.
        QCOMPARE(DialogSeam::messages(), QStringList{kRequired});
        QCOMPARE(DialogSeam::shown()[0].buttons, 64);
        // focusWidget() gives the child that last received setFocus within the form, so the result
        // does not depend on the window being active on the desktop.
        QCOMPARE(form->focusWidget(), first);

        first->setText(QStringLiteral(" ")); // a single space counts as filled
        QVERIFY(!CheckRequired(form.get()));
        QCOMPARE(DialogSeam::messages().size(), 2);
        QCOMPARE(form->focusWidget(), second);

        second->setText(QStringLiteral("x"));
        QVERIFY(CheckRequired(form.get()));
        // The count stays at two because a passing check shows nothing.
        QCOMPARE(DialogSeam::messages().size(), 2);
    }

    void checkRequiredTextBoxKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("QTextEdit") << 0;
        QTest::newRow("QPlainTextEdit") << 1;
    }
    void checkRequiredTextBoxKinds()
    {
        QFETCH(int, kind);
        auto form = newForm();
        // The casts give both branches one type; QTextEdit and QPlainTextEdit pointers do not
        // convert to each other.
        QWidget* box = kind == 0 ? static_cast<QWidget*>(Add<QTextEdit>(form.get(), "1"))
                                 : static_cast<QWidget*>(Add<QPlainTextEdit>(form.get(), "1"));
        QVERIFY(!CheckRequired(form.get()));
        QCOMPARE(DialogSeam::messages(), QStringList{kRequired});
        // QPlainTextEdit does not derive from QTextEdit, so the cast gives null for kind 1 and the
        // other branch fills the box.
        if (auto* t = qobject_cast<QTextEdit*>(box))
            t->setPlainText(QStringLiteral("备注"));
        else
            qobject_cast<QPlainTextEdit*>(box)->setPlainText(QStringLiteral("备注"));
        QVERIFY(CheckRequired(form.get()));
    }

    // The "1" tag counts only on text boxes: combo, date, spin and label are passed over although
    // they carry it. The last two are text boxes and empty, but one is tagged "2" and the other
    // has no tag.
    void checkRequiredIgnoresOtherControls()
    {
        auto form = newForm();
        Add<QComboBox>(form.get(), "1")->setEditable(true);
        Add<QDateEdit>(form.get(), "1");
        Add<QSpinBox>(form.get(), "1");
        Add<QLabel>(form.get(), "1");
        Add<QLineEdit>(form.get(), "2");
        Add<QLineEdit>(form.get());
        QVERIFY(CheckRequired(form.get()));
        QVERIFY(DialogSeam::shown().isEmpty());
    }

    // Qt's focus chain runs through the whole window, so a walk along it also meets the neighbours
    // of the form. The two outer boxes stay empty throughout and must never cause a message.
    void checkRequiredOnlyInsideForm()
    {
        auto window = newForm();
        Add<QLineEdit>(window.get(), "1"); // beside the form, not in it
        auto* form = Add<QWidget>(window.get());
        new QVBoxLayout(form);
        auto* inside = Add<QLineEdit>(form, "1");
        Add<QLineEdit>(window.get(), "1");
        inside->setText(QStringLiteral("filled"));
        QVERIFY(CheckRequired(form));
        inside->clear();
        QVERIFY(!CheckRequired(form));
        // The single message comes from the second check; the first passed silently despite the
        // empty boxes outside.
        QCOMPARE(DialogSeam::messages().size(), 1);
    }

    // A disabled box still counts as required and empty. Qt ignores setFocus on a disabled widget,
    // so the focus stays where the user had it.
    void disabledRequiredBoxReportedFocusStays()
    {
        auto form = newForm();
        auto* current = Add<QLineEdit>(form.get());
        auto* locked = Add<QLineEdit>(form.get(), "1");
        locked->setEnabled(false);
        form->show();
        current->setFocus();
        QVERIFY(!CheckRequired(form.get()));
        QCOMPARE(DialogSeam::messages(), QStringList{kRequired});
        QCOMPARE(form->focusWidget(), current);
    }

    // Only -1 and -2 change anything; other flags must leave the window as it was, which is why 0
    // is tried from both starting states.
    void setTopmost_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<bool>("startOnTop");
        QTest::addColumn<bool>("endOnTop");
        QTest::newRow("-1 sets") << -1 << false << true;
        QTest::newRow("-1 again keeps") << -1 << true << true;
        QTest::newRow("-2 clears") << -2 << true << false;
        QTest::newRow("0 nothing") << 0 << false << false;
        QTest::newRow("0 on a topmost window") << 0 << true << true;
        QTest::newRow("1 nothing") << 1 << true << true;
        QTest::newRow("-3 nothing") << -3 << false << false;
    }
    void setTopmost()
    {
        QFETCH(int, flag);
        QFETCH(bool, startOnTop);
        QFETCH(bool, endOnTop);
        QWidget window;
        window.setWindowFlag(Qt::WindowStaysOnTopHint, startOnTop);
        window.setGeometry(120, 90, 300, 200);
        window.show();
        // Waits until the window system has really shown the window, so the geometry read next is
        // the settled one.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect before = window.geometry();
        SetTopmost(&window, flag);
        QCOMPARE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), endOnTop);
        // Changing window flags makes Qt hide a visible window, so SetTopmost must leave it shown
        // again and at the same place.
        QVERIFY(window.isVisible());
        QCOMPARE(window.geometry(), before);

        QWidget hidden;
        SetTopmost(&hidden, flag);
        // This window starts without the hint, so only -1 can turn it on; with -2 and the rest it
        // stays off.
        QCOMPARE(hidden.windowFlags().testFlag(Qt::WindowStaysOnTopHint), flag == -1);
        // Restoring visibility must not go so far as to show a window that was hidden before.
        QVERIFY(!hidden.isVisible());
    }

    void shellOpenHandsOverTheFile()
    {
        UrlCatcher catcher;
        // Redirects file URLs to the catcher, so no real program is started during the test.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        QTemporaryDir dir;
        // The space and the Chinese characters check that the path survives the trip into a URL
        // and back.
        const QString path = dir.filePath(QStringLiteral("附件 1.doc"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(ShellOpen(path));
        // A missing file and an empty path are refused before anything is handed over, which is
        // why only one URL is expected at the end.
        QVERIFY(!ShellOpen(dir.filePath(QStringLiteral("missing.doc"))));
        QVERIFY(!ShellOpen(QString()));
        // The handler registration is global while the catcher is a local, so it is removed before
        // the function ends.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(catcher.urls[0].toLocalFile(), path);
    }
};

// Widgets need a QApplication, which the main function generated here creates before running the
// tests. The moc include below is needed because classes with Q_OBJECT are defined in a source
// file.
QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
