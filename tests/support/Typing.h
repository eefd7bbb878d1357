#pragma once
// Typing any text (Chinese included) into the focused box of a test, as an input method commits it:
// QTest's key clicks know only ASCII.

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QWidget>

namespace vx::test {

inline void typeText(QWidget* box, const QString& text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(box, &commit);
}

} // namespace vx::test
