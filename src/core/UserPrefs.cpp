/*
 * Stores per-account settings in one shared INI file, giving each account its own group. The
 * constructor derives the group name once, and the reading, writing and removing methods put it
 * before their key through fullKey.
 */
#include "core/UserPrefs.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace vx {

UserPrefs::UserPrefs(const QString& account)
{
    // An account name may hold "/" or "\" or characters an INI key cannot; its hex form cannot clash.
    const QString folded = account.trimmed().toCaseFolded();
    // "Ann " and "ann" both fold to "ann" and give user_616e6e. Changing this derivation would
    // orphan the settings already saved.
    m_group = QStringLiteral("user_") + QString::fromLatin1(folded.toUtf8().toHex());
}

QString UserPrefs::file()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/Preferences.ini");
}

QString UserPrefs::fullKey(const QString& key) const
{
    return m_group + u'/' + key;
}

QVariant UserPrefs::value(const QString& key, const QVariant& fallback) const
{
    QSettings s(file(), QSettings::IniFormat);
    return s.value(fullKey(key), fallback);
}

void UserPrefs::setValue(const QString& key, const QVariant& value)
{
    QDir().mkpath(QFileInfo(file()).absolutePath());
    // A QSettings object lives for one call only; its destructor writes pending changes to the
    // file.
    QSettings s(file(), QSettings::IniFormat);
    s.setValue(fullKey(key), value);
}

void UserPrefs::remove(const QString& key)
{
    QSettings s(file(), QSettings::IniFormat);
    s.remove(fullKey(key));
}

} // namespace vx
