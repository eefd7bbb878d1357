#pragma once
// The program folder and the small settings file "UserDefault.ini", kept in the layout and code page that
// the Windows profile functions read and write. Each user's settings live in the user's configuration
// folder; a file beside the program is read as the machine's defaults, and written only where someone put
// one beside a copy of the program that is not installed.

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
// True for a folder where installed programs live (/usr, /opt, /bin, /sbin, /snap; Program Files on
// Windows): nothing is ever written beside a program there.
bool InstalledProgramFolder(const QString& folder);
// True when the settings live beside the program: a UserDefault.ini is already there, this user may
// write it, and the program folder is not an installed one.
bool SettingsBesideProgram();
// Makes SettingsBesideProgram() answer `beside`; nullopt looks at the folder again.
void SetSettingsBesideProgramForTesting(std::optional<bool> beside);

// The value stored under `key` in section "UserDefault" of `file`, whatever its length; the empty text
// when the file, the section or the key is missing. Without a file: DefaultSettingsFile() when the
// settings live beside the program; otherwise the key from UserSettingsFile(), or, when that file does
// not hold it, from DefaultSettingsFile() (a file placed there for every user of the machine).
QString ReadSetting(const QString& key, const QString& file = {});
// Stores `key`=`value` in section "UserDefault"; every other line of the file keeps its bytes and its
// line ending, whatever code page they are in. Without a file:
// DefaultSettingsFile() when the settings live beside the program, else UserSettingsFile() (its folder is
// created). False when the file could not be written (the caller need not report it).
bool WriteSetting(const QString& key, const QString& value, const QString& file = {});

// Text <-> bytes in code page 936, the ANSI code page of Simplified-Chinese Windows. Characters outside
// it are written in their GB18030 form so that nothing is lost; reading understands both.
QByteArray EncodeAnsi(const QString& text);
QString DecodeAnsi(const QByteArray& bytes);

} // namespace vx
