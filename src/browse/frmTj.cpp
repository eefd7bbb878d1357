#include "browse/frmTj.h"

#include "browse/OpenForm.h"
#include "core/Database.h"
#include "core/ui/Dialogs.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QHorizontalBarSeries>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace vx {

frmTj::frmTj(AppContext& context, QWidget* parent) : QWidget(parent, Qt::Window), UsesAppContext(context)
{
    setObjectName(QStringLiteral("frmTj"));
    setWindowTitle(QStringLiteral("统计"));
    setAttribute(Qt::WA_DeleteOnClose);
    Text1 = new QPlainTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setAccessibleName(QStringLiteral("统计"));
    Text1->setMaximumHeight(110);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(Text1);
    Form_Load();
    try {
        m_charts = dashboardCharts(CurrentDb(), QDate::currentDate());
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("无法统计: ") + e.message(), MbIconInformation);
    }
    // Status, department and category above; source and the scrap months below.
    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    for (int i = 0; i < m_charts.size(); ++i)
        grid->addWidget(buildChart(i), i / 3, i % 3);
    layout->addLayout(grid, 1);
    resize(1080, 720);
}

qint64 frmTj::GetC(const QString& status)
{
    return GetC(Value(status));
}

qint64 frmTj::GetC(const Value& status)
{
    // "= NULL" is never true; a NULL name asks for the rows without a status.
    RecordsetPtr rs =
        status.isNull()
            ? CurrentDb().OpenRecordset(
                  QStringLiteral("select count(1) from tblEquip where 装备状态 is null"), 1, 3)
            : CurrentDb().OpenRecordset(QStringLiteral("select count(1) from tblEquip where 装备状态 = ?"),
                                        {status}, 1, 3);
    return rs->value(0).toInt();
}

void frmTj::Form_Load()
{
    try {
        RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral("select [名 称] from 装备状态"), 1, 3);
        for (int p = 0; p < rs->recordCount(); ++p) {
            const QString name = rs->textAt(p, 0);
            const qint64 n = GetC(rs->valueAt(p, 0));
            m_counts.append({name, n});
            m_text += QStringLiteral("状态 ") + name + QStringLiteral(" 记录数为") + QString::number(n) +
                      QStringLiteral("\r\n");
        }
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("无法统计: ") + e.message(), MbIconInformation);
    }
    Text1->setPlainText(m_text);
}

QWidget* frmTj::buildChart(int index)
{
    const DashboardChart& data = m_charts[index];
    // Many bars or long names (departments, categories, the twelve months) lie across, their names on the
    // left where they have room. Such a chart draws its first bar at the bottom: the bars go in from the
    // last, so that they read from the top in their order.
    bool across = index > 0 && data.bars.size() > 6;
    for (const DashboardBar& bar : data.bars)
        across = across || (index > 0 && bar.label.size() > 4);
    const int n = int(data.bars.size());
    const auto barAt = [across, n](int drawn) { return across ? n - 1 - drawn : drawn; };
    auto* set = new QBarSet(QStringLiteral("记录数"));
    QStringList names;
    qint64 most = 0;
    for (int drawn = 0; drawn < n; ++drawn) {
        const DashboardBar& bar = data.bars[barAt(drawn)];
        names << bar.label;
        *set << double(bar.count);
        most = std::max(most, bar.count);
    }
    QAbstractBarSeries* series = across ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries)
                                        : static_cast<QAbstractBarSeries*>(new QBarSeries);
    series->append(set);
    series->setLabelsVisible(true);
    connect(set, &QBarSet::clicked, this, [this, index, barAt](int drawn) { openBar(index, barAt(drawn)); });
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->setTitle(data.title);
    chart->legend()->hide();
    chart->setMargins(QMargins(2, 2, 2, 2));
    auto* categories = new QBarCategoryAxis;
    categories->append(names);
    categories->setTruncateLabels(false); // a department's whole name, never "…"
    chart->addAxis(categories, across ? Qt::AlignLeft : Qt::AlignBottom);
    series->attachAxis(categories);
    auto* counts = new QValueAxis;
    // Whole numbers on round ticks (1, 2 or 5 times a power of ten, at most five steps up to the tallest
    // bar), and the axis ends one tick above that bar, so that the bar and its label stay inside the plot.
    qint64 step = 1;
    for (qint64 base = 1; step * 5 < most; base *= 10) {
        for (const qint64 m : {1, 2, 5}) {
            step = base * m;
            if (step * 5 >= most)
                break;
        }
    }
    counts->setRange(0, double((most / step + 1) * step));
    counts->setTickType(QValueAxis::TicksDynamic);
    counts->setTickAnchor(0);
    counts->setTickInterval(double(step));
    counts->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(counts, across ? Qt::AlignBottom : Qt::AlignLeft);
    series->attachAxis(counts);
    auto* view = new QChartView(chart, this);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(300, 200);
    view->setObjectName(data.name);
    view->setAccessibleName(data.title);
    view->setToolTip(QStringLiteral("点击柱子查看这些装备"));
    return view;
}

QWidget* frmTj::openBar(int chart, int bar)
{
    if (chart < 0 || chart >= m_charts.size() || bar < 0 || bar >= m_charts[chart].bars.size())
        return nullptr;
    const DashboardChart& c = m_charts[chart];
    const DashboardBar& b = c.bars[bar];
    SearchRequest search;
    search.FormName = QStringLiteral("frmCommitteeman");
    search.SourceSql = b.subset.sql;
    search.SourceValues = b.subset.values;
    search.Title = subsetTitle(c, b);
    FormArguments arguments;
    arguments.search = std::move(search);
    return openNewForm(m_ctx, QStringLiteral("frmInfo"), arguments);
}

} // namespace vx
