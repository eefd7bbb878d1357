#pragma once
// The ways a user puts text into a box, for tests that drive them all: typed (as an input method commits
// it, Chinese included), pasted with Ctrl+V, pasted from the context menu, dropped from another program.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <memory>

namespace vx::test {

inline const QStringList EnteringRoads{QStringLiteral("keys"), QStringLiteral("paste"),
                                       QStringLiteral("menu"), QStringLiteral("drop")};

// Puts `text` into `box` (a QLineEdit or QPlainTextEdit, focused by this call) at its cursor, by `road`:
// "keys", "paste", "menu" or "drop" (which lands at the box's end). False for an unknown road or a box
// whose context menu offers no enabled 粘贴.
inline bool enterText(QWidget* box, const QString& road, const QString& text)
{
    box->setFocus(Qt::OtherFocusReason);
    auto* plain = qobject_cast<QPlainTextEdit*>(box);
    // Text boxes take drops and the menu's click on their viewport.
    QWidget* surface = plain ? plain->viewport() : box;
    const QPoint end(surface->width() - 3, surface->height() - 3);
    if (road == u"keys") {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(box, &commit);
        return true;
    }
    if (road == u"paste") {
        QGuiApplication::clipboard()->setText(text);
        QTest::keySequence(box, QKeySequence::Paste);
        return true;
    }
    if (road == u"menu") {
        QGuiApplication::clipboard()->setText(text);
        // The menu's 粘贴 is clicked while the menu is open: inside the event when the box runs the menu
        // itself, after it when the menu only pops up.
        auto pasted = std::make_shared<bool>(false);
        const auto pickPaste = [pasted] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QAction* paste = nullptr;
            // Named from Qt 6.5 on; before, known by the shortcut its text shows.
            const QString keys = u'\t' + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
            for (QAction* a : menu ? menu->actions() : QList<QAction*>{})
                if (a->objectName() == u"edit-paste" || a->text().endsWith(keys))
                    paste = a;
            if (!paste || *pasted)
                return;
            if (paste->isEnabled()) {
                paste->trigger();
                *pasted = true;
            }
            menu->close();
        };
        QTimer::singleShot(0, pickPaste);
        QContextMenuEvent click(QContextMenuEvent::Mouse, end, surface->mapToGlobal(end));
        QCoreApplication::sendEvent(surface, &click);
        pickPaste();
        return *pasted;
    }
    if (road == u"drop") {
        QMimeData data;
        data.setText(text);
        QDragEnterEvent enter(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &enter);
        QDragMoveEvent move(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &move);
        QDropEvent drop(QPointF(end), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &drop);
        return drop.isAccepted();
    }
    return false;
}

} // namespace vx::test
