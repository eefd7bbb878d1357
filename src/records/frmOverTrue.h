#pragma once
// The personnel record form "人员信息录入": number, name, unit and remark of one tblTureOver row with its
// attached documents, the editing toolbar and the grid of the window's rows. A window of its own beside
// the main window. A person still named on equipment cannot be deleted.

#include "records/RecordForm.h"

class QGroupBox;

namespace vx {

class LongTextEdit;
class UsrText;
class usrCombo;

class frmOverTrue : public RecordForm
{
    Q_OBJECT
public:
    static inline const QString Caption = QStringLiteral("人员信息录入");
    static inline const QString InUseMessage = QStringLiteral("该人员已经被使用不得删除");

    // With a RecordToOpen the window works on that person alone, otherwise on all people.
    explicit frmOverTrue(AppContext& context, std::optional<RecordToOpen> record = {},
                         QWidget* parent = nullptr);

    void LoadData() override;

private:
    void buildFields();
    void ClearFields() override;
    void usrBar1_AddNew();
    void usrBar1_DelData();
    void SaveRecord(bool pendingNew) override;
    bool numberTaken(const QString& number, int state) override;
    QWidget* numberBox() const override;
    QString numberText() const override;
    QString recordKind() const override;

    UsrText* m_UsrText1;   // 人员编号
    UsrText* m_UsrText2;   // 人员名称
    usrCombo* m_usrCombo3; // 单位部门
    LongTextEdit* m_Text2; // 备注
    QGroupBox* m_fraWork;
    QGroupBox* m_fraRemark;
};

} // namespace vx
