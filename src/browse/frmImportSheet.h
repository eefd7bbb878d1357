#pragma once
// The window 导入表格: a spreadsheet file's rows into the equipment or personnel table, in the steps of
// the admin command import-sheet — file and sheet, a preview, the column mapping (proposed, or the one
// saved for this layout), the key column, a dry run report, and an apply that writes all rows or none.

#include "session/AppContext.h"
#include "sheet/SheetImport.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace vx {

class frmImportSheet : public QWidget, protected UsesAppContext
{
    Q_OBJECT
public:
    explicit frmImportSheet(AppContext& context, QWidget* parent = nullptr);

    // Reads the file (its first sheet), shows the preview and the mapping; false (after telling the user)
    // when it cannot be read.
    bool openSheetFile(const QString& path);
    // The mapping as the window's choices stand.
    sheet::Mapping mapping() const;
    const sheet::ImportReport& report() const { return m_report; }

    void cmdOpen_Click();
    void cmdDryRun_Click();
    void cmdApply_Click();

private:
    void loadSheet(); // reads the sheet the box names
    void showSheet();
    void fillPreview();
    void fillMapping();
    void fillKeys();
    void invalidate();
    QString table() const;
    sheet::ImportOptions options() const;

    QLineEdit* m_txtFile = nullptr;
    QPushButton* m_cmdOpen = nullptr;
    QComboBox* m_cboSheet = nullptr;
    QComboBox* m_cboTable = nullptr;
    QComboBox* m_cboKey = nullptr;
    QTableWidget* m_tblPreview = nullptr;
    QTableWidget* m_tblMapping = nullptr;
    QCheckBox* m_chkAddLookups = nullptr;
    QPushButton* m_cmdDryRun = nullptr;
    QPushButton* m_cmdApply = nullptr;
    QPushButton* m_cmdClose = nullptr;
    QLabel* m_lblSummary = nullptr;
    QPlainTextEdit* m_txtReport = nullptr;

    QString m_path;
    sheet::SheetTable m_sheet;
    sheet::ImportReport m_report;
    bool m_filling = false; // the window fills its own boxes: no dry run is made stale by that
};

} // namespace vx
