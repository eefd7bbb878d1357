#include "controls/DatePicker.h"

#include "core/DateText.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>

namespace vx {

namespace {

// The picker's smallest date stands for "no date": with a special text of one blank it shows as empty.
const QDateTime NoDate(QDate(1752, 9, 14), QTime(0, 0), Qt::UTC);

} // namespace

DatePicker::DatePicker(QWidget* parent) : QWidget(parent)
{
    m_check = new QCheckBox(this);
    m_check->setObjectName(QStringLiteral("chkDate"));
    m_edit = new QDateTimeEdit(this);
    m_edit->setObjectName(QStringLiteral("edtDate"));
    // Stored dates are wall clocks without a zone: the editor shows and gives back exactly that, so no
    // daylight-saving rule moves or refuses one (see storedDateTime).
    m_edit->setTimeSpec(Qt::UTC);
    m_edit->setCalendarPopup(true);
    m_edit->setDisplayFormat(dayPickerFormat());
    m_edit->setMinimumDateTime(NoDate);
    m_edit->setSpecialValueText(QStringLiteral(" "));
    m_edit->setMinimumWidth(96);
    m_edit->setFixedHeight(20);
    setFocusProxy(m_edit);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(m_check);
    row->addWidget(m_edit, 1);
    setValue(Value());

    connect(m_check, &QCheckBox::clicked, this, [this](bool checked) {
        if (checked)
            setDateTime(m_lastDate.isValid() ? m_lastDate : QDateTime(QDate::currentDate(), QTime(0, 0)));
        else
            showNull(true);
        emit edited();
    });
    connect(m_edit, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime&) {
        // Only a change the user made counts; setValue() and setDateTime() run with signals blocked.
        if (!isNull())
            m_lastDate = m_edit->dateTime();
        emit edited();
    });
}

void DatePicker::setCaption(const QString& caption)
{
    m_edit->setAccessibleName(caption);
    m_check->setAccessibleName(caption + QStringLiteral(" 有日期"));
    m_check->setToolTip(QStringLiteral("勾选时保存这个日期,不勾选表示没有日期"));
}

Value DatePicker::value() const
{
    return isNull() ? Value() : Value(m_edit->dateTime());
}

void DatePicker::setValue(const Value& value)
{
    bool ok = false;
    const QDateTime dt =
        value.isNull() || value.toText().trimmed().isEmpty() ? QDateTime() : value.toDateTime(&ok);
    setDateTime(ok ? dt : QDateTime());
}

bool DatePicker::isNull() const
{
    return !m_check->isChecked();
}

QDateTime DatePicker::dateTime() const
{
    return isNull() ? QDateTime() : m_edit->dateTime();
}

void DatePicker::setDateTime(const QDateTime& dt)
{
    if (!dt.isValid()) {
        // A record without a date: ticking the box gives today, not the date (and time of day, which the
        // picker does not show) of whatever the picker showed before.
        m_lastDate = QDateTime();
        showNull(true);
        return;
    }
    const QSignalBlocker block(m_edit);
    m_edit->setDateTime(QDateTime(dt.date(), dt.time(), Qt::UTC)); // the wall clock of dt, whatever its zone
    m_lastDate = m_edit->dateTime();
    showNull(false);
}

void DatePicker::showNull(bool null)
{
    m_check->setChecked(!null);
    m_edit->setEnabled(!null);
    if (null) {
        const QSignalBlocker block(m_edit);
        m_edit->setDateTime(NoDate);
    }
}

} // namespace vx
