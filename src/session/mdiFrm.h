#pragma once
// The main window: the multiple-document frame whose menu reaches every other window. Windows are opened
// by name through the form registry; a window that exists once is brought forward when its command is
// chosen again, found among the frame's own open windows. It also runs the scrap-date warning and the
// reminders at login, the 窗口 menu (cascade, tile, the open windows), the backup, logging in again and the
// exit.

#include "core/NetworkFileSystem.h"
#include "session/AppContext.h"

#include <QMainWindow>

#include <QList>

#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;

namespace vx {

// Registers the windows of this layer that the menu opens by name ("frmAbout").
void registerSessionForms(FormRegistry& forms);

class mdiFrm : public QMainWindow, protected UsesAppContext
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Vexholm");
    static inline const QString NoRightsMessage = QStringLiteral("你没有权限查看");
    static inline const QString ScrapQuestion = QStringLiteral("有装备报废,是否查看?");
    static inline const QString ScrapCountSql =
        QStringLiteral("Select count(1) from tblEquip Where    DateDiff('m',Now(),[报废日期])<=1");
    static inline const QString ScrapListSql =
        QStringLiteral("Select * from tblEquip Where    DateDiff('m',Now(),[报废日期])<=1");
    static inline const QString EquipSearchSql = QStringLiteral("Select * from tblEquip ");
    static inline const QString PersonSearchSql = QStringLiteral("Select * from tblTureOver ");
    static inline const QString BackupDoneMessage = QStringLiteral("备份成功!");
    // The search window every search command creates anew.
    static inline const QString SearchFormName = QStringLiteral("frmInfo");

    // The context's main window while it exists (AppContext::mainWindow()).
    explicit mdiFrm(AppContext& context, QWidget* parent = nullptr);
    ~mdiFrm() override;

    // Creates the context's main window (or takes the one there is), shows it maximised and runs the
    // scrap-date check.
    static mdiFrm* showMain(AppContext& context);

    // Opens the registered window `name`, or brings forward the open one when the window exists once and
    // `newInstance` is false; `arguments` go to the window's factory. Returns the window, or null when none
    // is registered under that name or it was modal (it has been shown and closed when this returns).
    QWidget* openForm(const QString& name, bool newInstance = false, const FormArguments& arguments = {});
    // The open window `name` (a child of the frame or a separate window of it), or null.
    QWidget* findOpenForm(const QString& name) const;
    // Closes every child and separate window, each asking about an unsaved edit as it closes; false
    // when one of them stays open (the user chose to go on editing).
    bool closeOpenWindows();
    QMdiArea* mdiArea() const { return m_mdi; }

    // Opens a new search window on a SearchRequest of these.
    QWidget* OpenSearch(const QString& formName, const QString& sql, const QString& title);

    // The number of items whose scrap date has passed or falls this month or next. Throws DbError.
    static qint64 ScrapCount(clsCurrentDb& db);
    // Asks whether to list those items when there are any, and lists them unless the answer is No.
    void CheckScrapDates();
    // When a reminder is set and the newest backup is older than it (or there is none), asks whether to
    // back up now, and does unless the answer is No.
    void CheckBackupAge();
    // The backup at exit, when it is set: runs it, then keeps the newest backups as set.
    void BackupAtExit();

    // The status bar's line naming the database in use (lblDatabase): the file, or the server.
    void ShowDatabaseInUse();
    // Warns, once for this window, when the database file lies on a network file system; true when it
    // warned now. `reader` replaces the platform's look at the file system (tests).
    bool WarnIfNetworkFileSystem(const FileSystemTypeReader& reader = {});

    // Menu commands, each also reached through its action (objectName as below).
    void mnu_UserSetting_Click();   // 用户管理(&U)
    void mnuCopyData_Click();       // 系统数据备份
    void mnuVerifyBackup_Click();   // 验证备份
    void mnuRestoreData_Click();    // 系统数据恢复 (super administrators)
    void mnuBackupSettings_Click(); // 备份设置
    void mnuImportSheet_Click();    // 导入表格
    void mnu_LoginAgain_Click();    // 重新登陆(&R)
    void mnu_Exit_Click();          // 退出系统(&X)
    void mnuCategory_Click();       // 装备类别
    void mnuSource_Click();         // 装备形式: 装备来源
    void mnuStatus_Click();         // 装备状态
    void mnu_AddFolder_Click();     // 装备信息录入(&M)...
    void mnu_AddSound_Click();      // 装备信息查找(&E), Ctrl+H
    void mnuLogView_Click();        // 操作记录查询
    void mnu_BroFolder_Click();     // 人员信息(&M)
    void mnu_BroSound_Click();      // 人员信息查找(&E), Ctrl+M
    void mnuDepartment_Click();     // 部门单位信息
    void mnu_Find_Click();          // 业务处理操作(&C)
    void mnuScrapAlarm_Click();     // 报废报警
    void mnuLost_Click();           // 数据统计(&C)
    void mnu_About_Click();         // 关于
    void mnuRemind_Click();         // 提醒
    void mnuHelp_Click();           // 帮助, F1
    void mnuCascade_Click();        // 窗口: 层叠
    void mnuTile_Click();           // 窗口: 平铺
    void mnuNextWindow_Click();     // 窗口: 下一个窗口, Ctrl+F6, Ctrl+Tab
    void mnuPreviousWindow_Click(); // 窗口: 上一个窗口, Ctrl+Shift+F6, Ctrl+Shift+Tab

    // The reminders window, from the menu and at login.
    static inline const QString RemindFormName = QStringLiteral("frmRemind");
    // Opens the reminders after the scrap question unless this user turned them off at login.
    void CheckReminders();
    // The windows the 窗口 menu lists: the frame's children, then its open separate windows.
    QList<QWidget*> openWindows() const;
    // Brings `w` (a child's widget or a separate window) forward and gives it the focus.
    void activateWindowOf(QWidget* w);

protected:
    // Closing the frame ends the program, as 退出系统 does.
    void closeEvent(QCloseEvent* event) override;

private:
    QMenu* addMenu(const char* name, const QString& title);
    QAction* addItem(QMenu* menu, const char* name, const QString& caption, void (mdiFrm::*handler)(),
                     const QKeySequence& shortcut = {});
    // The rights rule for a guarded command: true when allowed, otherwise the refusal is shown.
    bool allowed() const;

    void fillWindowList();

    QMdiArea* m_mdi = nullptr;
    QMenu* m_windowMenu = nullptr;
    QList<QAction*> m_windowActions;
    QLabel* m_database = nullptr;
    bool m_networkWarned = false;
};

} // namespace vx
