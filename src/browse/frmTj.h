#pragma once
// The statistics window: how many pieces of equipment are in each status of the status table, as lines of
// text and as a bar chart of the same counts, counted once when the window opens.

#include "core/Value.h"

#include <QString>
#include <QWidget>

class QPlainTextEdit;

namespace vx {

class frmTj : public QWidget
{
    Q_OBJECT
public:
    explicit frmTj(QWidget* parent = nullptr);

    // The number of equipment rows whose status is `status` (the name bound, never written into the query).
    static qint64 GetC(const QString& status);
    // The same for a status value as stored: a status without a name (NULL) counts the equipment without
    // a status, not the equipment whose status is the empty text.
    static qint64 GetC(const Value& status);
    // The text the window computed as it opened: per status "状态 <name> 记录数为<count>" and CR LF.
    QString statisticsText() const { return m_text; }
    // The statuses and their counts, in the order of the status table, as the chart shows them.
    const QList<QPair<QString, qint64>>& counts() const { return m_counts; }

private:
    void Form_Load();
    void buildChart();

    QPlainTextEdit* Text1 = nullptr;
    QWidget* m_chart = nullptr;
    QString m_text;
    QList<QPair<QString, qint64>> m_counts;
};

} // namespace vx
