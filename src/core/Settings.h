#pragma once
// The program folder and the small settings file "UserDefault.ini", kept in the layout and code page that
// the Windows profile functions read and write. Each user's settings live in the user's configuration
// folder; a file beside the program is read as the machine's defaults, and written only where someone put
// one beside a copy of the program that is not installed.

#include <QByteArray>
#include <QString>

namespace vx {

// Folder of the running executable with exactly one trailing separator ("/" on Linux, "\" on Windows).
QString AppFolder();
// The native folder separator that AppFolder() and the derived folders end with.
QChar FolderSeparator();

// The user's own settings file: QStandardPaths::AppConfigLocation + "/UserDefault.ini"
// (~/.config/Vexholm/UserDefault.ini for the program).
QString UserSettingsFile();
// True for a folder where installed programs live (/usr, /opt, /bin, /sbin, /snap; Program Files on
// Windows): nothing is ever written beside a program there.
bool InstalledProgramFolder(const QString& folder);

// The value stored under `key` in section "UserDefault" of `file`, whatever its length; the empty text
// when the file, the section or the key is missing.
QString ReadSetting(const QString& key, const QString& file);
// Stores `key`=`value` in section "UserDefault" of `file` (its folder is not made); every other line of
// the file keeps its bytes and its line ending, whatever code page they are in. False when the file could
// not be written (the caller need not report it).
bool WriteSetting(const QString& key, const QString& value, const QString& file);

// One program's settings, UserDefault.ini: where they live is decided once, when the program starts
// (placedFor), and the context keeps them (core/CoreContext.h). Beside the program means the file there is
// read and written alone; otherwise each key is read from the user's own file, or, when that file does
// not hold it, from the file beside the program (one placed there for every user of the machine), and
// written to the user's file.
class Settings
{
public:
    enum class Place
    {
        BesideProgram,
        UserFile,
    };

    // Settings of no place: every key reads empty and nothing is written (a context nobody placed).
    Settings() = default;
    // The settings of a program in `programFolder` (a separator is appended when missing), kept as `place`
    // says; `userFile` is the user's own file.
    Settings(const QString& programFolder, Place place, const QString& userFile = {});
    // Placed as the program places them: beside the program when a UserDefault.ini is already there, this
    // user may write it, and the folder is not an installed one (the program never creates a settings
    // file beside itself); otherwise in `userFile`.
    static Settings placedFor(const QString& programFolder, const QString& userFile);
    // The running program's: placedFor(AppFolder(), UserSettingsFile()).
    static Settings forProgram();

    // The program folder with one trailing separator, where the database beside the program is looked
    // for; empty for settings of no place.
    const QString& programFolder() const { return m_programFolder; }
    // programFolder() + "UserDefault.ini"; empty for settings of no place.
    QString besideProgramFile() const;
    const QString& userFile() const { return m_userFile; }
    bool besideProgram() const { return m_place == Place::BesideProgram; }

    QString read(const QString& key) const;
    // Writes beside the program or to the user's file (its folder is made). False when it could not.
    bool write(const QString& key, const QString& value);

private:
    QString m_programFolder;
    Place m_place = Place::UserFile;
    QString m_userFile;
};

// Text <-> bytes in code page 936, the ANSI code page of Simplified-Chinese Windows. Characters outside
// it are written in their GB18030 form so that nothing is lost; reading understands both.
QByteArray EncodeAnsi(const QString& text);
QString DecodeAnsi(const QByteArray& bytes);

} // namespace vx
