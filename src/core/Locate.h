#pragma once
// Finds the database file (beside the program, else at the stored path, else by asking the user) and
// derives the attachment folder from where it lies. Asks through a callback: this layer shows no box.
// Nothing of the search is kept here: the context keeps the check and the folder (core/CoreContext.h).

#include <QString>

#include <functional>
#include <optional>

namespace vx {

class Settings;

// The question put to the user when no database is found; nullopt when the user cancelled.
using AskDatabasePath = std::function<std::optional<QString>(const QString& prompt, const QString& proposed)>;

inline constexpr char16_t kLocatePrompt[] = u"程序同一目录下没有对应数据库,请输入数据位置!";
inline constexpr char16_t kLocateTitle[] = u"Vexholm";
inline constexpr char16_t kDefaultNetworkDatabase[] = u"\\\\fileserver\\equip\\Data.mdb";
inline constexpr char16_t kDatabaseFileName[] = u"Data.mdb";
inline constexpr char16_t kDatabasePathKey[] = u"DataBaseFilePath";

// The path the database question proposes when it has nothing better: the network share on Windows, the
// user's home folder + "Data.mdb" elsewhere (a share name is no path there).
QString DefaultDatabaseProposal();

struct LocateResult
{
    bool found = false; // false: the user gave no path (or a refused one), and the program should end
    QString path;       // the database file, or the server's connection string, when found
    bool server = false;
    QString refusal; // why a stored server address is not used (a password in it); empty otherwise
    // The database folder followed by "Attachment" and its separator, made when missing; empty for a
    // server and when nothing was found.
    QString attachmentFolder;
};

// Runs on every database file LocateDatabase finds, before it returns it; false makes LocateDatabase report
// no database (and so the program end). The program installs the conversion of Access files here.
using DatabaseFileCheck = std::function<bool(const QString& path)>;

// Looks for "Data.mdb" in the settings' program folder, then the file stored under "DataBaseFilePath",
// then asks until an existing file is named (storing it as an absolute path; a relative answer is taken
// from the working folder). A file `check` refuses counts as none found.
// The stored value or the answer may instead name a PostgreSQL server (core/ServerAddress.h); it is
// returned as it is, without a connection being tried, and no attachment folder is derived or made (the
// attachments live in the database). One with a password is refused: stored, with `refusal` set;
// answered, by asking again with the reason before the question.
LocateResult LocateDatabase(Settings& settings, const AskDatabasePath& ask,
                            const DatabaseFileCheck& check = {});

// The part of `path` up to and including its last "/" or "\"; empty when it has none.
QString FolderOf(const QString& path);

} // namespace vx
