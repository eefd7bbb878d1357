#include "reference/ReferenceForm.h"

#include "core/Database.h"
#include "core/History.h"
#include "core/RecordsetModel.h"
#include "core/Schema.h"
#include "core/WriteGuard.h"
#include "core/ui/Dialogs.h"
#include "core/ui/GridBinding.h"
#include "session/Session.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace vx {

namespace {

// The window's design is measured in twips.
constexpr int TwipsPerPixel = 15;
int px(int twips)
{
    return (twips + TwipsPerPixel / 2) / TwipsPerPixel;
}

const int IdField = 0;
const int NameField = 1;

enum class Glyph
{
    First,
    Previous,
    Next,
    Last
};

// A black 16 x 16 glyph on a transparent ground: bar and triangle, triangle, as the four buttons show.
QIcon navigationIcon(Glyph g)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const bool left = g == Glyph::First || g == Glyph::Previous;
    const bool bar = g == Glyph::First || g == Glyph::Last;
    QPainterPath tri;
    if (left) {
        tri.moveTo(10, 3);
        tri.lineTo(10, 13);
        tri.lineTo(5, 8);
    } else {
        tri.moveTo(6, 3);
        tri.lineTo(6, 13);
        tri.lineTo(11, 8);
    }
    tri.closeSubpath();
    p.drawPath(tri);
    if (bar)
        p.drawRect(left ? QRect(3, 3, 2, 11) : QRect(11, 3, 2, 11));
    return QIcon(pm);
}

QString spoken(QString caption)
{
    return caption.remove(u'&');
}

QPushButton* commandButton(QWidget* panel, const QString& name, const QString& caption, int leftTwips)
{
    auto* b = new QPushButton(caption, panel);
    b->setObjectName(name);
    b->setAccessibleName(spoken(caption));
    // Enter in a box must not press a button of the dialog.
    b->setAutoDefault(false);
    b->setGeometry(px(leftTwips), 0, px(1095), px(300));
    return b;
}

QToolButton* navigationButton(QWidget* panel, const QString& name, Glyph g, const QString& spokenName,
                              int leftTwips)
{
    auto* b = new QToolButton(panel);
    b->setObjectName(name);
    b->setIcon(navigationIcon(g));
    b->setIconSize(QSize(16, 16));
    b->setAccessibleName(spokenName);
    b->setFocusPolicy(Qt::TabFocus);
    b->setGeometry(px(leftTwips), 0, px(345), px(300));
    return b;
}

} // namespace

ReferenceForm::ReferenceForm(AppContext& context, const ReferenceTable& table, QWidget* parent)
    : QDialog(parent), UsesAppContext(context), m_table(table)
{
    setObjectName(m_table.windowName);
    setWindowTitle(m_table.caption);
    setModal(true);
    setSizeGripEnabled(false);

    auto* top = new QWidget(this);
    top->setFixedHeight(px(700));
    auto* form = new QGridLayout(top);
    form->setContentsMargins(px(120), px(60), 0, 0);
    form->setHorizontalSpacing(px(2040) - px(120) - px(1815));
    form->setVerticalSpacing(px(380) - px(60) - px(285));
    const QString labelTexts[2] = {QStringLiteral("ID:"), QStringLiteral("名 称:")};
    for (int i = 0; i < 2; ++i) {
        m_labels[i] = new QLabel(labelTexts[i], top);
        m_labels[i]->setObjectName(QStringLiteral("lblLabels(%1)").arg(i));
        m_labels[i]->setFixedSize(px(1815), px(255));
        m_fields[i] = new QLineEdit(top);
        m_fields[i]->setObjectName(QStringLiteral("txtFields(%1)").arg(i));
        m_fields[i]->setFixedSize(px(3375), px(285));
        m_labels[i]->setBuddy(m_fields[i]);
        m_fields[i]->setAccessibleName(labelTexts[i]);
        form->addWidget(m_labels[i], i, 0);
        form->addWidget(m_fields[i], i, 1);
        connect(m_fields[i], &QLineEdit::textEdited, this,
                [this, i](const QString& text) { fieldEdited(i, text); });
    }
    form->setColumnStretch(2, 1);
    form->setRowStretch(2, 1);
    // The engine numbers new rows itself and a stored ID cannot change, so the key is shown, not typed.
    m_fields[IdField]->setReadOnly(true);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("grdDataGrid"));
    m_grid->setAccessibleName(m_table.caption);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->setDefaultSectionSize(px(255));
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_model = new RecordsetModel(this);
    bindGrid(m_grid, m_model);
    connect(m_model, &RecordsetModel::editFailed, this, [this](const QString& reason) {
        // A click on another row writes the typing over the row left first; the grid is still moving
        // then, so the rows are read again once it is done.
        if (m_model->lastErrorCode() == DbError::Code::Conflict && m_rs && m_rs->isOpen())
            conflictMet(reason, false, true);
        else
            ShowMessage(reason, MbOk);
    });

    m_picButtons = new QWidget(this);
    m_picButtons->setObjectName(QStringLiteral("picButtons"));
    m_picButtons->setFixedHeight(px(300));
    m_cmdAdd = commandButton(m_picButtons, QStringLiteral("cmdAdd"), QStringLiteral("添加(&A)"), 59);
    m_cmdUpdate = commandButton(m_picButtons, QStringLiteral("cmdUpdate"), QStringLiteral("更新(&U)"), 59);
    m_cmdEdit = commandButton(m_picButtons, QStringLiteral("cmdEdit"), QStringLiteral("编辑(&E)"), 1213);
    m_cmdCancel = commandButton(m_picButtons, QStringLiteral("cmdCancel"), QStringLiteral("取消(&C)"), 1213);
    m_cmdDelete = commandButton(m_picButtons, QStringLiteral("cmdDelete"), QStringLiteral("删除(&D)"), 2367);
    m_cmdRefresh =
        commandButton(m_picButtons, QStringLiteral("cmdRefresh"), QStringLiteral("刷新(&R)"), 3521);
    m_cmdClose = commandButton(m_picButtons, QStringLiteral("cmdClose"), QStringLiteral("关闭(&C)"), 4675);

    m_picStatBox = new QWidget(this);
    m_picStatBox->setObjectName(QStringLiteral("picStatBox"));
    m_picStatBox->setFixedHeight(px(300));
    m_cmdFirst =
        navigationButton(m_picStatBox, QStringLiteral("cmdFirst"), Glyph::First, QStringLiteral("首记录"), 0);
    m_cmdPrevious = navigationButton(m_picStatBox, QStringLiteral("cmdPrevious"), Glyph::Previous,
                                     QStringLiteral("上一记录"), 345);
    m_cmdNext = navigationButton(m_picStatBox, QStringLiteral("cmdNext"), Glyph::Next,
                                 QStringLiteral("下一记录"), 4200);
    m_cmdLast = navigationButton(m_picStatBox, QStringLiteral("cmdLast"), Glyph::Last,
                                 QStringLiteral("末记录"), 4545);
    m_lblStatus = new QLabel(m_picStatBox);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    m_lblStatus->setFrameShape(QFrame::Box);
    m_lblStatus->setLineWidth(1);
    m_lblStatus->setAutoFillBackground(true);
    QPalette white = m_lblStatus->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    m_lblStatus->setPalette(white);
    m_lblStatus->setGeometry(px(690), 0, px(3360), px(285));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(top);
    outer->addWidget(m_grid, 1);
    outer->addSpacing(px(30));
    outer->addWidget(m_picButtons);
    outer->addWidget(m_picStatBox);

    connect(m_cmdAdd, &QPushButton::clicked, this, &ReferenceForm::cmdAdd_Click);
    connect(m_cmdEdit, &QPushButton::clicked, this, &ReferenceForm::cmdEdit_Click);
    connect(m_cmdUpdate, &QPushButton::clicked, this, &ReferenceForm::cmdUpdate_Click);
    connect(m_cmdCancel, &QPushButton::clicked, this, &ReferenceForm::cmdCancel_Click);
    connect(m_cmdDelete, &QPushButton::clicked, this, &ReferenceForm::cmdDelete_Click);
    connect(m_cmdRefresh, &QPushButton::clicked, this, &ReferenceForm::cmdRefresh_Click);
    connect(m_cmdClose, &QPushButton::clicked, this, &ReferenceForm::cmdClose_Click);
    connect(m_cmdFirst, &QToolButton::clicked, this, &ReferenceForm::cmdFirst_Click);
    connect(m_cmdPrevious, &QToolButton::clicked, this, &ReferenceForm::cmdPrevious_Click);
    connect(m_cmdNext, &QToolButton::clicked, this, &ReferenceForm::cmdNext_Click);
    connect(m_cmdLast, &QToolButton::clicked, this, &ReferenceForm::cmdLast_Click);

    setTabOrder(m_fields[IdField], m_fields[NameField]);
    setTabOrder(m_fields[NameField], m_grid);
    setTabOrder(m_grid, m_cmdAdd);
    setTabOrder(m_cmdAdd, m_cmdUpdate);
    setTabOrder(m_cmdUpdate, m_cmdEdit);
    setTabOrder(m_cmdEdit, m_cmdCancel);
    setTabOrder(m_cmdCancel, m_cmdDelete);
    setTabOrder(m_cmdDelete, m_cmdRefresh);
    setTabOrder(m_cmdRefresh, m_cmdClose);

    SetBrowseMode(true);
    move(px(1110), px(345));
    resize(px(5745), px(2685));

    // Keyboard preview: the window sees each key before the focused control does.
    qApp->installEventFilter(this);
}

ReferenceForm::~ReferenceForm()
{
    qApp->removeEventFilter(this);
    Form_Unload();
}

template <class Steps> void ReferenceForm::trapped(Steps steps, bool deleting)
{
    try {
        steps();
    } catch (const DbError& e) {
        if (e.code() == DbError::Code::Conflict && m_rs && m_rs->isOpen())
            conflictMet(e.message(), deleting, false);
        else
            ShowMessage(e.message(), MbOk);
    } catch (const std::exception& e) {
        ShowMessage(QString::fromLocal8Bit(e.what()), MbOk);
    }
}

Value ReferenceForm::currentId() const
{
    if (!m_rs || !m_rs->isOpen() || m_rs->isBOF() || m_rs->isEOF())
        return {};
    return m_rs->valueAt(m_rs->position(), IdField);
}

// ---------------------------------------------------------------------------------------------------------
// What the database holds now

void ReferenceForm::conflictMet(const QString& reason, bool deleting, bool later)
{
    const Value id = currentId();
    const int position = m_rs->position();
    std::optional<QString> typed;
    if (m_rs->editMode() == Recordset::EditMode::Editing)
        typed = m_rs->value(NameField).toText();
    // The row as it is stored now, for the message: the grid shows the typing over it once read again.
    std::optional<QString> now;
    try {
        if (!id.isNull()) {
            RecordsetPtr row = CurrentDb().OpenRecordset(
                QStringLiteral("Select [名 称] from %1 Where ID=?").arg(m_table.table), {id}, 1, 3);
            if (row->isOpen() && !row->isEOF())
                now = row->value(0).toText();
            row->close();
        }
    } catch (const DbError& e) {
        ShowMessage(reason + QStringLiteral("\n\n列表未能重新读取: ") + e.message(), MbOk);
        return;
    }
    QStringList told;
    if (now)
        told << QStringLiteral("该记录现在的名称是“%1”").arg(*now) +
                    (deleting ? QStringLiteral(",没有删除") : QString());
    else
        told << QStringLiteral("该记录已被其他用户删除");
    if (typed)
        told << (now ? QStringLiteral("您输入的“%1”还没有保存,仍留在框中,请检查后再保存")
                     : QStringLiteral("您输入的“%1”没有保存"))
                    .arg(*typed);
    ShowMessage(reason + QStringLiteral("\n\n确定后重新读取列表。") + told.join(u';') + u'。', MbOk);
    if (later)
        QMetaObject::invokeMethod(
            this,
            [this, id, position, typed] {
                if (m_loaded && m_rs && m_rs->isOpen())
                    rereadRows(id, position, typed);
            },
            Qt::QueuedConnection);
    else
        rereadRows(id, position, typed);
}

void ReferenceForm::rereadRows(const Value& id, int position, const std::optional<QString>& typed)
{
    // Taken before the reading: what is saved while it runs brings the next return to read again.
    const quint64 changeCount = CurrentDb().changeCount();
    m_model->setRecordset(nullptr);
    try {
        m_rs->requery();
    } catch (const DbError& e) {
        m_model->setRecordset(m_rs);
        // Told once: a return to the window does not try again until something more is written.
        m_changeCount = CurrentDb().changeCount();
        if (typed && m_rs->isOpen() && m_rs->editMode() == Recordset::EditMode::None && !currentId().isNull())
            m_rs->setValue(NameField, Value(*typed));
        ShowMessage(QStringLiteral("列表未能重新读取: ") + e.message(), MbOk);
        return;
    }
    m_model->setRecordset(m_rs);
    m_changeCount = changeCount;
    const bool found = m_rs->positionOf(IdField, id) >= 0;
    const int target = m_rs->positionAfterReread(IdField, id, position);
    if (target >= 0) {
        m_rs->setPosition(target);
        m_grid->setCurrentIndex(m_model->index(target, qMax(0, m_grid->currentIndex().column())));
    }
    if (found && typed)
        m_rs->setValue(NameField, Value(*typed));
    else if (!found && m_editMode) {
        // The row being edited is gone: the edit has nothing left to write to.
        m_editMode = false;
        SetBrowseMode(true);
    }
    showFields();
    adoPrimaryRS_MoveComplete();
    if (m_editMode)
        m_lblStatus->setText(EditingText);
}

void ReferenceForm::cameBack()
{
    // Never over an edit or typing under way: what the user typed stays as it is.
    if (!m_loaded || !m_rs || !m_rs->isOpen() || m_editMode || m_addMode ||
        m_rs->editMode() != Recordset::EditMode::None || !CurrentDb().isOpen() ||
        CurrentDb().changeCount() == m_changeCount)
        return;
    rereadRows(currentId(), m_rs->position(), std::nullopt);
}

void ReferenceForm::wroteOwnChange(quint64 countBefore)
{
    if (countBefore == m_changeCount)
        m_changeCount = CurrentDb().changeCount();
}

// ---------------------------------------------------------------------------------------------------------
// Loading and unloading

void ReferenceForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_loaded)
        Form_Load();
    else
        cameBack();
}

bool ReferenceForm::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    // Back from another window, or from a message box over this one.
    if (event->type() == QEvent::WindowActivate)
        cameBack();
    return handled;
}

void ReferenceForm::Form_Load()
{
    // Every opening starts in the browse state, whatever a previous opening was left in.
    m_editMode = false;
    m_addMode = false;
    m_savedPosition.reset();
    m_lblStatus->clear();
    SetBrowseMode(true);
    m_loaded = true;
    try {
        const quint64 changeCount = CurrentDb().changeCount();
        m_rs = CurrentDb().OpenRecordset(m_table.query(), 1, 3);
        m_rs->setWriteHook(history::recordsetHook(m_table.table, history::numberColumn(m_table.table),
                                                  [ctx = &m_ctx] { return ctx->session.userName; }));
        m_changeCount = changeCount;
    } catch (const DbError& e) {
        // Without its rows the window has nothing to show: say why and close.
        ShowMessage(e.message(), MbOk);
        m_rs.reset();
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    m_observer = m_rs->addObserver([this](Recordset::Change c, int position) {
        switch (c) {
        case Recordset::Change::CurrentMoved:
        case Recordset::Change::Reset:
            adoPrimaryRS_MoveComplete();
            break;
        case Recordset::Change::RowChanged:
            if (position == m_rs->position())
                showFields();
            break;
        default:
            break;
        }
    });
    m_model->setRecordset(m_rs);
    showFields();
    Form_Resize();
}

void ReferenceForm::done(int result)
{
    Form_Unload();
    QDialog::done(result);
}

void ReferenceForm::Form_Unload()
{
    if (!m_loaded)
        return;
    m_loaded = false;
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    m_model->setRecordset(nullptr);
    if (m_rs) {
        // Pending typing of an unfinished add or edit is dropped with the rows, never written.
        m_rs->removeObserver(m_observer);
        m_rs->cancelUpdate();
        m_rs.reset();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Layout and keys

void ReferenceForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    Form_Resize();
}

void ReferenceForm::Form_Resize()
{
    // The grid fills the space between the boxes and the two bars through the layout; the navigation bar
    // follows the window's outer width. A step that would give a negative size is left out.
    const int outerTwips = frameGeometry().width() * TwipsPerPixel;
    const int statusTwips = outerTwips - 1500;
    if (statusTwips < 0)
        return;
    m_lblStatus->setGeometry(px(690), 0, px(statusTwips), px(285));
    const int nextTwips = statusTwips + 700;
    m_cmdNext->move(px(nextTwips), 0);
    m_cmdLast->move(px(nextTwips + 340), 0);
}

bool ReferenceForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !m_loaded || !isVisible())
        return false;
    // Only the first delivery of a key, to the control that has the focus here; its passing on to the
    // parents comes through this filter again.
    QWidget* focus = QApplication::focusWidget();
    QWidget* target = focus ? focus : this;
    if (watched != target || (target != this && !isAncestorOf(target)))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    return Form_KeyDown(key->key(), key->modifiers());
}

bool ReferenceForm::Form_KeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (m_editMode || m_addMode)
        return false;
    // Ctrl counts only on its own: with Shift or Alt as well the key acts as without it.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const bool ctrl = held == Qt::ControlModifier;
    bool move = true;
    switch (key) {
    case Qt::Key_Escape:
        cmdClose_Click();
        return false;
    case Qt::Key_End:
        cmdLast_Click();
        break;
    case Qt::Key_Home:
        cmdFirst_Click();
        break;
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        ctrl ? cmdFirst_Click() : cmdPrevious_Click();
        break;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        ctrl ? cmdLast_Click() : cmdNext_Click();
        break;
    default:
        move = false;
    }
    // The key still reaches the focused control (Home and End move a box's caret), except the grid,
    // whose own handling of the same key would move the row a second time.
    return move && QApplication::focusWidget() == m_grid;
}

void ReferenceForm::keyPressEvent(QKeyEvent* event)
{
    // Esc is the window's own key (see Form_KeyDown); the dialog must not close on it by itself while
    // adding or editing.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------------------
// The record set and the boxes

void ReferenceForm::adoPrimaryRS_MoveComplete()
{
    if (!m_rs)
        return;
    m_lblStatus->setText(QStringLiteral("Record: ") + QString::number(m_rs->absolutePosition()));
    showFields();
}

void ReferenceForm::showFields()
{
    for (int f : {IdField, NameField}) {
        QString text;
        if (m_rs && m_rs->isOpen() &&
            (m_rs->editMode() == Recordset::EditMode::Adding || (!m_rs->isBOF() && !m_rs->isEOF())))
            text = m_rs->value(f).toText();
        if (m_fields[f]->text() != text)
            m_fields[f]->setText(text);
    }
}

void ReferenceForm::fieldEdited(int field, const QString& text)
{
    if (!m_rs || !m_rs->isOpen())
        return;
    if (m_rs->editMode() != Recordset::EditMode::Adding && (m_rs->isBOF() || m_rs->isEOF()))
        return; // no record to change: the typing stays in the box only
    try {
        m_rs->setValue(field, Value(text));
    } catch (const DbError&) {
    }
}

void ReferenceForm::SetBrowseMode(bool browse)
{
    for (QWidget* w : {static_cast<QWidget*>(m_cmdAdd), static_cast<QWidget*>(m_cmdEdit),
                       static_cast<QWidget*>(m_cmdDelete), static_cast<QWidget*>(m_cmdClose),
                       static_cast<QWidget*>(m_cmdRefresh)})
        w->setVisible(browse);
    m_cmdUpdate->setVisible(!browse);
    m_cmdCancel->setVisible(!browse);
    for (QToolButton* b : {m_cmdFirst, m_cmdPrevious, m_cmdNext, m_cmdLast})
        b->setEnabled(browse);
}

void ReferenceForm::beep()
{
    QApplication::beep();
    emit beeped();
}

// ---------------------------------------------------------------------------------------------------------
// Commands

void ReferenceForm::cmdAdd_Click()
{
    trapped([this] {
        if (!m_rs)
            throw DbError(QStringLiteral("记录集未打开"), DbError::Code::NotOpen);
        if (!(m_rs->isBOF() && m_rs->isEOF()))
            m_savedPosition = m_rs->bookmark();
        m_rs->addNew();
        showFields();
        m_lblStatus->setText(AddingText);
        m_addMode = true;
        SetBrowseMode(false);
        m_fields[NameField]->setFocus();
    });
}

void ReferenceForm::cmdEdit_Click()
{
    trapped([this] {
        m_lblStatus->setText(EditingText);
        m_editMode = true;
        SetBrowseMode(false);
    });
}

void ReferenceForm::cmdUpdate_Click()
{
    trapped([this] {
        if (!m_rs)
            throw DbError(QStringLiteral("记录集未打开"), DbError::Code::NotOpen);
        const quint64 before = CurrentDb().changeCount();
        m_rs->updateBatch();
        wroteOwnChange(before);
        if (m_addMode)
            m_rs->moveLast();
        m_editMode = false;
        m_addMode = false;
        SetBrowseMode(true);
        // Back in browse the label tells the position again, also when the write did not move.
        adoPrimaryRS_MoveComplete();
    });
}

void ReferenceForm::cmdCancel_Click()
{
    // Each step runs whatever the one before it did; nothing is reported.
    SetBrowseMode(true);
    m_editMode = false;
    m_addMode = false;
    if (!m_rs)
        return;
    try {
        m_rs->cancelUpdate();
    } catch (const std::exception&) {
    }
    try {
        if (m_savedPosition)
            m_rs->setBookmark(*m_savedPosition);
        else
            m_rs->moveFirst();
    } catch (const std::exception&) {
    }
    adoPrimaryRS_MoveComplete();
}

bool ReferenceForm::unitInUse()
{
    // The department the current row holds is the one deleted, whatever the box shows typed over it, so
    // its stored name is looked for; the name in the box is looked for too when it shows another one.
    // The row's cells hold what is typed in the box, so the stored name is read from the file by ID.
    QStringList names;
    if (!m_rs->isBOF() && !m_rs->isEOF()) {
        RecordsetPtr row =
            CurrentDb().OpenRecordset(QStringLiteral("Select [名 称] from %1 Where ID=?").arg(m_table.table),
                                      {m_rs->valueAt(m_rs->position(), IdField)}, 1, 3);
        if (row->isOpen() && !row->isEOF())
            names << row->value(0).toText().trimmed();
        row->close();
    }
    if (const QString typed = m_fields[NameField]->text().trimmed(); !names.contains(typed))
        names << typed;
    const QString counts[] = {
        QStringLiteral("Select count(*) from %1 Where 相关单位=?").arg(schema::Equip),
        QStringLiteral("Select count(*) from %1 Where 单位=?").arg(schema::Person),
    };
    for (const QString& name : names) {
        if (name.isEmpty()) // an item or person with no unit uses no department
            continue;
        for (const QString& sql : counts) {
            RecordsetPtr count = CurrentDb().OpenRecordset(sql, {Value(name)}, 1, 3);
            const qint64 n = count->isOpen() && !count->isEOF() ? count->value(0).toInt() : 0;
            count->close();
            if (n != 0)
                return true;
        }
    }
    return false;
}

void ReferenceForm::cmdDelete_Click()
{
    trapped(
        [this] {
            if (!m_rs)
                throw DbError(QStringLiteral("记录集未打开"), DbError::Code::NotOpen);
            // The check and the delete are one write: a record saved meanwhile on another desktop that names
            // the department is either seen by the check or made to wait until the delete is done.
            bool refused = false;
            const quint64 before = CurrentDb().changeCount();
            {
                Connection& c = CurrentDb().connection();
                Transaction tx(c);
                if (m_table.guardUnitInUse)
                    GuardTables(c, {schema::Equip, schema::Person});
                refused = m_table.guardUnitInUse && unitInUse();
                if (!refused) {
                    m_rs->deleteCurrent();
                    tx.commit();
                }
            }
            wroteOwnChange(before);
            if (refused) {
                ShowMessage(UnitInUseMessage, MbIconInformation);
                return;
            }
            // The row after the deleted one is current now; past the end, the new last row is.
            if (m_rs->isEOF() && m_rs->recordCount() > 0)
                m_rs->moveLast();
            // A move onto the row that is already current still reports where the window stands.
            if (m_rs->recordCount() > 0)
                adoPrimaryRS_MoveComplete();
        },
        true);
}

void ReferenceForm::cmdRefresh_Click()
{
    trapped([this] {
        if (!m_rs)
            throw DbError(QStringLiteral("记录集未打开"), DbError::Code::NotOpen);
        const quint64 changeCount = CurrentDb().changeCount();
        m_model->setRecordset(nullptr);
        try {
            m_rs->requery();
        } catch (...) {
            m_model->setRecordset(m_rs);
            throw;
        }
        m_model->setRecordset(m_rs);
        m_changeCount = changeCount;
    });
}

void ReferenceForm::cmdClose_Click()
{
    trapped([this] { reject(); });
}

void ReferenceForm::cmdFirst_Click()
{
    trapped([this] {
        if (!m_rs)
            throw DbError(QStringLiteral("记录集未打开"), DbError::Code::NotOpen);
        m_rs->moveFirst();
        // A move onto the row that is already current still reports where the window stands.
        if (m_rs->recordCount() > 0)
            adoPrimaryRS_MoveComplete();
    });
}

void ReferenceForm::cmdLast_Click()
{
    trapped([this] {
        if (!m_rs)
            throw DbError(QStringLiteral("记录集未打开"), DbError::Code::NotOpen);
        m_rs->moveLast();
        // A move onto the row that is already current still reports where the window stands.
        if (m_rs->recordCount() > 0)
            adoPrimaryRS_MoveComplete();
    });
}

void ReferenceForm::cmdNext_Click()
{
    trapped([this] {
        if (!m_rs)
            throw DbError(QStringLiteral("记录集未打开"), DbError::Code::NotOpen);
        if (!m_rs->isEOF())
            m_rs->moveNext();
        if (m_rs->isEOF() && m_rs->recordCount() > 0) {
            beep();
            m_rs->moveLast();
        }
    });
}

void ReferenceForm::cmdPrevious_Click()
{
    trapped([this] {
        if (!m_rs)
            throw DbError(QStringLiteral("记录集未打开"), DbError::Code::NotOpen);
        if (!m_rs->isBOF())
            m_rs->movePrevious();
        if (m_rs->isBOF() && m_rs->recordCount() > 0) {
            beep();
            m_rs->moveFirst();
        }
    });
}

} // namespace vx
