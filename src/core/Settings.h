#pragma once
// The program folder and the small settings file beside the executable ("UserDefault.ini"), kept in the
// layout and code page that the Windows profile functions read and write.

#include <QByteArray>
#include <QString>

namespace vx {

// Folder of the running executable with exactly one trailing separator ("/" on Linux, "\" on Windows).
QString AppFolder();
// Makes AppFolder() return `folder` (a separator is appended when missing); an empty text undoes it.
void SetAppFolderForTesting(const QString& folder);
// The native folder separator that AppFolder() and the derived folders end with.
QChar FolderSeparator();

// AppFolder() + "UserDefault.ini".
QString DefaultSettingsFile();

// The value stored under `key` in section "UserDefault" of `file` (default: DefaultSettingsFile()),
// whatever its length; the empty text when the file, the section or the key is missing.
QString ReadSetting(const QString& key, const QString& file = {});
// Stores `key`=`value` in section "UserDefault", keeping every other line of the file. False when the
// file could not be written (the caller need not report it).
bool WriteSetting(const QString& key, const QString& value, const QString& file = {});

// Text <-> bytes in code page 936, the ANSI code page of Simplified-Chinese Windows. Characters outside
// it are written in their GB18030 form so that nothing is lost; reading understands both.
QByteArray EncodeAnsi(const QString& text);
QString DecodeAnsi(const QByteArray& bytes);

} // namespace vx
