/*
 * Builds a record form's inputs and frames and sets them in captioned grid rows. Each input gets
 * its parent and object name first, because AddRow derives the label from both. No state is kept
 * between calls; a given Qt parent owns the widget.
 */
#include "records/FormParts.h"

#include "controls/DatePicker.h"
#include "controls/UsrText.h"
#include "controls/usrCombo.h"

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

namespace vx {

QGroupBox* Frame(QWidget* parent, const char* name, const QString& caption, int widthTwips, int heightTwips)
{
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    // Px rounds to the nearest pixel: 1000 twips give 1007 / 15 = 67.
    box->setFixedSize(Px(widthTwips), Px(heightTwips));
    return box;
}

UsrText* Text(QWidget* parent, const char* name, bool required)
{
    auto* t = new UsrText(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setText(QString());
    if (required)
        t->setTag(QStringLiteral("1"));
    return t;
}

usrCombo* Combo(CoreContext& context, QWidget* parent, const char* name, const QString& sql)
{
    auto* c = new usrCombo(context, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setDataSource(sql);
    c->setText(QString());
    return c;
}

DatePicker* Picker(QWidget* parent, const char* name)
{
    auto* p = new DatePicker(parent);
    p->setObjectName(QString::fromLatin1(name));
    return p;
}

void AddRow(QGridLayout* grid, int row, const QString& caption, QWidget* field, int span, int column)
{
    auto* label = new QLabel(caption, field->parentWidget());
    // A field not yet named would leave its label called just "lbl".
    label->setObjectName(QStringLiteral("lbl") + field->objectName());
    label->setBuddy(field);
    // RecordForm names the field by this when another user changed it; if empty, the column name
    // stands in.
    field->setAccessibleName(caption);
    if (auto* picker = qobject_cast<DatePicker*>(field))
        picker->setCaption(caption);
    grid->addWidget(label, row, column);
    // With column 2 and span 3 the field fills columns 3 to 5.
    grid->addWidget(field, row, column + 1, 1, span);
}

void FrameMargins(QLayout* layout)
{
    layout->setContentsMargins(6, 2, 6, 4);
    layout->setSpacing(3);
}

void PageMargins(QLayout* layout)
{
    // The grid keeps clear of the window's right and bottom edges by the amount the form's resize rule
    // leaves (500 and 1000 twips off the outer size, less the frame and caption around the client area).
    layout->setContentsMargins(4, 4, 25, 12);
    layout->setSpacing(0);
}

} // namespace vx
