#pragma once
// Where the program's windows appear. Every window opened by its registered name is made and placed here,
// whoever opens it: a child of the frame's workspace, a separate window centred on the frame, or a modal
// one. Each window's size and place, per signed-in user, are restored as it opens and kept as it closes.

#include <QHash>
#include <QObject>
#include <QString>

class QHeaderView;
class QMdiArea;
class QWidget;

namespace vx {

class AppContext;
struct FormArguments;
struct FormSpec;
struct SessionState;

// Every window placed here carries its registered name in this property, whatever objectName it has.
inline constexpr char FormNameProperty[] = "vxFormName";
// Set on a window made as a new instance (a record opened from a list).
inline constexpr char NewInstanceProperty[] = "vxNewInstance";

// Creates the window registered as `name` and shows it as `spec` says: an MDI child of `workspace` (a
// separate window when there is none), a separate window over `frame`, or a modal one over it (a dialog
// runs and is gone when this returns). `spec` makes it in `context` with `arguments`. Returns the window;
// null for a dialog or when none was made.
QWidget* placeForm(AppContext& context, const FormArguments& arguments, const QString& name,
                   const FormSpec& spec, QWidget* frame, QMdiArea* workspace, bool newInstance);

// Moves the separate window `window` so that its middle lies on the middle of `over`'s window.
void centreOn(QWidget* window, const QWidget* over);

// Restores the size and place that the signed-in user last gave the window remembered as `key`, and keeps
// them when it closes; `session` (the context's, which outlives the window) tells who is signed in. For an
// MDI child, `window` is its QMdiSubWindow. False when nothing was stored.
bool rememberGeometry(QWidget* window, const QString& key, const SessionState& session);

// The column widths the signed-in user gave a grid, by column caption, under `key` ("frmCommitteeman"):
// every width the user sets is kept as the grid is hidden or goes away, and apply() gives the columns
// shown their kept widths. Widths the program sets inside measure() are not the user's and are not kept.
class ColumnWidths : public QObject
{
public:
    // `session`, the context's, tells whose widths they are while the grid lives.
    ColumnWidths(QHeaderView* header, const QString& key, const SessionState& session);
    ~ColumnWidths() override;

    // Gives every column of the header with a kept width that width.
    void apply();
    // Runs `sizing` (the program's own measuring of the columns) without taking its widths as the user's.
    template <class F> void measure(F&& sizing)
    {
        const bool was = m_ignore;
        m_ignore = true;
        sizing();
        m_ignore = was;
    }
    // Writes the widths the user changed since the last store.
    void store();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void resized(int section, int oldSize, int newSize);
    QString caption(int section) const;

    QHeaderView* m_header;
    QString m_key;
    const SessionState& m_session;
    bool m_ignore = false;
    QHash<QString, int> m_changed;
};

} // namespace vx
