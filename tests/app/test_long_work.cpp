// Long work shows its progress and can be cancelled, on a database of 60 000 equipment rows: opening the
// list in a search window (its first rows at once, the rest read meanwhile, with 取消 beside the count),
// the export of that list, and the backup; and the conversion of an Access database, which runs the import as
// a child process. The boxes are the real ones; Cancel is clicked on them.

#include "admin/DemoData.h"
#include "app/AppTestEnv.h"
#include "app/Startup.h"
#include "browse/ExportToExcel.h"
#include "core/Database.h"
#include "core/Settings.h"
#include "core/ui/Dialogs.h"
#include "core/ui/FetchProgress.h"
#include "session/AccessConversion.h"
#include "session/Session.h"
#include "session/mdiFrm.h"
#include "support/DocumentsFolder.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace vx;

namespace {

constexpr int Rows = 60000;

// Watches for a progress box on the screen while the work runs (the work lets events through), tells
// what it said, saves a picture of it as `shot` (build/screenshots), and clicks its Cancel when asked to.
class ProgressWatch
{
public:
    explicit ProgressWatch(bool cancel, const QString& shot = {}) : m_cancel(cancel), m_shot(shot)
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    bool seen() const { return !m_label.isNull(); }
    QString label() const { return m_label; }
    bool clicked() const { return m_clicked; }

private:
    void poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QProgressDialog*>(w);
            if (!box || !box->isVisible())
                continue;
            if (m_label.isNull() && !m_shot.isEmpty()) {
                const QString folder = QStringLiteral(VX_BINARY_DIR "/screenshots");
                QDir().mkpath(folder);
                box->grab().save(folder + u'/' + m_shot + QStringLiteral(".png"));
            }
            m_label = box->labelText();
            if (m_cancel && !m_clicked) {
                for (QPushButton* b : box->findChildren<QPushButton*>()) {
                    if (b->isVisible() && b->text() == QStringLiteral("取消")) {
                        QTest::mouseClick(b, Qt::LeftButton);
                        m_clicked = true;
                    }
                }
            }
            if (!m_cancel || m_clicked)
                m_timer.stop();
            return;
        }
    }

    bool m_cancel;
    QString m_shot;
    bool m_clicked = false;
    QString m_label;
    QTimer m_timer;
};

bool progressBoxOpen()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QProgressDialog*>(w) && w->isVisible())
            return true;
    }
    return false;
}

} // namespace

class TestLongWork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_world = std::make_unique<test::SignedInProgram>();
        admin::fillReferenceTables(m_world->db.conn());
        QCOMPARE(admin::fillDemoData(m_world->db.conn(), Rows).equipment, Rows);
        InstallFetchProgressDialog(m_world->ctx); // as the program does
        m_main = new mdiFrm(m_world->ctx);
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main));
        m_documents = std::make_unique<test::DocumentsFolder>();
        setExportOpener([this](const QString& path, const std::function<void(bool)>& done) {
            m_opened << path;
            done(true);
        });
    }

    void cleanupTestCase()
    {
        setExportOpener({});
        m_documents.reset();
        delete m_main.data();
        m_world.reset();
        DialogSeam::disable();
    }

    void init() { DialogSeam::clear(); }

    void searchShowsItsFirstRowsAtOnce()
    {
        m_main->activateWindow(); // the shortcut belongs to the active window
        QVERIFY(QTest::qWaitForWindowActive(m_main));
        QTest::keyClick(m_main, Qt::Key_H, Qt::ControlModifier);
        QTableView* grid = searchGrid();
        QVERIFY(grid);
        // No box in the way: the first rows are there, the count line tells the rest is being read.
        QVERIFY(!progressBoxOpen());
        QVERIFY(grid->model()->rowCount() > 0);
        QVERIFY(grid->model()->rowCount() < Rows);
        QVERIFY2(countText().startsWith(QStringLiteral("正在读取… ")), qPrintable(countText()));
        QVERIFY(cancelButton()->isVisible());
        grid->window()->grab().save(screenshotFolder() + QStringLiteral("/progress-list.png"));
        QTRY_COMPARE_WITH_TIMEOUT(grid->model()->rowCount(), Rows, 60000);
        QTRY_COMPARE(countText(), QStringLiteral("当前显示的记录数为:%1").arg(Rows));
        QVERIFY(!cancelButton()->isVisible());
        QCOMPARE(DialogSeam::messages(), QStringList{});
        closeSearches();
    }

    void searchCancelledKeepsWhatWasRead()
    {
        m_main->activateWindow(); // the shortcut belongs to the active window
        QVERIFY(QTest::qWaitForWindowActive(m_main));
        QTest::keyClick(m_main, Qt::Key_H, Qt::ControlModifier);
        QTableView* grid = searchGrid();
        QVERIFY(grid);
        QVERIFY(cancelButton()->isVisible());
        QTest::mouseClick(cancelButton(), Qt::LeftButton);
        const int kept = grid->model()->rowCount();
        QVERIFY(kept > 0);
        QVERIFY(kept < Rows);
        QCOMPARE(countText(),
                 QStringLiteral("当前显示的记录数为:%1 (已取消读取, 只列出已读取的记录)").arg(kept));
        QVERIFY(!cancelButton()->isVisible());
        QTest::qWait(100);
        QCOMPARE(grid->model()->rowCount(), kept);
        QCOMPARE(DialogSeam::messages(), QStringList{});
        closeSearches();
        // The connection is unharmed: the next list reads in full.
        QCOMPARE(m_world->ctx.db().OpenRecordset(QStringLiteral("select ID from tblEquip"))->recordCount(),
                 Rows);
    }

    void sortWaitsForTheWholeList()
    {
        m_main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_main));
        QTest::keyClick(m_main, Qt::Key_H, Qt::ControlModifier);
        QTableView* grid = searchGrid();
        QVERIFY(grid);
        QWidget* search = grid->parentWidget();
        search->findChild<QComboBox*>(QStringLiteral("Combo1"))->setEditText(QStringLiteral("装备名称"));
        QVERIFY(grid->model()->rowCount() < Rows);
        QTest::mouseClick(search->findChild<QPushButton*>(QStringLiteral("IsBDown")), Qt::LeftButton);
        QCOMPARE(grid->model()->rowCount(), Rows);
        QCOMPARE(countText(), QStringLiteral("当前显示的记录数为:%1").arg(Rows));
        closeSearches();
    }

    void exportShowsItsProgressAndCancels()
    {
        RecordsetPtr rs = m_world->ctx.db().OpenRecordset(QStringLiteral("Select * from tblEquip "));
        QCOMPARE(rs->recordCount(), Rows);
        const QStringList before = QDir(exportFolder()).entryList(QDir::Files);
        ProgressWatch watch(true, QStringLiteral("progress-export"));
        const QString written = ExportToExcel(*rs, m_main);
        QVERIFY2(watch.seen(), "an export this long shows its progress");
        QVERIFY(watch.clicked());
        QVERIFY(written.isEmpty());
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(QDir(exportFolder()).entryList(QDir::Files), before); // nothing half-written left
        QVERIFY(!progressBoxOpen());
    }

    void exportRunsToTheEnd()
    {
        RecordsetPtr rs = m_world->ctx.db().OpenRecordset(QStringLiteral("Select * from tblEquip "));
        ProgressWatch watch(false);
        const QString written = ExportToExcel(*rs, m_main);
        QVERIFY(watch.seen());
        QVERIFY(!written.isEmpty());
        QCOMPARE(m_opened, QStringList{written});
        QVERIFY(QFileInfo(written).size() > 0);
        QFile::remove(written);
        m_opened.clear();
        QVERIFY(!progressBoxOpen());
    }

    // The backup's box appears only when the copy takes a while; its Cancel is wired to stop the copy at
    // once, leaving no backup file: the box is found as the copy starts and cancelled as its button does.
    void backupCancelledLeavesNoFile()
    {
        const QStringList pattern{QStringLiteral("*数据库备份.mdb")};
        bool found = false;
        QTimer finder;
        finder.setInterval(0);
        connect(&finder, &QTimer::timeout, [&] {
            if (auto* box = m_main->findChild<QProgressDialog*>()) {
                finder.stop();
                found = true;
                box->cancel(); // what its 取消 button does
            }
        });
        finder.start();
        m_main->mnuCopyData_Click();
        QVERIFY2(found, "the copy lets events through while it runs");
        QCOMPARE(DialogSeam::messages(), QStringList{QStringLiteral("备份已取消, 没有生成备份文件。")});
        QVERIFY(QDir(m_world->db.folder()).entryList(pattern, QDir::Files).isEmpty());
        QVERIFY(m_world->ctx.db().isOpen());

        // Not cancelled, it writes its file.
        DialogSeam::clear();
        m_main->mnuCopyData_Click();
        QCOMPARE(DialogSeam::messages(), QStringList{mdiFrm::BackupDoneMessage});
        QCOMPARE(QDir(m_world->db.folder()).entryList(pattern, QDir::Files).size(), 1);
    }

    // The conversion's box shows at once and its 取消 stops the import: the Access file stays as it was,
    // nothing else is left in its folder, and the user is told.
    void conversionCancelledLeavesTheOriginal()
    {
        const QString access = QStringLiteral(VX_SOURCE_DIR "/../shared/testdata/access/jet4-types.mdb");
        if (!QFile::exists(access))
            QSKIP("the Access sample files are not beside the source tree");
        QTemporaryDir folder;
        const QString data = folder.filePath(QStringLiteral("Data.mdb"));
        QVERIFY(QFile::copy(access, data));
        const auto digest = [&] {
            QFile f(data);
            return f.open(QIODevice::ReadOnly)
                       ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                       : QByteArray();
        };
        const QByteArray original = digest();
        SetAccessImportProgram(QStringLiteral(VX_BINARY_DIR "/bin/vexholm-admin"));
        DialogSeam::answerMessage(IdYes); // convert it
        ProgressWatch watch(true, QStringLiteral("progress-conversion"));
        const bool converted = ConvertAccessDatabaseIfNeeded(data);
        SetAccessImportProgram({});
        QVERIFY(watch.clicked());
        QVERIFY2(watch.label().startsWith(QStringLiteral("正在转换数据库")), qPrintable(watch.label()));
        QVERIFY(!converted);
        QCOMPARE(digest(), original);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Data.mdb")});
        const QStringList told = DialogSeam::messages();
        QCOMPARE(told.size(), 2);
        QVERIFY2(told.last().startsWith(QStringLiteral("数据库转换已取消")), qPrintable(told.last()));
        QVERIFY(!progressBoxOpen());
    }

private:
    void closeSearches()
    {
        m_main->mdiArea()->closeAllSubWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(m_main->mdiArea()->subWindowList().isEmpty());
    }

    static QString screenshotFolder()
    {
        const QString folder = QStringLiteral(VX_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        return folder;
    }

    QWidget* searchControl() const
    {
        QTableView* grid = searchGrid();
        return grid ? grid->parentWidget() : nullptr;
    }
    QString countText() const
    {
        return searchControl()->findChild<QLabel*>(QStringLiteral("lblCount"))->text();
    }
    QPushButton* cancelButton() const
    {
        return searchControl()->findChild<QPushButton*>(QStringLiteral("cancelFetch"));
    }

    QTableView* searchGrid() const
    {
        const QList<QMdiSubWindow*> subs = m_main->mdiArea()->subWindowList(QMdiArea::CreationOrder);
        QWidget* search = subs.isEmpty() ? nullptr : subs.last()->widget();
        return search && search->windowTitle() == QStringLiteral("装备信息查找")
                   ? search->findChild<QTableView*>(QStringLiteral("dg"))
                   : nullptr;
    }

    std::unique_ptr<test::SignedInProgram> m_world;
    std::unique_ptr<test::DocumentsFolder> m_documents;
    QPointer<mdiFrm> m_main;
    QStringList m_opened;
};

QTEST_MAIN(TestLongWork)
#include "test_long_work.moc"
