#pragma once
// 备份设置: what 系统数据备份 writes (the database snapshot, the full archive with the attachments, or
// both), the backup at exit with how many backups to keep, after how many days without a backup the
// program reminds the user, and the folder a server database's backups go to (a file's lie beside it).

#include "session/Backup.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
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
    BackupSettings
        m_shown; // the settings as the window was opened with them (serverFolder empty: the default)
    QComboBox* m_kind = nullptr;
    QCheckBox* m_atExit = nullptr;
    QSpinBox* m_keep = nullptr;
    QSpinBox* m_remind = nullptr;
    QLineEdit* m_serverFolder = nullptr;
    QString m_shownFolder; // what the box showed for it at first
};

} // namespace vx
