/*
 * Builds the application's main frame, with its menus, its area for child windows and the status
 * line naming the database, and carries out the menu commands. Commands that open a window go
 * through openForm, which looks the form up by name in the context's registry and either brings an
 * open window forward or has placeForm make one; some ask allowed() first. showMain puts the frame
 * on screen and then runs the start-up checks one after another. Leaving, logging in again and
 * restoring a backup first call closeOpenWindows, because a child window may refuse to close and
 * so stop the command. Settings, session, database and form registry are reached through the
 * shared context.
 */
#include "session/mdiFrm.h"

#include "core/BackupArchive.h"
#include "core/Database.h"
#include "core/DateText.h"
#include "core/Log.h"
#include "core/UserPrefs.h"
#include "core/ui/Dialogs.h"
#include "core/ui/WorkProgress.h"
#include "session/AppContext.h"
#include "session/AppIcon.h"
#include "session/Backup.h"
#include "session/FormRegistry.h"
#include "session/WindowPlacement.h"
#include "session/frmAbout.h"
#include "session/frmBackupSettings.h"
#include "session/frmHelp.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>

namespace vx {

namespace {

// The frame's grey ground with the program's emblem faintly in the middle.
class FrameArea : public QMdiArea
{
public:
    using QMdiArea::QMdiArea;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The base class paints the ground first; the emblem would be covered if it were drawn
        // before.
        QMdiArea::paintEvent(event);
        // A third of the shorter edge, capped at 256: a 900 by 600 viewport gives 200, a 1200 by
        // 900 one gives 256 instead of 300. Below 96 pixels the result is under 32 and nothing is
        // drawn.
        const int side = qMin(256, qMin(viewport()->width(), viewport()->height()) / 3);
        if (side < 32)
            return;
        // The emblem is kept between paints and rendered again only when the side changes, as on a
        // resize.
        if (m_emblem.width() != side)
            m_emblem = ApplicationEmblem(side);
        QPainter p(viewport());
        p.setOpacity(0.12);
        p.drawPixmap((viewport()->width() - side) / 2, (viewport()->height() - side) / 2, m_emblem);
    }

private:
    QPixmap m_emblem;
};

// Works for a sub-window of the area as well as for a top-level window, so callers only have to
// pick which widget to hand over.
void bringForward(QWidget* window)
{
    // show() leaves a minimised window minimised, so it has to be restored first.
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

// Only stores how the two windows are made; nothing is built until openForm asks for the name. The
// names must match the strings used in the menu handlers below.
void registerSessionForms(FormRegistry& forms)
{
    FormSpec about;
    about.placement = FormPlacement::Modal;
    about.create = [](AppContext&, const FormArguments&, QWidget* parent) -> QWidget* {
        return new frmAbout(parent);
    };
    forms.add(QStringLiteral("frmAbout"), std::move(about));
    forms.add(QStringLiteral("frmHelp"),
              {FormPlacement::TopLevel,
               [](AppContext& ctx, const FormArguments&, QWidget* parent) -> QWidget* {
                   return new frmHelp(ctx.settings().programFolder(), parent);
               },
               true});
}

// The order matters: the label has to exist before ShowDatabaseInUse writes to it, and both the
// area and the window menu before fillWindowList reads them.
mdiFrm::mdiFrm(AppContext& context, QWidget* parent) : QMainWindow(parent), UsesAppContext(context)
{
    setObjectName(QStringLiteral("mdiFrm"));
    setWindowTitle(Caption);
    setWindowIcon(ApplicationIcon());
    // From here on the context points at this frame; the destructor takes the pointer back.
    m_ctx.setMainWindow(this);

    m_database = new QLabel(this);
    m_database->setObjectName(QStringLiteral("lblDatabase"));
    statusBar()->addPermanentWidget(m_database, 1);
    ShowDatabaseInUse();

    m_mdi = new FrameArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiArea"));
    m_mdi->setBackground(QColor(239, 239, 239));
    setCentralWidget(m_mdi);

    QMenu* sys = addMenu("mnu_SysTem", QStringLiteral("系统设置(&F)"));
    addItem(sys, "mnu_UserSetting", QStringLiteral("用户管理(&U)"), &mdiFrm::mnu_UserSetting_Click);
    addItem(sys, "mnuCopyData", QStringLiteral("系统数据备份"), &mdiFrm::mnuCopyData_Click);
    addItem(sys, "mnuVerifyBackup", QStringLiteral("验证备份"), &mdiFrm::mnuVerifyBackup_Click);
    addItem(sys, "mnuRestoreData", QStringLiteral("系统数据恢复"), &mdiFrm::mnuRestoreData_Click);
    addItem(sys, "mnuBackupSettings", QStringLiteral("备份设置"), &mdiFrm::mnuBackupSettings_Click);
    addItem(sys, "mnuImportSheet", QStringLiteral("导入表格"), &mdiFrm::mnuImportSheet_Click);
    addItem(sys, "mnu_LoginAgain", QStringLiteral("重新登陆(&R)"), &mdiFrm::mnu_LoginAgain_Click);
    addItem(sys, "mnu_Exit", QStringLiteral("退出系统(&X)"), &mdiFrm::mnu_Exit_Click);

    QMenu* equip = addMenu("mnuAdd", QStringLiteral("装备信息(&A)"));
    addItem(equip, "装备类别", QStringLiteral("装备类别"), &mdiFrm::mnuCategory_Click);
    addItem(equip, "装备形式", QStringLiteral("装备来源"), &mdiFrm::mnuSource_Click);
    addItem(equip, "装备状态", QStringLiteral("装备状态"), &mdiFrm::mnuStatus_Click);

    QMenu* opt = addMenu("mnuOpt", QStringLiteral("装备操作信息"));
    addItem(opt, "mnu_AddFolder", QStringLiteral("装备信息录入(&M)..."), &mdiFrm::mnu_AddFolder_Click);
    addItem(opt, "mnu_AddSound", QStringLiteral("装备信息查找(&E)"), &mdiFrm::mnu_AddSound_Click,
            QKeySequence(Qt::CTRL | Qt::Key_H));
    addItem(opt, "操作记录查询", QStringLiteral("操作记录查询"), &mdiFrm::mnuLogView_Click);

    QMenu* browse = addMenu("mnubrowse", QStringLiteral("人员信息(&B)"));
    addItem(browse, "mnu_BroFolder", QStringLiteral("人员信息(&M)"), &mdiFrm::mnu_BroFolder_Click);
    addItem(browse, "mnu_BroSound", QStringLiteral("人员信息查找(&E)"), &mdiFrm::mnu_BroSound_Click,
            QKeySequence(Qt::CTRL | Qt::Key_M));
    addItem(browse, "部门单位信息", QStringLiteral("部门单位信息"), &mdiFrm::mnuDepartment_Click);

    QMenu* find = addMenu("mnu_FindData", QStringLiteral("业务处理(&K)"));
    addItem(find, "mnu_Find", QStringLiteral("业务处理操作(&C)"), &mdiFrm::mnu_Find_Click);
    addItem(find, "报废报警", QStringLiteral("报废报警"), &mdiFrm::mnuScrapAlarm_Click);
    addItem(find, "mnuLost", QStringLiteral("数据统计(&C)"), &mdiFrm::mnuLost_Click);
    addItem(find, "mnuRemind", QStringLiteral("提醒"), &mdiFrm::mnuRemind_Click);

    m_windowMenu = addMenu("mnuWindow", QStringLiteral("窗口(&W)"));
    addItem(m_windowMenu, "mnuCascade", QStringLiteral("层叠"), &mdiFrm::mnuCascade_Click);
    addItem(m_windowMenu, "mnuTile", QStringLiteral("平铺"), &mdiFrm::mnuTile_Click);
    QAction* next = addItem(m_windowMenu, "mnuNextWindow", QStringLiteral("下一个窗口"),
                            &mdiFrm::mnuNextWindow_Click, QKeySequence(Qt::CTRL | Qt::Key_F6));
    // setShortcuts replaces the whole list, so the key given to addItem is repeated here or it
    // would be lost. The application-wide context set by addItem stays in force.
    next->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_F6), QKeySequence(Qt::CTRL | Qt::Key_Tab)});
    QAction* previous =
        addItem(m_windowMenu, "mnuPreviousWindow", QStringLiteral("上一个窗口"),
                &mdiFrm::mnuPreviousWindow_Click, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6));
    // Qt reports Tab pressed with Shift as Key_Backtab, so Key_Tab would not match here.
    previous->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)});
    m_windowMenu->addSeparator();
    // The list of open windows is made anew each time the menu opens, so it is never stale.
    connect(m_windowMenu, &QMenu::aboutToShow, this, &mdiFrm::fillWindowList);
    fillWindowList();

    // Commands of the menu bar itself, without a drop-down: the guide (also F1), then 关于 last.
    QAction* help = menuBar()->addAction(QStringLiteral("帮助"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    help->setShortcut(QKeySequence(Qt::Key_F1));
    // As in addItem, the key must also work while another window of the program has the focus.
    help->setShortcutContext(Qt::ApplicationShortcut);
    connect(help, &QAction::triggered, this, &mdiFrm::mnuHelp_Click);
    QAction* about = menuBar()->addAction(QStringLiteral("关于"));
    about->setObjectName(QStringLiteral("mnu_About"));
    connect(about, &QAction::triggered, this, &mdiFrm::mnu_About_Click);
    // The bar's own button for the menus that do not fit has no caption of its own.
    if (auto* more = menuBar()->findChild<QWidget*>(QStringLiteral("qt_menubar_ext_button")))
        more->setAccessibleName(QStringLiteral("更多菜单"));
}

mdiFrm::~mdiFrm()
{
    // Clears the pointer only if it still names this frame, so a frame registered later is not
    // unhooked by an older one going away.
    if (m_ctx.mainWindow() == this)
        m_ctx.setMainWindow(nullptr);
}

// Reuses the frame the context already knows, or makes one, and returns it. The frame owns itself:
// with WA_DeleteOnClose an accepted close deletes it, so callers must not keep the pointer past
// that. The checks come after the frame is shown, as they may put boxes and windows in front of
// it.
mdiFrm* mdiFrm::showMain(AppContext& context)
{
    mdiFrm* w = context.mainWindow() ? context.mainWindow() : new mdiFrm(context);
    w->setAttribute(Qt::WA_DeleteOnClose);
    // Where no window manager maximises (or it refuses), the frame still fills the screen.
    if (const QScreen* screen = w->screen())
        w->setGeometry(screen->availableGeometry());
    w->showMaximized();
    // It opens after the login has gone, so no window hands the focus over: it takes it itself.
    w->raise();
    w->activateWindow();
    // The constructor already filled the label, but a reused frame may by now have another
    // database.
    w->ShowDatabaseInUse();
    w->WarnIfNetworkFileSystem();
    w->CheckScrapDates();
    w->CheckReminders();
    w->CheckBackupAge();
    return w;
}

// Leaves the label empty when there is no database or it has no display name; otherwise the prefix
// tells a server from a file.
void mdiFrm::ShowDatabaseInUse()
{
    if (!m_ctx.hasDb()) {
        m_database->clear();
        return;
    }
    const clsCurrentDb& db = CurrentDb();
    m_database->setText(db.displayName().isEmpty() ? QString()
                                                   : (db.isServer() ? QStringLiteral("数据库服务器: ")
                                                                    : QStringLiteral("数据库: ")) +
                                                         db.displayName());
}

// Returns true only when the warning was shown. A server database or an empty path is passed over,
// and the frame warns once at most; while no network file system has been found, a later call
// looks again.
bool mdiFrm::WarnIfNetworkFileSystem(const FileSystemTypeReader& reader)
{
    if (m_networkWarned || !m_ctx.hasDb() || CurrentDb().isServer() || CurrentDb().path().isEmpty())
        return false;
    const std::optional<QString> fs = NetworkFileSystem(CurrentDb().path(), reader);
    if (!fs)
        return false;
    // Set before the box opens, so that a call arriving while it is on screen does not warn a
    // second time.
    m_networkWarned = true;
    LogInfo(QStringLiteral("数据库文件在网络文件系统 %1 上").arg(*fs));
    ShowMessage(NetworkFileSystemWarning(CurrentDb().displayName(), *fs), MbIconInformation);
    return true;
}

// The menu and its action in the bar get the same object name, so either can be looked up by it.
QMenu* mdiFrm::addMenu(const char* name, const QString& title)
{
    QMenu* m = menuBar()->addMenu(title);
    m->setObjectName(QString::fromUtf8(name));
    m->menuAction()->setObjectName(QString::fromUtf8(name));
    return m;
}

// The handler takes no argument; Qt drops the checked flag that triggered carries. An empty
// shortcut leaves the action without a key.
QAction* mdiFrm::addItem(QMenu* menu, const char* name, const QString& caption, void (mdiFrm::*handler)(),
                         const QKeySequence& shortcut)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromUtf8(name));
    if (!shortcut.isEmpty()) {
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::ApplicationShortcut); // also while a child window has the focus
    }
    connect(a, &QAction::triggered, this, handler);
    return a;
}

// Not a silent query: a refusal shows its message here, so callers simply do nothing on false.
// Call it once per command, or the user is told twice.
bool mdiFrm::allowed() const
{
    if (IsSuperAdmin())
        return true;
    ShowMessage(NoRightsMessage, MbIconInformation);
    return false;
}

// Finds the window a menu command would reuse. Windows marked with NewInstanceProperty are
// skipped, so one opened as an extra instance is not taken for the menu's own. Sub-windows of the
// area are searched first, then the visible top-level windows that are direct children of the
// frame.
QWidget* mdiFrm::findOpenForm(const QString& name) const
{
    const auto isMenuWindow = [&name](const QWidget* w) {
        return w->property(FormNameProperty).toString() == name && !w->property(NewInstanceProperty).toBool();
    };
    for (QMdiSubWindow* sub : m_mdi->subWindowList()) {
        if (QWidget* w = sub->widget(); w && isMenuWindow(w))
            return w;
    }
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The direct children also include the menu bar, status bar and area; isWindow leaves
        // those out, and a hidden window does not count as open.
        if (w->isWindow() && w->isVisible() && isMenuWindow(w))
            return w;
    }
    return nullptr;
}

// Returns true when nothing is left to close, also when nothing was open. On false, the windows
// closed before the refusing one stay closed, so the caller must give up its command but cannot
// bring them back.
bool mdiFrm::closeOpenWindows()
{
    // Each window may still hold an edit it asks about; one that stays open stops the exit.
    for (QMdiSubWindow* sub : m_mdi->subWindowList()) {
        if (!sub->close())
            return false;
    }
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The tests run left to right, so close() is only called on a visible window, and a hidden
        // one cannot block the exit.
        if (w->isWindow() && w->isVisible() && !w->close())
            return false;
    }
    return true;
}

// Returns the window reused or made, or nullptr when the name is not registered or has no factory.
// When an open window is reused, the arguments are not passed on to it; a caller whose arguments
// must take effect asks for a new instance, as OpenSearch does.
QWidget* mdiFrm::openForm(const QString& name, bool newInstance, const FormArguments& arguments)
{
    const FormSpec* spec = m_ctx.forms.find(name);
    if (!spec || !spec->create)
        return nullptr; // not built yet: the command does nothing

    if (spec->single && !newInstance) {
        if (QWidget* open = findOpenForm(name)) {
            // A form inside the area has its QMdiSubWindow as parent, and that frame must be
            // activated and raised, not the form in it. For a top-level form the cast gives null.
            if (auto* sub = qobject_cast<QMdiSubWindow*>(open->parentWidget())) {
                m_mdi->setActiveSubWindow(sub);
                bringForward(sub);
            } else {
                bringForward(open);
            }
            return open;
        }
    }

    return placeForm(m_ctx, arguments, name, *spec, this, m_mdi, newInstance);
}

// The window opened is the one registered as SearchFormName; formName is only handed along in the
// request. Asking for a new instance each time lets several searches stand side by side with their
// own SQL.
QWidget* mdiFrm::OpenSearch(const QString& formName, const QString& sql, const QString& title)
{
    SearchRequest search;
    search.FormName = formName;
    search.SourceSql = sql;
    search.Title = title;
    FormArguments arguments;
    arguments.search = std::move(search);
    return openForm(SearchFormName, true, arguments);
}

// Gives the first column of the first row, or 0 when the recordset is not open or has no rows. A
// DbError is left to the caller.
qint64 mdiFrm::ScrapCount(clsCurrentDb& db)
{
    RecordsetPtr rs = db.OpenRecordset(ScrapCountSql, 1, 3);
    if (!rs->isOpen() || rs->recordCount() == 0)
        return 0;
    rs->moveFirst();
    return rs->value(0).toInt();
}

// A failed query is told and then dropped, so the remaining start-up checks still run. With a
// count of 0 the user sees nothing.
void mdiFrm::CheckScrapDates()
{
    qint64 count = 0;
    try {
        count = ScrapCount(CurrentDb());
    } catch (const DbError& e) {
        ShowMessage(QStringLiteral("无法检查装备报废日期: %1").arg(e.message()), MbIconInformation);
        return;
    }
    if (count == 0)
        return;
    // Any answer other than No opens the list.
    if (ShowMessage(ScrapQuestion, MbYesNo) != IdNo)
        mnuScrapAlarm_Click();
}

// The switch is kept per user under the session's name, and a user who has not set it is reminded.
void mdiFrm::CheckReminders()
{
    if (!UserPrefs(m_ctx.session.userName).value(UserPrefs::RemindAtLogin, true).toBool())
        return;
    // Only when something is due; the window is the menu's 提醒.
    const FormSpec* spec = m_ctx.forms.find(RemindFormName);
    // A form without a wanted test counts as due; an unregistered form is skipped.
    if (spec && (!spec->wanted || spec->wanted(m_ctx)))
        openForm(RemindFormName);
}

// Lists the area's sub-windows first, then the visible top-level children that carry a form name,
// which keeps out dialogs without one. fillWindowList numbers the windows in this order.
QList<QWidget*> mdiFrm::openWindows() const
{
    QList<QWidget*> out;
    for (QMdiSubWindow* sub : m_mdi->subWindowList()) {
        if (sub->widget())
            out << sub->widget();
    }
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isWindow() && w->isVisible() && !w->property(FormNameProperty).toString().isEmpty())
            out << w;
    }
    return out;
}

void mdiFrm::activateWindowOf(QWidget* w)
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) {
        m_mdi->setActiveSubWindow(sub);
        bringForward(sub);
    } else {
        bringForward(w);
    }
}

// Removes its own entries from the last time, kept in m_windowActions, and appends new ones; the
// fixed commands and the separator above them are not touched.
void mdiFrm::fillWindowList()
{
    for (QAction* a : std::as_const(m_windowActions)) {
        // deleteLater frees the action only once the event loop runs again, so it is taken out of
        // the menu at once or it would show beside its replacement.
        m_windowMenu->removeAction(a);
        a->deleteLater();
    }
    m_windowActions.clear();
    const QMdiSubWindow* active = m_mdi->activeSubWindow();
    int n = 0;
    for (QWidget* w : openWindows()) {
        ++n;
        const QString caption = w->windowTitle().isEmpty() ? w->objectName() : w->windowTitle();
        // The first nine get their digit as access key, as in other programs of many windows.
        QAction* a = m_windowMenu->addAction(n <= 9 ? QStringLiteral("&%1 %2").arg(n).arg(caption)
                                                    : QStringLiteral("%1 %2").arg(n).arg(caption));
        a->setObjectName(QStringLiteral("mnuWindowItem"));
        a->setCheckable(true);
        a->setChecked(active && active->widget() == w);
        // The window may be destroyed while its entry still exists; the guarded pointer then turns
        // null and the click does nothing.
        QPointer<QWidget> target(w);
        connect(a, &QAction::triggered, this, [this, target] {
            if (target)
                activateWindowOf(target);
        });
        m_windowActions << a;
    }
}

void mdiFrm::mnuCascade_Click()
{
    m_mdi->cascadeSubWindows();
}

void mdiFrm::mnuTile_Click()
{
    m_mdi->tileSubWindows();
}

void mdiFrm::mnuNextWindow_Click()
{
    m_mdi->activateNextSubWindow();
}

void mdiFrm::mnuPreviousWindow_Click()
{
    m_mdi->activatePreviousSubWindow();
}

void mdiFrm::mnuRemind_Click()
{
    openForm(RemindFormName);
}

void mdiFrm::mnuHelp_Click()
{
    openForm(QStringLiteral("frmHelp"));
}

// Handles the frame's own close. Once the program is ending, the windows are not asked again and
// no second backup or session end is started. A child window that refuses keeps the frame open.
void mdiFrm::closeEvent(QCloseEvent* event)
{
    if (!ProgramEnding() && !closeOpenWindows()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    if (event->isAccepted() && !ProgramEnding()) {
        // The backup comes before EndSession because it records the session's user name, and
        // EndProgram comes last.
        BackupAtExit();
        EndSession();
        EndProgram(0);
    }
}

void mdiFrm::mnu_UserSetting_Click()
{
    if (allowed())
        openForm(QStringLiteral("frmUser"));
}

// Open to every user, as there is no allowed() check; CheckBackupAge calls it too.
void mdiFrm::mnuCopyData_Click()
{
    BackupOutcome r;
    {
        // The inner block destroys the progress window before a message is shown, so the two are
        // not on screen together.
        WorkProgress progress(QStringLiteral("正在备份数据库..."), this);
        r = BackupDatabase(
            CurrentDb(), m_ctx.settings(), QDateTime::currentDateTime(),
            [&](int done, int total) { return progress.step(done, total); },
            BackupSettings::load(m_ctx.settings()).kind, m_ctx.session.userName);
    }
    if (!r.ok) {
        ShowMessage(r.error, MbIconInformation);
        return;
    }
    // A file's backups lie beside it, where the user keeps the database; a server's go to a folder of the
    // backup settings, which the message names so that the user can find them.
    QString done = BackupDoneMessage;
    if (CurrentDb().isServer()) {
        done += QStringLiteral("\n备份文件保存在文件夹 %1:").arg(QDir::toNativeSeparators(r.folder));
        for (const QString& f : {r.file, r.archive}) {
            // Either name may be empty, depending on what the backup wrote, and an empty one would
            // add a blank line.
            if (!f.isEmpty())
                done += u'\n' + QFileInfo(f).fileName();
        }
    }
    ShowMessage(done, MbIconInformation);
}

namespace {

const QString ArchiveFilter = QStringLiteral("完整备份 (*数据库备份.zip *.zip)");

} // namespace

// Only reads the chosen archive and reports on it, so it needs no rights check. Cancelling the
// file dialog gives an empty name and ends the command.
void mdiFrm::mnuVerifyBackup_Click()
{
    const QString archive = GetOpenFileName(this, QStringLiteral("验证备份"),
                                            BackupFolder(CurrentDb(), m_ctx.settings()), ArchiveFilter);
    if (archive.isEmpty())
        return;
    backup::VerifyReport report;
    {
        WorkProgress progress(QStringLiteral("正在验证备份..."), this);
        report = backup::VerifyArchive(archive,
                                       [&](qint64 done, qint64 total) { return progress.step(done, total); });
    }
    ShowMessage(QStringLiteral("%1\n\n%2").arg(QDir::toNativeSeparators(archive), report.text()),
                report.ok ? MbIconInformation : MbIconWarning);
}

// Everything that can stop the restore comes before the database is touched: rights, kind of
// database, choice of file, verification, the user's answer and the closing of the windows.
void mdiFrm::mnuRestoreData_Click()
{
    if (!allowed())
        return;
    // The backend can only be asked of an open connection. A database that is not open passes, so
    // a file that fails to open can still be replaced by its path.
    if (CurrentDb().isOpen() && CurrentDb().connection().backend() != Backend::Sqlite) {
        ShowMessage(QStringLiteral("服务器上的数据库请由管理员用 vexholm-admin 恢复。"), MbIconInformation);
        return;
    }
    const QString database = CurrentDb().path();
    const QString archive = GetOpenFileName(this, QStringLiteral("系统数据恢复"),
                                            BackupFolder(CurrentDb(), m_ctx.settings()), ArchiveFilter);
    if (archive.isEmpty() || database.isEmpty())
        return;
    backup::RestorePreview preview;
    {
        WorkProgress progress(QStringLiteral("正在验证备份..."), this);
        preview = backup::PreviewRestore(
            archive, database, [&](qint64 done, qint64 total) { return progress.step(done, total); });
    }
    if (!preview.verify.ok) {
        // A verification the user broke off ends quietly; a failed one is explained.
        if (!preview.verify.cancelled)
            ShowMessage(QStringLiteral("备份 %1 不能用于恢复:\n%2")
                            .arg(QDir::toNativeSeparators(archive), preview.verify.text()),
                        MbIconWarning);
        return;
    }
    const QString question =
        QStringLiteral("%1\n\n恢复会关闭所有窗口, 用备份替换数据库 %2 (原文件另存)。是否恢复?")
            .arg(preview.text(), QDir::toNativeSeparators(database));
    // No is the default button and anything but Yes stops, the reverse of the backup reminder,
    // since this command replaces data.
    if (ShowMessage(question, MbYesNo | MbIconQuestion | MbDefButton2) != IdYes)
        return;
    // Windows are closed only after the user agreed, and before the file is swapped, so that none
    // goes on showing or writing rows of the old database.
    if (!closeOpenWindows())
        return;
    backup::RestoreOutcome outcome;
    // The restore runs inside the callback, on the path SwitchDatabase hands it. The lambda
    // captures outcome by reference, and it is read right after the call.
    SwitchDatabase(CurrentDb(), [&](const QString& path) {
        WorkProgress progress(QStringLiteral("正在恢复数据..."), this);
        outcome = backup::RestoreArchive(
            archive, path, QDateTime::currentDateTime(),
            [&](qint64 done, qint64 total) { return progress.step(done, total); }, m_ctx.session.userName);
    });
    if (!outcome.ok) {
        ShowMessage(outcome.error, MbIconWarning);
        return;
    }
    QString done = QStringLiteral("恢复成功!");
    // Each part set aside is named only if there was one, so the user knows where the former data
    // went.
    if (!outcome.replacedDatabase.isEmpty())
        done +=
            QStringLiteral("\n原数据库已另存为 %1").arg(QDir::toNativeSeparators(outcome.replacedDatabase));
    if (!outcome.replacedAttachments.isEmpty())
        done += QStringLiteral("\n被替换的附件保存在 %1")
                    .arg(QDir::toNativeSeparators(outcome.replacedAttachments));
    if (!outcome.replacedMappings.isEmpty())
        done += QStringLiteral("\n原来的导入表格列对应关系已另存为 %1")
                    .arg(QDir::toNativeSeparators(outcome.replacedMappings));
    ShowMessage(done, MbIconInformation);
}

void mdiFrm::mnuBackupSettings_Click()
{
    frmBackupSettings dialog(m_ctx.settings(), this);
    dialog.exec();
}

// A reminder interval of 0 or less turns the check off. With 7 days, a backup 3 days old passes
// and one 7 days old brings the question; without any backup the question is always asked.
void mdiFrm::CheckBackupAge()
{
    const int days = BackupSettings::load(m_ctx.settings()).remindDays;
    if (days <= 0 || !CurrentDb().isOpen())
        return;
    const QDateTime last = LastBackupTime(CurrentDb(), m_ctx.settings());
    const QDateTime now = QDateTime::currentDateTime();
    // daysTo counts midnights passed, not full 24 hours: from 23:00 yesterday to 01:00 today is 1
    // day.
    if (last.isValid() && last.daysTo(now) < days)
        return;
    const QString question = last.isValid()
                                 ? QStringLiteral("上次备份是 %1 天前 (%2), 已超过 %3 天。是否现在备份?")
                                       .arg(last.daysTo(now))
                                       .arg(shownMinuteText(last))
                                       .arg(days)
                                 : QStringLiteral("数据库还没有备份过。是否现在备份?");
    if (ShowMessage(question, MbYesNo | MbIconQuestion) != IdNo)
        mnuCopyData_Click();
}

// Does nothing unless the setting is on and the database is open. It returns no result, so a
// failed or cancelled backup does not hold up the exit; a failure is told, a cancel is not.
void mdiFrm::BackupAtExit()
{
    const BackupSettings s = BackupSettings::load(m_ctx.settings());
    if (!s.atExit || !CurrentDb().isOpen())
        return;
    BackupOutcome r;
    {
        WorkProgress progress(QStringLiteral("退出前正在备份数据库..."), this);
        r = BackupDatabase(
            CurrentDb(), m_ctx.settings(), QDateTime::currentDateTime(),
            [&](int done, int total) { return progress.step(done, total); }, s.kind, m_ctx.session.userName);
    }
    if (!r.ok) {
        if (!r.cancelled)
            ShowMessage(r.error, MbIconInformation);
        return;
    }
    // Reached only after a successful backup, so a failure does not cost an older one. A keep of 0
    // or less removes nothing.
    if (s.keep > 0)
        backup::RemoveOldBackups(r.folder, s.keep);
}

// Ends this process and starts the program afresh instead of showing the login here. The session
// ends before the new process starts. If the start fails the user is told, and this process ends
// all the same. No exit backup is made on this path.
void mdiFrm::mnu_LoginAgain_Click()
{
    if (!closeOpenWindows())
        return;
    EndSession();
    const QString program = QCoreApplication::applicationFilePath();
    if (!m_ctx.startProgram(program))
        ShowMessage(QStringLiteral("无法重新启动程序 %1, 请手动启动。").arg(program), MbIconInformation);
    EndProgram(0);
}

// Takes the same steps in the same order as closeEvent, without closing the frame itself; a change
// to one belongs in the other.
void mdiFrm::mnu_Exit_Click()
{
    if (!closeOpenWindows())
        return;
    BackupAtExit();
    EndSession();
    EndProgram(0);
}

void mdiFrm::mnuImportSheet_Click()
{
    if (allowed())
        openForm(QStringLiteral("frmImportSheet"));
}

void mdiFrm::mnuCategory_Click()
{
    if (allowed())
        openForm(QStringLiteral("frm装备类别"));
}

void mdiFrm::mnuSource_Click()
{
    // openForm matches the registered name exactly and does nothing on a miss, so a changed
    // character here would leave the menu item dead without a message.
    if (allowed())
        openForm(QStringLiteral("frm装备形势"));
}

void mdiFrm::mnuStatus_Click()
{
    if (allowed())
        openForm(QStringLiteral("frm装备状态"));
}

void mdiFrm::mnu_AddFolder_Click()
{
    openForm(QStringLiteral("frmCommitteeman"));
}

void mdiFrm::mnu_AddSound_Click()
{
    // The first name goes into the search request; the window that opens is the search form.
    OpenSearch(QStringLiteral("frmCommitteeman"), EquipSearchSql, QStringLiteral("装备信息查找"));
}

void mdiFrm::mnuLogView_Click()
{
    openForm(QStringLiteral("Form1"));
}

void mdiFrm::mnu_BroFolder_Click()
{
    openForm(QStringLiteral("frmOverTrue"));
}

void mdiFrm::mnu_BroSound_Click()
{
    OpenSearch(QStringLiteral("frmTureOver"), PersonSearchSql, QStringLiteral("人员信息查找"));
}

void mdiFrm::mnuDepartment_Click()
{
    if (allowed())
        openForm(QStringLiteral("frm部门单位信息"));
}

void mdiFrm::mnu_Find_Click()
{
    openForm(QStringLiteral("frmOpt"));
}

// Serves both the menu item and the Yes answer in CheckScrapDates.
void mdiFrm::mnuScrapAlarm_Click()
{
    OpenSearch(QStringLiteral("frmCommitteeman"), ScrapListSql, QStringLiteral("时间报废报警"));
}

void mdiFrm::mnuLost_Click()
{
    openForm(QStringLiteral("frmTj"));
}

void mdiFrm::mnu_About_Click()
{
    openForm(QStringLiteral("frmAbout"));
}

} // namespace vx
