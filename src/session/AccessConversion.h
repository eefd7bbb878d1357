#pragma once
// Turns an Access database found where the program looks for its database into the program's own format,
// when the user agrees: `vexholm-admin import` runs as a child process (a parser crash cannot take the
// program down) behind a progress dialog, and the original stays beside the result untouched.

#include <QDateTime>
#include <QString>

#include <optional>

namespace vx {

// True when the file's first bytes say it is an Access database ("Standard Jet DB" or "Standard ACE DB"
// from byte 4 on).
bool IsAccessDatabaseFile(const QString& path);

// The check LocateDatabase runs on the file it found (SetDatabaseFileCheck). Any other file passes as it
// is (true). For an Access database asks whether to convert it: Yes converts it, keeps the original under
// a time-stamped name beside it and puts the converted database at `path` (true); No tells the user the
// file cannot be opened without conversion (false, the program ends). A failed conversion leaves the
// original exactly as it was, says why, and gives false.
bool ConvertAccessDatabaseIfNeeded(const QString& path);

// The name the original Access file keeps beside the converted one: "Data.mdb" becomes
// "Data_Access原文件_20240131_235959.mdb".
QString KeptAccessFileName(const QString& path, const QDateTime& when);

// One progress line of the import's error channel: "进度: DONE/TOTAL 行 (表 NAME: TABLEDONE)".
struct ImportProgressLine
{
    qint64 done = 0;
    qint64 total = 0;
    QString table;
    qint64 tableDone = 0;
};
std::optional<ImportProgressLine> ParseImportProgress(const QString& line);

// The conversion program: by default vexholm-admin in the program's folder. Tests point it at the built one.
QString AccessImportProgram();
void SetAccessImportProgram(const QString& program);

} // namespace vx
