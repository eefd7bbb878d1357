#pragma once
// 备份设置: what 系统数据备份 writes (the database snapshot, the full archive with the attachments, or
// both), the backup at exit with how many backups to keep, and after how many days without a backup the
// program reminds the user.

#include "session/Backup.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace vx {

class frmBackupSettings : public QDialog
{
    Q_OBJECT

public:
    // Shows and stores the backup settings kept in `settings`.
    explicit frmBackupSettings(Settings& settings, QWidget* parent = nullptr);

    BackupSettings settings() const;
    // Stores what the dialog shows and closes it.
    void accept() override;

private:
    Settings& m_settings;
    QComboBox* m_kind = nullptr;
    QCheckBox* m_atExit = nullptr;
    QSpinBox* m_keep = nullptr;
    QSpinBox* m_remind = nullptr;
};

} // namespace vx
