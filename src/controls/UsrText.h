#pragma once
// The single-line entry box of the data-entry windows: a focus colour, select-all on focus, Enter moving
// the focus on like Tab, and a digits-only mode, each switched by a property; mouse and key events are
// passed on to the host as signals with Windows codes, plus EnterClick when Enter is pressed.
//
// A new box reads "Text1", like every property here it starts at the default of its saved setting, so a
// window sets Text (usually to "") when it lays the box out. Tag "1" marks a required box for CheckRequired.

#include <QLineEdit>
#include <QList>
#include <QPair>
#include <QVariantMap>

namespace vx {

class UsrText : public QLineEdit
{
    Q_OBJECT
    // Member order of the control; colours are 0x00BBGGRR or 0x80000000 + a system colour index.
    Q_PROPERTY(uint BackColor READ backColor WRITE setBackColor RESET resetBackColor)
    Q_PROPERTY(uint ForeColor READ foreColor WRITE setForeColor RESET resetForeColor)
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabledSetting RESET resetEnabled)
    Q_PROPERTY(QFont Font READ font WRITE setFontSetting RESET resetFont)
    Q_PROPERTY(int Appearance READ appearance WRITE setAppearance RESET resetAppearance)
    Q_PROPERTY(int Alignment READ alignmentCode WRITE setAlignmentCode RESET resetAlignment)
    Q_PROPERTY(QString Text READ text WRITE setTextSetting RESET resetText)
    Q_PROPERTY(int isStyle READ isStyle WRITE setIsStyle RESET resetIsStyle)
    Q_PROPERTY(uint isColorGetFocus READ isColorGetFocus WRITE setIsColorGetFocus RESET resetIsColorGetFocus)
    Q_PROPERTY(bool isChangeColorGetFocus READ isChangeColorGetFocus WRITE setIsChangeColorGetFocus RESET
                   resetIsChangeColorGetFocus)
    Q_PROPERTY(bool isNumber READ isNumber WRITE setIsNumber RESET resetIsNumber)
    // Host-side mark, read by CheckRequired as property("Tag").
    Q_PROPERTY(QString Tag READ tag WRITE setTag)

public:
    static constexpr uint DefaultBackColor = 0x80000005u;     // window background
    static constexpr uint DefaultForeColor = 0x80000008u;     // window text
    static constexpr int DefaultAppearance = 1;               // 0 flat, 1 sunken border
    static constexpr int DefaultAlignment = 0;                // 0 left, 1 right, 2 centred
    static constexpr int DefaultIsStyle = 2;                  // select on focus and Enter moves on
    static constexpr uint DefaultIsColorGetFocus = 14608364u; // 0x00DEE7EC
    static inline const QString DefaultText = QStringLiteral("Text1");
    // Shown (OK button, no icon) when a digits-only box refuses a character.
    static inline const QString DigitsOnlyMessage = QStringLiteral("该控件只能允许输入数字");
    // The most characters a user may type or paste into one box, and what an edit beyond it is told.
    static constexpr int MaxLength = 65535;
    static inline const QString TooLongMessage =
        QStringLiteral("该栏最多只能输入 65535 个字符,这次输入或粘贴的内容没有加入。");
    // Height below which a resize is raised to this (300 twips).
    static constexpr int MinimumHeight = 20;

    explicit UsrText(QWidget* parent = nullptr);

    uint backColor() const { return m_backColor; }
    void setBackColor(uint colour);
    void resetBackColor() { setBackColor(DefaultBackColor); }
    uint foreColor() const { return m_foreColor; }
    void setForeColor(uint colour);
    void resetForeColor() { setForeColor(DefaultForeColor); }
    void setEnabledSetting(bool enabled);
    void resetEnabled() { setEnabledSetting(true); }
    void setFontSetting(const QFont& font);
    void resetFont(); // back to the host window's font
    int appearance() const { return m_appearance; }
    void setAppearance(int appearance);
    void resetAppearance() { setAppearance(DefaultAppearance); }
    int alignmentCode() const { return m_alignment; }
    void setAlignmentCode(int alignment);
    void resetAlignment() { setAlignmentCode(DefaultAlignment); }
    void setTextSetting(const QString& text);
    void resetText() { setTextSetting(DefaultText); }
    int isStyle() const { return m_isStyle; }
    void setIsStyle(int style);
    void resetIsStyle() { setIsStyle(DefaultIsStyle); }
    uint isColorGetFocus() const { return m_isColorGetFocus; }
    void setIsColorGetFocus(uint colour);
    void resetIsColorGetFocus() { setIsColorGetFocus(DefaultIsColorGetFocus); }
    bool isChangeColorGetFocus() const { return m_isChangeColorGetFocus; }
    void setIsChangeColorGetFocus(bool on);
    void resetIsChangeColorGetFocus() { setIsChangeColorGetFocus(true); }
    bool isNumber() const { return m_isNumber; }
    void setIsNumber(bool on);
    void resetIsNumber() { setIsNumber(false); }
    // In a number box: how many decimals may follow one decimal point (0, the default: whole numbers).
    int decimals() const { return m_decimals; }
    void setDecimals(int decimals);
    QString tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }

    // Saved settings, in their order: "BackColor", "ForeColor", "Enabled", "Font", "Appearance",
    // "Alignment", "Text", "isStyle", "isColorGetFocus", "IsNumber", "isChangeColorGetFocus".
    static QStringList settingKeys();
    // Applies every key in order, the default for an absent one; raises no settingsChanged.
    void readSettings(const QVariantMap& saved);
    // The keys whose value differs from the default, in order.
    QList<QPair<QString, QVariant>> writeSettings() const;

signals:
    // Event numbering order. Arguments are references: a handler's change is what the box goes on to use
    // (only KeyPress's code matters to the box). Key codes are Windows virtual keys, Shift and Button
    // masks as in Win32Codes.h, X and Y in twips; KeyAscii is the character's code point.
    void Click();
    void DblClick();
    void KeyDown(int& KeyCode, int& Shift);
    void KeyPress(int& KeyAscii);
    void KeyUp(int& KeyCode, int& Shift);
    void MouseDown(int& Button, int& Shift, float& X, float& Y);
    void MouseMove(int& Button, int& Shift, float& X, float& Y);
    void MouseUp(int& Button, int& Shift, float& X, float& Y);
    void EnterClick();
    // A property other than isNumber was set; `key` is its saved-setting key.
    void settingsChanged(const QString& key);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class InputRule;
    bool allowedInNumber(int code) const;
    void refuseLater(const QString& message);
    // The key-press rules for one character; returns the code the box goes on to insert, 0 to discard.
    // `movedFocus` tells whether Enter sent the focus on.
    int pressCharacter(int keyAscii, bool& movedFocus);
    void applyColours();
    void setBackground(uint colour); // the box's own background, as focus changes set it
    void changed(const QString& key);

    uint m_backColor = DefaultBackColor;
    uint m_foreColor = DefaultForeColor;
    int m_appearance = DefaultAppearance;
    int m_alignment = DefaultAlignment;
    int m_isStyle = DefaultIsStyle;
    uint m_isColorGetFocus = DefaultIsColorGetFocus;
    bool m_isChangeColorGetFocus = true;
    bool m_isNumber = false;
    int m_decimals = 0;
    QString m_tag;
    QString m_acceptedText; // the text before the edit being checked
    bool m_refusalPending = false;
    int m_userInput = 0; // depth of user input events being handled
    bool m_loading = false;
    bool m_selectAfterClick = false;
    bool m_afterDoubleClick = false;
};

} // namespace vx
