#include "core/ui/WorkProgress.h"

#include <QApplication>
#include <QProgressDialog>

#include <algorithm>

namespace vx {

WorkProgress::WorkProgress(const QString& label, QWidget* parent)
{
    m_box = new QProgressDialog(label, QStringLiteral("取消"), 0, 1000,
                                parent ? parent : QApplication::activeWindow());
    m_box->setObjectName(QStringLiteral("workProgress"));
    m_box->setWindowTitle(QStringLiteral("Vexholm"));
    m_box->setWindowModality(Qt::ApplicationModal);
    m_box->setMinimumDuration(400); // short work is done before the box would show
    m_box->setAutoClose(false);
    m_box->setAutoReset(false);
    m_box->setValue(0);
}

WorkProgress::~WorkProgress()
{
    delete m_box;
}

bool WorkProgress::step(qint64 done, qint64 total)
{
    if (!m_box)
        return true;
    // The box counts in thousandths, whatever unit (pages, bytes) the work reports in.
    m_box->setValue(total > 0 ? int(std::clamp<qint64>(done * 1000 / total, 0, 1000)) : 0);
    QApplication::processEvents(); // lets the box, and its 取消, answer while the work runs
    return !m_box->wasCanceled();
}

} // namespace vx
