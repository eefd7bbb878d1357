#include "session/WindowPlacement.h"

#include "core/UserPrefs.h"
#include "session/AppContext.h"
#include "session/FormRegistry.h"

#include <QDialog>
#include <QEvent>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QWidget>

namespace vx {

namespace {

QString geometryKey(const QString& key)
{
    return QStringLiteral("windows/") + key;
}

// A column caption as one level of a settings key.
QString widthKey(const QString& grid, const QString& column)
{
    return QStringLiteral("columns/") + QString(grid).replace(u'/', u'_') + u'/' +
           QString::fromLatin1(QUrl::toPercentEncoding(column));
}

// Keeps a window's geometry as it is hidden or closed. A child of the frame is stored as a rectangle in
// the workspace, and only while neither maximized nor minimized: those states are the workspace's, not
// the size the user gave it.
class GeometryKeeper : public QObject
{
public:
    GeometryKeeper(QWidget* window, const QString& key, const SessionState& session)
        : QObject(window), m_window(window), m_key(key), m_session(session)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && (event->type() == QEvent::Close || event->type() == QEvent::Hide))
            store();
        return false;
    }

private:
    void store()
    {
        if (!m_window->isVisible() && !m_window->testAttribute(Qt::WA_WState_Created))
            return;
        UserPrefs prefs(m_session.userName);
        if (qobject_cast<QMdiSubWindow*>(m_window)) {
            if (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))
                return;
            prefs.setValue(geometryKey(m_key), m_window->geometry());
        } else {
            prefs.setValue(geometryKey(m_key), m_window->saveGeometry());
        }
    }

    QWidget* m_window;
    QString m_key;
    const SessionState& m_session; // the context's, which outlives its windows
};

void bringForward(QWidget* window)
{
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

void mark(QWidget* w, const QString& name, bool newInstance)
{
    w->setProperty(FormNameProperty, name);
    w->setProperty(NewInstanceProperty, newInstance);
    if (w->objectName().isEmpty())
        w->setObjectName(name);
}

// A separate window: its remembered place, or the middle of the frame.
void placeSeparate(QWidget* w, const QString& name, QWidget* frame, const SessionState& session)
{
    if (!rememberGeometry(w, name, session) && frame)
        centreOn(w, frame);
}

} // namespace

void centreOn(QWidget* window, const QWidget* over)
{
    if (!window || !over)
        return;
    const QWidget* host = over->window();
    QSize size = window->testAttribute(Qt::WA_Resized) ? window->size() : window->sizeHint();
    size = size.expandedTo(window->minimumSize());
    const QRect area = host->frameGeometry();
    QRect r(QPoint(0, 0), size);
    r.moveCenter(area.center());
    // Not beyond the screen's edge when the frame is smaller than the window.
    if (const QScreen* screen = host->screen()) {
        const QRect avail = screen->availableGeometry();
        r.moveLeft(qMax(avail.left(), qMin(r.left(), avail.right() - r.width() + 1)));
        r.moveTop(qMax(avail.top(), qMin(r.top(), avail.bottom() - r.height() + 1)));
    }
    window->move(r.topLeft());
}

bool rememberGeometry(QWidget* window, const QString& key, const SessionState& session)
{
    const QVariant stored = UserPrefs(session.userName).value(geometryKey(key));
    new GeometryKeeper(window, key, session);
    if (!stored.isValid())
        return false;
    if (qobject_cast<QMdiSubWindow*>(window)) {
        const QRect r = stored.toRect();
        if (!r.isValid())
            return false;
        window->setGeometry(r);
        return true;
    }
    return window->restoreGeometry(stored.toByteArray());
}

QWidget* placeForm(AppContext& context, const FormArguments& arguments, const QString& name,
                   const FormSpec& spec, QWidget* frame, QMdiArea* workspace, bool newInstance)
{
    if (!spec.create)
        return nullptr;
    switch (spec.placement) {
    case FormPlacement::MdiChild: {
        QWidget* w = spec.create(context, arguments, nullptr);
        if (!w)
            return nullptr;
        mark(w, name, newInstance);
        if (!workspace) {
            // No frame (a window opened on its own): the child stands as a separate window.
            w->setAttribute(Qt::WA_DeleteOnClose);
            placeSeparate(w, name, frame, context.session);
            bringForward(w);
            return w;
        }
        QMdiSubWindow* sub = workspace->addSubWindow(w);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        rememberGeometry(sub, name, context.session);
        // The window arranges itself while it is shown (a search window maximizes, a record form loads
        // its record), so the child is shown through its frame, then made the active one.
        sub->show();
        workspace->setActiveSubWindow(sub);
        return w;
    }
    case FormPlacement::TopLevel: {
        QWidget* w = spec.create(context, arguments, frame);
        if (!w)
            return nullptr;
        mark(w, name, newInstance);
        if (frame && (w->parentWidget() != frame || !w->isWindow()))
            w->setParent(frame, w->windowFlags() | Qt::Window);
        w->setAttribute(Qt::WA_DeleteOnClose);
        placeSeparate(w, name, frame, context.session);
        bringForward(w);
        return w;
    }
    case FormPlacement::Modal: {
        QPointer<QWidget> w = spec.create(context, arguments, frame);
        if (!w)
            return nullptr;
        mark(w, name, newInstance);
        if (auto* dialog = qobject_cast<QDialog*>(w.data())) {
            dialog->adjustSize();
            centreOn(dialog, frame);
            dialog->exec();
            if (w)
                w->deleteLater();
            return nullptr;
        }
        // A modal window that is not a dialog: it blocks the others until it is closed.
        if (frame && !w->isWindow())
            w->setParent(frame, w->windowFlags() | Qt::Window);
        w->setWindowModality(Qt::ApplicationModal);
        w->setAttribute(Qt::WA_DeleteOnClose);
        centreOn(w, frame);
        bringForward(w);
        return w;
    }
    }
    return nullptr;
}

ColumnWidths::ColumnWidths(QHeaderView* header, const QString& key, const SessionState& session)
    : QObject(header), m_header(header), m_key(key), m_session(session)
{
    connect(header, &QHeaderView::sectionResized, this, &ColumnWidths::resized);
    header->installEventFilter(this);
}

ColumnWidths::~ColumnWidths()
{
    store();
}

QString ColumnWidths::caption(int section) const
{
    return m_header->model() ? m_header->model()->headerData(section, m_header->orientation()).toString()
                             : QString();
}

void ColumnWidths::resized(int section, int, int newSize)
{
    if (m_ignore || newSize <= 0)
        return;
    const QString name = caption(section);
    if (!name.isEmpty())
        m_changed.insert(name, newSize);
}

void ColumnWidths::apply()
{
    if (!m_header->model())
        return;
    const UserPrefs prefs(m_session.userName);
    measure([&] {
        for (int s = 0; s < m_header->count(); ++s) {
            const QString name = caption(s);
            const auto changed = m_changed.constFind(name);
            const int width =
                changed != m_changed.constEnd() ? *changed : prefs.value(widthKey(m_key, name)).toInt();
            if (width > 0)
                m_header->resizeSection(s, width);
        }
    });
}

void ColumnWidths::store()
{
    if (m_changed.isEmpty())
        return;
    UserPrefs prefs(m_session.userName);
    for (auto it = m_changed.constBegin(); it != m_changed.constEnd(); ++it)
        prefs.setValue(widthKey(m_key, it.key()), it.value());
    m_changed.clear();
}

bool ColumnWidths::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_header && event->type() == QEvent::Hide)
        store();
    return false;
}

} // namespace vx
