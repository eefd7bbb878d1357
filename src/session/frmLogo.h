#pragma once
// The splash window of every run: a borderless picture with the title and version, shown for one second
// (Timer1), or until it is clicked; either way it emits finished() and closes, and the start-up code shows
// the login window on finished(). Closing only hides it; its owner deletes it.

#include <QWidget>

class QLabel;
class QTimer;

namespace vx {

class frmLogo : public QWidget
{
    Q_OBJECT
    // True: a click is ignored and Timer1 hands over; false: a click hands over at once. Writing it turns
    // Timer1 on (true) or off (false). A new window holds false with Timer1 running.
    Q_PROPERTY(bool FirstShow READ firstShow WRITE setFirstShow)

public:
    static constexpr int DisplayMilliseconds = 1000;

    explicit frmLogo(QWidget* parent = nullptr);

    bool firstShow() const { return m_firstShow; }
    void setFirstShow(bool on);
    // Timer1; start-up leaves it alone, tests shorten it.
    QTimer* timer() const { return m_timer; }

signals:
    // Once, on Timer1 or on the click; the splash is already hidden (a question the next window asks
    // shows alone) and closes right after.
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void handOver();

    QLabel* m_title = nullptr;   // Label1
    QLabel* m_version = nullptr; // Label2
    QTimer* m_timer = nullptr;   // Timer1
    bool m_firstShow = false;
    bool m_done = false;
};

} // namespace vx
