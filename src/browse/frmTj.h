#pragma once
// The statistics window: how many pieces of equipment are in each status of the status table as lines of
// text on top, and under them bar charts of the counts by status, department, category and source and of
// the items reaching their scrap date in each of the next 12 months, counted once when the window opens.
// A click on a bar opens a search window of exactly the equipment it counts.

#include "browse/Dashboard.h"
#include "core/Value.h"
#include "session/AppContext.h"

#include <QString>
#include <QWidget>

class QPlainTextEdit;

namespace vx {

class frmTj : public QWidget, protected UsesAppContext
{
    Q_OBJECT
public:
    explicit frmTj(AppContext& context, QWidget* parent = nullptr);

    // The number of equipment rows whose status is `status` (the name bound, never written into the query).
    qint64 GetC(const QString& status);
    // The same for a status value as stored: a status without a name (NULL) counts the equipment without
    // a status, not the equipment whose status is the empty text.
    qint64 GetC(const Value& status);
    // The text the window computed as it opened: per status "状态 <name> 记录数为<count>" and CR LF.
    QString statisticsText() const { return m_text; }
    // The statuses and their counts, in the order of the status table, as the chart shows them.
    const QList<QPair<QString, qint64>>& counts() const { return m_counts; }

    // The charts under the text, in their order, as of the day the window opened.
    const QList<DashboardChart>& charts() const { return m_charts; }
    // Opens a search window of the equipment bar `bar` of chart `chart` counts, titled after it (what a
    // click on the bar does). Returns the window, or null when there is no such bar.
    QWidget* openBar(int chart, int bar);

private:
    void Form_Load();
    QWidget* buildChart(int index);

    QPlainTextEdit* Text1 = nullptr;
    QList<DashboardChart> m_charts;
    QString m_text;
    QList<QPair<QString, qint64>> m_counts;
};

} // namespace vx
