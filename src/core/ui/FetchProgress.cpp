#include "core/ui/FetchProgress.h"

#include "core/CoreContext.h"

#include <QApplication>
#include <QPointer>
#include <QProgressDialog>

#include <memory>

namespace vx {

void InstallFetchProgressDialog(CoreContext& context, int showAfterRows)
{
    // The box lives in the watcher, which the context keeps: one per running program.
    auto shown = std::make_shared<QPointer<QProgressDialog>>();
    context.setFetchProgressHandler([showAfterRows, shown](qint64 rows) {
        QPointer<QProgressDialog>& box = *shown;
        if (rows < 0) {
            delete box.data();
            return true;
        }
        if (rows < showAfterRows)
            return true;
        if (!box) {
            box = new QProgressDialog(QApplication::activeWindow());
            box->setWindowTitle(QStringLiteral("Vexholm"));
            box->setCancelButtonText(QStringLiteral("取消"));
            box->setRange(0, 0); // the row count is known only at the end
            box->setMinimumDuration(0);
            box->setWindowModality(Qt::ApplicationModal);
            box->setObjectName(QStringLiteral("fetchProgress"));
            box->show();
        }
        box->setLabelText(QStringLiteral("正在读取数据, 已读取 %1 行...").arg(rows));
        QApplication::processEvents();
        return !box->wasCanceled();
    });
}

} // namespace vx
