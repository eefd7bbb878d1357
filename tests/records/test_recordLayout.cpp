// The record forms as the user sees them, filled with data: every caption fits its label, and the panels
// stand where the forms put them (fields above the toolbar, the grid below it, photo and attachments to
// the right of the fields). The pictures go to <build>/screenshots for a look.

#include "controls/UsrText.h"
#include "controls/usrCombo.h"
#include "records/AttachmentStore.h"
#include "records/RecordsTestEnv.h"
#include "records/frmCommitteeman.h"
#include "records/frmOverTrue.h"
#include "records/usrBar.h"

#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace vx;
using vx::test::RecordsEnv;

namespace {

// The build supplies VX_BINARY_DIR as a string literal, which QStringLiteral needs. The path keeps
// its trailing slash because Save appends the file name directly.
QString ShotFolder()
{
    const QString folder = QStringLiteral(VX_BINARY_DIR) + QStringLiteral("/screenshots/");
    // QImage::save creates no folders, so the path must exist first. mkpath also succeeds when the
    // folder is already there, so repeated calls do no harm.
    QDir().mkpath(folder);
    return folder;
}

// Gives a control's rectangle in the form's coordinates. A widget's own geometry is relative to
// its direct parent, so controls nested in different panels can be compared only after this
// mapping. The form must be an ancestor of the control.
QRect In(const QWidget* w, const QWidget* form)
{
    return QRect(w->mapTo(form, QPoint(0, 0)), w->size());
}

// Every visible caption has the room its text needs, and no two visible controls of the form overlap.
void CheckReadable(QWidget* form)
{
    for (QLabel* l : form->findChildren<QLabel*>()) {
        // isVisibleTo leaves out captions inside a hidden panel, such as the repair panel while
        // the lend panel shows.
        if (!l->isVisibleTo(form) || l->text().isEmpty())
            continue;
        // The text is measured as a single unwrapped line. A failed QVERIFY2 here returns from
        // this helper only; the test is marked failed but its caller runs on.
        QVERIFY2(l->width() >= l->fontMetrics().horizontalAdvance(l->text()),
                 qPrintable(l->objectName() + u' ' + l->text()));
    }
    for (QPushButton* b : form->findChildren<QPushButton*>())
        if (b->isVisibleTo(form))
            QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()) + 4, qPrintable(b->text()));
}

void Save(QWidget* form, const QString& name)
{
    // grab renders the widget with its children, so windows lying over the form do not get into
    // the picture.
    const QImage shot = form->grab().toImage();
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(ShotFolder() + name));
}

// Fills the lookup tables, two people and two items. Item 1 has nearly every field set, a photo
// and two attachments; item 2 is mostly blank. Call it before building a form, so that the form
// finds the rows when it loads.
void AddEquipment(RecordsEnv& env)
{
    auto& c = env.db.conn();
    for (const char* s : {"在用", "借出", "维修"})
        c.execute(QStringLiteral("insert into 装备状态 ([名 称]) values (?)"), {s});
    c.execute(QStringLiteral("insert into 装备类别 ([名 称]) values ('计算机')"));
    c.execute(QStringLiteral("insert into 装备形势 ([名 称]) values ('采购')"));
    c.execute(QStringLiteral("insert into 部门单位信息 ([名 称]) values ('信息中心')"));
    c.execute(QStringLiteral("insert into tblTureOver (人员编号, 人员名称, 单位, 备注) values ('001', "
                             "'张三', '信息中心', '管理员')"));
    c.execute(QStringLiteral(
        "insert into tblTureOver (人员编号, 人员名称, 单位) values ('002', '李四', '信息中心')"));
    const QString insert = QStringLiteral("insert into tblEquip (装备ID, 装备名称, 装备数量, 装备类别, "
                                          "装备形式, 装备状态, 操作人员, 相关单位, 供应商名称, "
                                          "电话, 传真, 办公地, 通信地址, 邮编, 备注, 报废日期, 借出人, "
                                          "借出日期, 预还日期, 维修经费, 维修日期, 图片对应ID) "
                                          "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    QImage photo(120, 90, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels until it is filled.
    photo.fill(QColor(70, 130, 180));
    // The file name must equal the last value of item 1's row below, which is how the record
    // refers to its photo.
    photo.save(env.folder() + QStringLiteral("2024010209303012.png"));
    // The values follow the column list strictly by position, 22 in all. A QDateTime built from a
    // valid date and a null time stands at midnight.
    c.execute(insert, {"1",
                       "激光打印机",
                       2,
                       "计算机",
                       "采购",
                       "借出",
                       "张三",
                       "信息中心",
                       "某某科技有限公司",
                       "010-62345678",
                       "010-62345679",
                       "北京",
                       "海淀区中关村大街1号",
                       "100080",
                       "三楼机房\n每月检查一次",
                       QDateTime(QDate(2030, 6, 30), QTime()),
                       "李四",
                       QDateTime(QDate(2024, 5, 6), QTime()),
                       QDateTime(QDate(2024, 6, 6), QTime()),
                       0,
                       QDateTime(QDate(2024, 1, 1), QTime()),
                       "2024010209303012.png"});
    // Unused texts are stored as empty strings, while the two lending dates are null.
    c.execute(insert, {"2",
                       "扫描仪",
                       1,
                       "计算机",
                       "采购",
                       "维修",
                       "李四",
                       "信息中心",
                       "",
                       "",
                       "",
                       "",
                       "",
                       "",
                       "",
                       QDateTime(QDate(2028, 1, 1), QTime()),
                       "",
                       Value(),
                       Value(),
                       350,
                       QDateTime(QDate(2024, 3, 3), QTime()),
                       ""});
    QString s;
    ImportAttachment(env.ctx, env.sourceFile("使用说明书.doc"), "1", EquipFormName, s);
    ImportAttachment(env.ctx, env.sourceFile("保修卡.pdf"), "1", EquipFormName, s);
}

} // namespace

class TestRecordLayout : public QObject
{
    Q_OBJECT
private slots:
    void equipmentForm()
    {
        RecordsEnv env;
        AddEquipment(env);
        frmCommitteeman f(env.ctx);
        f.resize(900, 640);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // Show the lend panel as picking 借出 does.
        auto* status = f.findChild<usrCombo*>(QStringLiteral("UsrCombo1"));
        const int lent = status->findText(QStringLiteral("借出"));
        status->setCurrentIndex(lent);
        // setCurrentIndex does not emit activated, which a combo box sends only for a user's pick,
        // so the signal is sent by hand.
        emit status->activated(lent);
        f.LoadData();
        // Lets pending layout requests run, so the positions read below are settled.
        QCoreApplication::processEvents();

        // The lookups go by type and object name and give null when either differs, so renaming a
        // control in the form means changing it here too.
        auto* base = f.findChild<QGroupBox*>(QStringLiteral("frabaseInfo"));
        auto* supplier = f.findChild<QGroupBox*>(QStringLiteral("fracomInfo"));
        auto* photo = f.findChild<QWidget*>(QStringLiteral("Picture1"));
        auto* lend = f.findChild<QGroupBox*>(QStringLiteral("FraFmGh"));
        auto* repair = f.findChild<QGroupBox*>(QStringLiteral("FraWx"));
        auto* list = f.findChild<QListWidget*>(QStringLiteral("lstAttachment"));
        auto* bar = f.findChild<usrBar*>(QStringLiteral("usrBar1"));
        auto* grid = f.findChild<QTableView*>(QStringLiteral("dg"));
        auto* photoButton = f.findChild<QPushButton*>(QStringLiteral("isButton1"));
        QCOMPARE(base->size(), QSize(377, 193));
        QCOMPARE(supplier->size(), QSize(377, 185));
        QCOMPARE(photo->size(), QSize(145, 185));
        QVERIFY(In(supplier, &f).top() >= In(base, &f).bottom());
        QVERIFY(In(photo, &f).left() > In(base, &f).right());
        QVERIFY(In(photoButton, &f).left() > In(photo, &f).right());
        QVERIFY(In(list, &f).top() > In(photoButton, &f).bottom());
        QVERIFY(In(lend, &f).top() > In(photo, &f).bottom());
        // The lend and repair panels share one place, so only one may be visible at a time.
        QCOMPARE(In(lend, &f).topLeft(), In(repair, &f).topLeft());
        QVERIFY(lend->isVisible() && !repair->isVisible());
        QVERIFY(In(bar, &f).top() >= In(supplier, &f).bottom());
        QCOMPARE(In(bar, &f).left(), In(base, &f).left());
        // QRect::bottom is top + height - 1. A bar with top 400 and height 30 has bottom 429, so a
        // grid touching it starts at 430.
        QCOMPARE(In(grid, &f).top(), In(bar, &f).bottom() + 1);
        QCOMPARE(list->count(), 2);
        CheckReadable(&f);
        Save(&f, QStringLiteral("frmCommitteeman.png"));

        // The grid follows the window; nothing above it moves.
        const QRect before = In(base, &f);
        const int gridHeight = grid->height();
        f.resize(1100, 800);
        QCoreApplication::processEvents();
        QCOMPARE(In(base, &f), before);
        // The window grew from 640 to 800, and all 160 extra pixels must go to the grid.
        QCOMPARE(grid->height(), gridHeight + 160);
    }

    void personnelForm()
    {
        RecordsEnv env;
        AddEquipment(env);
        QString s;
        ImportAttachment(env.ctx, env.sourceFile("简历.doc"), "1", PersonFormName, s);
        frmOverTrue f(env.ctx);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QCoreApplication::processEvents();
        auto* work = f.findChild<QGroupBox*>(QStringLiteral("fraWork"));
        auto* remark = f.findChild<QGroupBox*>(QStringLiteral("fraRemark"));
        auto* attach = f.findChild<QPushButton*>(QStringLiteral("IsBAttachment"));
        auto* list = f.findChild<QListWidget*>(QStringLiteral("lstAttachment"));
        auto* bar = f.findChild<usrBar*>(QStringLiteral("usrBar1"));
        auto* grid = f.findChild<QTableView*>(QStringLiteral("dg"));
        QCOMPARE(work->size(), QSize(425, 73));
        QCOMPARE(remark->size(), QSize(425, 137));
        QCOMPARE(list->size(), QSize(113, 160));
        QVERIFY(In(remark, &f).top() >= In(work, &f).bottom());
        QVERIFY(In(attach, &f).left() > In(work, &f).right());
        QVERIFY(In(bar, &f).top() >= In(remark, &f).bottom());
        QCOMPARE(In(grid, &f).top(), In(bar, &f).bottom() + 1);
        // The test selects no row, so the form must have loaded this person by itself on opening.
        QCOMPARE(f.findChild<UsrText*>(QStringLiteral("UsrText2"))->text(), QStringLiteral("张三"));
        // AddEquipment also stored two files under key "1", but for the equipment form. A count of
        // 1 shows that the form name keeps the two sets apart.
        QCOMPARE(list->count(), 1);
        CheckReadable(&f);
        Save(&f, QStringLiteral("frmOverTrue.png"));
    }
};

QTEST_MAIN(TestRecordLayout)
#include "test_recordLayout.moc"
