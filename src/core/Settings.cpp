#include "core/Settings.h"

#include "core/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStandardPaths>

#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace vx {

namespace {

const QString kSection = QStringLiteral("UserDefault");

QString WithTrailingSeparator(QString folder)
{
    folder = QDir::toNativeSeparators(folder);
    if (!folder.endsWith(FolderSeparator()))
        folder += FolderSeparator();
    return folder;
}

// ---- Code page 936 with a GB18030 fallback -----------------------------------------------------------
// The file is decoded and encoded one character at a time: GBK first (what Windows itself writes), then
// GB18030 for what GBK lacks. GB18030's four-byte forms never collide with GBK's two-byte ones, so a
// file mixing both reads back exactly.

enum class Page
{
    Gbk,
    Gb18030
};

#ifdef Q_OS_WIN

UINT CodePageOf(Page page)
{
    return page == Page::Gbk ? 936 : 54936;
}

bool EncodeChar(Page page, const QString& ch, QByteArray* out)
{
    char buf[8];
    BOOL usedDefault = FALSE;
    // GB18030 accepts neither flags nor the used-default query; it encodes every code point anyway.
    const bool gbk = page == Page::Gbk;
    const int n = WideCharToMultiByte(CodePageOf(page), gbk ? WC_NO_BEST_FIT_CHARS : 0,
                                      reinterpret_cast<const wchar_t*>(ch.utf16()), int(ch.size()), buf,
                                      int(sizeof buf), nullptr, gbk ? &usedDefault : nullptr);
    if (n <= 0 || usedDefault)
        return false;
    out->append(buf, n);
    return true;
}

bool DecodeChars(Page page, const char* in, int len, QString* out)
{
    wchar_t buf[4];
    const int n = MultiByteToWideChar(CodePageOf(page), MB_ERR_INVALID_CHARS, in, len, buf, 4);
    if (n <= 0)
        return false;
    out->append(QString::fromWCharArray(buf, n));
    return true;
}

#else

// One iconv conversion of a short, complete piece; false when any byte or character does not convert.
bool Convert(const char* to, const char* from, const char* in, size_t len, QByteArray* out)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    char buf[16];
    char* src = const_cast<char*>(in);
    char* dst = buf;
    size_t srcLeft = len;
    size_t dstLeft = sizeof buf;
    const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1) && srcLeft == 0;
    iconv_close(cd);
    if (ok)
        out->append(buf, int(dst - buf));
    return ok;
}

const char* IconvName(Page page)
{
    return page == Page::Gbk ? "CP936" : "GB18030";
}

bool EncodeChar(Page page, const QString& ch, QByteArray* out)
{
    const QByteArray utf8 = ch.toUtf8();
    return Convert(IconvName(page), "UTF-8", utf8.constData(), size_t(utf8.size()), out);
}

bool DecodeChars(Page page, const char* in, int len, QString* out)
{
    QByteArray utf8;
    if (!Convert("UTF-8", IconvName(page), in, size_t(len), &utf8))
        return false;
    out->append(QString::fromUtf8(utf8));
    return true;
}

#endif

// ---- INI lines --------------------------------------------------------------------------------------
// Read the way the Windows profile functions read: names compared without regard to case, spaces around
// names and values ignored, one pair of matching quotes around a value dropped.

bool SectionHeader(const QString& line, QString* name)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return false;
    const qsizetype close = t.lastIndexOf(u']');
    if (close < 0)
        return false;
    *name = t.mid(1, close - 1).trimmed();
    return true;
}

bool KeyLine(const QString& line, QString* key, QString* value)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'['))
        return false;
    const qsizetype eq = t.indexOf(u'=');
    *key = (eq < 0 ? t : t.left(eq)).trimmed();
    QString v = eq < 0 ? QString() : t.mid(eq + 1).trimmed();
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    *value = v;
    return true;
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// One line of the file as it lies on disk, with its text decoded for matching names. A write puts back the
// bytes and the terminator of every line it does not change, so nothing another program wrote there (a
// Latin-1 or UTF-8 comment, LF-only lines) is re-encoded.
struct Line
{
    QByteArray bytes;  // without the terminator
    QByteArray ending; // "\r\n", "\n" or empty for a last line without one
    QString text;
};

QList<Line> ReadLines(const QString& path)
{
    QList<Line> lines;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    // No lead or trail byte of GBK or GB18030 is a line feed, so splitting the raw bytes is safe.
    const QByteArray all = f.readAll();
    qsizetype start = 0;
    while (start < all.size()) {
        const qsizetype nl = all.indexOf('\n', start);
        Line l;
        l.bytes = all.mid(start, nl < 0 ? -1 : nl - start);
        if (nl >= 0) {
            l.ending = "\n";
            if (l.bytes.endsWith('\r')) {
                l.bytes.chop(1);
                l.ending = "\r\n";
            }
        }
        l.text = DecodeAnsi(l.bytes);
        lines.append(std::move(l));
        start = nl < 0 ? all.size() : nl + 1;
    }
    return lines;
}

// Index of the "[UserDefault]" line, or -1.
qsizetype FindSection(const QList<Line>& lines)
{
    QString name;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (SectionHeader(lines[i].text, &name) && SameName(name, kSection))
            return i;
    return -1;
}

// A value that the reader would change (outer spaces trimmed, outer quotes dropped) is written quoted.
QString StoredForm(QString value)
{
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    const bool quoteEnds = value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                           value.back() == value.front();
    if (value != value.trimmed() || quoteEnds)
        return u'"' + value + u'"';
    return value;
}

} // namespace

QChar FolderSeparator()
{
#ifdef Q_OS_WIN
    return u'\\';
#else
    return u'/';
#endif
}

QString AppFolder()
{
    QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty()) // no application object: the working folder is the best guess
        dir = QDir::currentPath();
    return WithTrailingSeparator(dir);
}

QByteArray EncodeAnsi(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x80) {
            out.append(char(c.unicode()));
            continue;
        }
        QString ch(c);
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ch += text[++i];
        if (!EncodeChar(Page::Gbk, ch, &out) && !EncodeChar(Page::Gb18030, ch, &out))
            out.append('?');
    }
    return out;
}

QString DecodeAnsi(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    const char* p = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(p[i]);
        if (b < 0x80) {
            out.append(QChar(b));
            ++i;
            continue;
        }
        const qsizetype left = n - i;
        if (left >= 2 && DecodeChars(Page::Gbk, p + i, 2, &out)) {
            i += 2;
        } else if (left >= 4 && DecodeChars(Page::Gb18030, p + i, 4, &out)) {
            i += 4;
        } else if (DecodeChars(Page::Gbk, p + i, 1, &out)) { // 0x80, the euro sign of code page 936
            i += 1;
        } else {
            out.append(QChar::ReplacementCharacter);
            i += 1;
        }
    }
    return out;
}

QString UserSettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/UserDefault.ini");
}

bool InstalledProgramFolder(const QString& folder)
{
    const QString f = QDir::cleanPath(QDir::fromNativeSeparators(folder)) + u'/';
#ifdef Q_OS_WIN
    for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
        const QString root = QDir::cleanPath(QDir::fromNativeSeparators(qEnvironmentVariable(var)));
        if (!root.isEmpty() && f.startsWith(root + u'/', Qt::CaseInsensitive))
            return true;
    }
    return false;
#else
    for (const char* root : {"/usr/", "/opt/", "/bin/", "/sbin/", "/snap/"})
        if (f.startsWith(QLatin1String(root)))
            return true;
    return false;
#endif
}

namespace {

// The value of `key` in `file`; nullopt when the file, the section or the key is missing.
std::optional<QString> LookUp(const QString& file, const QString& key)
{
    const QList<Line> lines = ReadLines(file);
    const qsizetype section = FindSection(lines);
    if (section < 0)
        return std::nullopt;
    QString name, k, v;
    for (qsizetype i = section + 1; i < lines.size(); ++i) {
        if (SectionHeader(lines[i].text, &name))
            break;
        if (KeyLine(lines[i].text, &k, &v) && SameName(k, key.trimmed()))
            return v;
    }
    return std::nullopt;
}

} // namespace

QString ReadSetting(const QString& key, const QString& file)
{
    return LookUp(file, key).value_or(QString());
}

bool WriteSetting(const QString& key, const QString& value, const QString& path)
{
    const QString k = key.trimmed();
    if (path.isEmpty() || k.isEmpty() || k.contains(u'=') || k.contains(u'\n') || k.contains(u'\r') ||
        k.startsWith(u'[') || k.startsWith(u';'))
        return false;
    const QFileInfo info(path);
    if (info.exists() && (!info.isFile() || !info.isWritable()))
        return false;

    QList<Line> lines = ReadLines(path);
    // New lines end the way the file's lines already do.
    QByteArray eol("\r\n");
    for (const Line& l : lines)
        if (!l.ending.isEmpty()) {
            eol = l.ending;
            break;
        }
    const auto newLine = [&](const QByteArray& bytes) { return Line{bytes, eol, {}}; };
    // A line is added after `at`: a last line without its terminator gets one, or both would run together.
    const auto terminate = [&](qsizetype at) {
        if (at >= 0 && at < lines.size() && lines[at].ending.isEmpty())
            lines[at].ending = eol;
    };
    const QByteArray stored = EncodeAnsi(StoredForm(value));
    const qsizetype section = FindSection(lines);
    if (section < 0) {
        terminate(lines.size() - 1);
        if (!lines.isEmpty() && !lines.back().text.trimmed().isEmpty())
            lines.append(newLine({}));
        lines.append(newLine(EncodeAnsi(u'[' + kSection + u']')));
        lines.append(newLine(EncodeAnsi(k) + '=' + stored));
    } else {
        qsizetype insertAt = section + 1; // after the section's last non-blank line
        bool replaced = false;
        QString name, existingKey, v;
        for (qsizetype i = section + 1; i < lines.size(); ++i) {
            if (SectionHeader(lines[i].text, &name))
                break;
            if (!lines[i].text.trimmed().isEmpty())
                insertAt = i + 1;
            if (KeyLine(lines[i].text, &existingKey, &v) && SameName(existingKey, k)) {
                // Everything up to "=" keeps its bytes (the key's spelling, its spaces); only the value
                // is new.
                const QByteArray& raw = lines[i].bytes;
                const qsizetype eq = raw.indexOf('=');
                lines[i].bytes = (eq < 0 ? raw + '=' : raw.left(eq + 1)) + stored;
                if (lines[i].ending.isEmpty())
                    lines[i].ending = eol;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            terminate(insertAt - 1);
            lines.insert(insertAt, newLine(EncodeAnsi(k) + '=' + stored));
        }
    }

    QByteArray bytes;
    for (const Line& l : lines) {
        bytes += l.bytes;
        bytes += l.ending;
    }
    // Written beside the old file and renamed over it: a crash leaves the old file or the new one.
    return WriteFileAtomically(path, bytes);
}

Settings::Settings(const QString& programFolder, Place place, const QString& userFile)
    : m_programFolder(programFolder.isEmpty() ? QString() : WithTrailingSeparator(programFolder)),
      m_place(place), m_userFile(userFile)
{
}

Settings Settings::placedFor(const QString& programFolder, const QString& userFile)
{
    // The program never creates a settings file beside itself, and never writes beside an installed copy
    // (root would otherwise leave its own path and name there for every user): only a file someone put
    // beside a copy of their own is kept up to date in place.
    const Settings beside(programFolder, Place::BesideProgram, userFile);
    const QFileInfo ini(beside.besideProgramFile());
    if (!InstalledProgramFolder(beside.programFolder()) && ini.isFile() && ini.isWritable())
        return beside;
    return Settings(programFolder, Place::UserFile, userFile);
}

Settings Settings::forProgram()
{
    return placedFor(AppFolder(), UserSettingsFile());
}

QString Settings::besideProgramFile() const
{
    return m_programFolder.isEmpty() ? QString() : m_programFolder + QStringLiteral("UserDefault.ini");
}

QString Settings::read(const QString& key) const
{
    // An installed copy: what the user stored wins over a file that was put beside the program for
    // everyone, so a stale shared path does not bring the question back at every start.
    if (!besideProgram() && !m_userFile.isEmpty())
        if (std::optional<QString> own = LookUp(m_userFile, key))
            return *own;
    const QString beside = besideProgramFile();
    return beside.isEmpty() ? QString() : ReadSetting(key, beside);
}

bool Settings::write(const QString& key, const QString& value)
{
    if (besideProgram())
        return WriteSetting(key, value, besideProgramFile());
    if (m_userFile.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(m_userFile).absolutePath());
    return WriteSetting(key, value, m_userFile);
}

} // namespace vx
