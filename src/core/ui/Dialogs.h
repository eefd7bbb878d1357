#pragma once
// Every modal box of the program (message, input box, file dialog) goes through these functions, so that
// tests can answer them synchronously through DialogSeam instead of a person clicking.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QCoreApplication;
class QAbstractButton;
class QDialog;
class QMessageBox;
class QWidget;

namespace vx {

// Windows message-box style codes: a button set (low bits), an icon and a default button; and the answers.
enum MessageStyle : int
{
    MbOk = 0,
    MbOkCancel = 1,
    MbAbortRetryIgnore = 2,
    MbYesNoCancel = 3,
    MbYesNo = 4,
    MbRetryCancel = 5,
    MbIconCritical = 16,
    MbIconQuestion = 32,
    MbIconWarning = 48,
    MbIconInformation = 64,
    MbDefButton2 = 256,
    MbDefButton3 = 512,
};
enum MessageAnswer : int
{
    IdOk = 1,
    IdCancel = 2,
    IdAbort = 3,
    IdRetry = 4,
    IdIgnore = 5,
    IdYes = 6,
    IdNo = 7
};

// Installs Qt's own Simplified-Chinese texts (qtbase_zh_CN) for the standard dialogs; false when the
// translation file is not there (the message and input boxes still label their buttons in Chinese).
bool installChineseTranslations(QCoreApplication& app);

// The modal message box titled "Vexholm" with the buttons and icon of `buttons`; returns 1, 2, 6 or 7.
int ShowMessage(const QString& prompt, int buttons = MbIconInformation);
// Modal input box; nullopt when cancelled.
std::optional<QString> InputBox(const QString& prompt, const QString& title, const QString& proposed);
// Modal input box for a file's path, with a 浏览 button beside the box that opens a file chooser
// (through GetOpenFileName) and puts the chosen file in the box; nullopt when cancelled.
std::optional<QString> PathInputBox(const QString& prompt, const QString& title, const QString& proposed,
                                    const QString& filter);
// The unshown dialog PathInputBox uses: label "lblPrompt", box "txtPath", chooser button "cmdBrowse".
QDialog* BuildPathInputDialog(const QString& prompt, const QString& title, const QString& proposed,
                              const QString& filter, QWidget* parent = nullptr);
// The database-path question of LocateDatabase as a path input box titled "Vexholm":
// LocateDatabase(AskDatabasePathByInputBox).
std::optional<QString> AskDatabasePathByInputBox(const QString& prompt, const QString& proposed);
// File dialogs; an empty string when cancelled.
QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
// Folder chooser starting in `dir`; an empty string when cancelled (the seam answers it with answerFile).
QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir);

// True when every required box of `form` (a text box whose "Tag" property is "1") holds text; otherwise
// tells the user about the first empty one in tab order, focuses it and returns false.
bool CheckRequired(QWidget* form);
// The same over `boxes` in the order given, for a window whose checking order is not its tab order.
bool CheckRequired(const QList<QWidget*>& boxes);
// -1 keeps `window` above the others, -2 returns it to the normal order, anything else does nothing.
void SetTopmost(QWidget* window, int flag);

// The answer a message box of `style` gives when it is closed without a button (Escape, the close box).
int DismissAnswer(int style);
// The unshown message box ShowMessage uses, and the code of one of its buttons (for tests of the box).
QMessageBox* BuildMessageBox(const QString& prompt, int style, QWidget* parent = nullptr);
int AnswerOfButton(const QMessageBox& box, const QAbstractButton* button);

// Test seam: queued answers are taken in order by the next boxes; every box shown is recorded.
class DialogSeam
{
public:
    struct Shown
    {
        enum Kind
        {
            Message,
            Input,
            OpenFile,
            SaveFile,
            Folder
        } kind;
        QString text; // prompt or caption
        QString title;
        int buttons = 0;  // message style
        QString proposed; // input box proposal or file dialog folder
        QString filter;   // file dialog filter
    };
    // From now on no real box is shown; an unanswered box records itself and returns its default
    // (OK / Cancel / No, input cancelled, no file).
    static void enable();
    static void disable();
    static bool enabled();
    static void answerMessage(int code);
    static void answerInput(std::optional<QString> text);
    static void answerFile(const QString& path);
    // Runs while each later box is up, before it is answered: what another desktop does meanwhile.
    static void whileShown(std::function<void(const Shown&)> action);
    static QList<Shown> shown();
    static QStringList messages(); // texts of the message boxes shown so far
    static void clear();           // forget answers and record
};

} // namespace vx
