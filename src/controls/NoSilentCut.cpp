#include "controls/NoSilentCut.h"

#include "controls/UsrText.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>

#include <limits>

namespace vx {

namespace {

class NoSilentCut : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Polish comes once per widget before it first shows, which covers boxes made at any time (a
        // dialog's, a grid's cell editor).
        if (event->type() == QEvent::Polish) {
            auto* box = qobject_cast<QLineEdit*>(watched);
            if (box && !qobject_cast<UsrText*>(box) && box->maxLength() == DefaultMaxLength)
                box->setMaxLength(std::numeric_limits<int>::max());
        }
        return false;
    }

private:
    static constexpr int DefaultMaxLength = 32767;
};

} // namespace

void InstallNoSilentCut(QApplication& app)
{
    app.installEventFilter(new NoSilentCut(&app));
}

} // namespace vx
