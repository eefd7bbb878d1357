#include "controls/usrCombo.h"

#include "controls/ControlEvents.h"
#include "core/Database.h"
#include "core/ui/Dialogs.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QShowEvent>

#include <limits>
#include <optional>
#include <utility>

namespace vx {

usrCombo::usrCombo(CoreContext& context, QWidget* parent) : QComboBox(parent), UsesCoreContext(context)
{
    setEditable(true);
    // Typed text is what the user typed: no inline completion, and Enter never adds it to the list.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    setFixedHeight(FixedHeight);
    // A one-line box cuts its text at 32 767 characters by default, also text the program sets from a
    // record before the window was first shown; the field holds whatever the record holds.
    lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    setEditText(DefaultText);
    lineEdit()->installEventFilter(this);
    // A pasted or dropped line break shows as a blank; the field holds the blank it shows, so what is
    // saved is what the user saw. A stored value the program shows keeps its own characters, which a
    // save of the unchanged field leaves alone.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& typed) {
        QString shown = typed;
        if (!AsShownOnOneLine(shown))
            return;
        const int cursor = lineEdit()->cursorPosition();
        lineEdit()->setText(shown);
        lineEdit()->setCursorPosition(cursor);
    });
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { m_userEdited = true; });
    connect(this, &QComboBox::activated, this, [this](int) {
        m_userEdited = false; // a pick from the list is in the list
        emit Click();
    });
}

void usrCombo::changed(const QString& key)
{
    if (!m_loading)
        emit settingsChanged(key);
}

void usrCombo::setEnabledSetting(bool enabled)
{
    setEnabled(enabled);
    changed(QStringLiteral("Enabled"));
}

void usrCombo::setDataSource(const QString& sql)
{
    m_dataSource = sql;
    changed(QStringLiteral("DataSource"));
}

void usrCombo::setText(const QString& text)
{
    setEditText(text);
    m_userEdited = false;
    changed(QStringLiteral("Text"));
}

bool usrCombo::DataShow()
{
    if (coreContext().signedInUser().isEmpty())
        return true;
    // Refilling the list never changes the field: a record's value stays shown whether or not the list
    // (still) holds it.
    const QString shown = text();
    const bool edited = m_userEdited;
    RecordsetPtr rs;
    try {
        rs = CurrentDb().OpenRecordset(m_dataSource, 1, 3);
    } catch (const DbError& e) {
        clear();
        setEditText(shown);
        m_userEdited = edited;
        // Told once until the list reads again: the window a box closes over is shown or activated
        // again, which refills the list, which would fail and tell it again, without end.
        if (!std::exchange(m_failureTold, true))
            ShowMessage(QStringLiteral("下拉列表的数据未能读取: ") + e.message(), MbIconInformation);
        return false;
    }
    m_failureTold = false;
    QStringList items;
    if (rs->isOpen() && rs->fieldCount() > 0) {
        items.reserve(int(rs->recordCount()));
        for (int p = 0; p < rs->recordCount(); ++p)
            items << rs->textAt(p, 0); // null gives an empty entry, repetitions stay
    }
    rs->close();
    {
        const QSignalBlocker block(this);
        clear();
        addItems(items);
        // Filling an empty combo selects its first entry; the field shows what it showed before.
        setCurrentIndex(-1);
        setEditText(shown);
    }
    m_userEdited = edited;
    return true;
}

QStringList usrCombo::entries() const
{
    QStringList out;
    out.reserve(count());
    for (int i = 0; i < count(); ++i)
        out << itemText(i);
    return out;
}

bool usrCombo::IsListed(const QStringList& entries, const QString& text)
{
    if (text.isEmpty())
        return true;
    QString joined;
    for (const QString& e : entries)
        joined += e + u'|';
    return joined.contains(text, Qt::CaseSensitive);
}

QStringList usrCombo::settingKeys()
{
    return {QStringLiteral("Enabled"), QStringLiteral("DataSource"), QStringLiteral("Text")};
}

void usrCombo::readSettings(const QVariantMap& saved)
{
    m_loading = true;
    setEnabledSetting(saved.value(QStringLiteral("Enabled"), true).toBool());
    setDataSource(saved.value(QStringLiteral("DataSource"), DefaultDataSource).toString());
    setText(saved.value(QStringLiteral("Text"), DefaultText).toString());
    m_loading = false;
}

QList<QPair<QString, QVariant>> usrCombo::writeSettings() const
{
    QList<QPair<QString, QVariant>> out;
    if (!isEnabled())
        out.append({QStringLiteral("Enabled"), false});
    if (m_dataSource != DefaultDataSource)
        out.append({QStringLiteral("DataSource"), m_dataSource});
    if (text() != DefaultText)
        out.append({QStringLiteral("Text"), text()});
    return out;
}

void usrCombo::showEvent(QShowEvent* event)
{
    QComboBox::showEvent(event);
    // A window coming back from the task bar is no new showing of the control.
    if (!event->spontaneous())
        DataShow();
}

void usrCombo::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    // Opening the drop-down list, or another program taking the screen, is no leaving of the field.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    // Only what the user typed is questioned: a stored value that the list no longer holds is the record's.
    if (!m_userEdited)
        return;
    const QString typed = text();
    const QStringList list = entries();
    if (IsListed(list, typed))
        return;
    // Asked once the focus change has finished: a modal box in the middle of it would swallow the click
    // that moved the focus (the button pressed would never see its release).
    m_pendingQuestion = qMakePair(typed, list);
    QMetaObject::invokeMethod(this, &usrCombo::askPendingQuestion, Qt::QueuedConnection);
}

void usrCombo::askPendingQuestion()
{
    if (!m_pendingQuestion)
        return;
    const auto [typed, list] = *std::exchange(m_pendingQuestion, std::nullopt);
    askToAdd(typed, list);
}

void usrCombo::askToAdd(const QString& text, const QStringList& entries)
{
    if (IsListed(entries, text))
        return;
    if (ShowMessage(AddQuestion, MbYesNo | MbIconQuestion) == IdYes)
        ShowMessage(AddRefusal, MbIconInformation);
}

void usrCombo::keyPressEvent(QKeyEvent* event)
{
    if (!RaiseKeySignal(this, event, [this](int& keyCode, int& shift) { emit KeyDown(keyCode, shift); }))
        return;
    const std::optional<int> code = CharacterCode(event);
    if (!code) {
        QComboBox::keyPressEvent(event);
        return;
    }
    QPointer<usrCombo> self(this);
    int keyAscii = *code;
    emit KeyPress(keyAscii);
    if (!self)
        return;
    if (keyAscii == 13) {
        // The Enter (or what the host made an Enter) belongs to this field: it moves on like Tab and
        // must not also press the window's default button.
        focusNextPrevChild(true);
        event->accept();
        return;
    }
    if (keyAscii == 0) {
        event->accept();
        return;
    }
    if (keyAscii == *code) {
        QComboBox::keyPressEvent(event);
        return;
    }
    if (keyAscii == 8)
        lineEdit()->backspace();
    else
        lineEdit()->insert(CharacterText(keyAscii));
    event->accept();
}

void usrCombo::keyReleaseEvent(QKeyEvent* event)
{
    if (RaiseKeySignal(this, event, [this](int& keyCode, int& shift) { emit KeyUp(keyCode, shift); }))
        QComboBox::keyReleaseEvent(event);
}

void usrCombo::inputMethodEvent(QInputMethodEvent* event)
{
    // Composed text (Chinese input) arrives here rather than as key presses; the host sees each
    // committed character as a KeyPress all the same.
    bool enter = false;
    const bool delivered = FilterCommit(
        this, event,
        [this, &enter](int code) {
            int keyAscii = code;
            emit KeyPress(keyAscii);
            if (keyAscii == 13) {
                enter = true;
                return 0; // moves on below rather than typing a line break
            }
            return keyAscii;
        },
        [this](QInputMethodEvent* filtered) { QComboBox::inputMethodEvent(filtered); });
    if (delivered && enter)
        focusNextPrevChild(true);
}

bool usrCombo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonDblClick)
        emit DblClick();
    return QComboBox::eventFilter(watched, event);
}

} // namespace vx
