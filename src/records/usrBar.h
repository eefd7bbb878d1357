#pragma once
// The editing toolbar under every record form's fields: six buttons that keep the form's state (browsing,
// adding, editing), apply the rights rule before adding, editing and deleting, and tell the host what the
// user asked for. The host does the database work and reports through SaveStatic whether a save went on.

#include "session/AppContext.h"

#include <QWidget>

#include <functional>

class QPushButton;

namespace vx {

class usrBar : public QWidget, protected UsesAppContext
{
    Q_OBJECT
public:
    enum State
    {
        Browsing = 0,
        Adding = 1,
        Editing = 2
    };
    static inline const QString NoRightsMessage = QStringLiteral("你没有权限完成此操作");
    static inline const QString NoDeleteRightsMessage = QStringLiteral("你没有权限删除");
    // The bar is exactly as wide as its six buttons and 5 twips higher (4935 by 305 twips).
    static constexpr int BarWidth = 329;
    static constexpr int BarHeight = 20;

    explicit usrBar(AppContext& context, QWidget* parent = nullptr);

    // Asks "您确定要删除 <text> 的信息?" (Yes/No, question icon); true at once for an empty text.
    bool DelInfo(const QString& text);
    // Called by the host inside its Save handler: false when it refused or failed, true when it goes on.
    void SaveStatic(bool flag);
    int CurrentSate() const { return m_state; }
    // An add or edit is under way: 保存 is on (after 新增 or 编辑, until a save succeeds or 取消).
    bool editUnderWay() const;
    // From now on 新增 disables only itself and leaves the state alone.
    void AddNewEnable();
    // Asked by 新增 after the rights test, before AddNew: false leaves everything as it was (the host
    // keeps what its fields show, e.g. because the user chose to go on with what is typed).
    void setAddNewCheck(std::function<bool()> check) { m_addNewCheck = std::move(check); }

    QPushButton* button(const char* objectName) const;

signals:
    // Declaration order is the events' numbering. Each is raised before the bar changes itself, so a
    // handler reading CurrentSate sees the state from before the click.
    void AddNew();
    void Cancel();
    void DelData();
    void Edit();
    void Save();
    void CloseForm();
    // 保存 was turned on or off: an edit started or ended.
    void editingChanged(bool underWay);

private:
    void IsBAddNew_Click();
    void IsBEdit_Click();
    void IsBDelData_Click();
    void IsBSave_Click();
    void IsBCancel_Click();
    void IsBClose_Click();
    // The rights test; shows `refusal` and returns false when it fails.
    bool allowed(const QString& refusal) const;
    void setEditing(bool editing);
    void closeHost();

    QPushButton* m_addNew;
    QPushButton* m_edit;
    QPushButton* m_delData;
    QPushButton* m_save;
    QPushButton* m_cancel;
    QPushButton* m_close;
    int m_state = Browsing;
    bool m_saveSucceeded = false;
    bool m_addOnly = false;
    std::function<bool()> m_addNewCheck;
};

} // namespace vx
