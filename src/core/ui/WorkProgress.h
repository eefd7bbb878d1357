#pragma once
// A progress box with 取消 for long work of the user's asking (a backup over a large attachment folder,
// verifying or restoring one): it appears only once the work takes a while and is answered between steps,
// so that its 取消 stops the work.

#include <QString>

class QProgressDialog;
class QWidget;

namespace vx {

class WorkProgress
{
public:
    explicit WorkProgress(const QString& label, QWidget* parent = nullptr);
    ~WorkProgress();
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    // Shows how far the work is; false once 取消 was pressed.
    bool step(qint64 done, qint64 total);

private:
    QProgressDialog* m_box = nullptr;
};

} // namespace vx
