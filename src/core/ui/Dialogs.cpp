/*
 * Shows the program's modal boxes or, while the seam is enabled, records each one and answers it
 * from a queue without opening anything. The low four bits of a message style pick the buttons,
 * the next four the icon and the next four the default button. The message box and the path dialog
 * are built unshown by functions of their own, then run and read by their callers. The DialogSeam
 * methods fill one process-wide state, which the box functions drain. The required-box checks
 * report through the same message box, so they follow the seam too.
 */
#include "core/ui/Dialogs.h"

#include "core/Locate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTextEdit>
#include <QTranslator>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace vx {

namespace {

const QString kAppTitle = QStringLiteral("Vexholm");
const char* const kAnswerProperty = "vxAnswer";
const char* const kStyleProperty = "vxStyle";
const QString kDatabaseFilter = QStringLiteral("数据库文件 (*.mdb *.db *.sqlite);;所有文件 (*)");

// Answers wait in one queue per sort of box, so their order holds within a sort and not between
// sorts. Open, save and folder choosers share fileAnswers. In inputAnswers a queued nullopt stands
// for a cancelled box, an empty string for an accepted empty one.
struct SeamState
{
    bool enabled = false;
    QList<int> messageAnswers;
    QList<std::optional<QString>> inputAnswers;
    QStringList fileAnswers;
    QList<DialogSeam::Shown> shown;
    std::function<void(const DialogSeam::Shown&)> whileShown;
};

SeamState& Seam()
{
    // Built on the first call and kept until the program ends; nothing here locks it, so callers
    // belong on the GUI thread.
    static SeamState state;
    return state;
}

QWidget* OwnerWindow()
{
    return QApplication::activeWindow();
}

struct ButtonSpec
{
    int answer;
    QMessageBox::ButtonRole role;
};

// The buttons of a Windows button set, in the order Windows shows them. The texts are set here and not
// left to the translation, so the box reads as on Simplified-Chinese Windows in every case.
QList<ButtonSpec> ButtonsOf(int style)
{
    // The position in each list matters, since BuildMessageBox counts the default button by it.
    // The default case also catches unknown sets, so no list is ever empty.
    switch (style & 0x0F) {
    case MbOkCancel:
        return {{IdOk, QMessageBox::AcceptRole}, {IdCancel, QMessageBox::RejectRole}};
    case MbAbortRetryIgnore:
        return {{IdAbort, QMessageBox::RejectRole},
                {IdRetry, QMessageBox::AcceptRole},
                {IdIgnore, QMessageBox::AcceptRole}};
    case MbYesNoCancel:
        return {
            {IdYes, QMessageBox::YesRole}, {IdNo, QMessageBox::NoRole}, {IdCancel, QMessageBox::RejectRole}};
    case MbYesNo:
        return {{IdYes, QMessageBox::YesRole}, {IdNo, QMessageBox::NoRole}};
    case MbRetryCancel:
        return {{IdRetry, QMessageBox::AcceptRole}, {IdCancel, QMessageBox::RejectRole}};
    default:
        return {{IdOk, QMessageBox::AcceptRole}};
    }
}

QString ButtonText(int answer)
{
    switch (answer) {
    case IdOk:
        return QStringLiteral("确定");
    case IdCancel:
        return QStringLiteral("取消");
    case IdAbort:
        return QStringLiteral("中止(&A)");
    case IdRetry:
        return QStringLiteral("重试(&R)");
    case IdIgnore:
        return QStringLiteral("忽略(&I)");
    case IdYes:
        return QStringLiteral("是(&Y)");
    case IdNo:
        return QStringLiteral("否(&N)");
    }
    return {};
}

QMessageBox::Icon IconOf(int style)
{
    // The icon bits are compared as a whole value and not as flags: 48 shares its bits with 16 and
    // 32.
    switch (style & 0xF0) {
    case MbIconCritical:
        return QMessageBox::Critical;
    case MbIconQuestion:
        return QMessageBox::Question;
    case MbIconWarning:
        return QMessageBox::Warning;
    case MbIconInformation:
        return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

void Record(DialogSeam::Shown::Kind kind, const QString& text, const QString& title, int buttons,
            const QString& proposed, const QString& filter = {})
{
    Seam().shown.append({kind, text, title, buttons, proposed, filter});
    // The hook runs after the entry is stored and before the caller looks at its queue, so it can
    // still queue the answer for this very box. A copy is called, so the function stays alive even
    // when the hook installs another.
    if (const auto action = Seam().whileShown)
        action(Seam().shown.last());
}

QString SeamFile(DialogSeam::Shown::Kind kind, const QString& caption, const QString& dir,
                 const QString& filter)
{
    Record(kind, caption, caption, 0, dir, filter);
    return Seam().fileAnswers.isEmpty() ? QString() : Seam().fileAnswers.takeFirst();
}

// *isTextBox tells an empty text box from a widget that is no text box; both return an empty
// string. The two multi-line editors need a test each, because neither class derives from the
// other.
QString TextOf(const QWidget* w, bool* isTextBox)
{
    *isTextBox = true;
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    if (auto* e = qobject_cast<const QTextEdit*>(w))
        return e->toPlainText();
    if (auto* e = qobject_cast<const QPlainTextEdit*>(w))
        return e->toPlainText();
    *isTextBox = false;
    return {};
}

} // namespace

bool installChineseTranslations(QCoreApplication& app)
{
    // Installing does not pass ownership, so the translator is made a child of the application and
    // lives as long as it does; one that failed to load is deleted at once.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    return true;
}

// Serves as the escape button, as the answer of a box that ends without a known button and as the
// default of an unanswered box under the seam, so the three agree.
int DismissAnswer(int style)
{
    switch (style & 0x0F) {
    case MbOkCancel:
    case MbYesNoCancel:
    case MbRetryCancel:
        return IdCancel;
    case MbAbortRetryIgnore:
        return IdAbort;
    case MbYesNo:
        return IdNo;
    default:
        return IdOk;
    }
}

QMessageBox* BuildMessageBox(const QString& prompt, int style, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(kAppTitle);
    box->setTextFormat(Qt::PlainText);
    box->setText(prompt);
    box->setIcon(IconOf(style));
    box->setProperty(kStyleProperty, style);
    const QList<ButtonSpec> specs = ButtonsOf(style);
    // MbYesNo with MbDefButton2 is 260: the low bits give Yes and No, and (260 & 0xF00) >> 8 is
    // index 1, so No is the default. The clamp keeps an index past the end on the last button:
    // MbDefButton3 asks for index 2, which becomes 1 when there are two buttons.
    const int defaultIndex = std::min<int>((style & 0xF00) >> 8, int(specs.size()) - 1);
    const int dismiss = DismissAnswer(style);
    for (int i = 0; i < specs.size(); ++i) {
        QPushButton* b = box->addButton(ButtonText(specs[i].answer), specs[i].role);
        b->setProperty(kAnswerProperty, specs[i].answer);
        if (i == defaultIndex)
            box->setDefaultButton(b);
        if (specs[i].answer == dismiss)
            box->setEscapeButton(b);
    }
    return box;
}

int AnswerOfButton(const QMessageBox& box, const QAbstractButton* button)
{
    // A null button, or one without the answer property BuildMessageBox sets, counts as dismissing
    // the box; the style stored on the box then decides the answer.
    const QVariant answer = button ? button->property(kAnswerProperty) : QVariant();
    return answer.isValid() ? answer.toInt() : DismissAnswer(box.property(kStyleProperty).toInt());
}

int ShowMessage(const QString& prompt, int buttons)
{
    if (Seam().enabled) {
        Record(DialogSeam::Shown::Message, prompt, kAppTitle, buttons, {});
        return Seam().messageAnswers.isEmpty() ? DismissAnswer(buttons) : Seam().messageAnswers.takeFirst();
    }
    std::unique_ptr<QMessageBox> box(BuildMessageBox(prompt, buttons, OwnerWindow()));
    box->exec();
    // The result of exec() is not used, because for custom buttons it is not one of the answer
    // codes; the clicked button is read while the box still exists.
    return AnswerOfButton(*box, box->clickedButton());
}

std::optional<QString> InputBox(const QString& prompt, const QString& title, const QString& proposed)
{
    const QString caption = title.isEmpty() ? kAppTitle : title;
    if (Seam().enabled) {
        Record(DialogSeam::Shown::Input, prompt, caption, 0, proposed);
        return Seam().inputAnswers.isEmpty() ? std::nullopt : Seam().inputAnswers.takeFirst();
    }
    QInputDialog dialog(OwnerWindow());
    dialog.setWindowTitle(caption);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(prompt);
    dialog.setTextValue(proposed);
    dialog.setOkButtonText(ButtonText(IdOk));
    dialog.setCancelButtonText(ButtonText(IdCancel));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

QDialog* BuildPathInputDialog(const QString& prompt, const QString& title, const QString& proposed,
                              const QString& filter, QWidget* parent)
{
    // Without a parent the caller must delete the dialog; the widgets and layouts inside belong to
    // it.
    auto* dialog = new QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setObjectName(QStringLiteral("frmPathInput"));
    dialog->setWindowTitle(title.isEmpty() ? kAppTitle : title);

    auto* label = new QLabel(prompt, dialog);
    label->setObjectName(QStringLiteral("lblPrompt"));
    label->setWordWrap(true);
    auto* box = new QLineEdit(proposed, dialog);
    // PathInputBox finds the box by this name after the dialog closes, so the two names must stay
    // the same.
    box->setObjectName(QStringLiteral("txtPath"));
    box->setAccessibleName(prompt);
    box->setMinimumWidth(360);
    label->setBuddy(box);
    auto* browse = new QPushButton(QStringLiteral("浏览(&B)..."), dialog);
    browse->setObjectName(QStringLiteral("cmdBrowse"));
    browse->setAutoDefault(false); // Enter in the box answers the question

    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(ButtonText(IdOk), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("cmdOK"));
    buttons->addButton(ButtonText(IdCancel), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("cmdCancel"));

    auto* row = new QHBoxLayout;
    row->addWidget(box, 1);
    row->addWidget(browse);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(label);
    layout->addLayout(row);
    layout->addWidget(buttons);

    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // The dialog is the context object, so the connection ends with it. The filter is captured by
    // value, since this function has returned by the time the button is clicked.
    QObject::connect(browse, &QPushButton::clicked, dialog, [dialog, box, filter] {
        // The chooser opens where the box points, when that folder exists.
        const QFileInfo typed(box->text().trimmed());
        // With /data/shop.mdb in the box the chooser opens in /data if that folder exists; an
        // empty box or a missing folder gives the home folder. The last part of the path is always
        // dropped, so /data/old opens in /data even when old is a folder.
        const QString start = !box->text().trimmed().isEmpty() && typed.absoluteDir().exists()
                                  ? typed.absolutePath()
                                  : QDir::homePath();
        // Under the seam a click here takes its path from the file queue. An empty result leaves
        // the text in the box untouched.
        const QString chosen = GetOpenFileName(dialog, QStringLiteral("选择数据库文件"), start, filter);
        if (!chosen.isEmpty())
            box->setText(QDir::toNativeSeparators(chosen));
        box->setFocus(Qt::OtherFocusReason);
    });
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
    return dialog;
}

std::optional<QString> PathInputBox(const QString& prompt, const QString& title, const QString& proposed,
                                    const QString& filter)
{
    const QString caption = title.isEmpty() ? kAppTitle : title;
    if (Seam().enabled) {
        Record(DialogSeam::Shown::Input, prompt, caption, 0, proposed, filter);
        return Seam().inputAnswers.isEmpty() ? std::nullopt : Seam().inputAnswers.takeFirst();
    }
    std::unique_ptr<QDialog> dialog(BuildPathInputDialog(prompt, caption, proposed, filter, OwnerWindow()));
    if (dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    // The text comes back exactly as typed; trimming applies only when the chooser's start folder
    // is worked out.
    return dialog->findChild<QLineEdit*>(QStringLiteral("txtPath"))->text();
}

std::optional<QString> AskDatabasePathByInputBox(const QString& prompt, const QString& proposed)
{
    return PathInputBox(prompt, QString::fromUtf16(kLocateTitle), proposed, kDatabaseFilter);
}

QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    if (Seam().enabled)
        return SeamFile(DialogSeam::Shown::OpenFile, caption, dir, filter);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    if (Seam().enabled)
        return SeamFile(DialogSeam::Shown::SaveFile, caption, dir, filter);
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    if (Seam().enabled)
        return SeamFile(DialogSeam::Shown::Folder, caption, dir, {});
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

namespace {

// The required-box check on one box: false after telling the user about it when it is an empty text box.
bool RequiredFilled(QWidget* w)
{
    if (w->property("Tag").toString() != QLatin1String("1"))
        return true;
    bool isTextBox = false;
    // TextOf must run first, since it sets isTextBox for the second test. Text of only spaces
    // counts as filled, and a tagged widget that is no text box passes.
    if (!TextOf(w, &isTextBox).isEmpty() || !isTextBox)
        return true;
    ShowMessage(QStringLiteral("必填项,不允许为空!"), MbIconInformation);
    // A disabled or hidden box is reported all the same; the focus then stays where it is.
    if (w->isEnabled() && w->isVisibleTo(w->window()) && w->focusPolicy() != Qt::NoFocus)
        w->setFocus(Qt::OtherFocusReason);
    return false;
}

} // namespace

bool CheckRequired(QWidget* form)
{
    if (!form)
        return true;
    // The focus chain is a ring through the whole window; it gives the tab order, and only the form's
    // own descendants belong to the form.
    QSet<const QWidget*> seen;
    // The walk starts after the form and ends back at it; the seen set stops it if the chain loops
    // without passing the form again. The first empty box ends the check, so the user gets one
    // message at a time.
    for (QWidget* w = form->nextInFocusChain(); w && w != form && !seen.contains(w);
         w = w->nextInFocusChain()) {
        seen.insert(w);
        if (form->isAncestorOf(w) && !RequiredFilled(w))
            return false;
    }
    return true;
}

bool CheckRequired(const QList<QWidget*>& boxes)
{
    for (QWidget* w : boxes)
        if (w && !RequiredFilled(w))
            return false;
    return true;
}

void SetTopmost(QWidget* window, int flag)
{
    if (!window || (flag != -1 && flag != -2))
        return;
    // The flag belongs to a top-level window, so a child widget passed in acts on the window
    // around it.
    QWidget* w = window->window();
    const bool on = flag == -1;
    if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    // Changing a window's flags hides it and may forget where it stood; both are put back.
    const bool visible = w->isVisible();
    const QRect geometry = w->geometry();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    w->setGeometry(geometry);
    if (visible)
        w->show();
}

void DialogSeam::enable()
{
    Seam().enabled = true;
}
void DialogSeam::disable()
{
    Seam().enabled = false;
}
bool DialogSeam::enabled()
{
    return Seam().enabled;
}
void DialogSeam::answerMessage(int code)
{
    Seam().messageAnswers.append(code);
}
void DialogSeam::answerInput(std::optional<QString> text)
{
    Seam().inputAnswers.append(std::move(text));
}
void DialogSeam::answerFile(const QString& path)
{
    Seam().fileAnswers.append(path);
}
QList<DialogSeam::Shown> DialogSeam::shown()
{
    return Seam().shown;
}

QStringList DialogSeam::messages()
{
    QStringList texts;
    for (const Shown& s : Seam().shown)
        if (s.kind == Shown::Message)
            texts.append(s.text);
    return texts;
}

void DialogSeam::whileShown(std::function<void(const Shown&)> action)
{
    Seam().whileShown = std::move(action);
}

void DialogSeam::clear()
{
    // Everything but the switch is reset, the whileShown hook included, so a test that needs the
    // hook must set it again afterwards.
    const bool enabled = Seam().enabled;
    Seam() = SeamState{};
    Seam().enabled = enabled;
}

} // namespace vx
