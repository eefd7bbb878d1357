#pragma once
// The business query window: five lookup boxes (category, source, status, unit, operator), each with an
// 操作 button that opens a new search window listing the equipment whose column holds the chosen value.

#include "session/AppContext.h"

#include <QWidget>

class QPushButton;

namespace vx {

class usrCombo;

class frmOpt : public QWidget, protected UsesAppContext
{
    Q_OBJECT
public:
    explicit frmOpt(AppContext& context, QWidget* parent = nullptr);

    // The search a row's button starts: the equipment whose `column` equals `value` (bound), captioned
    // with the value followed by " 对应的信息". Fills SearchRequest and opens a new search window.
    void openSearch(const QString& column, const QString& value);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A row's button: the search on `column` for the text of `box`.
    void run(usrCombo* box, const QString& column);
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();

    usrCombo* usrCombo4 = nullptr;
    usrCombo* UsrCombo2 = nullptr;
    usrCombo* UsrCombo1 = nullptr;
    usrCombo* usrCombo5 = nullptr;
    usrCombo* usrCombo6 = nullptr;
    bool m_placed = false;
};

} // namespace vx
