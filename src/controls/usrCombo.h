#pragma once
// The lookup field of the record windows: an editable drop-down whose list is the first column of its own
// query (`DataSource`), refilled by DataShow every time the control is shown; refilling never changes the
// text shown. A typed value that is not in the list draws a question when the focus leaves, and nothing
// is ever added from here. Enter moves on.

#include "core/CoreContext.h"

#include <QComboBox>
#include <QList>
#include <QPair>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace vx {

class usrCombo : public QComboBox, protected UsesCoreContext
{
    Q_OBJECT
    // Member order of the control.
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabledSetting RESET resetEnabled)
    Q_PROPERTY(QString DataSource READ dataSource WRITE setDataSource RESET resetDataSource)
    Q_PROPERTY(QString Text READ text WRITE setText RESET resetText)

public:
    static inline const QString DefaultDataSource = QStringLiteral("Select * from tblCity");
    static inline const QString DefaultText = QStringLiteral("Combo1");
    static inline const QString AddQuestion = QStringLiteral("输入数据不数据库中不存在 是否要加入?");
    static inline const QString AddRefusal =
        QStringLiteral("由于得添加表结构等N多属性,根据系统的结构打开对应的添加窗体,暂时禁止该功能使用!");
    // Whatever height a host asks for, the control is this high (300 twips).
    static constexpr int FixedHeight = 20;

    explicit usrCombo(CoreContext& context, QWidget* parent = nullptr);

    void setEnabledSetting(bool enabled);
    void resetEnabled() { setEnabledSetting(true); }
    QString dataSource() const { return m_dataSource; }
    // Only stores the text; the list follows at the next DataShow.
    void setDataSource(const QString& sql);
    void resetDataSource() { setDataSource(DefaultDataSource); }
    QString text() const { return currentText(); }
    // Sets the text field, whether or not the value is in the list.
    void setText(const QString& text);
    void resetText() { setText(DefaultText); }

    // Rebuilds the list from the query, keeping the text field as it is. Does nothing while nobody is
    // signed in.
    // A query that fails is reported in a message box (once, until the list reads again) and leaves the
    // list empty; returns false then.
    bool DataShow();

    // The list entries, in list order.
    QStringList entries() const;
    // The membership rule of the focus-lost check: empty text, or text found anywhere inside the entries
    // each followed by "|" (exact characters, so a prefix or two neighbours joined by "|" count as present).
    static bool IsListed(const QStringList& entries, const QString& text);

    // Asks at once the question a focus loss left waiting, if any, so that a command started by the same
    // click runs only after it was answered.
    void askPendingQuestion();

    // Saved settings, in their order: "Enabled", "DataSource", "Text".
    static QStringList settingKeys();
    // Applies every key in order, the default for an absent one; raises no settingsChanged.
    void readSettings(const QVariantMap& saved);
    // The keys whose value differs from the default, in order.
    QList<QPair<QString, QVariant>> writeSettings() const;

signals:
    // Event numbering order. Key codes are Windows virtual keys, Shift the mask of Win32Codes.h;
    // KeyAscii is the character's code point and a handler may change it.
    void Click();
    void DblClick();
    void KeyDown(int& KeyCode, int& Shift);
    void KeyPress(int& KeyAscii);
    void KeyUp(int& KeyCode, int& Shift);
    // Enabled, DataSource or Text was set; `key` is its saved-setting key.
    void settingsChanged(const QString& key);

protected:
    void showEvent(QShowEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void askToAdd(const QString& text, const QStringList& entries);
    void changed(const QString& key);

    QString m_dataSource = DefaultDataSource;
    bool m_loading = false;
    bool m_userEdited = false;  // the user typed into the field since the program last set it
    bool m_failureTold = false; // the list could not be read, and the user was told
    // The text and list a focus loss is still to ask about.
    std::optional<QPair<QString, QStringList>> m_pendingQuestion;
};

} // namespace vx
