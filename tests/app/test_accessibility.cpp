// Every control of every window of the program carries a name that screen readers and UI test tools find
// it by: its caption, or the text of the label that names it. The windows are the ones the program
// registers (built exactly as the menu builds them) plus the splash, the login, the main window and a
// message box.

#include "app/AppTestEnv.h"
#include "app/Startup.h"
#include "core/Database.h"
#include "core/Settings.h"
#include "core/ui/Dialogs.h"
#include "session/FormRegistry.h"
#include "session/Session.h"
#include "session/frmLogin.h"
#include "session/frmLogo.h"
#include "session/mdiFrm.h"
#include "support/TestDb.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include <functional>
#include <memory>

using namespace vx;

namespace {

// Controls a user works with; each needs a name.
bool isControl(const QWidget* w)
{
    if (qobject_cast<const QScrollBar*>(w))
        return false; // named by the view it scrolls
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QAbstractSlider*>(w);
}

// A piece of a composite control (the edit line of a combo or date box, a grid's corner button and
// headers): the control it belongs to carries the name.
bool isPartOfAnother(const QWidget* w, const QWidget* root)
{
    for (const QWidget* p = w->parentWidget(); p && p != root->parentWidget(); p = p->parentWidget()) {
        if (qobject_cast<const QAbstractItemView*>(p) || qobject_cast<const QComboBox*>(p) ||
            qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QCalendarWidget*>(p))
            return true;
    }
    return false;
}

// The name an assistive tool reads: the accessible name, else what the accessibility layer makes of the
// control (a button's caption, a box's buddy label), else the text of the label it is labelled by. A
// combo box's own "name" on this platform is its current value, which names nothing.
QString spokenName(QWidget* w)
{
    if (!w->accessibleName().trimmed().isEmpty())
        return w->accessibleName();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (!iface)
        return {};
    if (!qobject_cast<QComboBox*>(w)) {
        const QString name = iface->text(QAccessible::Name).trimmed();
        if (!name.isEmpty())
            return name;
    }
    for (const auto& [other, relation] : iface->relations(QAccessible::Label)) {
        Q_UNUSED(relation);
        const QString label = other->text(QAccessible::Name).trimmed();
        if (!label.isEmpty())
            return label;
    }
    return {};
}

// "objectName (class)" of every control under `root` (itself included) that has no name.
QStringList unnamedControls(QWidget* root)
{
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    QStringList missing;
    for (QWidget* w : all) {
        if (!isControl(w) || isPartOfAnother(w, root))
            continue;
        if (spokenName(w).isEmpty())
            missing << QStringLiteral("%1 (%2)").arg(w->objectName(),
                                                     QString::fromLatin1(w->metaObject()->className()));
    }
    return missing;
}

using Maker = std::function<QWidget*()>;

} // namespace

Q_DECLARE_METATYPE(Maker)

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_world = std::make_unique<test::SignedInProgram>();
        m_world->db.addEquip(QStringLiteral("1"), QStringLiteral("示波器"), 1);
        m_world->db.conn().execute(QStringLiteral(
            "insert into tblTureOver (人员编号, 人员名称, 单位) values ('P1', '张三', '办公室')"));
        m_main = new mdiFrm(m_world->ctx);
    }

    void cleanupTestCase()
    {
        delete m_main.data();
        m_world.reset();
        DialogSeam::disable();
    }

    void window_data()
    {
        QTest::addColumn<Maker>("make");
        const QStringList names = m_world->ctx.forms.names();
        // The program's own windows are all there (the list grows as windows are added, never shrinks).
        for (const char* expected : {"frmAbout", "frmUser", "frm装备类别", "frm装备形势", "frm装备状态",
                                     "frm部门单位信息", "frmInfo", "frmOpt", "frmTj", "Form1"})
            QVERIFY2(names.contains(QString::fromUtf8(expected)), expected);
        for (const QString& name : names) {
            QTest::newRow(name.toUtf8().constData()) << Maker([this, name]() -> QWidget* {
                const FormSpec* spec = m_world->ctx.forms.find(name);
                // A search window is shown with a search, as its commands open it.
                FormArguments arguments;
                arguments.search = SearchRequest{QStringLiteral("装备信息查找"),
                                                 {},
                                                 QStringLiteral("Select * from tblEquip "),
                                                 {},
                                                 QStringLiteral("frmCommitteeman")};
                return spec->create(m_world->ctx, arguments,
                                    spec->placement == FormPlacement::MdiChild ? nullptr : m_main.data());
            });
        }
        QTest::newRow("frmLogo") << Maker([] { return static_cast<QWidget*>(new frmLogo); });
        QTest::newRow("frmLogin") << Maker(
            [this] { return static_cast<QWidget*>(new frmLogin(m_world->ctx)); });
        QTest::newRow("mdiFrm") << Maker([this] { return static_cast<QWidget*>(m_main.data()); });
        QTest::newRow("message box") << Maker([] {
            return static_cast<QWidget*>(BuildMessageBox(QStringLiteral("?"), MbYesNo | MbIconQuestion));
        });
        QTest::newRow("ok-cancel box") << Maker([] {
            return static_cast<QWidget*>(BuildMessageBox(QStringLiteral("?"), MbOkCancel | MbIconQuestion));
        });
    }

    void window()
    {
        QFETCH(Maker, make);
        QPointer<QWidget> w = make();
        QVERIFY(w);
        // Shown, so that whatever a window builds as it opens is there too.
        w->show();
        QCoreApplication::processEvents();
        const QStringList missing = unnamedControls(w);
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("controls without a name: ") + missing.join(u", ")));
        if (w != m_main.data())
            delete w.data();
    }

    // The main window's commands are menu items: each has its caption.
    void menuCommands()
    {
        for (QAction* a : m_main->menuBar()->actions()) {
            QVERIFY2(!a->text().isEmpty(), qPrintable(a->objectName()));
            if (QMenu* menu = a->menu()) {
                for (QAction* item : menu->actions())
                    QVERIFY2(item->isSeparator() || !item->text().isEmpty(), qPrintable(item->objectName()));
            }
        }
    }

    // The check itself: a box without a label and a button without a caption are found, a labelled box
    // and a captioned button are not.
    void checkFindsUnnamedControls()
    {
        QWidget w;
        auto* bare = new QLineEdit(&w);
        bare->setObjectName(QStringLiteral("bare"));
        auto* labelled = new QLineEdit(&w);
        auto* label = new QLabel(QStringLiteral("名称:"), &w);
        label->setBuddy(labelled);
        auto* icon = new QPushButton(&w);
        icon->setObjectName(QStringLiteral("icon"));
        new QPushButton(QStringLiteral("确定"), &w);
        auto* combo = new QComboBox(&w);
        combo->setObjectName(QStringLiteral("combo"));
        combo->addItem(QStringLiteral("值")); // its value is no name
        QCOMPARE(unnamedControls(&w),
                 (QStringList{QStringLiteral("bare (QLineEdit)"), QStringLiteral("icon (QPushButton)"),
                              QStringLiteral("combo (QComboBox)")}));
    }

private:
    std::unique_ptr<test::SignedInProgram> m_world;
    QPointer<mdiFrm> m_main;
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
