#include "controls/UsrText.h"

#include "controls/ControlEvents.h"
#include "controls/Win32Codes.h"
#include "core/ui/Dialogs.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QValidator>

#include <limits>
#include <optional>

namespace vx {

namespace {

struct SettingKey
{
    const char* key;
    const char* property;
};

// Saved-setting order; note "IsNumber" is spelled with a capital I and comes before isChangeColorGetFocus.
constexpr SettingKey Settings[] = {
    {"BackColor", "BackColor"},
    {"ForeColor", "ForeColor"},
    {"Enabled", "Enabled"},
    {"Font", "Font"},
    {"Appearance", "Appearance"},
    {"Alignment", "Alignment"},
    {"Text", "Text"},
    {"isStyle", "isStyle"},
    {"isColorGetFocus", "isColorGetFocus"},
    {"IsNumber", "isNumber"},
    {"isChangeColorGetFocus", "isChangeColorGetFocus"},
};

QVariant defaultFor(const QString& key)
{
    if (key == u"BackColor")
        return UsrText::DefaultBackColor;
    if (key == u"ForeColor")
        return UsrText::DefaultForeColor;
    if (key == u"Enabled" || key == u"isChangeColorGetFocus")
        return true;
    if (key == u"Appearance")
        return UsrText::DefaultAppearance;
    if (key == u"Alignment")
        return UsrText::DefaultAlignment;
    if (key == u"Text")
        return UsrText::DefaultText;
    if (key == u"isStyle")
        return UsrText::DefaultIsStyle;
    if (key == u"isColorGetFocus")
        return UsrText::DefaultIsColorGetFocus;
    if (key == u"IsNumber")
        return false;
    return {}; // Font: the host window's, which has no fixed value
}

bool selectsOnFocus(int style)
{
    return style == 1 || style == 2;
}
bool enterMovesOn(int style)
{
    return style == 0 || style == 2;
}

bool isDigit(int code)
{
    return code >= '0' && code <= '9';
}

// How far a number box's text is from what it may hold: each character that may not stand where it is
// (anything but digits and, with decimals, one point) and each decimal beyond the allowed count. Zero for
// a good number. Comparing before and after an edit lets the user mend a stored value that was already
// off (a blank in a postal code), one keystroke at a time, while nothing new that is wrong gets in.
int numberFaults(const QString& text, int decimals)
{
    int faults = 0;
    int point = -1;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c >= u'0' && c <= u'9')
            continue;
        if (c == u'.' && decimals > 0 && point < 0) {
            point = i;
            continue;
        }
        ++faults;
    }
    if (point >= 0) {
        int digitsAfter = 0;
        for (int i = point + 1; i < text.size(); ++i)
            digitsAfter += text.at(i).isDigit() ? 1 : 0;
        faults += qMax(0, digitsAfter - decimals);
    }
    return faults;
}

} // namespace

// Every edit the user makes, whatever its road (typing, input method, paste by key, menu or middle
// button, drag and drop, undo), reaches the box through this check; text set by the program does not.
// A refused edit leaves the text as it was and says why once the edit is over.
class UsrText::InputRule : public QValidator
{
public:
    explicit InputRule(UsrText* box) : QValidator(box), m_box(box) {}

    State validate(QString& input, int&) const override
    {
        // Text the program sets (a record being shown) is the record's, never refused.
        if (m_box->m_userInput == 0)
            return Acceptable;
        // A pasted or dropped line break shows as a blank; the box holds the blank it shows, so what
        // is saved is what the user saw.
        AsShownOnOneLine(input);
        const QString& before = m_box->m_acceptedText;
        if (input.size() > MaxLength && input.size() > before.size()) {
            m_box->refuseLater(TooLongMessage);
            return Invalid;
        }
        if (m_box->m_isNumber &&
            numberFaults(input, m_box->m_decimals) > numberFaults(before, m_box->m_decimals)) {
            m_box->refuseLater(DigitsOnlyMessage);
            return Invalid;
        }
        return Acceptable;
    }

private:
    UsrText* m_box;
};

UsrText::UsrText(QWidget* parent) : QLineEdit(DefaultText, parent)
{
    setMouseTracking(true); // MouseMove is raised with no button held too
    setMinimumHeight(MinimumHeight);
    // The box's own limit would cut long text without a word, also text the program sets from a record;
    // the input rule states the limit instead.
    QLineEdit::setMaxLength(std::numeric_limits<int>::max());
    m_acceptedText = text();
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { m_acceptedText = t; });
    setValidator(new InputRule(this));
    setFrame(m_appearance != 0);
    applyColours();
}

void UsrText::changed(const QString& key)
{
    if (!m_loading)
        emit settingsChanged(key);
}

void UsrText::setBackColor(uint colour)
{
    setBackground(colour);
    changed(QStringLiteral("BackColor"));
}

void UsrText::setBackground(uint colour)
{
    m_backColor = colour;
    applyColours();
}

void UsrText::setForeColor(uint colour)
{
    m_foreColor = colour;
    applyColours();
    changed(QStringLiteral("ForeColor"));
}

void UsrText::applyColours()
{
    // System colours are looked up in the style's palette for line edits, not in our own palette, which
    // already holds the previous choice.
    const QPalette system = QApplication::palette(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, ColourFromWin(m_backColor, system));
    const QColor text = ColourFromWin(m_foreColor, system);
    pal.setColor(QPalette::Active, QPalette::Text, text);
    pal.setColor(QPalette::Inactive, QPalette::Text, text);
    setPalette(pal);
}

void UsrText::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    // A new system palette changes what the system colours stand for.
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyColours();
}

void UsrText::setEnabledSetting(bool enabled)
{
    setEnabled(enabled);
    changed(QStringLiteral("Enabled"));
}

void UsrText::setFontSetting(const QFont& font)
{
    setFont(font);
    changed(QStringLiteral("Font"));
}

void UsrText::resetFont()
{
    setFont(QFont()); // an empty resolve mask makes the box follow its window's font again
    changed(QStringLiteral("Font"));
}

void UsrText::setAppearance(int appearance)
{
    m_appearance = appearance;
    setFrame(appearance != 0);
    changed(QStringLiteral("Appearance"));
}

void UsrText::setAlignmentCode(int alignment)
{
    m_alignment = alignment;
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (alignment == 1)
        horizontal = Qt::AlignRight;
    else if (alignment == 2)
        horizontal = Qt::AlignHCenter;
    setAlignment(horizontal | Qt::AlignVCenter);
    changed(QStringLiteral("Alignment"));
}

void UsrText::setTextSetting(const QString& text)
{
    setText(text);
    changed(QStringLiteral("Text"));
}

void UsrText::setIsStyle(int style)
{
    m_isStyle = style;
    changed(QStringLiteral("isStyle"));
}

void UsrText::setIsColorGetFocus(uint colour)
{
    m_isColorGetFocus = colour;
    changed(QStringLiteral("isColorGetFocus"));
}

void UsrText::setIsChangeColorGetFocus(bool on)
{
    m_isChangeColorGetFocus = on;
    changed(QStringLiteral("isChangeColorGetFocus"));
}

void UsrText::setIsNumber(bool on)
{
    m_isNumber = on; // not a change of the saved settings
}

bool UsrText::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Drop:
    case QEvent::ContextMenu: {
        // What happens to the text while the user's own event is handled is the user's edit.
        ++m_userInput;
        QPointer<UsrText> self(this);
        const bool handled = QLineEdit::event(event);
        if (self)
            --m_userInput;
        return handled;
    }
    default:
        return QLineEdit::event(event);
    }
}

void UsrText::setDecimals(int decimals)
{
    m_decimals = qMax(0, decimals);
}

void UsrText::refuseLater(const QString& message)
{
    // Shown once the box has finished undoing the edit: a modal box in the middle of it would run the
    // event loop while the text is half changed. Several refusals of one edit say it once.
    if (m_refusalPending)
        return;
    m_refusalPending = true;
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            m_refusalPending = false;
            ShowMessage(message, message == DigitsOnlyMessage ? MbOk : MbIconInformation);
        },
        Qt::QueuedConnection);
}

bool UsrText::allowedInNumber(int code) const
{
    // Editing keys edit; Enter moves on as in every box.
    if (code == 8 || code == 13)
        return true;
    if (isDigit(code))
        return true;
    return code == '.' && m_decimals > 0;
}

QStringList UsrText::settingKeys()
{
    QStringList keys;
    for (const SettingKey& s : Settings)
        keys << QString::fromLatin1(s.key);
    return keys;
}

void UsrText::readSettings(const QVariantMap& saved)
{
    m_loading = true;
    for (const SettingKey& s : Settings) {
        const QString key = QString::fromLatin1(s.key);
        const auto it = saved.constFind(key);
        if (key == u"Font" && it == saved.constEnd())
            resetFont();
        else
            setProperty(s.property, it != saved.constEnd() ? it.value() : defaultFor(key));
    }
    m_loading = false;
}

QList<QPair<QString, QVariant>> UsrText::writeSettings() const
{
    QList<QPair<QString, QVariant>> out;
    for (const SettingKey& s : Settings) {
        const QString key = QString::fromLatin1(s.key);
        const QVariant value = property(s.property);
        if (key == u"Font") {
            const QFont inherited = parentWidget() ? parentWidget()->font() : QApplication::font(this);
            if (testAttribute(Qt::WA_SetFont) && font() != inherited)
                out.append({key, value});
        } else if (value != defaultFor(key)) {
            out.append({key, value});
        }
    }
    return out;
}

int UsrText::pressCharacter(int keyAscii, bool& movedFocus)
{
    QPointer<UsrText> self(this);
    movedFocus = false;
    if (keyAscii == 13 && enterMovesOn(m_isStyle)) {
        // The same move a Tab makes; done at once, so the handlers below already see the focus moved.
        focusNextPrevChild(true);
        movedFocus = true;
    }
    if (keyAscii == 13)
        emit EnterClick();
    if (!self)
        return 0;
    emit KeyPress(keyAscii);
    if (!self)
        return 0;
    if (m_isNumber && !allowedInNumber(keyAscii)) {
        // A host that zeroed the code still gets the notice. Where a point or a decimal may stand is the
        // input rule's to judge, as for pasted text.
        ShowMessage(DigitsOnlyMessage, MbOk);
        keyAscii = 0;
    }
    return keyAscii;
}

void UsrText::keyPressEvent(QKeyEvent* event)
{
    if (!RaiseKeySignal(this, event, [this](int& keyCode, int& shift) { emit KeyDown(keyCode, shift); }))
        return;
    const std::optional<int> code = CharacterCode(event);
    if (!code) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    QPointer<UsrText> self(this);
    bool movedFocus = false;
    const int result = pressCharacter(*code, movedFocus);
    if (!self)
        return;
    if (result == 0) {
        event->accept();
        return;
    }
    if (result == *code) {
        QLineEdit::keyPressEvent(event);
    } else {
        // The host handed back another character: the box types that one instead.
        int key = Qt::Key_unknown;
        if (result == 13)
            key = Qt::Key_Return;
        else if (result == 8)
            key = Qt::Key_Backspace;
        else if (result < 0x80 && QChar::isPrint(char32_t(result)))
            key = QChar::toUpper(char32_t(result));
        QKeyEvent replaced(QEvent::KeyPress, key, event->modifiers() & ~Qt::KeypadModifier,
                           CharacterText(result), event->isAutoRepeat(), ushort(event->count()));
        QLineEdit::keyPressEvent(&replaced);
        event->setAccepted(replaced.isAccepted());
    }
    // The Enter belonged to this box; it must not also press the window's default button.
    if (movedFocus)
        event->accept();
}

void UsrText::keyReleaseEvent(QKeyEvent* event)
{
    if (RaiseKeySignal(this, event, [this](int& keyCode, int& shift) { emit KeyUp(keyCode, shift); }))
        QLineEdit::keyReleaseEvent(event);
}

void UsrText::inputMethodEvent(QInputMethodEvent* event)
{
    // Composed text (Chinese input) arrives here rather than as key presses; each committed character
    // goes through the same rules as a typed one.
    FilterCommit(
        this, event,
        [this](int code) {
            bool movedFocus = false;
            return pressCharacter(code, movedFocus);
        },
        [this](QInputMethodEvent* filtered) { QLineEdit::inputMethodEvent(filtered); });
}

void UsrText::focusInEvent(QFocusEvent* event)
{
    const int cursorBefore = cursorPosition();
    const bool selectedBefore = hasSelectedText();
    QLineEdit::focusInEvent(event);
    // A context menu closing hands the focus back; that is no new visit of the box.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    if (m_isChangeColorGetFocus)
        setBackground(m_isColorGetFocus);
    if (selectsOnFocus(m_isStyle)) {
        selectAll();
        // The press that focused the box places the cursor next; the selection is made again on release.
        m_selectAfterClick = event->reason() == Qt::MouseFocusReason;
    } else if (!selectedBefore && hasSelectedText()) {
        // QLineEdit selects everything on Tab by itself; these styles keep the cursor where it was.
        setCursorPosition(cursorBefore);
    }
}

void UsrText::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    m_selectAfterClick = false;
    if (event->reason() == Qt::PopupFocusReason)
        return;
    // Always the window background, not the BackColor the box had before it gained the focus.
    if (m_isChangeColorGetFocus)
        setBackground(DefaultBackColor);
}

void UsrText::contextMenuEvent(QContextMenuEvent* event)
{
    // QLineEdit only pops its menu up and returns, so 粘贴, 删除 or 撤消 picked in it would reach the
    // text after this event, unchecked, as if the program set it. Run inside the event, they are the
    // user's edits.
    QPointer<QMenu> menu = createStandardContextMenu();
    if (!menu)
        return;
    menu->exec(event->globalPos());
    delete menu;
}

void UsrText::mousePressEvent(QMouseEvent* event)
{
    m_afterDoubleClick = false;
    QLineEdit::mousePressEvent(event);
    MouseArgs a = MouseEventArgs(event, event->button());
    emit MouseDown(a.button, a.shift, a.x, a.y);
}

void UsrText::mouseMoveEvent(QMouseEvent* event)
{
    QLineEdit::mouseMoveEvent(event);
    MouseArgs a = MouseEventArgs(event, event->buttons());
    emit MouseMove(a.button, a.shift, a.x, a.y);
}

void UsrText::mouseReleaseEvent(QMouseEvent* event)
{
    QPointer<UsrText> self(this);
    QLineEdit::mouseReleaseEvent(event);
    if (m_selectAfterClick && event->button() == Qt::LeftButton) {
        m_selectAfterClick = false;
        if (!hasSelectedText()) // a drag that selected part of the text keeps that part
            selectAll();
    }
    MouseArgs a = MouseEventArgs(event, event->button());
    emit MouseUp(a.button, a.shift, a.x, a.y);
    if (!self)
        return;
    // The release that ends a double-click is no second click.
    const bool click = event->button() == Qt::LeftButton && !m_afterDoubleClick &&
                       rect().contains(event->position().toPoint());
    m_afterDoubleClick = false;
    if (click)
        emit Click();
}

void UsrText::mouseDoubleClickEvent(QMouseEvent* event)
{
    QLineEdit::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_afterDoubleClick = true;
        emit DblClick();
    }
}

} // namespace vx
