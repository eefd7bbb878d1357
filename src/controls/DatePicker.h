#pragma once
// The date field of the record forms: a date-and-time picker with a check box in front of it, as the
// system's own picker offers, so that a record without a date shows and keeps no date. Unticked, the
// picker shows nothing and value() is null; ticking it shows today, or the date the user unticked.

#include "core/Value.h"

#include <QDateTime>
#include <QWidget>

class QCheckBox;
class QDateTimeEdit;

namespace vx {

class DatePicker : public QWidget
{
    Q_OBJECT
public:
    explicit DatePicker(QWidget* parent = nullptr);

    // Null when no date is given, otherwise the date and time shown (the time part is kept as set).
    Value value() const;
    // A null or empty value unticks the box (a later tick gives today); anything readable as a date shows
    // that date.
    void setValue(const Value& value);
    bool isNull() const;
    QDateTime dateTime() const;
    // Sets the date and ticks the box.
    void setDateTime(const QDateTime& dt);
    QDate date() const { return dateTime().date(); }
    void clear() { setValue(Value()); }

    QCheckBox* checkBox() const { return m_check; }
    QDateTimeEdit* editor() const { return m_edit; }
    // The caption the field is known by; the check box is named after it too.
    void setCaption(const QString& caption);

signals:
    // The user changed the date or ticked or unticked the box.
    void edited();

private:
    void showNull(bool null);

    QCheckBox* m_check;
    QDateTimeEdit* m_edit;
    QDateTime m_lastDate; // what the picker showed before it was unticked
};

} // namespace vx
