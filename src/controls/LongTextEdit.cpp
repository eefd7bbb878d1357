#include "controls/LongTextEdit.h"

#include <QApplication>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextDocument>

namespace vx {

LongTextEdit::LongTextEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    m_showAll = new QPushButton(this);
    m_showAll->setObjectName(QStringLiteral("IsBShowAll"));
    m_showAll->setAutoDefault(false);
    m_showAll->setText(QStringLiteral("显示全部并编辑"));
    m_showAll->setAccessibleName(m_showAll->text());
    m_showAll->hide();
    connect(m_showAll, &QPushButton::clicked, this, &LongTextEdit::showAll);
    // The box keeps line breaks its own way ("\r\n" and "\r" become one "\n", a no-break space a
    // blank): until the text is changed it gives back the text it was given, so a remark opened, or shown
    // whole, and saved without a change stays as stored.
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (!m_setting)
            m_changed = true;
    });
}

void LongTextEdit::setFullText(const QString& text)
{
    const QScopedValueRollback setting(m_setting, true);
    m_full = text;
    m_changed = false;
    if (text.size() <= PreviewLength) {
        m_preview = false;
        setReadOnly(false);
        m_showAll->hide();
        setPlainText(text);
        return;
    }
    m_preview = true;
    setPlainText(text.left(PreviewLength));
    setReadOnly(true);
    m_showAll->setText(QStringLiteral("共 %1 个字符,只显示了开头。显示全部并编辑").arg(text.size()));
    m_showAll->setAccessibleName(m_showAll->text());
    m_showAll->adjustSize();
    placeButton();
    m_showAll->show();
}

QString LongTextEdit::fullText() const
{
    return m_preview || !m_changed ? m_full : toPlainText();
}

void LongTextEdit::showAll()
{
    if (!m_preview)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QScopedValueRollback setting(m_setting, true);
    m_preview = false;
    m_showAll->hide();
    setReadOnly(false);
    setPlainText(m_full);
    QApplication::restoreOverrideCursor();
}

void LongTextEdit::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    placeButton();
}

void LongTextEdit::placeButton()
{
    // In the lower left corner of the text, clear of the scroll bar.
    const QRect area = viewport()->geometry();
    // The button is a child of the editor, so the viewport's geometry is already in its
    // coordinates. With bottom 100 and height 24, its top is 74.
    m_showAll->move(area.left() + 2, area.bottom() - m_showAll->height() - 2);
}

} // namespace vx
