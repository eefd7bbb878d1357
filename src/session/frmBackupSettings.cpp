#include "session/frmBackupSettings.h"

#include "core/ui/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace vx {

frmBackupSettings::frmBackupSettings(Settings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("frmBackupSettings"));
    setWindowTitle(QStringLiteral("备份设置"));
    const BackupSettings s = BackupSettings::load(m_settings);
    m_shown = s;
    auto* form = new QFormLayout(this);

    const auto row = [&](const QString& caption, QWidget* field) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(field);
        field->setAccessibleName(QString(caption).remove(u'&'));
        form->addRow(label, field);
    };

    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("cboBackupKind"));
    m_kind->addItems({QStringLiteral("只备份数据库 (.mdb)"),
                      QStringLiteral("数据库和完整备份 (.mdb 和含附件的 .zip)"),
                      QStringLiteral("只做完整备份 (含附件的 .zip)")});
    m_kind->setCurrentIndex(int(s.kind));
    row(QStringLiteral("备份内容(&K)"), m_kind);

    m_atExit = new QCheckBox(QStringLiteral("退出系统时自动备份(&E)"), this);
    m_atExit->setObjectName(QStringLiteral("chkBackupAtExit"));
    m_atExit->setAccessibleName(QStringLiteral("退出系统时自动备份"));
    m_atExit->setChecked(s.atExit);
    form->addRow(m_atExit);

    m_keep = new QSpinBox(this);
    m_keep->setObjectName(QStringLiteral("spnBackupKeep"));
    m_keep->setRange(0, 999);
    m_keep->setSpecialValueText(QStringLiteral("全部保留"));
    m_keep->setValue(s.keep);
    row(QStringLiteral("自动备份后保留最近几份(&N)"), m_keep);

    m_remind = new QSpinBox(this);
    m_remind->setObjectName(QStringLiteral("spnRemindDays"));
    m_remind->setRange(0, 3650);
    m_remind->setSpecialValueText(QStringLiteral("不提醒"));
    m_remind->setSuffix(QStringLiteral(" 天"));
    m_remind->setValue(s.remindDays);
    row(QStringLiteral("超过几天没有备份时提醒(&D)"), m_remind);

    // The folder in use is shown, the default included, so that the user sees where a server's backups go.
    m_shownFolder =
        QDir::toNativeSeparators(s.serverFolder.isEmpty() ? DefaultServerBackupFolder() : s.serverFolder);
    m_serverFolder = new QLineEdit(m_shownFolder, this);
    m_serverFolder->setObjectName(QStringLiteral("txtServerBackupFolder"));
    m_serverFolder->setMinimumWidth(320);
    auto* browse = new QPushButton(QStringLiteral("浏览..."), this);
    browse->setObjectName(QStringLiteral("cmdBrowseFolder"));
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen =
            GetExistingDirectory(this, QStringLiteral("选择备份文件夹"), m_serverFolder->text().trimmed());
        if (!chosen.isEmpty())
            m_serverFolder->setText(QDir::toNativeSeparators(chosen));
    });
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_serverFolder, 1);
    folderRow->addWidget(browse);
    const QString folderCaption = QStringLiteral("服务器数据库的备份文件夹(&F)");
    auto* folderLabel = new QLabel(folderCaption, this);
    folderLabel->setBuddy(m_serverFolder);
    m_serverFolder->setAccessibleName(QString(folderCaption).remove(u'&'));
    form->addRow(folderLabel, folderRow);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &frmBackupSettings::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &frmBackupSettings::reject);
    form->addRow(buttons);
}

BackupSettings frmBackupSettings::settings() const
{
    BackupSettings s;
    s.kind = BackupKind(m_kind->currentIndex());
    s.atExit = m_atExit->isChecked();
    s.keep = m_keep->value();
    s.remindDays = m_remind->value();
    // Left as shown, the stored choice stays (an unset one keeps following the documents folder).
    const QString folder = m_serverFolder->text().trimmed();
    s.serverFolder = folder == m_shownFolder ? m_shown.serverFolder : folder;
    return s;
}

void frmBackupSettings::accept()
{
    settings().saveChanges(m_settings, m_shown);
    QDialog::accept();
}

} // namespace vx
