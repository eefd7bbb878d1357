#pragma once
// Every modal box of the program (message, input box, file dialog) goes through these functions, so that
// tests can answer them synchronously through DialogSeam instead of a person clicking.

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace vx {

// Windows message-box style codes in use, and the answers.
enum MessageStyle : int {
    MbOk = 0, MbOkCancel = 1, MbYesNo = 4,
    MbIconQuestion = 32, MbIconInformation = 64,
};
enum MessageAnswer : int { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

// The modal message box titled "Vexholm" with the buttons and icon of `buttons`; returns 1, 2, 6 or 7.
int ShowMessage(const QString& prompt, int buttons = MbIconInformation);
// Modal input box; nullopt when cancelled.
std::optional<QString> InputBox(const QString& prompt, const QString& title, const QString& proposed);
// File dialogs; an empty string when cancelled.
QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);

// True when every required box of `form` (a text box whose "Tag" property is "1") holds text; otherwise
// tells the user about the first empty one in tab order, focuses it and returns false.
bool CheckRequired(QWidget* form);
// -1 keeps `window` above the others, -2 returns it to the normal order, anything else does nothing.
void SetTopmost(QWidget* window, int flag);

// Test seam: queued answers are taken in order by the next boxes; every box shown is recorded.
class DialogSeam
{
public:
    struct Shown
    {
        enum Kind { Message, Input, OpenFile, SaveFile } kind;
        QString text;     // prompt or caption
        QString title;
        int buttons = 0;  // message style
        QString proposed; // input box proposal or file dialog folder
    };
    // From now on no real box is shown; an unanswered box records itself and returns its default
    // (OK / Cancel / No, input cancelled, no file).
    static void enable();
    static void disable();
    static bool enabled();
    static void answerMessage(int code);
    static void answerInput(std::optional<QString> text);
    static void answerFile(const QString& path);
    static QList<Shown> shown();
    static QStringList messages(); // texts of the message boxes shown so far
    static void clear();           // forget answers and record
};

} // namespace vx
