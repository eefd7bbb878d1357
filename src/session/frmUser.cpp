#include "session/frmUser.h"

#include "controls/UsrText.h"
#include "core/Database.h"
#include "core/History.h"
#include "core/Password.h"
#include "core/RecordsetModel.h"
#include "core/Schema.h"
#include "core/WriteGuard.h"
#include "core/ui/ComingBack.h"
#include "core/ui/Dialogs.h"
#include "core/ui/GridBinding.h"
#include "session/FormRegistry.h"
#include "session/Session.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace vx {

namespace {

const QString UserNameColumn = QStringLiteral("UserName");
const QString PasswordColumn = QStringLiteral("Password");
const QString UserIdColumn = QStringLiteral("UserID");
const QString UserLevelColumn = QStringLiteral("UserLevel");

// The account grid: the three columns under their captions; the password column shows a mask, and a
// value typed into it is stored as the hash of the new password.
class AccountModel : public RecordsetModel
{
public:
    using RecordsetModel::RecordsetModel;

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && recordset() &&
            recordset()->isOpen() && section >= 0 && section < recordset()->fieldCount()) {
            const QString name = recordset()->fieldName(section);
            if (name.compare(UserNameColumn, Qt::CaseInsensitive) == 0)
                return QStringLiteral("用户名");
            if (name.compare(PasswordColumn, Qt::CaseInsensitive) == 0)
                return QStringLiteral("密码");
            if (name.compare(UserLevelColumn, Qt::CaseInsensitive) == 0)
                return QStringLiteral("用户级别");
        }
        return RecordsetModel::headerData(section, orientation, role);
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        // The editor opens empty (the stored value is never shown), so leaving it empty means no change,
        // not an account without a password.
        if (index.isValid() && recordset() && index.column() == recordset()->fieldIndex(PasswordColumn) &&
            value.toString().isEmpty())
            return false;
        return RecordsetModel::setData(index, value, role);
    }
};

// What is typed into a password cell shows as "*" too. The new password is stored when the user leaves
// the cell within the window (Enter, Tab, another row or control); while the window is left for another
// one or a box is up, the cell stays open with what was typed so far, so a password half typed is never
// stored by switching windows, and the typing goes on when the user comes back.
class PasswordDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setEchoMode(QLineEdit::Password);
            line->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
        }
        return editor;
    }

protected:
    bool eventFilter(QObject* editor, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
            if (why == Qt::ActiveWindowFocusReason || why == Qt::PopupFocusReason)
                return false;
        }
        return QStyledItemDelegate::eventFilter(editor, event);
    }
};

QLabel* label(const QString& text, const QString& name, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QPushButton* button(const QString& caption, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    b->setAutoDefault(false);
    return b;
}

// Focus losses that are no move of the user from one control to another within the window.
bool isMoveWithinWindow(const QFocusEvent* e)
{
    return e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason;
}

} // namespace

// The account list; it tells whether a cell is being edited.
class frmUser::AccountGrid : public QTableView
{
public:
    using QTableView::QTableView;
    bool editing() const { return state() == EditingState; }
};

frmUser::frmUser(AppContext& context, QWidget* parent) : QWidget(parent), UsesAppContext(context)
{
    setObjectName(QStringLiteral("frmUser"));
    setWindowTitle(QStringLiteral("系统用户设置"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("Frame1"));

    m_userName = new UsrText(frame);
    m_userName->setObjectName(QStringLiteral("UsrUserName"));
    m_userName->setText(QString());
    m_userName->setTag(QStringLiteral("1"));
    for (int i = 0; i < 2; ++i) {
        m_password[i] = new QLineEdit(frame);
        m_password[i]->setObjectName(QStringLiteral("txtPws1(%1)").arg(i));
        m_password[i]->setEchoMode(QLineEdit::Password);
        m_password[i]->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
        m_password[i]->setProperty("Tag", QStringLiteral("1"));
        m_password[i]->installEventFilter(this);
    }
    m_level = new QComboBox(frame);
    m_level->setObjectName(QStringLiteral("ComUserLevel"));
    m_level->setEditable(true);
    m_level->setInsertPolicy(QComboBox::NoInsert);
    m_level->addItems({QStringLiteral("普通用户"), QStringLiteral("超级管理员")});
    m_level->setCurrentIndex(0);
    m_level->setEditText(QStringLiteral("普通用户"));
    m_level->installEventFilter(this);
    m_level->lineEdit()->installEventFilter(this);
    m_userName->installEventFilter(this);

    QLabel* nameLabel = label(QStringLiteral("用户名:"), QStringLiteral("lbl(0)"), frame);
    QLabel* passwordLabel = label(QStringLiteral("用户密码:"), QStringLiteral("lbl(1)"), frame);
    QLabel* againLabel = label(QStringLiteral("在输入一次:"), QStringLiteral("lbl(2)"), frame);
    QLabel* levelLabel = label(QStringLiteral("用户级别:"), QStringLiteral("lbl(3)"), frame);
    const std::pair<QLabel*, QWidget*> pairs[] = {{nameLabel, m_userName},
                                                  {passwordLabel, m_password[0]},
                                                  {againLabel, m_password[1]},
                                                  {levelLabel, m_level}};
    for (const auto& [l, box] : pairs) {
        l->setBuddy(box);
        box->setAccessibleName(l->text());
        box->setFixedWidth(150);
    }

    m_add = button(QStringLiteral("添加"), QStringLiteral("IsBAddUser"), frame);
    m_delete = button(QStringLiteral("删除"), QStringLiteral("IsBDel"), frame);
    m_cancel = button(QStringLiteral("取消"), QStringLiteral("IsBCancel"), frame);
    // Clicking 取消 must not first take the focus from a box and so run that box's check.
    m_cancel->setFocusPolicy(Qt::TabFocus);

    auto* caption = label(QStringLiteral("系统用户信息设置"), QStringLiteral("dgUserCaption"), frame);
    caption->setAlignment(Qt::AlignCenter);
    caption->setFrameShape(QFrame::StyledPanel);
    caption->setAutoFillBackground(true);
    caption->setBackgroundRole(QPalette::Mid);
    m_grid = new AccountGrid(frame);
    m_grid->setObjectName(QStringLiteral("dgUser"));
    m_grid->setAccessibleName(caption->text());
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setMinimumHeight(150);
    auto* model = new AccountModel(this);
    m_model = model;
    m_model->setEditable(true);
    m_model->setReadOnlyColumns({UserNameColumn, UserLevelColumn});
    m_model->setMaskedColumn(PasswordColumn, PasswordMask);
    m_model->transformEdit = [this](int field, const Value& typed) {
        if (m_rs && field == m_rs->fieldIndex(PasswordColumn))
            return Value(hashPassword(typed.toText()));
        return typed;
    };
    connect(m_model, &RecordsetModel::editFailed, this,
            [](const QString& reason) { ShowMessage(reason, MbIconInformation); });
    bindGrid(m_grid, m_model);

    auto* hint = label(QStringLiteral("您可以直接修改表格中的密码来更改对应用户的密码!"),
                       QStringLiteral("lbl(4)"), frame);
    auto* notes = label(QStringLiteral("简单说明:\n"
                                       "  为保证数据的安全性,该系统采用二种用户级别来判定级别.\n"
                                       "  超级管理员 : 添加删除用户,修改删除库中数据,查看数据!\n"
                                       "  普通用户   : 查看数据!\n"
                                       "(由于系统功能不是很多所以没加入更多的权限设定)\n"),
                        QStringLiteral("lblLabel1"), frame);

    auto* boxes = new QGridLayout;
    boxes->setHorizontalSpacing(8);
    int row = 0;
    for (const auto& [l, box] : pairs) {
        boxes->addWidget(l, row, 0);
        boxes->addWidget(box, row, 1);
        ++row;
    }
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_delete);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addLayout(boxes);
    top->addSpacing(16);
    top->addLayout(buttons);
    top->addStretch(1);

    auto* inner = new QVBoxLayout(frame);
    inner->addLayout(top);
    inner->addSpacing(6);
    inner->setSpacing(0);
    inner->addWidget(caption);
    inner->addWidget(m_grid, 1);
    inner->addSpacing(6);
    inner->addWidget(hint);
    inner->addSpacing(6);
    inner->addWidget(notes);

    // Maximised in the frame like the other child windows, the boxes keep their size at the top left.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->addWidget(frame, 0, Qt::AlignLeft | Qt::AlignTop);
    frame->setFixedSize(frame->sizeHint());

    // Tab and Enter go down the boxes as they stand: a password typed after Enter in the name box must land
    // in a password box, never in clear text in the level box.
    setTabOrder(m_userName, m_password[0]);
    setTabOrder(m_password[0], m_password[1]);
    setTabOrder(m_password[1], m_level);
    setTabOrder(m_level, m_add);
    setTabOrder(m_add, m_delete);
    setTabOrder(m_delete, m_cancel);
    setTabOrder(m_cancel, m_grid);

    connect(m_add, &QPushButton::clicked, this, &frmUser::IsBAddUser_Click);
    connect(m_delete, &QPushButton::clicked, this, &frmUser::IsBDel_Click);
    connect(m_cancel, &QPushButton::clicked, this, &frmUser::IsBCancel_Click);

    Form_Load();
}

frmUser::~frmUser()
{
    m_closing = true;
    closeAccounts();
}

int frmUser::levelOf(const QString& text)
{
    if (text == u"超级管理员")
        return 1;
    if (text == u"管理员")
        return 2;
    if (text == u"普通用户")
        return 3;
    return 0;
}

void frmUser::Form_Load()
{
    try {
        m_changeCount = CurrentDb().changeCount();
        m_rs = CurrentDb().OpenRecordset(QStringLiteral("Select * from tblUser"), 1, 3);
        // Accounts are in the change history too, without their passwords: only that one changed.
        m_rs->setWriteHook(history::recordsetHook(schema::User, history::numberColumn(schema::User),
                                                  [ctx = &m_ctx] { return ctx->session.userName; },
                                                  {PasswordColumn}));
    } catch (const DbError& e) {
        ShowMessage(e.message(), MbIconInformation);
        m_rs.reset();
        m_closing = true;
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    m_model->setRecordset(m_rs);
    for (const QString& hidden : {QStringLiteral("ID"), UserIdColumn}) {
        const int f = m_rs->fieldIndex(hidden);
        if (f >= 0)
            m_grid->setColumnHidden(f, true);
    }
    const int passwordField = m_rs->fieldIndex(PasswordColumn);
    if (passwordField >= 0)
        m_grid->setItemDelegateForColumn(passwordField, new PasswordDelegate(m_grid));
}

void frmUser::closeAccounts()
{
    if (!m_rs)
        return;
    m_model->setRecordset(nullptr);
    m_rs->cancelUpdate();
    m_rs->close();
    m_rs.reset();
}

// ---------------------------------------------------------------------------------------------------------
// Placement in the main frame

void frmUser::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Inside the main window the frame is what the user activates, minimises and restores.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()); sub && !m_frameHooked) {
        m_frameHooked = true;
        connect(sub, &QMdiSubWindow::aboutToActivate, this, &frmUser::cameBack);
    }
    if (m_shown) {
        cameBack();
        return;
    }
    m_shown = true;
    // Opened as the other child windows are: maximised inside the frame, so that opening it leaves the
    // others maximised too and shows no title bar of its own in the frame.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->showMaximized();
    m_userName->setFocus(Qt::OtherFocusReason);
}

bool frmUser::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (ComesBackToFront(*this, *event))
        cameBack();
    return handled;
}

void frmUser::cameBack()
{
    if (!m_shown || m_closing || m_checking || m_commandRunning || !m_rs || !m_rs->isOpen())
        return;
    if (m_grid->editing() || m_rs->editMode() != Recordset::EditMode::None)
        return;
    const int idField = m_rs->fieldIndex(QStringLiteral("ID"));
    const Value id = idField >= 0 && !m_rs->isBOF() && !m_rs->isEOF() ? m_rs->value(idField) : Value();
    const int position = m_rs->position();
    const int column = m_grid->currentIndex().isValid() ? m_grid->currentIndex().column()
                                                        : qMax(0, m_rs->fieldIndex(UserNameColumn));
    // Taken before the reading: what is saved meanwhile, here or on another desktop, brings the next
    // return to read again.
    const quint64 changeCount = CurrentDb().changeCount();
    if (changeCount == m_changeCount)
        return;
    try {
        m_rs->requery();
    } catch (const DbError& e) {
        // Told once: the box's closing brings the window back, which must not try again until something
        // more is written.
        m_changeCount = CurrentDb().changeCount();
        ShowMessage(QStringLiteral("用户列表未能重新读取: ") + e.message(), MbIconInformation);
        return;
    }
    m_changeCount = changeCount;
    // The account shown is gone: the one that took its place in the list.
    const int target = m_rs->positionAfterReread(idField, id, qMax(0, position));
    if (target >= 0) {
        m_rs->setPosition(target);
        m_grid->setCurrentIndex(m_model->index(target, column));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Keys and focus

bool frmUser::eventFilter(QObject* watched, QEvent* event)
{
    const bool isPassword = watched == m_password[0] || watched == m_password[1];
    const bool isLevel = watched == m_level || watched == m_level->lineEdit();
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((isPassword || isLevel) && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            // Enter moves on as Tab does.
            focusNextChild();
            return true;
        }
        break;
    }
    case QEvent::FocusIn:
        if (isPassword) {
            // After a click the press places the cursor; the selection is made once it has.
            auto* box = static_cast<QLineEdit*>(watched);
            QTimer::singleShot(0, box, &QLineEdit::selectAll);
        }
        break;
    case QEvent::FocusOut: {
        if (!isMoveWithinWindow(static_cast<QFocusEvent*>(event)))
            break;
        QWidget* now = QApplication::focusWidget();
        // The drop-down list is a window of its own, a child of the box: opening it is no leaving of the
        // box, so the list opens even over a text the check refuses.
        bool stillInLevel = false;
        for (QWidget* w = now; w && !stillInLevel; w = w->parentWidget())
            stillInLevel = w == m_level;
        if (isLevel && !stillInLevel)
            ComUserLevel_LostFocus();
        else if (watched == m_userName)
            UsrUserName_LostFocus();
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void frmUser::ComUserLevel_LostFocus()
{
    if (m_closing || m_checking)
        return;
    m_levelNumber = levelOf(m_level->currentText());
    if (m_levelNumber == 0) {
        m_checking = true;
        ShowMessage(BadLevelMessage, MbIconInformation);
        m_level->setFocus(Qt::OtherFocusReason);
        m_checking = false;
    }
}

void frmUser::UsrUserName_LostFocus()
{
    if (m_closing || m_checking)
        return;
    m_nameAccepted = true;
    if (!m_rs)
        return;
    // The name is matched as a value (ignoring letter case, as the login looks it up), on a copy of the
    // account rows, so the grid keeps listing every account and its current row.
    RecordsetPtr same = m_rs->clone();
    same->setFilter(same->fieldIndex(UserNameColumn), Value(m_userName->text()));
    const bool taken = same->recordCount() > 0;
    same.reset();
    if (taken) {
        m_checking = true;
        ShowMessage(NameTakenMessage, MbIconInformation);
        m_userName->setFocus(Qt::OtherFocusReason);
        m_checking = false;
        m_nameAccepted = false;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Commands

void frmUser::IsBAddUser_Click()
{
    const QScopedValueRollback command(m_commandRunning, true);
    if (m_password[0]->text() != m_password[1]->text()) {
        m_checking = true;
        ShowMessage(MismatchMessage, MbIconInformation);
        m_password[0]->setFocus(Qt::OtherFocusReason);
        m_checking = false;
        return;
    }
    // The required boxes are checked second password first, then the first, then the name: the order
    // the window has always reported them in, whatever the tab order.
    m_checking = true;
    const bool filled = CheckRequired({m_password[1], m_password[0], m_userName});
    m_checking = false;
    if (!filled)
        return;
    ComUserLevel_LostFocus();
    if (m_levelNumber == 0)
        return;
    UsrUserName_LostFocus();
    if (!m_nameAccepted || !m_rs)
        return;
    // The list may be older than the file: another administrator may have added the name since it was
    // read, or be adding it right now. The file is asked again under the write lock, and the new row is
    // written before the lock is let go, so two desktops cannot both add one name. The refusal is shown
    // once the lock is let go.
    bool taken = false;
    try {
        const QString hash = hashPassword(m_password[0]->text());
        Connection& c = CurrentDb().connection();
        Transaction tx(c);
        GuardTables(c, {schema::User});
        auto same = c.prepare(QStringLiteral("select count(*) from tblUser where UserName = ?"));
        same->bind(0, Value(m_userName->text()));
        taken = same->step() && same->intAt(0) > 0;
        same.reset();
        if (!taken) {
            m_rs->addNew();
            m_rs->setValue(UserNameColumn, Value(m_userName->text()));
            m_rs->setValue(PasswordColumn, Value(hash));
            m_rs->setValue(UserIdColumn, Value(m_levelNumber));
            m_rs->setValue(UserLevelColumn, Value(m_levelNumber));
            m_rs->update();
            tx.commit();
        }
    } catch (const DbError& e) {
        m_rs->cancelUpdate();
        ShowMessage(e.message(), MbIconInformation);
        return;
    }
    if (taken) {
        m_checking = true;
        ShowMessage(NameTakenMessage, MbIconInformation);
        m_userName->setFocus(Qt::OtherFocusReason);
        m_checking = false;
        m_nameAccepted = false;
        return;
    }
    m_userName->setText(QString());
    m_password[0]->clear();
    m_password[1]->clear();
    m_model->setRecordset(m_rs);
}

void frmUser::IsBDel_Click()
{
    // The account asked about is the one deleted: the rows are not read again while the question is up.
    const QScopedValueRollback command(m_commandRunning, true);
    if (!m_rs || !m_rs->isOpen() || m_rs->isBOF() || m_rs->isEOF())
        return;
    try {
        const QString name = m_rs->value(UserNameColumn).toText();
        // Whether deleting `name` would leave no super administrator, as the file holds it now.
        const auto lastSuper = [this, &name] {
            RecordsetPtr account = CurrentDb().OpenRecordset(
                QStringLiteral("Select * from tblUser Where UserName=?"), {Value(name)}, 1, 3);
            const bool super =
                account->isOpen() && !account->isEOF() && account->value(UserLevelColumn).toInt() == 1;
            account->close();
            if (!super)
                return false;
            RecordsetPtr supers =
                CurrentDb().OpenRecordset(QStringLiteral("Select * from tblUser Where UserLevel=1"), 1, 3);
            const bool onlyOne = supers->recordCount() <= 1;
            supers->close();
            return onlyOne;
        };
        if (lastSuper()) {
            ShowMessage(LastSuperAdminMessage, MbIconInformation);
            return;
        }
        const int answer =
            ShowMessage(QStringLiteral("您确认要删除 用户:") + name + QStringLiteral("的相关信息?"),
                        MbOkCancel | MbIconQuestion);
        if (answer == IdCancel)
            return;
        // Another administrator may have deleted the other super administrator while the question was
        // up: the count is taken again under the write lock, so the two deletes cannot both pass.
        // The refusal is shown after the lock is let go: a box must never hold up the other desktops.
        bool refused = false;
        {
            Connection& c = CurrentDb().connection();
            Transaction tx(c);
            GuardTables(c, {schema::User});
            refused = lastSuper();
            if (!refused) {
                m_rs->deleteCurrent();
                tx.commit();
            }
        }
        if (refused)
            ShowMessage(LastSuperAdminMessage, MbIconInformation);
    } catch (const DbError& e) {
        ShowMessage(e.message(), MbIconInformation);
    }
}

void frmUser::IsBCancel_Click()
{
    m_closing = true;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

void frmUser::closeEvent(QCloseEvent* event)
{
    // However the window closes, the boxes' checks no longer run, and the account rows are let go.
    m_closing = true;
    closeAccounts();
    QWidget::closeEvent(event);
}

void registerUserForm(FormRegistry& forms)
{
    FormSpec spec;
    spec.placement = FormPlacement::MdiChild;
    spec.create = [](AppContext& context, const FormArguments&, QWidget*) -> QWidget* {
        return new frmUser(context);
    };
    forms.add(QStringLiteral("frmUser"), std::move(spec));
}

} // namespace vx
