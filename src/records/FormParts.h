#pragma once
// Small builders the record forms share for their fields: labelled rows, frames and the three kinds of
// input, each named as the form's code and tests know it.

#include <QString>

class QGridLayout;
class QGroupBox;
class QLayout;
class QWidget;

namespace vx {

class CoreContext;
class DatePicker;
class UsrText;
class usrCombo;

// Twips to pixels (15 twips to the pixel).
constexpr int Px(int twips)
{
    return (twips + 7) / 15;
}

QGroupBox* Frame(QWidget* parent, const char* name, const QString& caption, int widthTwips, int heightTwips);
// A text box with no text; `required` sets Tag "1" for the required-field check.
UsrText* Text(QWidget* parent, const char* name, bool required = false);
// A lookup combo over `sql`, with no text.
usrCombo* Combo(CoreContext& context, QWidget* parent, const char* name, const QString& sql);
// A date field with a calendar drop-down and a check box for "no date", holding no date.
DatePicker* Picker(QWidget* parent, const char* name);
// `caption` at (row, column) and `field` to its right over `span` columns; the caption names the field
// for assistive technology too.
void AddRow(QGridLayout* grid, int row, const QString& caption, QWidget* field, int span = 1, int column = 0);
void FrameMargins(QLayout* layout);
void PageMargins(QLayout* layout);

} // namespace vx
