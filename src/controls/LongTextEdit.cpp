/*
 * Keeps opening a very long text quick by laying out only its beginning until the user asks for
 * the rest. While the preview flag is set, the whole text lives in a separate string and the
 * editor is read-only, so the two cannot drift apart through typing. Once the flag is cleared, the
 * editor's own content is the text.
 */
#include "controls/LongTextEdit.h"

#include <QApplication>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>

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
}

void LongTextEdit::setFullText(const QString& text)
{
    // A text of exactly 20000 characters is still shown whole; 20001 gives a preview.
    if (text.size() <= PreviewLength) {
        m_preview = false;
        m_full.clear();
        setReadOnly(false);
        m_showAll->hide();
        setPlainText(text);
        return;
    }
    // Set before the editor's text changes, so a textChanged handler calling fullText() already
    // gets the whole text.
    m_preview = true;
    m_full = text;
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
    return m_preview ? m_full : toPlainText();
}

void LongTextEdit::showAll()
{
    if (!m_preview)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString text = std::move(m_full);
    m_full.clear();
    // Cleared before setPlainText(), or fullText() called from a textChanged handler would return
    // the emptied string.
    m_preview = false;
    m_showAll->hide();
    setReadOnly(false);
    setPlainText(text);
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
