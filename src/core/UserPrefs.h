#pragma once
// What each user of the program chose for its windows (sizes and places, column widths, the reminders):
// kept apart for every account in Preferences.ini in the operating-system user's configuration folder
// (~/.config/Vexholm), never in UserDefault.ini.

#include <QString>
#include <QVariant>

namespace vx {

class UserPrefs
{
public:
    // The preferences of `account` (the name signed in with; letter case ignored).
    explicit UserPrefs(const QString& account);

    // QStandardPaths::AppConfigLocation + "/Preferences.ini".
    static QString file();

    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Keys of the reminders window.
    static inline const QString RemindAtLogin = QStringLiteral("reminders/atLogin");
    static inline const QString RepairDays = QStringLiteral("reminders/repairDays");
    static constexpr int DefaultRepairDays = 30;

private:
    QString fullKey(const QString& key) const;

    QString m_group;
};

} // namespace vx
