#pragma once
// The remark box of the record forms: a plain multi-line text box that opens a very long text at once.
// Laying out millions of characters takes many seconds, so a text beyond PreviewLength shows its
// beginning, read-only, with a button that shows (and lets the user edit) the whole of it. fullText()
// is always the whole text, so nothing is lost or written shortened, and until the text is changed it is
// exactly the text given, line breaks and all.

#include <QPlainTextEdit>

class QPushButton;

namespace vx {

class LongTextEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr int PreviewLength = 20000;

    explicit LongTextEdit(QWidget* parent = nullptr);

    // Shows `text`: whole when it is short, its beginning otherwise.
    void setFullText(const QString& text);
    QString fullText() const;
    // Whether only the beginning of a long text is shown.
    bool showsPreview() const { return m_preview; }
    // Shows the whole text and makes it editable.
    void showAll();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButton();

    QPushButton* m_showAll;
    QString m_full; // the text as it was given, until it is changed
    bool m_preview = false;
    bool m_setting = false; // the program, not the user, is putting text into the box
    bool m_changed = false; // the text was changed since it was given
};

} // namespace vx
