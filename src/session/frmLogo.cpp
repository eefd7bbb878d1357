/*
 * Paints the start-up picture and decides when it gives way to the next window. The constructor
 * starts a one-shot timer; its timeout and an accepted mouse click both lead to handOver(), which
 * hides the splash, emits finished() and closes. The headline and rule are painted at fixed
 * places, while the two labels are placed by the layout.
 */
#include "session/frmLogo.h"

#include "session/SystemInfo.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace vx {

namespace {
// The product's name in Chinese, painted as the picture's headline.
const QString ProductName = QStringLiteral("设备管理系统");
} // namespace

frmLogo::frmLogo(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmLogo"));
    setFixedSize(480, 300);
    // paintEvent() covers the whole rectangle, so Qt need not clear the background first. The
    // gradient fill must go on reaching every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_title = new QLabel(ApplicationTitle(), this);
    m_title->setObjectName(QStringLiteral("Label1"));
    QFont titleFont;
    titleFont.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun")});
    titleFont.setPointSize(12);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignCenter);

    m_version = new QLabel(QStringLiteral("版本   ") + VersionNumbers(), this);
    m_version->setObjectName(QStringLiteral("Label2"));
    m_version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // The picture is light on dark; the labels follow it.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    m_title->setPalette(pal);
    m_version->setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    // The spare height is split 6 to 3 around the title, which keeps the upper part free for the
    // headline. Changing these numbers moves the title against the fixed rule in paintEvent().
    layout->addStretch(6);
    layout->addWidget(m_title);
    layout->addStretch(3);
    layout->addWidget(m_version);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setSingleShot(true);
    m_timer->setInterval(DisplayMilliseconds);
    connect(m_timer, &QTimer::timeout, this, &frmLogo::handOver);
    m_timer->start();
}

void frmLogo::setFirstShow(bool on)
{
    m_firstShow = on;
    // Starting a running timer begins its interval again, so writing true gives the splash a full
    // interval from now.
    if (on)
        m_timer->start();
    else
        m_timer->stop();
}

void frmLogo::handOver()
{
    if (m_done)
        return;
    // Set before the signal: a receiver may run its own event loop, and a second call arriving
    // then must not emit finished() again.
    m_done = true;
    m_timer->stop();
    // What follows may first ask a question (where the database is, whether to convert it); the
    // splash must not stand under it.
    hide();
    // Directly connected receivers run to their end before close() is reached, so they must not
    // delete the splash themselves.
    emit finished();
    close();
}

void frmLogo::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (!m_firstShow)
        handOver();
}

void frmLogo::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The screen's centre less the window's own gives the top left corner: on a free area of 1920
    // by 1080 at the origin, (959, 539) less (239, 149) is (720, 390).
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void frmLogo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(rect().topLeft(), rect().bottomRight());
    sky.setColorAt(0.0, QColor(0x12, 0x2b, 0x57));
    sky.setColorAt(1.0, QColor(0x3d, 0x7e, 0xc4));
    p.fillRect(rect(), sky);

    QFont headline = font();
    headline.setPointSize(26);
    headline.setBold(true);
    p.setFont(headline);
    p.setPen(QColor(255, 255, 255, 230));
    p.drawText(QRect(0, 30, width(), 110), Qt::AlignCenter, ProductName);

    p.setPen(QPen(QColor(255, 255, 255, 120), 2));
    const int y = 155; // just above Label1
    // The rule spans the middle half of the width, 120 to 360 of 480, below the headline's box,
    // which ends at 140.
    p.drawLine(width() / 4, y, width() * 3 / 4, y);
}

} // namespace vx
