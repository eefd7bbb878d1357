#include "browse/uctlGrid.h"

#include "browse/ColumnCaptions.h"
#include "browse/ExportToExcel.h"
#include "browse/LabelSheet.h"
#include "browse/ListPrint.h"
#include "browse/OpenForm.h"
#include "browse/SavedFilters.h"
#include "core/BackgroundFetch.h"
#include "core/Database.h"
#include "core/RecordsetModel.h"
#include "core/ui/Dialogs.h"
#include "core/ui/GridBinding.h"
#include "session/FormRegistry.h"
#include "session/Session.h"
#include "session/WindowPlacement.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTableView>

#include <chrono>
#include <future>

namespace vx {

namespace {

// The grid's mouse-button notification: the view has moved its current cell when the press is reported.
class GridView : public QTableView
{
    Q_OBJECT
public:
    using QTableView::QTableView;

signals:
    void mouseDown(Qt::MouseButton button, const QPoint& pos);

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        QTableView::mousePressEvent(event);
        emit mouseDown(event->button(), event->position().toPoint());
    }
};

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, int w, int h)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    QFont f(QStringLiteral("Verdana"));
    f.setPointSizeF(8.25);
    b->setFont(f);
    b->setFixedSize(w, h);
    b->setAutoDefault(false);
    return b;
}

QComboBox* makeBox(QWidget* parent, const char* name, QLabel* label, bool completes)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    // The histories are kept by the grid's own rules, not by Enter.
    c->setInsertPolicy(QComboBox::NoInsert);
    // A value typed to find or filter is taken as typed: completing "HM" from a remembered "HM-9" would
    // search for the longer text.
    if (!completes)
        c->setCompleter(nullptr);
    c->setFixedSize(209, 20);
    label->setBuddy(c);
    c->setAccessibleName(label->text());
    return c;
}

QStringList fieldNames(const Recordset& rs)
{
    QStringList names;
    for (int f = 0; f < rs.fieldCount(); ++f)
        names << rs.fieldName(f);
    return names;
}

const QString PersonForm = QStringLiteral("frmTureOver");
const QString EquipForm = QStringLiteral("frmCommitteeman");

} // namespace

uctlGrid::uctlGrid(AppContext& context, QWidget* parent)
    : QWidget(parent), UsesAppContext(context), m_source{DefaultDataSource, {}}, m_isDate(DefaultIsDate)
{
    setObjectName(QStringLiteral("uctlGrid"));
    setMinimumWidth(MinimumWidth);

    // The band of boxes and buttons above the grid, 960 twips high.
    auto* band = new QWidget(this);
    band->setObjectName(QStringLiteral("band"));
    band->setGeometry(0, 0, 640, GridTop);
    auto* grid = new QGridLayout(band);
    grid->setContentsMargins(8, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);

    static const char* const labels[] = {"对应字段:", "查找的内容", "筛选的内容:"};
    for (int i = 0; i < 3; ++i) {
        m_lbl[i] = new QLabel(QString::fromUtf8(labels[i]), band);
        m_lbl[i]->setObjectName(QStringLiteral("lbl(%1)").arg(i));
        m_lbl[i]->setMinimumWidth(64); // sized to its text, at least to where the boxes start
        grid->addWidget(m_lbl[i], i, 0);
    }
    Combo1 = makeBox(band, "Combo1", m_lbl[0], true);
    UsrText1 = makeBox(band, "UsrText1", m_lbl[1], false);
    UsrText2 = makeBox(band, "UsrText2", m_lbl[2], false);
    grid->addWidget(Combo1, 0, 1);
    grid->addWidget(UsrText1, 1, 1);
    grid->addWidget(UsrText2, 2, 1);
    grid->setColumnMinimumWidth(2, 8);

    isButton5 = makeButton(band, "isButton5", QStringLiteral("向前查找"), 65, 20);
    IsButton1 = makeButton(band, "IsButton1", QStringLiteral("向后查找"), 65, 20);
    IsBUP = makeButton(band, "IsBUP", QStringLiteral("升序"), 40, 20);
    IsBDown = makeButton(band, "IsBDown", QStringLiteral("降序"), 40, 20);
    IsButton2 = makeButton(band, "IsButton2", QStringLiteral("筛选"), 40, 20);
    IsButton3 = makeButton(band, "IsButton3", QStringLiteral("返回"), 40, 20);
    isButton4 = makeButton(band, "isButton4", QStringLiteral("打印"), 57, 44);
    grid->addWidget(isButton5, 0, 3);
    grid->addWidget(IsButton1, 1, 3);
    grid->setColumnMinimumWidth(4, 8);
    grid->addWidget(IsBUP, 0, 5);
    grid->addWidget(IsBDown, 1, 5);
    grid->setColumnMinimumWidth(6, 8);
    grid->addWidget(IsButton2, 0, 7);
    grid->addWidget(IsButton3, 1, 7);
    grid->addWidget(isButton4, 0, 8, 2, 1, Qt::AlignTop);
    lblCount = new QLabel(CountPrefix, band);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    lblCount->setAttribute(Qt::WA_TranslucentBackground);
    grid->addWidget(lblCount, 2, 7, 1, 7, Qt::AlignLeft | Qt::AlignVCenter);
    // Printing (the list, or labels for the selected equipment) and the saved filters. 打印 beside them
    // keeps exporting to a spreadsheet.
    cmdPrintList = makeButton(band, "cmdPrintList", QStringLiteral("打印预览"), 65, 20);
    cmdPrintList->setToolTip(QStringLiteral("打印列表或导出PDF (Ctrl+P)"));
    cmdLabels = makeButton(band, "cmdLabels", QStringLiteral("打印标签"), 65, 20);
    cmdLabels->setToolTip(QStringLiteral("为选中的装备打印带二维码的标签"));
    cmdSaveFilter = makeButton(band, "cmdSaveFilter", QStringLiteral("保存筛选"), 65, 20);
    cmdOpenFilter = makeButton(band, "cmdOpenFilter", QStringLiteral("常用筛选"), 65, 20);
    mnuSavedFilters = new QMenu(cmdOpenFilter);
    mnuSavedFilters->setObjectName(QStringLiteral("mnuSavedFilters"));
    cmdOpenFilter->setMenu(mnuSavedFilters);
    connect(mnuSavedFilters, &QMenu::aboutToShow, this, &uctlGrid::fillSavedFilterMenu);
    grid->setColumnMinimumWidth(9, 8);
    grid->addWidget(cmdPrintList, 0, 10);
    grid->addWidget(cmdLabels, 1, 10);
    grid->setColumnMinimumWidth(11, 8);
    grid->addWidget(cmdSaveFilter, 0, 12);
    grid->addWidget(cmdOpenFilter, 1, 12);
    grid->setColumnStretch(13, 1);
    auto* printKey = new QShortcut(QKeySequence::Print, this);
    printKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(printKey, &QShortcut::activated, this, &uctlGrid::cmdPrintList_Click);
    lblCount->setContentsMargins(14, 0, 0, 0);
    // Shown while the rest of a long list is read: stops the reading, keeping the rows read so far.
    cancelFetch = makeButton(band, "cancelFetch", QStringLiteral("取消"), 40, 20);
    cancelFetch->hide();
    grid->addWidget(cancelFetch, 2, 5);
    m_fetch = new BackgroundFetch(this);
    connect(m_fetch, &BackgroundFetch::rowsAdded, this, &uctlGrid::updateCount);
    connect(m_fetch, &BackgroundFetch::rowsAdded, this, &uctlGrid::fitIdColumn);
    connect(m_fetch, &BackgroundFetch::finished, this, &uctlGrid::onFetchFinished);
    connect(cancelFetch, &QPushButton::clicked, m_fetch, &BackgroundFetch::cancel);

    auto* view = new GridView(this);
    dg = view;
    dg->setObjectName(QStringLiteral("dg"));
    dg->setToolTip(QStringLiteral("(双击显示详细信息!)"));
    dg->setAccessibleName(QStringLiteral("查询结果"));
    dg->setAccessibleDescription(dg->toolTip());
    dg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Several rows can be selected for their labels; every command still works on the current row.
    dg->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dg->setSelectionBehavior(QAbstractItemView::SelectItems);
    dg->setContextMenuPolicy(Qt::NoContextMenu);
    dg->horizontalHeader()->setResizeContentsPrecision(50);
    dg->verticalHeader()->setDefaultSectionSize(20);
    dg->setGeometry(0, GridTop, 593, 345);
    m_model = new RecordsetModel(this);
    m_model->headerCaption = columnCaption;
    bindGrid(dg, m_model);
    // A click on a heading sorts by that column through the same sort as 升序/降序; a second click on the
    // same heading reverses it.
    dg->horizontalHeader()->setSectionsClickable(true);
    dg->horizontalHeader()->setSortIndicatorShown(false);
    connect(dg->horizontalHeader(), &QHeaderView::sectionClicked, this, &uctlGrid::dg_HeaderClick);

    mnu_ = new QMenu(QStringLiteral("0"), this);
    mnu_->setObjectName(QStringLiteral("mnu_"));
    auto addItem = [this](const char* name, const QString& caption, void (uctlGrid::*handler)()) {
        QAction* a = mnu_->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    addItem("mnu_Find", QStringLiteral("查找"), &uctlGrid::mnu_Find_Click);
    addItem("mnu_Filter", QStringLiteral("筛选"), &uctlGrid::mnu_Filter_Click);
    addItem("mnu_NotFiter", QStringLiteral("排除"), &uctlGrid::mnu_NotFiter_Click);
    mnu_->addSeparator()->setObjectName(QStringLiteral("bar0"));
    addItem("mnu_up", QStringLiteral("升序"), &uctlGrid::IsBUP_Click);
    addItem("mnu_Down", QStringLiteral("降序"), &uctlGrid::IsBDown_Click);
    mnu_->addSeparator()->setObjectName(QStringLiteral("bar1"));
    addItem("mnu_Refresh", QStringLiteral("返回"), &uctlGrid::IsButton3_Click);

    connect(isButton5, &QPushButton::clicked, this, &uctlGrid::isButton5_Click);
    connect(IsButton1, &QPushButton::clicked, this, &uctlGrid::IsButton1_Click);
    connect(IsBUP, &QPushButton::clicked, this, &uctlGrid::IsBUP_Click);
    connect(IsBDown, &QPushButton::clicked, this, &uctlGrid::IsBDown_Click);
    connect(IsButton2, &QPushButton::clicked, this, &uctlGrid::IsButton2_Click);
    connect(IsButton3, &QPushButton::clicked, this, &uctlGrid::IsButton3_Click);
    connect(isButton4, &QPushButton::clicked, this, &uctlGrid::isButton4_Click);
    connect(cmdPrintList, &QPushButton::clicked, this, &uctlGrid::cmdPrintList_Click);
    connect(cmdLabels, &QPushButton::clicked, this, &uctlGrid::cmdLabels_Click);
    connect(cmdSaveFilter, &QPushButton::clicked, this, &uctlGrid::cmdSaveFilter_Click);
    connect(UsrText1->lineEdit(), &QLineEdit::returnPressed, this, &uctlGrid::UsrText1_Enter);
    connect(UsrText2->lineEdit(), &QLineEdit::returnPressed, this, &uctlGrid::UsrText2_Enter);
    connect(dg, &QTableView::clicked, this, &uctlGrid::dg_Click);
    connect(view, &GridView::mouseDown, this, &uctlGrid::dg_MouseDown);
    connect(dg, &QTableView::doubleClicked, this, &uctlGrid::dg_DblClick);

    resize(705, 405);
}

uctlGrid::~uctlGrid()
{
    m_fetch->disconnect(this);
    m_fetch->cancel();
    if (m_ctx.session.userName.isEmpty())
        return;
    m_model->setRecordset(nullptr);
    if (m_rs && m_rs->isOpen())
        m_rs->close();
    m_rs.reset();
}

void uctlGrid::setDataSource(const QString& sql, const Values& values)
{
    m_source = {sql, values};
    emit settingsChanged(QStringLiteral("DataSource"));
    m_loadedSinceSet = loadAttempted();
}

void uctlGrid::setIsDate(const QString& column)
{
    m_isDate = column;
    emit settingsChanged(QStringLiteral("IsDate"));
}

void uctlGrid::setEnabledSetting(bool enabled)
{
    setEnabled(enabled);
    emit settingsChanged(QStringLiteral("Enabled"));
}

QStringList uctlGrid::settingKeys()
{
    return {QStringLiteral("DataSource"), QStringLiteral("Enabled"), QStringLiteral("IsDate")};
}

void uctlGrid::readSettings(const QVariantMap& saved)
{
    m_source = {saved.value(QStringLiteral("DataSource"), DefaultDataSource).toString(), {}};
    m_loadedSinceSet = false;
    setEnabled(saved.value(QStringLiteral("Enabled"), true).toBool());
    m_isDate = saved.value(QStringLiteral("IsDate"), DefaultIsDate).toString();
}

QList<QPair<QString, QVariant>> uctlGrid::writeSettings() const
{
    QList<QPair<QString, QVariant>> out;
    if (m_source.sql != DefaultDataSource)
        out.append({QStringLiteral("DataSource"), m_source.sql});
    if (!isEnabled())
        out.append({QStringLiteral("Enabled"), false});
    if (m_isDate != DefaultIsDate)
        out.append({QStringLiteral("IsDate"), m_isDate});
    return out;
}

QStringList uctlGrid::findHistory() const
{
    QStringList l;
    for (int i = 0; i < UsrText1->count(); ++i)
        l << UsrText1->itemText(i);
    return l;
}

QStringList uctlGrid::filterHistory() const
{
    QStringList l;
    for (int i = 0; i < UsrText2->count(); ++i)
        l << UsrText2->itemText(i);
    return l;
}

QString uctlGrid::countText() const
{
    return lblCount->text();
}

QString uctlGrid::windowForSubForm(const FormRegistry& forms, const QString& subFormName)
{
    if (subFormName == EquipForm)
        return EquipForm;
    if (subFormName == PersonForm) {
        // The personnel form's window is frmOverTrue; the grid's hosts name it frmTureOver, after its table.
        const QString window = QStringLiteral("frmOverTrue");
        return forms.find(window) ? window : PersonForm;
    }
    return {};
}

void uctlGrid::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The rows are loaded when the query is set; showing loads only a query not yet loaded, so a filter
    // applied meanwhile is not silently dropped by a second load.
    if (!m_loadedSinceSet)
        m_loadedSinceSet = loadAttempted();
    else
        refreshIfStale();
    // Inside the main window, coming back to the window is activating its frame.
    if (!m_frameHooked) {
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
                connect(sub, &QMdiSubWindow::aboutToActivate, this, &uctlGrid::refreshIfStale);
                m_frameHooked = true;
                break;
            }
        }
    }
}

void uctlGrid::refreshIfStale()
{
    if (!m_rs || !m_rs->isOpen())
        return;
    // Taken before the reading: what is saved while it runs brings the next return to read again.
    const quint64 changeCount = CurrentDb().changeCount();
    if (changeCount == m_changeCount)
        return;
    // Something was saved or deleted since the rows were read, here or on another desktop: read them
    // again through the same filters, in the same order, on the same record where it is still there.
    const int idField = m_rs->fieldIndex(QStringLiteral("ID"));
    const Value id = idField >= 0 && !m_rs->isBOF() && !m_rs->isEOF() ? m_rs->value(idField) : Value();
    const int position = m_rs->position();
    // Taken now: the reading resets the model, which forgets the grid's current cell.
    const int column = qMax(0, dg->currentIndex().column());
    // The rows are read again in full: a reading still under way stops first.
    m_fetch->cancel();
    try {
        m_rs->requery();
    } catch (const DbError& e) {
        // Told once: the box's closing brings the window back, which must not try again at once.
        m_changeCount = CurrentDb().changeCount();
        ShowMessage(QStringLiteral("列表未能重新读取: ") + e.message(), MbIconInformation);
        return;
    }
    const int target = m_rs->positionAfterReread(idField, id, qMax(0, position));
    if (target >= 0) {
        m_rs->setPosition(target);
        dg->setCurrentIndex(m_model->index(target, column));
    }
    m_changeCount = changeCount;
    lblCount->setText(CountPrefix + QString::number(m_rs->recordCount()));
    // Rows read again may hold larger numbers.
    m_idScanned = 0;
    m_idLargest = 0;
    fitIdColumn();
}

bool uctlGrid::loadAttempted()
{
    // A load the user cancelled or the database refused (both told) is not run again when the window
    // shows; only one that could not start because nobody is signed in yet is.
    LoadSource();
    return !m_ctx.session.userName.isEmpty();
}

void uctlGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (QWidget* band = findChild<QWidget*>(QStringLiteral("band"), Qt::FindDirectChildrenOnly))
        band->setGeometry(0, 0, width(), GridTop);
    const int h = height() - GridHeightAllowance;
    dg->setGeometry(0, GridTop, width(), h >= 0 ? h : dg->height());
}

bool uctlGrid::LoadSource()
{
    if (m_ctx.session.userName.isEmpty())
        return false;
    RecordsetPtr rs;
    try {
        rs = openList(m_source);
    } catch (const DbError& e) {
        // The user stopped a long read: say what the empty list means rather than report a failure.
        ShowMessage(e.code() == DbError::Code::Cancelled ? QStringLiteral("已取消读取, 没有列出记录。")
                                                         : QStringLiteral("无法打开查询: ") + e.message(),
                    MbIconInformation);
        return false;
    }
    if (!rs->isOpen()) {
        ShowMessage(QStringLiteral("该语句没有返回记录,无法列出。"), MbIconInformation);
        return false;
    }
    showRows(rs);
    const QString field = Combo1->currentText();
    Combo1->clear();
    for (int f = 0; f < rs->fieldCount(); ++f)
        Combo1->addItem(rs->fieldName(f));
    Combo1->setCurrentIndex(-1);
    Combo1->setEditText(field);
    return true;
}

void uctlGrid::showRows(RecordsetPtr rs)
{
    m_changeCount = m_changeCountAtOpen;
    m_model->setRecordset(rs);
    m_rs = std::move(rs);
    // New rows come in the query's order: no sort carries over.
    dg->horizontalHeader()->setSortIndicatorShown(false);
    updateCount();
    // Columns are sized once for a set of columns, over the first rows: a filter, a 返回 or a re-read
    // keeps the widths the user sees (and saves measuring every column's text again).
    QStringList columns;
    for (int f = 0; m_rs && m_rs->isOpen() && f < m_rs->fieldCount(); ++f)
        columns << m_rs->fieldName(f);
    if (columns != m_sizedColumns) {
        m_sizedColumns = columns;
        // The widths this user gave these columns in a grid of the same records win over the measured.
        if (!m_widths)
            m_widths = new ColumnWidths(dg->horizontalHeader(),
                                        m_subFormName.isEmpty() ? QStringLiteral("grid") : m_subFormName,
                                        m_ctx.session);
        m_widths->measure([this] { dg->resizeColumnsToContents(); });
        m_widths->apply();
    }
    m_idScanned = 0;
    m_idLargest = 0;
    fitIdColumn();
    cmdLabels->setVisible(m_rs && m_rs->isOpen() && m_rs->fieldIndex(QStringLiteral("装备ID")) >= 0);
}

void uctlGrid::fitIdColumn()
{
    if (!m_rs || !m_rs->isOpen())
        return;
    const int f = m_rs->fieldIndex(QStringLiteral("ID"));
    if (f < 0)
        return;
    // The widths are measured over the first rows only, whose numbers are the shortest: the column is
    // made wide enough for the largest number of the list, and for a few digits more while it is read.
    // Each batch read adds only its own rows to the scan.
    const qint64 count = m_rs->recordCount();
    if (m_idScanned > count)
        m_idScanned = m_idLargest = 0;
    for (qint64 p = m_idScanned; p < count; ++p)
        m_idLargest = qMax(m_idLargest, m_rs->valueAt(int(p), f).toInt());
    m_idScanned = count;
    int digits = int(QString::number(m_idLargest).size());
    if (m_fetch->running())
        digits = qMax(digits + 1, 7);
    const int margin = 2 * dg->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, dg) + 8;
    const int needed = dg->fontMetrics().horizontalAdvance(QString(digits, u'0')) + margin;
    // The program's own sizing: not remembered as a width the user chose.
    if (dg->columnWidth(f) < needed) {
        if (m_widths)
            m_widths->measure([&] { dg->setColumnWidth(f, needed); });
        else
            dg->setColumnWidth(f, needed);
    }
}

RecordsetPtr uctlGrid::openList(const BoundQuery& query)
{
    // The reading of the list shown before stops here; the new one has its own.
    m_changeCountAtOpen = CurrentDb().changeCount();
    return m_fetch->start(CurrentDb().sharedConnection(), cleanStatement(query.sql), query.values);
}

bool uctlGrid::fetching() const
{
    return m_fetch->running();
}

bool uctlGrid::waitForList()
{
    if (!m_fetch->running())
        return true;
    QPointer<uctlGrid> self(this);
    QEventLoop loop;
    connect(m_fetch, &BackgroundFetch::finished, &loop, &QEventLoop::quit);
    connect(m_fetch, &QObject::destroyed, &loop, &QEventLoop::quit);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    loop.exec();
    QApplication::restoreOverrideCursor();
    return !self.isNull();
}

void uctlGrid::updateCount()
{
    const qint64 n = m_rs ? m_rs->recordCount() : 0;
    const bool reading = m_fetch->running();
    cancelFetch->setVisible(reading);
    if (reading)
        lblCount->setText(ReadingPrefix + QString::number(n));
    else
        lblCount->setText(CountPrefix + QString::number(n) +
                          (m_fetch->cancelled() ? StoppedSuffix : QString()));
}

void uctlGrid::onFetchFinished()
{
    updateCount();
    fitIdColumn();
    if (!m_fetch->error().isEmpty())
        ShowMessage(QStringLiteral("读取中断, 只列出了已读取的记录: ") + m_fetch->error(), MbIconInformation);
}

void uctlGrid::addToHistory(QComboBox* box)
{
    const QString text = box->currentText();
    if (text.isEmpty() || box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
        return;
    box->addItem(text);
    box->setEditText(text);
}

int uctlGrid::chosenField(bool quiet)
{
    const QString name = Combo1->currentText().trimmed();
    if (name.isEmpty()) {
        if (!quiet)
            ShowMessage(NoFieldMessage, MbIconInformation);
        return -1;
    }
    const int f = m_rs && m_rs->isOpen() ? columnByNameOrCaption(fieldNames(*m_rs), name) : -1;
    if (f < 0 && !quiet)
        ShowMessage(QStringLiteral("“%1”不是当前结果中的字段,无法继续!").arg(name), MbIconInformation);
    return f;
}

void uctlGrid::find(Recordset::Direction dir)
{
    if (!waitForList())
        return;
    addToHistory(UsrText1);
    const int f = chosenField(true);
    if (f < 0)
        return;
    const bool forward = dir == Recordset::Direction::Forward;
    const bool hadRow = !m_rs->isBOF() && !m_rs->isEOF();
    if (hadRow && m_rs->find(f, UsrText1->currentText(), dir))
        return;
    ShowMessage(forward ? FindLastMessage : FindFirstMessage, MbOk);
    if (m_rs->recordCount() > 0) {
        if (forward)
            m_rs->moveLast();
        else
            m_rs->moveFirst();
    }
}

void uctlGrid::sort(bool descending)
{
    if (!waitForList())
        return;
    const int f = chosenField(false);
    if (f < 0)
        return;
    sortBy(f, descending);
}

void uctlGrid::dg_HeaderClick(int section)
{
    if (!waitForList() || !m_rs || !m_rs->isOpen() || section < 0 || section >= m_rs->fieldCount())
        return;
    QHeaderView* header = dg->horizontalHeader();
    const bool again = header->isSortIndicatorShown() && header->sortIndicatorSection() == section &&
                       m_rs->sort().startsWith(u'[' + m_rs->fieldName(section) + u']');
    const bool descending = again && !m_rs->sort().endsWith(QStringLiteral(" DESC"));
    // The field box names the column sorted, as after choosing it for 升序/降序.
    Combo1->setEditText(m_rs->fieldName(section));
    sortBy(section, descending);
    // The view selects the whole column on a heading press; the rows selected for labels are chosen
    // in the rows, so only the current cell stays selected.
    const QModelIndex current = dg->currentIndex();
    if (current.isValid())
        dg->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
    else
        dg->selectionModel()->clearSelection();
}

void uctlGrid::sortBy(int f, bool descending)
{
    const QString spec =
        u'[' + m_rs->fieldName(f) + u']' + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    try {
        // The texts are collated on a worker; a sort that takes a while says so and the window keeps
        // painting (the user's input waits until it is done).
        auto prepared = std::async(std::launch::async, [rs = m_rs, spec] { rs->prepareSort(spec); });
        if (prepared.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
            lblCount->setText(SortingText);
            QApplication::setOverrideCursor(Qt::BusyCursor);
            while (prepared.wait_for(std::chrono::milliseconds(15)) != std::future_status::ready)
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            QApplication::restoreOverrideCursor();
        }
        prepared.get();
        m_rs->setSort(spec);
        dg->horizontalHeader()->setSortIndicator(f, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        dg->horizontalHeader()->setSortIndicatorShown(true);
    } catch (const DbError& e) {
        ShowMessage(e.message(), MbIconInformation);
    }
    updateCount();
}

void uctlGrid::ApplyFilter(bool exclude)
{
    if (!waitForList())
        return;
    const int f = chosenField(false);
    if (f < 0)
        return;
    if (m_rs->isBOF() || m_rs->isEOF()) {
        ShowMessage(QStringLiteral("当前没有记录,无法继续筛选!"), MbIconInformation);
        return;
    }
    const QString column = m_rs->fieldName(f);
    ValueKind kind = m_rs->fieldKind(f);
    if (kind == ValueKind::Null)
        kind = m_rs->value(f).kind(); // a computed column: the kind of the value in the current row
    const QString typed = UsrText2->currentText();
    FilterCondition condition = filterCondition(kind, column, typed, exclude);
    if (!condition.error.isEmpty()) {
        ShowMessage(condition.error, MbIconInformation);
        return;
    }
    // A number or date copied from a clicked cell is compared as stored: the cell shows 15 digits, and
    // 0.1+0.2 shown as "0.3" equals no stored value when read back from its text.
    if (kind != ValueKind::Text && !m_clickedValue.isNull() && typed == m_clickedText &&
        column.compare(m_clickedColumn, Qt::CaseInsensitive) == 0)
        condition.value = m_clickedValue;
    const BoundQuery& base = m_filterQuery.isEmpty() ? m_source : m_filterQuery;
    BoundQuery next = wrapFilter(base, column, condition, QDateTime::currentDateTime());
    RecordsetPtr rs;
    try {
        rs = openList(next);
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("筛选失败: ") + e.message(), MbIconInformation);
        return;
    }
    m_filterQuery = std::move(next);
    m_filterSteps.append({column, condition.op, condition.value});
    showRows(rs);
}

void uctlGrid::isButton5_Click()
{
    find(Recordset::Direction::Backward);
}

void uctlGrid::IsButton1_Click()
{
    find(Recordset::Direction::Forward);
}

void uctlGrid::IsBUP_Click()
{
    sort(false);
}

void uctlGrid::IsBDown_Click()
{
    sort(true);
}

void uctlGrid::IsButton2_Click()
{
    ApplyFilter(false);
    addToHistory(UsrText2);
}

void uctlGrid::IsButton3_Click()
{
    if (LoadSource()) {
        m_filterQuery = {};
        m_filterSteps.clear();
    }
}

void uctlGrid::isButton4_Click()
{
    if (!waitForList())
        return;
    if (!m_rs)
        return;
    // The file is named after what the list holds, so the user finds it again among their documents.
    QString name = m_subFormName == EquipForm    ? QStringLiteral("装备信息")
                   : m_subFormName == PersonForm ? QStringLiteral("人员信息")
                                                 : window()->windowTitle();
    ExportToExcel(*m_rs, this, name.isEmpty() ? QStringLiteral("导出") : name);
}

void uctlGrid::UsrText1_Enter()
{
    find(Recordset::Direction::Forward);
}

void uctlGrid::UsrText2_Enter()
{
    addToHistory(UsrText2);
    IsButton2_Click();
}

void uctlGrid::dg_Click()
{
    if (!m_rs || !m_rs->isOpen() || m_rs->isBOF() || m_rs->isEOF())
        return;
    const QModelIndex cell = dg->currentIndex();
    if (!cell.isValid() || cell.column() <= 0 || cell.column() >= m_rs->fieldCount())
        return;
    Combo1->setEditText(m_rs->fieldName(cell.column()));
    const QString text = m_rs->textAt(cell.row(), cell.column());
    m_clickedColumn = m_rs->fieldName(cell.column());
    m_clickedText = text;
    m_clickedValue = m_rs->valueAt(cell.row(), cell.column());
    UsrText1->setEditText(text);
    UsrText2->setEditText(text);
}

void uctlGrid::dg_MouseDown(Qt::MouseButton button, const QPoint& pos)
{
    dg_Click();
    if (button == Qt::RightButton)
        mnu_->popup(dg->viewport()->mapToGlobal(pos));
}

void uctlGrid::dg_DblClick()
{
    if (!m_rs || !m_rs->isOpen() || m_rs->isBOF() || m_rs->isEOF())
        return;
    const QString window = windowForSubForm(m_ctx.forms, m_subFormName);
    if (window.isEmpty())
        return;
    const QString idText = m_rs->textAt(m_rs->position(), 0).trimmed();
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    if (!ok) {
        ShowMessage(QStringLiteral("该行的第一列“%1”不是记录编号,无法打开记录!").arg(idText),
                    MbIconInformation);
        return;
    }
    FormArguments arguments;
    arguments.record = RecordToOpen{id};
    QWidget* form = openNewForm(m_ctx, window, arguments);
    if (!form)
        ShowMessage(QStringLiteral("记录窗体 %1 不可用,无法打开记录!").arg(window), MbIconInformation);
}

void uctlGrid::mnu_Find_Click()
{
    find(Recordset::Direction::Forward);
}

void uctlGrid::mnu_Filter_Click()
{
    IsButton2_Click();
}

void uctlGrid::mnu_NotFiter_Click()
{
    ApplyFilter(true);
}

QString uctlGrid::filterDescription() const
{
    return describeFilter(m_filterSteps, columnCaption);
}

QString uctlGrid::listTitle() const
{
    // The search window's own caption, not the main frame's, which holds it.
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (!w->windowTitle().isEmpty())
            return w->windowTitle();
    return QStringLiteral("列表");
}

QString uctlGrid::savedFilterList() const
{
    return m_subFormName.isEmpty() ? listTitle() : m_subFormName;
}

void uctlGrid::cmdPrintList_Click()
{
    if (!waitForList() || !m_rs || !m_rs->isOpen())
        return;
    openPrintPreview(this, dg, listTitle(), filterDescription());
}

void uctlGrid::cmdLabels_Click()
{
    if (!waitForList() || !m_rs || !m_rs->isOpen())
        return;
    const int number = m_rs->fieldIndex(QStringLiteral("装备ID"));
    const int name = m_rs->fieldIndex(QStringLiteral("装备名称"));
    const int unit = m_rs->fieldIndex(QStringLiteral("相关单位"));
    if (number < 0)
        return;
    // The selected rows in the order shown; without a selection, the current row.
    QList<int> rows;
    for (const QModelIndex& i : dg->selectionModel()->selectedIndexes())
        if (!rows.contains(i.row()))
            rows << i.row();
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty() && dg->currentIndex().isValid())
        rows << dg->currentIndex().row();
    if (rows.isEmpty()) {
        ShowMessage(QStringLiteral("请先选中要打印标签的装备。"), MbIconInformation);
        return;
    }
    // Every row selected (Ctrl+A) of a long list would be a thick pile of sheets: asked first.
    constexpr int LargeSheetCount = 100;
    if (rows.size() > LargeSheetCount * LabelSheet::PerPage &&
        ShowMessage(QStringLiteral("选中了 %1 条记录, 标签需要 %2 页。是否继续?")
                        .arg(rows.size())
                        .arg((rows.size() + LabelSheet::PerPage - 1) / LabelSheet::PerPage),
                    MbYesNo | MbIconQuestion) != IdYes)
        return;
    QList<EquipmentLabel> labels;
    for (int r : rows)
        labels.append({m_rs->textAt(r, number).trimmed(), name >= 0 ? m_rs->textAt(r, name) : QString(),
                       unit >= 0 ? m_rs->textAt(r, unit) : QString()});
    openLabelPreview(this, labels);
}

void uctlGrid::cmdSaveFilter_Click()
{
    if (m_filterSteps.isEmpty()) {
        ShowMessage(QStringLiteral("当前列表没有筛选, 没有可保存的筛选。"), MbIconInformation);
        return;
    }
    const std::optional<QString> typed =
        InputBox(QStringLiteral("保存筛选的名称:"), QStringLiteral("保存筛选"), filterDescription());
    if (!typed)
        return;
    const QString name = typed->trimmed();
    if (name.isEmpty()) {
        ShowMessage(QStringLiteral("筛选的名称不能为空。"), MbIconInformation);
        return;
    }
    SavedFilters store(m_ctx.session.userName, savedFilterList());
    if (store.names().contains(name) && ShowMessage(QStringLiteral("已有名为“%1”的筛选, 是否替换?").arg(name),
                                                    MbYesNo | MbIconQuestion) != IdYes)
        return;
    if (!store.save(name, m_filterSteps))
        ShowMessage(QStringLiteral("筛选未能保存: 无法写入 %1").arg(SavedFilters::defaultFile()),
                    MbIconInformation);
}

void uctlGrid::fillSavedFilterMenu()
{
    mnuSavedFilters->clear();
    const QStringList names = SavedFilters(m_ctx.session.userName, savedFilterList()).names();
    if (names.isEmpty()) {
        mnuSavedFilters->addAction(QStringLiteral("(没有保存的筛选)"))->setEnabled(false);
        return;
    }
    for (const QString& name : names) {
        QAction* a = mnuSavedFilters->addAction(name);
        // A name holding "&" is shown as typed, not as a shortcut mark.
        a->setText(QString(name).replace(u'&', QStringLiteral("&&")));
        connect(a, &QAction::triggered, this, [this, name] { openSavedFilter(name); });
    }
    mnuSavedFilters->addSeparator();
    QMenu* remove = mnuSavedFilters->addMenu(QStringLiteral("删除"));
    remove->setObjectName(QStringLiteral("mnuRemoveFilter"));
    for (const QString& name : names) {
        QAction* a = remove->addAction(QString(name).replace(u'&', QStringLiteral("&&")));
        connect(a, &QAction::triggered, this, [this, name] {
            if (ShowMessage(QStringLiteral("删除保存的筛选“%1”?").arg(name), MbYesNo | MbIconQuestion) ==
                IdYes)
                SavedFilters(m_ctx.session.userName, savedFilterList()).remove(name);
        });
    }
}

bool uctlGrid::openSavedFilter(const QString& name)
{
    const std::optional<FilterSteps> steps =
        SavedFilters(m_ctx.session.userName, savedFilterList()).load(name);
    if (!steps) {
        ShowMessage(QStringLiteral("没有名为“%1”的筛选。").arg(name), MbIconInformation);
        return false;
    }
    if (!waitForList())
        return false;
    // The saved chain applies to the list's own rows, not on top of a filter shown now.
    BoundQuery next = wrapFilters(m_source, *steps, QDateTime::currentDateTime());
    RecordsetPtr rs;
    try {
        rs = openList(next);
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("筛选“%1”未能打开: ").arg(name) + e.message(), MbIconInformation);
        return false;
    }
    m_filterQuery = std::move(next);
    m_filterSteps = *steps;
    showRows(rs);
    return true;
}

} // namespace vx

#include "uctlGrid.moc"
