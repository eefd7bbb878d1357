#pragma once
// The user-account window (a child of the main frame): lists the accounts, adds one after its checks,
// changes a password typed into the list (stored as its hash), and deletes an account, never the last
// super administrator.

#include "core/Recordset.h"
#include "session/AppContext.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace vx {

class RecordsetModel;
class UsrText;

class frmUser : public QWidget, protected UsesAppContext
{
    Q_OBJECT

public:
    static inline const QString MismatchMessage = QStringLiteral("输入的密码二次不一致,请确认!");
    static inline const QString BadLevelMessage = QStringLiteral("请选择合法的职位!");
    static inline const QString NameTakenMessage = QStringLiteral("库里已经有改用名,请输入新的用户名称!");
    static inline const QString LastSuperAdminMessage = QStringLiteral("不能删除唯一一个超级管理员!");
    // What the 密码 column shows for every account, whatever is stored.
    static inline const QString PasswordMask = QStringLiteral("******");

    explicit frmUser(AppContext& context, QWidget* parent = nullptr);
    ~frmUser() override;

    // The level the level box names: 1 超级管理员, 2 管理员, 3 普通用户, 0 anything else.
    static int levelOf(const QString& text);

    int levelNumber() const { return m_levelNumber; }
    bool nameAccepted() const { return m_nameAccepted; }
    bool closing() const { return m_closing; }
    RecordsetPtr recordset() const { return m_rs; }

public slots:
    void IsBAddUser_Click();
    void IsBDel_Click();
    void IsBCancel_Click();
    // The checks the window runs when the level box and the name box lose the focus.
    void ComUserLevel_LostFocus();
    void UsrUserName_LostFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Form_Load();
    void closeAccounts();
    // The user comes back to the window (its frame activated, shown again, the main window activated
    // around it): when anything was written since the accounts were read, here or on another desktop, they
    // are read again, so that what was added, deleted or changed meanwhile shows, on the same account. A
    // password being typed into the list, or a check or command of the window still under way (its box is
    // what the user came back from), keeps the rows; a list that cannot be read is told once.
    void cameBack();

    RecordsetPtr m_rs;
    RecordsetModel* m_model = nullptr;
    int m_levelNumber = 0;
    bool m_nameAccepted = false;
    bool m_closing = false;
    // A check's message and its focus move must not set off the other box's check.
    bool m_checking = false;
    bool m_shown = false;
    bool m_frameHooked = false;
    bool m_commandRunning = false; // a command is running (it may be showing a box)
    quint64 m_changeCount = 0;     // the connection's change count when the accounts were last read

    UsrText* m_userName = nullptr;   // UsrUserName
    QLineEdit* m_password[2] = {};   // txtPws1(0), txtPws1(1)
    QComboBox* m_level = nullptr;    // ComUserLevel
    QPushButton* m_add = nullptr;    // IsBAddUser
    QPushButton* m_delete = nullptr; // IsBDel
    QPushButton* m_cancel = nullptr; // IsBCancel
    class AccountGrid;
    AccountGrid* m_grid = nullptr; // dgUser
};

// Registers "frmUser" (a child window of the main frame) with the main window.
void registerUserForm(FormRegistry& forms);

} // namespace vx
