#pragma once
// The program folder and the small settings file beside the executable ("UserDefault.ini"), kept in the
// layout and code page that the Windows profile functions read and write. An installed copy whose program
// folder the user may not write keeps the file in the user's configuration folder instead.

#include <QByteArray>
#include <QString>

#include <optional>

namespace vx {

// Folder of the running executable with exactly one trailing separator ("/" on Linux, "\" on Windows).
QString AppFolder();
// Makes AppFolder() return `folder` (a separator is appended when missing); an empty text undoes it.
void SetAppFolderForTesting(const QString& folder);
// The native folder separator that AppFolder() and the derived folders end with.
QChar FolderSeparator();

// AppFolder() + "UserDefault.ini".
QString DefaultSettingsFile();
// The user's own settings file: QStandardPaths::AppConfigLocation + "/UserDefault.ini"
// (~/.config/Vexholm/UserDefault.ini for the program).
QString UserSettingsFile();
// True when the settings live beside the program, that is when the program folder may be written.
bool SettingsBesideProgram();
// Makes SettingsBesideProgram() answer `beside`; nullopt looks at the folder again.
void SetSettingsBesideProgramForTesting(std::optional<bool> beside);

// The value stored under `key` in section "UserDefault" of `file`, whatever its length; the empty text
// when the file, the section or the key is missing. Without a file: DefaultSettingsFile() when the
// settings live beside the program; otherwise the key from UserSettingsFile(), or, when that file does
// not hold it, from DefaultSettingsFile() (a file placed there for every user of the machine).
QString ReadSetting(const QString& key, const QString& file = {});
// Stores `key`=`value` in section "UserDefault", keeping every other line of the file. Without a file:
// DefaultSettingsFile() when the settings live beside the program, else UserSettingsFile() (its folder is
// created). False when the file could not be written (the caller need not report it).
bool WriteSetting(const QString& key, const QString& value, const QString& file = {});

// Text <-> bytes in code page 936, the ANSI code page of Simplified-Chinese Windows. Characters outside
// it are written in their GB18030 form so that nothing is lost; reading understands both.
QByteArray EncodeAnsi(const QString& text);
QString DecodeAnsi(const QByteArray& bytes);

} // namespace vx
