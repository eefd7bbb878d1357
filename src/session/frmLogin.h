#pragma once
// The login window: checks a name and password against tblUser, counts failed attempts down from ten and
// fills the session state. Accepted after a successful login (the start-up code then shows the main
// window); any other close ends the program.

#include "session/AppContext.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vx {

class UsrText;

class frmLogin : public QDialog, protected UsesAppContext
{
    Q_OBJECT

public:
    static constexpr int MaxFailures = 10;
    static inline const QString Caption = QStringLiteral("Vexholm用户登陆");
    static inline const QString FinalFailureMessage = QStringLiteral(
        "连续10没输入正确的用户名或密码,请重新开启程序运行,若在次无法成功登入,请与管理员联系!");
    // The message after a failure that leaves `remaining` attempts.
    static QString FailureMessage(int remaining);
    // What the login says when the database server named by `address` cannot be reached.
    static QString ServerUnreachableMessage(const QString& address, const QString& reason);
    // Where the window goes: centred across `screen`, a quarter of the free height down.
    static QPoint Placement(const QRect& screen, const QSize& window);

    // The account row of `name` (letter case ignored) when it is the only one and `password` matches it:
    // its level as text (empty when it has none). A password still kept as plain text is replaced by its
    // hash when it matches. nullopt when the login is refused. Throws DbError.
    std::optional<QString> CheckAccount(const QString& name, const QString& password);

    explicit frmLogin(AppContext& context, QWidget* parent = nullptr);

    // Makes the window topmost, places it and locates the database (asking for it if need be). Runs once,
    // before the window is first shown (show() runs it when the caller did not); false when the user
    // named no database, in which case the program is ending.
    bool Form_Load();
    // The focus rule when the window becomes active: the password box if a name is filled in.
    void Form_Activate();
    void IsBOK_Click();
    void IsBCancel_Click();

    int LoginFailures() const { return m_failures; }
    // How long a click on 登陆 waits for a database another program has locked (the engine's lower bound
    // applies); tests shorten it.
    void setDatabaseWaitMs(int ms) { m_databaseWaitMs = ms; }
    UsrText* userBox() const { return m_user; }
    QLineEdit* passwordBox() const { return m_password; }

    // Without a successful login ends the program (a login stores the user name as it succeeds).
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refuse(const QString& message, int exitCode);
    // Before the first opening: waits, with the window answering, until the database can be read. False
    // when it stayed locked (the user was told to try again) or the window closed meanwhile.
    bool waitForDatabase();

    QLabel* m_key = nullptr;         // imgKey
    UsrText* m_user = nullptr;       // TxtUser
    QLineEdit* m_password = nullptr; // txtPws
    QPushButton* m_ok = nullptr;     // IsBOK
    QPushButton* m_cancel = nullptr; // IsBCancel
    int m_failures = 0;              // LoginFailures
    int m_exitCode = 0;              // the program's exit code when the window closes without a login
    bool m_loaded = false;
    bool m_waiting = false; // a click is waiting for a locked database
    QString m_databasePath; // what Form_Load located
    int m_databaseWaitMs = 10000;
};

} // namespace vx
