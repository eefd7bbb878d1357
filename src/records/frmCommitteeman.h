#pragma once
// The equipment record form "装备信息录入": the fields of one tblEquip row with its photo, its attached
// documents and the lend and repair details its status calls for; the editing toolbar and the grid of the
// rows the window works on below. Every save also appends the values saved to the operation log (ExeLog).

#include "records/RecordForm.h"

#include <QDateTime>

class QFrame;
class QGroupBox;
class QLabel;

namespace vx {

class LongTextEdit;
class DatePicker;
class UsrText;
class usrCombo;

class frmCommitteeman : public RecordForm
{
    Q_OBJECT
public:
    static inline const QString Caption = QStringLiteral("装备信息录入");
    static inline const QString MaxNumberSql = QStringLiteral("SELECT 装备ID FROM tblEquip");

    // With a RecordToOpen the window works on that record alone, otherwise on all rows.
    explicit frmCommitteeman(AppContext& context, std::optional<RecordToOpen> record = {},
                             QWidget* parent = nullptr);

    void LoadData() override;
    // Appends the row being saved to tblLog, every value bound. Throws DbError.
    void ExeLog();
    // The largest quantity the form accepts (a Long column), and what a quantity beyond it is told.
    static constexpr qint64 MaxQuantity = 2147483647;
    static inline const QString QuantityMessage = QStringLiteral("数量必须是 0 到 2147483647 之间的整数。");
    // The number 新增 proposes: one more than the largest stored number read as a number; 1 when none.
    QString ProposedNumber();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildFields();
    void ClearFields() override;
    void forgetRecord() override;
    void usrBar1_AddNew();
    void usrBar1_DelData();
    void UsrCombo1_Click();
    // Shows the lend panel for "借出", the repair panel for "维修", neither for any other status.
    void showStatusPanel();
    void isButton1_Click();
    void dg_Click();
    // Writes the fields to the row (a new one when `pendingNew`) and the log row, both or neither.
    void SaveRecord(bool pendingNew) override;
    bool fieldsAcceptable() override;
    bool numberTaken(const QString& number, int state) override;
    QWidget* numberBox() const override;
    QString numberText() const override;
    QString recordKind() const override;
    void showPhoto(const QString& storedName);
    void clearPhoto();

    UsrText* m_UsrText1;     // 装备编号, read-only
    UsrText* m_UsrText5;     // 名  称
    usrCombo* m_usrCombo4;   // 类  别
    usrCombo* m_UsrCombo2;   // 装备来源
    UsrText* m_UsrText2;     // 数  量
    usrCombo* m_UsrCombo1;   // 装备状态
    usrCombo* m_usrCombo5;   // 相关单位
    usrCombo* m_usrCombo6;   // 操作人员
    DatePicker* m_DTPicker1; // 报废日期
    UsrText* m_UsrText6;     // 供应商名称
    UsrText* m_UsrText7;     // 电话
    UsrText* m_UsrText8;     // 传真
    UsrText* m_UsrText3;     // 办公地
    UsrText* m_UsrText10;    // 通讯地址
    UsrText* m_UsrText11;    // 邮编
    LongTextEdit* m_Text1;   // 备注
    DatePicker* m_DTPicker4; // 借出日期
    DatePicker* m_DTPicker3; // 预还日期
    usrCombo* m_usrCombo3;   // 借出人
    DatePicker* m_DTPicker2; // 维修日期
    UsrText* m_usrMoney;     // 维修经费
    QGroupBox* m_frabaseInfo;
    QGroupBox* m_fracomInfo;
    QGroupBox* m_FraFmGh;
    QGroupBox* m_FraWx;
    QFrame* m_Picture1;
    QLabel* m_Image1;
    QPushButton* m_isButton1;
    QString m_photoName; // the stored name the photo shows, empty when none
    bool m_PhotoImport = false;
    bool m_shownOnce = false;
};

} // namespace vx
