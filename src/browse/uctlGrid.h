#pragma once
// The search grid: lists the rows of one query in a read-only grid and lets the user find a value, sort by
// a column, filter and exclude rows (each filter wraps the query shown so far), go back to all rows, export
// what is shown to a spreadsheet, and open the record form of a row with a double-click.

#include "browse/FilterBuilder.h"
#include "core/Recordset.h"
#include "session/AppContext.h"

#include <QList>
#include <QPair>
#include <QVariantMap>
#include <QWidget>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;

namespace vx {

class BackgroundFetch;
class ColumnWidths;
class RecordsetModel;

class uctlGrid : public QWidget, protected UsesAppContext
{
    Q_OBJECT
public:
    static inline const QString DefaultDataSource = QStringLiteral("Select * From tblCity");
    static inline const QString DefaultIsDate = QStringLiteral("Date");
    static inline const QString CountPrefix = QStringLiteral("当前显示的记录数为:");
    static inline const QString NoFieldMessage = QStringLiteral("没有指定筛选的字段,无法继续!");
    static inline const QString FindLastMessage = QStringLiteral("查找到最后了,没有匹配记录");
    static inline const QString FindFirstMessage = QStringLiteral("查找到最前了,没有匹配记录");
    // The count line while the rest of a long list is still being read, and after the user stopped it.
    static inline const QString ReadingPrefix = QStringLiteral("正在读取… ");
    static inline const QString SortingText = QStringLiteral("正在排序…");
    static inline const QString StoppedSuffix = QStringLiteral(" (已取消读取, 只列出已读取的记录)");
    // The control is never narrower than the right edge of its 筛选 button (6750 twips).
    static constexpr int MinimumWidth = 450;
    // The grid starts 960 twips down and leaves 740 twips free under it: inner height less 1700 twips.
    static constexpr int GridTop = 64;
    static constexpr int GridHeightAllowance = 113;

    explicit uctlGrid(AppContext& context, QWidget* parent = nullptr);
    ~uctlGrid() override;

    // The query the grid lists, with the values bound to its placeholders. Setting it loads at once.
    QString DataSource() const { return m_source.sql; }
    const Values& DataSourceValues() const { return m_source.values; }
    void setDataSource(const QString& sql, const Values& values = {});
    // The name of a date column for a date-range filter; stored only.
    QString IsDate() const { return m_isDate; }
    void setIsDate(const QString& column);
    // The record form a double-click opens: "frmCommitteeman" (equipment) or "frmTureOver" (personnel).
    QString SubFormName() const { return m_subFormName; }
    void setSubFormName(const QString& name) { m_subFormName = name; }
    void setEnabledSetting(bool enabled);
    // Reloading is done by setting DataSource or by 返回; this does nothing.
    void Refresh() {}
    // Reads the rows again, keeping filters, order and the current record, when anything was written
    // through the connection since they were read. Runs whenever the grid is shown or its window
    // activated again.
    void refreshIfStale();

    // Saved settings, in their order: "DataSource" (text only), "Enabled", "IsDate".
    static QStringList settingKeys();
    // Applies every key, the default for an absent one; does not load.
    void readSettings(const QVariantMap& saved);
    // The keys whose value differs from the default, in order.
    QList<QPair<QString, QVariant>> writeSettings() const;

    // The result set shown; null before the first load.
    RecordsetPtr recordset() const { return m_rs; }
    // The chain of filters applied since the last load; empty when none is.
    const BoundQuery& FilterQuery() const { return m_filterQuery; }
    // The same chain as the steps the user took, and in words (for a printed list's heading).
    const FilterSteps& filterSteps() const { return m_filterSteps; }
    QString filterDescription() const;
    // Shows the unfiltered rows filtered by the saved filter `name` of this kind of list; false when
    // there is no such filter or its query failed (told).
    bool openSavedFilter(const QString& name);
    // The kind of list the saved filters are kept for: the record form the list opens, or its title.
    QString savedFilterList() const;
    // The caption of the window that shows the list, which printing puts at the top of its pages.
    QString listTitle() const;
    // Whether the rest of the list is still being read (the first rows show at once).
    bool fetching() const;
    // Waits, the window painting, until the whole list is there (or the user stopped it); false when the
    // control went away meanwhile.
    bool waitForList();
    QStringList findHistory() const;
    QStringList filterHistory() const;
    QString countText() const;

    // What a double-click opens, by the form name given in SubFormName; empty for no window.
    static QString windowForSubForm(const FormRegistry& forms, const QString& subFormName);

signals:
    // A saved setting was set; `key` is its saved-setting key.
    void settingsChanged(const QString& key);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Opens DataSource and shows its rows; false when nobody is logged in or the query failed (told).
    bool LoadSource();
    // LoadSource, telling whether it ran (false only while nobody is signed in).
    bool loadAttempted();
    void ApplyFilter(bool exclude);
    void find(Recordset::Direction dir);
    void sort(bool descending);
    // Sorts the rows by column `f`, the texts collated on a worker when that takes a while.
    void sortBy(int f, bool descending);
    // Widens the ID column to the largest number of the list.
    void fitIdColumn();
    void showRows(RecordsetPtr rs);
    // Opens a list: the first rows at once, the rest read on a worker. Throws DbError.
    RecordsetPtr openList(const BoundQuery& query);
    void updateCount();
    void onFetchFinished();
    static void addToHistory(QComboBox* box);
    // The column the field box names in the current result set, or -1 after telling the user why not.
    int chosenField(bool quiet);

    // Handlers, one per control event.
    void isButton5_Click();
    void IsButton1_Click();
    void IsBUP_Click();
    void IsBDown_Click();
    void IsButton2_Click();
    void IsButton3_Click();
    void isButton4_Click();
    void UsrText1_Enter();
    void UsrText2_Enter();
    void dg_Click();
    void dg_MouseDown(Qt::MouseButton button, const QPoint& pos);
    void dg_DblClick();
    void dg_HeaderClick(int section);
    void mnu_Find_Click();
    void mnu_Filter_Click();
    void mnu_NotFiter_Click();
    void cmdPrintList_Click();
    void cmdLabels_Click();
    void cmdSaveFilter_Click();
    void fillSavedFilterMenu();

    BoundQuery m_source;
    BoundQuery m_filterQuery;
    FilterSteps m_filterSteps;
    QString m_isDate;
    QString m_subFormName;
    RecordsetPtr m_rs;
    bool m_loadedSinceSet = false;
    bool m_frameHooked = false;
    QStringList m_sizedColumns;      // the columns the grid's widths were measured for
    quint64 m_changeCount = 0;       // the connection's change count when the rows were read
    quint64 m_changeCountAtOpen = 0; // taken as the last list was opened, for showRows
    qint64 m_idScanned = 0;          // rows of the list whose ID the ID column's width has seen
    qint64 m_idLargest = 0;
    // The cell last clicked: its column, the text it showed and the value it holds.
    QString m_clickedColumn;
    QString m_clickedText;
    Value m_clickedValue;

    QLabel* m_lbl[3] = {};
    QComboBox* Combo1 = nullptr;
    QComboBox* UsrText1 = nullptr;
    QComboBox* UsrText2 = nullptr;
    QPushButton* isButton5 = nullptr;
    QPushButton* IsButton1 = nullptr;
    QPushButton* IsBUP = nullptr;
    QPushButton* IsBDown = nullptr;
    QPushButton* IsButton2 = nullptr;
    QPushButton* IsButton3 = nullptr;
    QPushButton* isButton4 = nullptr;
    QPushButton* cmdPrintList = nullptr;
    QPushButton* cmdLabels = nullptr;
    QPushButton* cmdSaveFilter = nullptr;
    QPushButton* cmdOpenFilter = nullptr;
    QMenu* mnuSavedFilters = nullptr;
    QLabel* lblCount = nullptr;
    QPushButton* cancelFetch = nullptr;
    BackgroundFetch* m_fetch = nullptr;
    QTableView* dg = nullptr;
    RecordsetModel* m_model = nullptr;
    QMenu* mnu_ = nullptr;
    ColumnWidths* m_widths = nullptr; // owned by the grid's header
};

} // namespace vx
