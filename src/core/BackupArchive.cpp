/*
 * Packs a database snapshot, the attachment files it refers to and an optional column-mapping file
 * into one zip, with a manifest of sizes, SHA-256 hashes and row counts, and checks, previews and
 * restores such archives. WriteArchive hashes everything first, writes through ZipSink into an
 * unfinished file and renames that at the end. ArchiveCheck is the shared reading path: run()
 * streams the manifest's members through ZipReader, compares them with the manifest and passes the
 * extracted snapshot to checkSnapshot(). Verify and preview extract just the database into a
 * temporary folder; RestoreArchive extracts everything beside its final place and renames in a
 * fixed order, the database last. Meter carries progress and cancelling in both directions.
 */
#include "core/BackupArchive.h"

#include "core/AtomicFile.h"
#include "core/DatabaseLock.h"
#include "core/DateText.h"
#include "core/Engine.h"
#include "core/History.h"
#include "core/PartialFiles.h"
#include "core/Schema.h"
#include "core/SystemError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <zip.h>

#include <cerrno>
#include <filesystem>
#include <unordered_map>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace vx::backup {

namespace {

// 1,048,576 bytes: the buffer for hashing files and for reading zip members, and so also how much
// goes by between two looks at a cancel request there.
constexpr qint64 ChunkSize = 1 << 20;

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Table names cannot be bound as statement parameters, so they are put into the SQL as quoted
// identifiers with inner quotes doubled: a"b becomes "a""b".
QString quotedName(const QString& name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// A stored attachment name that can only mean a file directly in the attachment folder.
bool plainStoredName(const QString& name)
{
    // The name comes from a database row or a manifest and is later joined to a folder path, so
    // whatever could lead out of that folder is refused. "plan.pdf" passes; "../plan.pdf", "a/b"
    // and ".hidden" do not.
    if (name.isEmpty() || name == u"." || name == u".." || name.startsWith(u'.'))
        return false;
    // Both separators are refused on every platform, since an archive may be restored on another
    // system than it was written on; a colon could name a drive or an alternate stream on Windows.
    for (const QChar ch : name) {
        if (ch == u'/' || ch == u'\\' || ch == u':' || ch.unicode() < 0x20)
            return false;
    }
    return true;
}

// Compares without regard to case, as SQLite does when it looks up a table name.
bool hasTable(Connection& c, const QString& table)
{
    for (const QString& t : c.tables()) {
        if (t.compare(table, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The snapshot's own facts for the manifest: rows per table and the change history's last link.
void describeSnapshot(Connection& c, Manifest& m)
{
    // Used on both sides: WriteArchive stores these counts in the manifest, and checkSnapshot()
    // counts again in the extracted file and compares. A change to what is counted here changes
    // what older manifests are compared with.
    for (const QString& t : c.tables()) {
        auto st = c.prepare(QStringLiteral("select count(*) from %1").arg(quotedName(t)));
        m.rows[t] = st->step() ? st->intAt(0) : 0;
    }
    // The history table may not exist (an older file); its chain's head is the newest row's hash column.
    for (const QString& t : c.tables()) {
        if (t.compare(QStringLiteral("tblHistory"), Qt::CaseInsensitive) != 0)
            continue;
        // historyTable is set after the row was read in full. An empty table or a DbError leaves
        // it empty, and manifestJson() then writes no history block; the backup itself goes on.
        try {
            auto st =
                c.prepare(QStringLiteral("select * from %1 order by rowid desc limit 1").arg(quotedName(t)));
            if (!st->step())
                break;
            // The columns are looked up by name because the table's layout may differ. A column
            // called exactly Hash wins; another name containing "hash" is taken while nothing was
            // found yet. With PrevHash, Hash the first is skipped for its "prev" and the second is
            // used.
            for (int i = 0; i < st->columnCount(); ++i) {
                const QString name = st->columnInfo(i).name;
                if (name.compare(QStringLiteral("ID"), Qt::CaseInsensitive) == 0)
                    m.historyId = st->valueAt(i).toInt();
                else if (name.compare(QStringLiteral("Hash"), Qt::CaseInsensitive) == 0 ||
                         (m.historyHead.isEmpty() &&
                          name.contains(QStringLiteral("hash"), Qt::CaseInsensitive) &&
                          !name.startsWith(QStringLiteral("prev"), Qt::CaseInsensitive)))
                    m.historyHead = st->valueAt(i).toText(); // the row's own hash, not its predecessor's
            }
            m.historyTable = t;
        } catch (const DbError&) {
        }
        break;
    }
}

// The keys are those parseManifest() reads back, so the two must be changed together, and archives
// already written keep the old keys.
QByteArray manifestJson(const Manifest& m)
{
    QJsonObject o;
    o[QStringLiteral("format")] = 1;
    o[QStringLiteral("program")] = QStringLiteral("Vexholm");
    o[QStringLiteral("version")] = m.version;
    o[QStringLiteral("created")] = m.created;
    o[QStringLiteral("user")] = m.user;
    o[QStringLiteral("backend")] = m.backend;
    o[QStringLiteral("database")] = m.database;
    QJsonObject rows;
    for (const auto& [table, n] : m.rows)
        rows[table] = n;
    o[QStringLiteral("rows")] = rows;
    // Without this block parseManifest() gets an empty table name, id 0 and an empty hash, which
    // VerifyReport::text() takes as "no history to show".
    if (!m.historyTable.isEmpty()) {
        QJsonObject h;
        h[QStringLiteral("table")] = m.historyTable;
        h[QStringLiteral("id")] = m.historyId;
        h[QStringLiteral("hash")] = m.historyHead;
        o[QStringLiteral("history")] = h;
    }
    QJsonArray members;
    for (const ManifestMemberInfo& mi : m.members) {
        QJsonObject e;
        e[QStringLiteral("name")] = mi.name;
        e[QStringLiteral("size")] = mi.size;
        e[QStringLiteral("sha256")] = mi.sha256;
        members.append(e);
    }
    o[QStringLiteral("members")] = members;
    o[QStringLiteral("missingAttachments")] = QJsonArray::fromStringList(m.missingAttachments);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Gives nothing for broken JSON, for another program's manifest or when "members" is not an array.
// Other missing or mistyped fields become empty strings or 0 by Qt's conversions, and ArchiveCheck
// meets them later: an empty database name, for instance, fails plainStoredName().
std::optional<Manifest> parseManifest(const QByteArray& bytes)
{
    QJsonParseError e;
    const QJsonDocument d = QJsonDocument::fromJson(bytes, &e);
    if (e.error != QJsonParseError::NoError || !d.isObject())
        return std::nullopt;
    const QJsonObject o = d.object();
    if (o.value(QStringLiteral("program")).toString() != u"Vexholm" ||
        !o.value(QStringLiteral("members")).isArray())
        return std::nullopt;
    Manifest m;
    m.version = o.value(QStringLiteral("version")).toString();
    m.created = o.value(QStringLiteral("created")).toString();
    m.user = o.value(QStringLiteral("user")).toString();
    m.backend = o.value(QStringLiteral("backend")).toString();
    m.database = o.value(QStringLiteral("database")).toString();
    const QJsonObject rows = o.value(QStringLiteral("rows")).toObject();
    for (auto it = rows.begin(); it != rows.end(); ++it)
        m.rows[it.key()] = it.value().toInteger();
    const QJsonObject h = o.value(QStringLiteral("history")).toObject();
    m.historyTable = h.value(QStringLiteral("table")).toString();
    m.historyId = h.value(QStringLiteral("id")).toInteger();
    m.historyHead = h.value(QStringLiteral("hash")).toString();
    for (const QJsonValue& v : o.value(QStringLiteral("members")).toArray()) {
        const QJsonObject e = v.toObject();
        m.members.push_back({e.value(QStringLiteral("name")).toString(),
                             e.value(QStringLiteral("size")).toInteger(),
                             e.value(QStringLiteral("sha256")).toString()});
    }
    for (const QJsonValue& v : o.value(QStringLiteral("missingAttachments")).toArray())
        m.missingAttachments << v.toString();
    return m;
}

// SHA-256 of a file, read in large pieces; `read` is told how many bytes went by (false cancels).
std::optional<QString> fileSha256(const QString& path, const std::function<bool(qint64)>& read, QString* why)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (why)
            *why = f.errorString();
        return std::nullopt;
    }
    QCryptographicHash h(QCryptographicHash::Sha256);
    QByteArray buffer(ChunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(buffer.data(), buffer.size());
        if (n < 0) {
            if (why)
                *why = f.errorString();
            return std::nullopt;
        }
        if (n == 0)
            break;
        // Hashes the n bytes just read and not the whole buffer, whose tail still holds older or
        // uninitialized data after a short read.
        h.addData(QByteArrayView(buffer.constData(), n));
        if (read && !read(n)) {
            // An empty reason tells a cancelled read from a failed one, since both return nothing.
            if (why)
                why->clear();
            return std::nullopt;
        }
    }
    return QString::fromLatin1(h.result().toHex());
}

// Goes by the last suffix in lower case: "Scan.PDF" and "data.tar.gz" count as compressed,
// "notes.txt" does not. A wrong answer costs time or space in the archive but never changes a
// member's content.
bool alreadyCompressed(const QString& name)
{
    static const QStringList kinds{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                   QStringLiteral("gif"),  QStringLiteral("zip"),  QStringLiteral("rar"),
                                   QStringLiteral("7z"),   QStringLiteral("gz"),   QStringLiteral("docx"),
                                   QStringLiteral("xlsx"), QStringLiteral("pptx"), QStringLiteral("pdf"),
                                   QStringLiteral("mp4"),  QStringLiteral("mp3"),  QStringLiteral("webp")};
    return kinds.contains(QFileInfo(name).suffix().toLower());
}

// libzip writes the archive through this sink straight into the unfinished file, so that a killed
// backup leaves nothing but a file the next start recognises and removes, and one rename makes it real.
struct ZipSink
{
    QString path;
    QFile file;
    // The last failure, kept until libzip asks for it with ZIP_SOURCE_ERROR. It needs the init and
    // fini calls of the constructor and destructor.
    zip_error_t error;

    explicit ZipSink(QString p) : path(std::move(p)) { zip_error_init(&error); }
    ~ZipSink() { zip_error_fini(&error); }
    ZipSink(const ZipSink&) = delete;
    ZipSink& operator=(const ZipSink&) = delete;

    // Records the reason and returns -1, the value by which libzip knows that a source command
    // failed, so a case can end with a plain return of this call.
    zip_int64_t fail(int zipError, int systemError = 0)
    {
        zip_error_set(&error, zipError, systemError);
        return -1;
    }

    // libzip drives the sink through this one function, with `state` being the ZipSink given to
    // zip_source_function_create(). The usual course is SUPPORTS and STAT on opening, then during
    // zip_close() BEGIN_WRITE, many WRITE, SEEK_WRITE and TELL_WRITE, and last COMMIT_WRITE or
    // ROLLBACK_WRITE.
    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        auto* s = static_cast<ZipSink*>(state);
        switch (cmd) {
        case ZIP_SOURCE_SUPPORTS:
            // The list ends with -1, which the variadic call needs to find its end. The reading
            // commands are named although the default case refuses them: libzip accepts a source
            // as writable when it claims the seekable reading set too, and a new archive has no
            // old content to read.
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
                ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
                ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE,
                ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
        case ZIP_SOURCE_STAT:
            // A new archive: libzip takes "no such file" as the sign to start an empty one.
            return s->fail(ZIP_ER_READ, ENOENT);
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&s->error, data, len);
        // Nothing to free: the sink is a local variable of WriteArchive and outlives the source.
        case ZIP_SOURCE_FREE:
            return 0;
        // The file is created here, when zip_close() starts to write, and not when the archive is
        // opened. NewOnly makes the open fail if the name exists, so no other file is ever
        // overwritten.
        case ZIP_SOURCE_BEGIN_WRITE:
            s->file.setFileName(s->path);
            if (!s->file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                return s->fail(ZIP_ER_OPEN, EACCES);
            return 0;
        case ZIP_SOURCE_WRITE: {
            const qint64 n = s->file.write(static_cast<const char*>(data), qint64(len));
            if (n != qint64(len))
                return s->fail(ZIP_ER_WRITE, ENOSPC);
            return n;
        }
        // libzip goes back to fill in entry headers once sizes and checksums are known, so the
        // sink has to seek. The offset counts from the start, the current position or the end:
        // SEEK_END with offset -20 in a file of 100 bytes goes to 80. ZIP_SOURCE_GET_ARGS returns
        // null and sets the error when the argument block has the wrong size.
        case ZIP_SOURCE_SEEK_WRITE: {
            auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &s->error);
            if (!args)
                return -1;
            qint64 base = 0;
            if (args->whence == SEEK_CUR)
                base = s->file.pos();
            else if (args->whence == SEEK_END)
                base = s->file.size();
            if (!s->file.seek(base + args->offset))
                return s->fail(ZIP_ER_SEEK, EINVAL);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return s->file.pos();
        // The order matters: flush() passes QFile's own buffer to the system, and fsync() then
        // brings the system's copy to the disk. Without the flush first, the last bytes would not
        // be covered. A failure here makes zip_close() fail, so WriteArchive does not go on to the
        // rename.
        case ZIP_SOURCE_COMMIT_WRITE:
            if (!s->file.flush())
                return s->fail(ZIP_ER_WRITE, ENOSPC);
#ifdef Q_OS_UNIX
            if (::fsync(s->file.handle()) != 0)
                return s->fail(ZIP_ER_WRITE, errno);
#endif
            s->file.close();
            return 0;
        // Closed before it is removed, because Windows does not delete a file that is still open.
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE:
            s->file.close();
            QFile::remove(s->path);
            return 0;
        default:
            return s->fail(ZIP_ER_OPNOTSUPP);
        }
    }
};

// The text belongs to the error object; the QString is a copy and stays valid after
// zip_error_fini() or zip_discard().
QString zipErrorText(zip_error_t* e)
{
    return QString::fromUtf8(zip_error_strerror(e));
}

// Reading an archive: members by name, streamed.
class ZipReader
{
public:
    // open() has to succeed before names(), has() or read() are called, since they hand m_zip to
    // libzip as it is. The destructor uses zip_discard(), which closes the archive without writing
    // anything.
    ZipReader() = default;
    ~ZipReader()
    {
        if (m_zip)
            zip_discard(m_zip);
    }
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Empty on success, else why the file is not a readable archive.
    QString open(const QString& path)
    {
        int code = 0;
        // ZIP_CHECKCONS makes libzip compare the archive's directory with the entries' own headers
        // on opening, so some damage shows before any member is read.
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
        if (m_zip)
            return {};
        // zip_open() leaves only a number on failure; a temporary error object is needed to turn
        // it into text.
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        QString why = zipErrorText(&e);
        zip_error_fini(&e);
        // These codes mean the file could not be reached or read at all. Other codes, such as "not
        // a zip archive", are told as damage, which is how a truncated file shows, because a zip's
        // directory stands at its end.
        if (code == ZIP_ER_NOENT || code == ZIP_ER_OPEN || code == ZIP_ER_READ)
            return QStringLiteral("无法打开备份文件 %1: %2").arg(native(path), why);
        return QStringLiteral("备份文件 %1 不完整或已损坏 (找不到完整的 zip 目录, 文件可能被截断): %2")
            .arg(native(path), why);
    }

    QStringList names() const
    {
        QStringList r;
        const zip_int64_t n = zip_get_num_entries(m_zip, 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            if (const char* name = zip_get_name(m_zip, zip_uint64_t(i), 0))
                r << QString::fromUtf8(name);
        }
        return r;
    }

    bool has(const QString& name) const { return zip_name_locate(m_zip, name.toUtf8().constData(), 0) >= 0; }

    // Streams the member to `sink` (and so through the zip's own CRC check); empty on success.
    QString read(const QString& name, const std::function<bool(const char*, qint64)>& sink, bool* cancelled)
    {
        // Returns a problem text for a missing member, for damage and for a sink that stopped the
        // reading.
        const zip_int64_t index = zip_name_locate(m_zip, name.toUtf8().constData(), 0);
        if (index < 0)
            return QStringLiteral("缺少成员 %1").arg(name);
        zip_file_t* f = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
        if (!f)
            return QStringLiteral("成员 %1 已损坏: %2").arg(name, zipErrorText(zip_get_error(m_zip)));
        QByteArray buffer(ChunkSize, Qt::Uninitialized);
        QString problem;
        for (;;) {
            const zip_int64_t n = zip_fread(f, buffer.data(), zip_uint64_t(buffer.size()));
            // libzip checks the CRC when it reaches the end of the data, so the sink may already
            // have received every byte of a damaged member. What the sink collected counts only
            // once this method returns empty.
            if (n < 0) {
                problem = QStringLiteral("成员 %1 已损坏: %2").arg(name, zipErrorText(zip_file_get_error(f)));
                break;
            }
            if (n == 0)
                break;
            // A sink stops the reading by returning false, whatever its reason, and `cancelled` is
            // set in each case. A caller whose sink can also fail, as run() has, must look at its
            // own error before it looks at this flag.
            if (!sink(buffer.constData(), n)) {
                if (cancelled)
                    *cancelled = true;
                problem = QStringLiteral("已取消");
                break;
            }
        }
        zip_fclose(f);
        return problem;
    }

private:
    zip_t* m_zip = nullptr;
};

// Counts bytes against a total and asks the caller's progress whether to go on.
class Meter
{
public:
    // The total is at least 1, so that a progress display can divide by it even when there is
    // nothing to read. The Progress is held by reference and must outlive the meter.
    Meter(const Progress& p, qint64 total) : m_progress(p), m_total(std::max<qint64>(total, 1)) {}
    // Returns false when the caller's progress asks to stop, and remembers that for cancelled().
    // The reported count is held at the total: 90 of 100 done plus 20 more is told as 100 of 100,
    // since a file may have grown after its size was taken. Without a progress function nothing
    // can be cancelled here.
    bool add(qint64 n)
    {
        m_done += n;
        if (!m_progress)
            return true;
        if (!m_progress(std::min(m_done, m_total), m_total)) {
            m_cancelled = true;
            return false;
        }
        return true;
    }
    void setTotal(qint64 total) { m_total = std::max<qint64>(total, 1); }
    bool cancelled() const { return m_cancelled; }

private:
    const Progress& m_progress;
    qint64 m_total;
    qint64 m_done = 0;
    bool m_cancelled = false;
};

// The check that verify, preview and restore share: every member against the manifest, the snapshot's
// integrity, tables and row counts, and every attachment it refers to. `destination(member)` names a file
// to extract the member into (empty: only read it); extracted files are the caller's.
struct ArchiveCheck
{
    ZipReader zip;
    // run() fills report.manifest before it first calls `destination`, and the callers' functions
    // rely on this when they compare a member with manifest.database.
    VerifyReport report;
    QString snapshotFile; // where the snapshot was extracted

    // Problems that make the rest meaningless return at once; those of a single member are noted
    // and the loop goes on, so that one run lists all damaged members. run() does not set
    // report.ok: the caller decides from the problems and the cancelled flag.
    void run(const QString& archive, const std::function<QString(const QString&)>& destination,
             const Progress& progress)
    {
        if (const QString why = zip.open(archive); !why.isEmpty()) {
            report.problems << why;
            return;
        }
        if (!zip.has(ManifestMember)) {
            report.problems
                << QStringLiteral("缺少成员 %1 (清单), 不是本程序的备份或已损坏").arg(ManifestMember);
            return;
        }
        QByteArray manifestBytes;
        // The manifest is held in memory whole, so reading stops once it reaches 64 << 20 =
        // 67,108,864 bytes. The null flag makes such a stop a problem of the archive and not a
        // cancellation by the user.
        if (const QString why = zip.read(
                ManifestMember,
                [&](const char* d, qint64 n) {
                    manifestBytes.append(d, n);
                    return manifestBytes.size() < (64 << 20);
                },
                nullptr);
            !why.isEmpty()) {
            report.problems << why;
            return;
        }
        const auto manifest = parseManifest(manifestBytes);
        if (!manifest) {
            report.problems << QStringLiteral("成员 %1 (清单) 已损坏, 无法读取").arg(ManifestMember);
            return;
        }
        report.manifest = *manifest;
        const Manifest& m = report.manifest;
        // From here on the database's member name decides which member is treated as the database,
        // so an empty or path-like name ends the check before anything is extracted.
        if (!plainStoredName(m.database)) {
            report.problems << QStringLiteral("清单中的数据库成员名 %1 不可用").arg(m.database);
            return;
        }

        // The sizes are the manifest's own claims. The total only scales the progress; each size
        // is compared with the bytes really read further down.
        qint64 total = 0;
        QSet<QString> listed;
        for (const ManifestMemberInfo& mi : m.members) {
            total += mi.size;
            listed.insert(mi.name);
        }
        // A member the manifest does not know is a problem and makes the archive unusable, even
        // when all listed members are intact.
        for (const QString& name : zip.names()) {
            if (name != ManifestMember && !listed.contains(name))
                report.problems << QStringLiteral("成员 %1 不在清单中").arg(name);
        }
        if (!listed.contains(m.database))
            report.problems << QStringLiteral("清单没有列出数据库成员 %1").arg(m.database);

        Meter meter(progress, total);
        for (const ManifestMemberInfo& mi : m.members) {
            const bool isDatabase = mi.name == m.database;
            // Three kinds of member are accepted: the database, the mappings file and the
            // attachment prefix followed by a plain file name. RestoreArchive cuts the prefix off
            // and joins the rest to the attachment folder, so this test must come before
            // `destination` is asked for a path.
            if (!isDatabase && mi.name != MappingsMember &&
                !(mi.name.startsWith(AttachmentPrefix) &&
                  plainStoredName(mi.name.mid(AttachmentPrefix.size())))) {
                report.problems << QStringLiteral("成员名 %1 不可用").arg(mi.name);
                continue;
            }
            // Without a destination, or with an empty path from it, `out` stays closed and the
            // member is read just for its hash.
            const QString dest = destination ? destination(mi.name) : QString();
            QFile out;
            if (!dest.isEmpty()) {
                out.setFileName(dest);
                // NewOnly: an existing file is never written over; the destination has to name a
                // new one.
                if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                    report.problems << QStringLiteral("无法写入 %1: %2").arg(native(dest), out.errorString());
                    return;
                }
            }
            QCryptographicHash h(QCryptographicHash::Sha256);
            qint64 size = 0;
            QString writeProblem;
            const QString why = zip.read(
                mi.name,
                [&](const char* d, qint64 n) {
                    // Hash, size and file are fed from the same pass, so the hash describes the
                    // very bytes that were written out.
                    h.addData(QByteArrayView(d, n));
                    size += n;
                    if (out.isOpen() && out.write(d, n) != n) {
                        writeProblem = QStringLiteral("无法写入 %1: %2").arg(native(dest), out.errorString());
                        return false;
                    }
                    return meter.add(n);
                },
                &report.cancelled);
            if (out.isOpen()) {
                // A full disk may show only when the buffered rest is written, so the flush is
                // tested. An earlier write error is kept, being the first cause.
                if (!out.flush() && writeProblem.isEmpty())
                    writeProblem = QStringLiteral("无法写入 %1: %2").arg(native(dest), out.errorString());
                out.close();
            }
            // Tested before the cancel flag on purpose: a failed write also stops zip.read() and
            // so sets report.cancelled, and would otherwise be told as a cancellation by the user.
            if (!writeProblem.isEmpty()) {
                report.problems << writeProblem;
                return;
            }
            if (meter.cancelled() || report.cancelled) {
                report.cancelled = true;
                return;
            }
            if (!why.isEmpty()) {
                report.problems << why;
                continue;
            }
            // toHex() gives lower-case digits, so the manifest's text is lowered before comparing.
            // The size is tested as well as the hash.
            if (size != mi.size || QString::fromLatin1(h.result().toHex()) != mi.sha256.toLower()) {
                report.problems
                    << QStringLiteral("成员 %1 已损坏 (内容与清单中的 SHA-256 不符)").arg(mi.name);
                continue;
            }
            // Set after the hash matched, so checkSnapshot() never opens a damaged database, and
            // an empty snapshotFile tells RestoreArchive that there is none to restore.
            if (isDatabase)
                snapshotFile = dest;
        }
        if (!snapshotFile.isEmpty())
            checkSnapshot(listed);
    }

    // Looks inside the extracted database for what a matching hash cannot show: its integrity, its
    // schema, the recorded row counts and whether each attachment it refers to is in the archive.
    // `listed` holds the manifest's member names.
    void checkSnapshot(const QSet<QString>& listed)
    {
        const Manifest& m = report.manifest;
        try {
            OpenOptions o;
            o.readOnly = true;
            auto c = openSqliteDatabase(snapshotFile, o);
            const QString integrity = c->integrityCheck().trimmed();
            // SQLite answers a single "ok" for a sound file. With anything else the later queries
            // could fail or count wrongly, so the check ends here.
            if (integrity != u"ok") {
                report.problems
                    << QStringLiteral("成员 %1 的数据库完整性检查不通过: %2").arg(m.database, integrity);
                return;
            }
            for (const QString& p : schema::check(*c))
                report.problems << QStringLiteral("成员 %1: %2").arg(m.database, p);
            Manifest counted;
            describeSnapshot(*c, counted);
            // Goes by the manifest's tables. -1 stands for a table that is missing, so that a
            // missing table differs even from a recorded count of 0; the message then shows 0
            // rows.
            for (const auto& [table, n] : m.rows) {
                const auto it = counted.rows.find(table);
                const qint64 have = it == counted.rows.end() ? -1 : it->second;
                if (have != n)
                    report.problems << QStringLiteral("成员 %1 中表 %2 有 %3 行, 清单记录为 %4 行")
                                           .arg(m.database, table)
                                           .arg(have < 0 ? 0 : have)
                                           .arg(n);
            }
            // With the "postgres" backend, referenced attachments are not looked for; the
            // attachments the manifest does list were still checked in run().
            if (m.backend != u"postgres") {
                for (const QString& name : ReferencedAttachments(*c)) {
                    if (listed.contains(AttachmentPrefix + name))
                        continue;
                    // A file that was already gone when the backup was made is a note and not a
                    // problem: the archive holds all there was, and refusing it would make the
                    // whole backup useless.
                    if (m.missingAttachments.contains(name))
                        report.notes << QStringLiteral("附件 %1 在备份时已不在附件文件夹中").arg(name);
                    else
                        report.problems
                            << QStringLiteral("缺少附件 %1 (数据库引用了它)").arg(AttachmentPrefix + name);
                }
            }
        } catch (const DbError& e) {
            report.problems << QStringLiteral("成员 %1 无法作为数据库打开: %2").arg(m.database, e.message());
        }
    }
};

// A row as bytes, for telling whether two rows hold the same values.
QByteArray rowBytes(const Statement& st, int columns)
{
    QByteArray b;
    for (int i = 0; i < columns; ++i) {
        const Statement::Cell c = st.cellAt(i);
        // The kind comes first, so that equal bytes of different kinds do not look alike.
        b.append(char(c.kind));
        switch (c.kind) {
        case ValueKind::Integer:
            b.append(reinterpret_cast<const char*>(&c.integer), sizeof c.integer);
            break;
        case ValueKind::Real:
            b.append(reinterpret_cast<const char*>(&c.real), sizeof c.real);
            break;
        default: {
            // The length goes before the bytes to keep neighbouring values apart: without it
            // "ab","c" and "a","bc" would give the same row. Numbers are added in the machine's
            // own byte order, which is fine because both sides are built in the same process.
            const qint64 n = c.bytes.size();
            b.append(reinterpret_cast<const char*>(&n), sizeof n);
            b.append(c.bytes.data(), c.bytes.size());
        }
        }
    }
    return b;
}

// Rows by ID (or by content where a table has no ID): ID -> hash of the row's values.
std::unordered_map<qint64, size_t> rowHashes(Connection& c, const QString& table, qint64* count)
{
    std::unordered_map<qint64, size_t> r;
    bool hasId = false;
    for (const ColumnInfo& col : c.tableColumns(table))
        hasId = hasId || col.name.compare(QStringLiteral("ID"), Qt::CaseInsensitive) == 0;
    // `hasId` is settled before the select is built, because "order by ID" on a table without that
    // column would be an error.
    auto st = c.prepare(hasId ? QStringLiteral("select * from %1 order by ID").arg(quotedName(table))
                              : QStringLiteral("select * from %1").arg(quotedName(table)));
    const int n = st->columnCount();
    int idColumn = -1;
    for (int i = 0; hasId && i < n; ++i) {
        if (st->columnInfo(i).name.compare(QStringLiteral("ID"), Qt::CaseInsensitive) == 0)
            idColumn = i;
    }
    qint64 rows = 0;
    while (st->step()) {
        ++rows;
        const QByteArray bytes = rowBytes(*st, n);
        // Both databases must be hashed with the same seed, or equal rows would come out as
        // changed.
        const size_t hash = qHash(bytes, 0x5eed);
        // Without an ID a row is known by its content: the same row twice counts once per copy.
        qint64 key = idColumn >= 0 ? st->intAt(idColumn) : qint64(hash);
        // Equal rows without an ID take the next free keys: three copies with hash 500 become 500,
        // 501 and 502. If the other side has two copies, 500 and 501 match and 502 is left as the
        // one difference.
        while (idColumn < 0 && r.count(key))
            ++key;
        r[key] = hash;
    }
    // The number of rows read and not r.size(), which is smaller if rows share an ID.
    if (count)
        *count = rows;
    return r;
}

// Counts are seen from the restore: `added` rows are in the backup alone, `removed` rows in the
// current database alone. With IDs 1, 2, 3 in the backup and 2 (edited), 3, 4 now, each of added,
// changed and removed is 1. A null `current` makes every row an added one.
std::vector<TableChange> compareTables(Connection& backup, Connection* current)
{
    std::vector<TableChange> r;
    QStringList currentTables = current ? current->tables() : QStringList();
    for (const QString& t : backup.tables()) {
        TableChange tc;
        tc.table = t;
        const auto inBackup = rowHashes(backup, t, &tc.inBackup);
        std::unordered_map<qint64, size_t> now;
        if (current && hasTable(*current, t)) {
            now = rowHashes(*current, t, &tc.current);
            // Takes each table found in both databases off the list, so that what remains after
            // the loop are the tables a restore would drop.
            currentTables.removeIf([&t](const QString& x) { return x.compare(t, Qt::CaseInsensitive) == 0; });
        }
        // In a table without an ID the key comes from the content, so an edited row is not found
        // again: it counts as one added and one removed, not as changed.
        for (const auto& [id, hash] : inBackup) {
            const auto it = now.find(id);
            if (it == now.end())
                ++tc.added;
            else if (it->second != hash)
                ++tc.changed;
        }
        for (const auto& [id, hash] : now) {
            if (!inBackup.count(id))
                ++tc.removed;
        }
        r.push_back(tc);
    }
    for (const QString& t : currentTables) { // tables the backup does not have
        TableChange tc;
        tc.table = t;
        // `current` is not null here: without it currentTables is empty and the loop does not run.
        // The hashes are dropped; the call is made for the row count.
        rowHashes(*current, t, &tc.current);
        tc.removed = tc.current;
        r.push_back(tc);
    }
    return r;
}

QString stampOf(const QDateTime& when)
{
    return fileStampText(when);
}

// A name in `folder` that nothing carries yet: `base` + `suffix`, or with "-2", "-3"... before the suffix.
QString freeName(const QDir& folder, const QString& base, const QString& suffix)
{
    QString name = folder.filePath(base + suffix);
    // exists() follows links and says no for a link whose target is gone, though the name is
    // taken; hence the second test.
    for (int i = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i)
        name = folder.filePath(QStringLiteral("%1-%2%3").arg(base).arg(i).arg(suffix));
    return name;
}

// Every finished file of a backup or a restore gets its name here: flushed first, so that no name ever
// stands for content that is not yet on disk.
bool renameReplacing(const QString& from, const QString& to, QString* why)
{
    return RenameFile(from, to, AtomicFile::Existing::Replace, why);
}

// Keeps `file` under `keep` too without a moment when `file` is missing: a second name for the same
// file where the file system allows, otherwise a copy.
bool keepCopy(const QString& file, const QString& keep, QString* why)
{
    // With a hard link both names mean the same file. The restore later renames the new database
    // over `file`, which replaces that name alone, and the old content lives on under `keep`.
    std::error_code ec;
    std::filesystem::create_hard_link(std::filesystem::path(file.toStdU16String()),
                                      std::filesystem::path(keep.toStdU16String()), ec);
    if (!ec)
        return true;
    // The copy grows under an unfinished name and gets its real one when it is complete, so a copy
    // that was cut short cannot pass for the kept database. Existing::Keep: a file already called
    // `keep` is not replaced.
    const QString part = UnfinishedNameBeside(keep);
    if (!QFile::copy(file, part)) {
        QFile::remove(part);
        if (why)
            *why = QStringLiteral("无法复制 %1").arg(native(file));
        return false;
    }
    if (!RenameFile(part, keep, AtomicFile::Existing::Keep)) {
        QFile::remove(part);
        if (why)
            *why = QStringLiteral("无法保存 %1").arg(native(keep));
        return false;
    }
    return true;
}

// Exactly 14 digits, the fixed text and one of two extensions; the digits are captured as the
// stamp. "20240131235959数据库备份.zip" matches. The "恢复前数据库" files a restore sets aside do not, so
// RemoveOldBackups() never deletes those.
const QRegularExpression& backupNameRx()
{
    static const QRegularExpression rx(QString::fromUtf8("^(\\d{14})数据库备份\\.(mdb|zip)$"));
    return rx;
}

} // namespace

// Must stay in step with backupNameRx(): an archive whose name does not match is neither listed by
// BackupsIn() nor cleared away by RemoveOldBackups().
QString ArchiveFileName(const QDateTime& when)
{
    return stampOf(when) + QStringLiteral("数据库备份.zip");
}

// Gathers the names from both places that hold them, trimmed, each once and in the order met.
// Names that are not plain are left out, so they are neither packed nor reported as missing.
// WriteArchive and checkSnapshot() both use this list, which keeps the two in agreement.
QStringList ReferencedAttachments(Connection& c)
{
    QStringList r;
    QSet<QString> seen;
    const auto collect = [&](const QString& sql) {
        auto st = c.prepare(sql);
        while (st->step()) {
            const QString name = st->valueAt(0).toText().trimmed();
            if (plainStoredName(name) && !seen.contains(name)) {
                seen.insert(name);
                r << name;
            }
        }
    };
    // The table is looked for first, since a select from a table that does not exist would throw
    // and end the backup or the check.
    if (hasTable(c, schema::Attachment))
        collect(QStringLiteral("select SaveFileName from tblAttaachment"));
    if (hasTable(c, schema::Equip))
        collect(QStringLiteral("select 图片对应ID from tblEquip where 图片对应ID is not null"));
    return r;
}

ArchiveResult WriteArchive(const ArchiveRequest& request, const Progress& progress)
{
    ArchiveResult result;
    Manifest& m = result.manifest;
    m.version = QStringLiteral(VX_VERSION);
    m.created = formatStoredDateTime(request.when);
    m.user = request.user;
    m.backend = request.backend;
    m.database = request.snapshotMember;

    QStringList attachments;
    try {
        OpenOptions o;
        o.readOnly = true;
        auto c = openSqliteDatabase(request.snapshot, o);
        describeSnapshot(*c, m);
        // Without an attachment folder the list stays empty, so no attachments are packed and none
        // are recorded as missing.
        if (!request.attachmentFolder.isEmpty())
            attachments = ReferencedAttachments(*c);
    } catch (const DbError& e) {
        result.error = QStringLiteral("无法读取数据库副本: %1").arg(e.message());
        return result;
    }

    // What goes in: the snapshot, then each referenced attachment that is a plain file of the folder.
    std::vector<std::pair<QString, QString>> files{{request.snapshotMember, request.snapshot}};
    const QDir folder(request.attachmentFolder);
    qint64 total = QFileInfo(request.snapshot).size();
    for (const QString& name : attachments) {
        const QFileInfo fi(folder.filePath(name));
        // A link, a folder or a missing file does not stop the backup; its name goes into the
        // manifest, and checkSnapshot() later makes a note of it instead of a problem.
        if (fi.isSymLink() || !fi.isFile()) {
            m.missingAttachments << name;
            continue;
        }
        files.emplace_back(AttachmentPrefix + name, fi.absoluteFilePath());
        total += fi.size();
    }
    // The column mappings the import window kept beside the database come back with it.
    if (!request.mappingsFile.isEmpty()) {
        // Unlike a missing attachment, a mappings file that was named but cannot be read ends the
        // backup, at the hashing below.
        const QFileInfo fi(request.mappingsFile);
        files.emplace_back(MappingsMember, fi.absoluteFilePath());
        total += fi.size();
    }
    // Each byte is read twice: once for its hash, once into the archive.
    Meter meter(progress, 2 * total);
    // Hashing comes before any writing because the manifest goes in as the first member and must
    // already hold every hash. For 300 MB of files this loop takes the meter from 0 to 300 of 600;
    // zip_close() brings the rest.
    for (const auto& [member, path] : files) {
        QString why;
        const auto sha = fileSha256(
            path, [&meter](qint64 n) { return meter.add(n); }, &why);
        if (!sha) {
            // fileSha256() returns nothing in both cases; the meter knows whether the user stopped
            // it.
            if (meter.cancelled()) {
                result.cancelled = true;
                result.error = QStringLiteral("备份已取消, 没有生成备份文件。");
            } else {
                result.error = QStringLiteral("无法读取 %1: %2").arg(native(path), why);
            }
            return result;
        }
        m.members.push_back({member, QFileInfo(path).size(), *sha});
    }
    const QByteArray manifest = manifestJson(m);

    // Beside the target, so that the final rename stays within one folder and needs no copying.
    const QString part = UnfinishedNameBeside(request.target);
    // Declared before the archive and alive until the function returns, since libzip calls back
    // into it up to the end of zip_close() or zip_discard().
    ZipSink sink(part);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_function_create(&ZipSink::callback, &sink, &error);
    // On success the archive owns `src`. On failure it is still ours, which is why the branch
    // below frees it.
    zip_t* za = src ? zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
    if (!za) {
        if (src)
            zip_source_free(src);
        result.error = QStringLiteral("无法创建 %1: %2").arg(native(request.target), zipErrorText(&error));
        zip_error_fini(&error);
        QFile::remove(part);
        return result;
    }
    zip_error_fini(&error);

    // For failures while the archive is open, including a failed zip_close(), which leaves it
    // open. The message is built by the caller before the call, so it may use zip_get_error(za);
    // afterwards `za` is gone.
    const auto abandon = [&](const QString& why) {
        zip_discard(za);
        QFile::remove(part);
        result.error = why;
        return result;
    };
    // A successful zip_file_add() takes the source over; after a failed one it must be freed here.
    // Adding only registers the member: its data is read, compressed and written by zip_close().
    const auto add = [&](const QString& member, zip_source_t* source, bool store) -> bool {
        if (!source)
            return false;
        const zip_int64_t index =
            zip_file_add(za, member.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            return false;
        }
        // Documents that are compressed already are stored as they are; the rest fast, at level 1.
        zip_set_file_compression(za, zip_uint64_t(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 store ? 0 : 1);
        return true;
    };
    // The last argument 0 leaves the bytes with `manifest`: libzip neither copies nor frees them,
    // so `manifest` must stay unchanged until zip_close() is done.
    if (!add(ManifestMember, zip_source_buffer(za, manifest.constData(), zip_uint64_t(manifest.size()), 0),
             false))
        return abandon(QStringLiteral("无法写入清单: %1").arg(zipErrorText(zip_get_error(za))));
    for (const auto& [member, path] : files) {
        // From offset 0 to the end of the file, which is what length -1 means.
        zip_source_t* s = zip_source_file(za, QFile::encodeName(path).constData(), 0, -1);
        // The snapshot is compressed whatever its suffix says; the suffix decides for the other
        // members.
        if (!add(member, s, member != request.snapshotMember && alreadyCompressed(member)))
            return abandon(
                QStringLiteral("无法加入 %1: %2").arg(native(path), zipErrorText(zip_get_error(za))));
    }

    // Turns libzip's fraction into bytes of the meter's second half. With half = 1000 and 100
    // reported so far, a fraction of 0.25 gives 250, so 150 are added.
    struct CloseState
    {
        Meter* meter;
        qint64 half;
        qint64 reported = 0;
    } state{&meter, total};
    // 0.002 asks for a call about every 0.2 % of the work, which also sets how soon a cancel is
    // noticed.
    zip_register_progress_callback_with_state(
        za, 0.002,
        [](zip_t*, double fraction, void* ud) {
            auto* s = static_cast<CloseState*>(ud);
            const qint64 now = qint64(fraction * double(s->half));
            // Goes forward only, so rounding or a repeated fraction never takes bytes back from
            // the meter.
            if (now > s->reported) {
                s->meter->add(now - s->reported);
                s->reported = now;
            }
        },
        nullptr, &state);
    // The progress callback returns nothing, so the stop travels through the meter: its add() sets
    // the flag, and this callback passes it to libzip, which then makes zip_close() fail.
    zip_register_cancel_callback_with_state(
        za, [](zip_t*, void* ud) { return static_cast<CloseState*>(ud)->meter->cancelled() ? 1 : 0; },
        nullptr, &state);

    // The real work happens here: all files are read and written through the sink, and the sink's
    // COMMIT_WRITE closes the finished file.
    if (zip_close(za) != 0) {
        const QString why = zipErrorText(zip_get_error(za));
        if (meter.cancelled()) {
            result.cancelled = true;
            return abandon(QStringLiteral("备份已取消, 没有生成备份文件。"));
        }
        return abandon(QStringLiteral("无法写入 %1: %2").arg(native(request.target), why));
    }
    // `abandon` cannot be used here, because a successful zip_close() has already freed `za`.
    if (meter.cancelled()) { // cancelled after the last byte: still nothing stays
        QFile::remove(part);
        result.cancelled = true;
        result.error = QStringLiteral("备份已取消, 没有生成备份文件。");
        return result;
    }
    QString why;
    if (!renameReplacing(part, request.target, &why)) {
        QFile::remove(part);
        result.error = QStringLiteral("无法保存为 %1: %2").arg(native(request.target), why);
        return result;
    }
    result.ok = true;
    return result;
}

// Lines about the manifest appear when it has something to show, so for a file that could not be
// opened there are just the problems and the verdict.
QString VerifyReport::text() const
{
    QStringList lines;
    if (!manifest.created.isEmpty())
        lines << QStringLiteral("备份时间: %1  用户: %2  程序版本: %3")
                     .arg(manifest.created,
                          manifest.user.isEmpty() ? QStringLiteral("(未知)") : manifest.user,
                          manifest.version);
    if (!manifest.members.empty()) {
        qint64 rows = 0;
        for (const auto& [t, n] : manifest.rows)
            rows += n;
        const auto attachments =
            std::count_if(manifest.members.begin(), manifest.members.end(),
                          [](const ManifestMemberInfo& mi) { return mi.name.startsWith(AttachmentPrefix); });
        lines << QStringLiteral("成员: %1 个 (数据库 %2, 附件 %3 个), 共 %4 行数据")
                     .arg(manifest.members.size())
                     .arg(manifest.database)
                     .arg(attachments)
                     .arg(rows);
    }
    if (!manifest.historyHead.isEmpty())
        lines << QStringLiteral("变更历史链头: %1 (第 %2 行)")
                     .arg(manifest.historyHead)
                     .arg(manifest.historyId);
    for (const QString& p : problems)
        lines << QStringLiteral("错误: %1").arg(p);
    for (const QString& n : notes)
        lines << QStringLiteral("注意: %1").arg(n);
    // A cancelled check also has ok false, so it is told first: an archive not read to its end
    // must not be called unusable.
    if (cancelled)
        lines << QStringLiteral("验证已取消");
    else
        lines << (ok ? QStringLiteral("备份完好") : QStringLiteral("备份不可用"));
    return lines.join(u'\n');
}

namespace {

// Checks every member of `archive`, extracting only the database, into `scratch`, where the caller can
// read it while `scratch` lives.
void checkExtractingTheDatabase(ArchiveCheck& check, const QString& archive, const QTemporaryDir& scratch,
                                const Progress& progress)
{
    // The lambda compares with the manifest that run() has read by then. Other members get an
    // empty path and are read for their hashes without taking disk space.
    check.run(
        archive,
        [&](const QString& member) {
            return member == check.report.manifest.database ? scratch.filePath(QStringLiteral("snapshot.mdb"))
                                                            : QString();
        },
        progress);
    // Both conditions are needed, as a cancelled run can end without a single problem in the list.
    check.report.ok = check.report.problems.isEmpty() && !check.report.cancelled;
}

} // namespace

// Only the report leaves this function; the extracted database goes with `scratch`.
VerifyReport VerifyArchive(const QString& archive, const Progress& progress)
{
    QTemporaryDir scratch;
    ArchiveCheck check;
    checkExtractingTheDatabase(check, archive, scratch, progress);
    return check.report;
}

QString RestorePreview::text() const
{
    QStringList lines;
    lines << QStringLiteral("备份时间: %1  用户: %2")
                 .arg(verify.manifest.created,
                      verify.manifest.user.isEmpty() ? QStringLiteral("(未知)") : verify.manifest.user);
    lines << QStringLiteral("恢复后与当前数据库相比 (表: 备份中/当前 行, 恢复增加/删除/改变):");
    // A line reads like "tblEquip: 120/118, +3 -1 ~4": 120 rows in the backup and 118 now. 118 + 3
    // - 1 = 120, and 4 of the rows in both have other values.
    for (const TableChange& t : tables) {
        lines << QStringLiteral("  %1: %2/%3 行, +%4 -%5 ~%6")
                     .arg(t.table)
                     .arg(t.inBackup)
                     .arg(t.current)
                     .arg(t.added)
                     .arg(t.removed)
                     .arg(t.changed);
    }
    lines << QStringLiteral("附件: 备份中 %1 个, 其中当前没有的 %2 个, 内容不同的 %3 个 (原文件另存)")
                 .arg(attachments)
                 .arg(attachmentsNew)
                 .arg(attachmentsChanged);
    if (mappings)
        lines << (mappingsChanged ? QStringLiteral("导入表格的列对应关系: 恢复为备份中的 (当前的另存)")
                                  : QStringLiteral("导入表格的列对应关系: 与当前的相同"));
    for (const QString& n : verify.notes)
        lines << QStringLiteral("注意: %1").arg(n);
    return lines.join(u'\n');
}

// Runs the full check first and compares only when the archive passed, so a failed preview carries
// the verify report and nothing else. Neither the database nor its attachments are changed.
RestorePreview PreviewRestore(const QString& archive, const QString& database, const Progress& progress)
{
    RestorePreview r;
    QTemporaryDir scratch;
    ArchiveCheck check;
    checkExtractingTheDatabase(check, archive, scratch, progress);
    r.verify = check.report;
    if (!r.verify.ok)
        return r;
    try {
        OpenOptions o;
        o.readOnly = true;
        auto backupDb = openSqliteDatabase(check.snapshotFile, o);
        std::unique_ptr<Connection> current;
        // A database that does not exist yet is allowed: `current` stays null and everything in
        // the backup counts as added.
        if (QFileInfo(database).isFile())
            current = openSqliteDatabase(database, o);
        r.tables = compareTables(*backupDb, current.get());
    } catch (const DbError& e) {
        r.verify.ok = false;
        r.verify.problems << QStringLiteral("无法比较数据库: %1").arg(e.message());
        return r;
    }
    // The same folder beside the database that RestoreArchive writes to; the two have to agree, or
    // the preview describes another restore.
    const QDir folder(QFileInfo(database).absoluteDir().filePath(QStringLiteral("Attachment")));
    for (const ManifestMemberInfo& mi : r.verify.manifest.members) {
        if (!mi.name.startsWith(AttachmentPrefix))
            continue;
        ++r.attachments;
        const QFileInfo fi(folder.filePath(mi.name.mid(AttachmentPrefix.size())));
        if (!fi.isFile()) {
            ++r.attachmentsNew;
            continue;
        }
        // Files of different size cannot be equal, so they are not read. A file that cannot be
        // read gives no hash and counts as changed.
        const auto sha = fi.size() == mi.size ? fileSha256(fi.filePath(), {}, nullptr) : std::nullopt;
        if (!sha || *sha != mi.sha256)
            ++r.attachmentsChanged;
    }
    for (const ManifestMemberInfo& mi : r.verify.manifest.members) {
        if (mi.name != MappingsMember)
            continue;
        r.mappings = true;
        const QString current = importmap::fileBeside(database);
        const auto sha = QFileInfo(current).isFile() ? fileSha256(current, {}, nullptr) : std::nullopt;
        // Also true when no mappings file exists now or when it cannot be read.
        r.mappingsChanged = !sha || *sha != mi.sha256;
    }
    return r;
}

// The order keeps the old database in use as long as possible: lock, extract and check everything,
// place the attachments, note the restore in the new database, keep a copy of the old one, place
// the mappings, and last rename the database. A failure before that rename leaves the old database
// at its name.
RestoreOutcome RestoreArchive(const QString& archive, const QString& database, const QDateTime& when,
                              const Progress& progress, const QString& user)
{
    RestoreOutcome r;
    const QFileInfo dbInfo(database);
    const QDir folder = dbInfo.absoluteDir();
    if (!folder.exists()) {
        r.error = QStringLiteral("文件夹 %1 不存在").arg(native(folder.path()));
        return r;
    }
    // Held until the function returns, so no other program that uses this lock opens the database
    // between the check and the final rename.
    std::unique_ptr<DatabaseLock> lock;
    QString why;
    switch (DatabaseLock::tryAcquire(dbInfo.absoluteFilePath(), DatabaseLock::Mode::Exclusive, lock, &why)) {
    case DatabaseLock::Result::Held:
        break;
    case DatabaseLock::Result::Busy:
        r.error = QStringLiteral("数据库 %1 正被其他运行中的程序 (本机或网络上其他电脑的 Vexholm) 使用, "
                                 "恢复会替换它正在使用的文件。请先让其他程序退出, 再恢复。")
                      .arg(native(dbInfo.absoluteFilePath()));
        return r;
    // When the lock cannot be tried at all, nobody knows whether the file is in use, so the
    // restore refuses just as it does when it is busy.
    case DatabaseLock::Result::Unavailable:
        r.error = QStringLiteral("无法确认是否有其他程序在使用数据库 %1: %2")
                      .arg(native(dbInfo.absoluteFilePath()), why);
        return r;
    }
    // SQLite finds this journal by the database's name alone. Left beside a replaced file, it
    // would be rolled back into the restored database at the next opening and damage it, so the
    // old database must be recovered first.
    const QString journal = dbInfo.absoluteFilePath() + QStringLiteral("-journal");
    if (QFileInfo::exists(journal)) {
        r.error = QStringLiteral(
                      "数据库 %1 上次写入时程序异常中断, 留下了日志文件 %2。请先运行 vexholm-admin check %1 "
                      "恢复它, 再恢复备份。")
                      .arg(native(dbInfo.absoluteFilePath()), native(journal));
        return r;
    }

    const QDir attachments(folder.filePath(QStringLiteral("Attachment")));
    RemoveAbandonedUnfinished(attachments.path()); // what a killed restore left there
    if (!attachments.exists() && !folder.mkdir(QStringLiteral("Attachment"))) {
        r.error = QStringLiteral("无法创建附件文件夹 %1").arg(native(attachments.path()));
        return r;
    }
    // Everything is extracted (and checked) under unfinished names first; only a complete, verified set
    // replaces anything.
    std::vector<std::pair<QString, QString>> extracted; // unfinished file, final name
    const QString mappings = importmap::fileBeside(dbInfo.absoluteFilePath());
    // Stays empty when the archive has no mappings; later steps use it as that sign.
    QString mappingsPart;
    ArchiveCheck check;
    // Unlike verify and preview, each member gets a path here, so the whole archive is on disk
    // before anything is replaced. Each unfinished file lies beside its final name, and the
    // renames later stay within one folder.
    check.run(
        archive,
        [&](const QString& member) {
            if (member == MappingsMember) {
                mappingsPart = UnfinishedNameBeside(mappings);
                extracted.emplace_back(mappingsPart, mappings);
                return mappingsPart;
            }
            const QString final = member == check.report.manifest.database
                                      ? dbInfo.absoluteFilePath()
                                      : attachments.filePath(member.mid(AttachmentPrefix.size()));
            const QString part = UnfinishedNameBeside(final);
            extracted.emplace_back(part, final);
            return part;
        },
        progress);
    // Removes the unfinished files that are still waiting. Entries already placed have an empty
    // `part`, so files under their final names are not touched.
    const auto discard = [&] {
        for (const auto& [part, final] : extracted)
            QFile::remove(part);
    };
    if (check.report.cancelled) {
        discard();
        r.cancelled = true;
        r.error = QStringLiteral("恢复已取消, 没有改动任何文件。");
        return r;
    }
    if (!check.report.problems.isEmpty() || check.snapshotFile.isEmpty()) {
        discard();
        r.error = QStringLiteral("备份文件 %1 不能用于恢复:\n%2")
                      .arg(native(archive), check.report.problems.join(u'\n'));
        return r;
    }

    // One stamp for everything this restore sets aside, so that the kept files can be seen to
    // belong together.
    const QString stamp = stampOf(when);
    QString replacedFolder;
    // Attachments go in before the database, so that the restored database finds its files from
    // the moment it takes the old one's place. The snapshot and the mappings wait for their own
    // steps below.
    for (auto& [part, final] : extracted) {
        if (part == check.snapshotFile || part == mappingsPart)
            continue;
        const QFileInfo existing(final);
        if (existing.exists() || existing.isSymLink()) {
            // A link or a folder gets no hash, never counts as the same file and is moved aside.
            const auto sha =
                existing.isFile() && !existing.isSymLink() ? fileSha256(final, {}, nullptr) : std::nullopt;
            const QString name = existing.fileName();
            const auto* member = [&]() -> const ManifestMemberInfo* {
                for (const ManifestMemberInfo& mi : check.report.manifest.members) {
                    if (mi.name == AttachmentPrefix + name)
                        return &mi;
                }
                return nullptr;
            }();
            if (sha && member && *sha == member->sha256) {
                QFile::remove(part); // the same file is there already
                part.clear();
                continue;
            }
            // Made for the first attachment that differs, so a restore that replaces none leaves
            // no empty folder behind.
            if (replacedFolder.isEmpty()) {
                replacedFolder = freeName(folder, stamp + QStringLiteral("恢复前附件"), {});
                if (!QDir().mkdir(replacedFolder)) {
                    discard();
                    r.error = QStringLiteral("无法创建文件夹 %1").arg(native(replacedFolder));
                    return r;
                }
                r.replacedAttachments = replacedFolder;
            }
            // The old file moves aside before the new one takes its name; attachments are not
            // overwritten.
            if (!renameReplacing(final, QDir(replacedFolder).filePath(name), &why)) {
                discard();
                r.error = QStringLiteral("无法把附件 %1 移到 %2: %3")
                              .arg(native(final), native(replacedFolder), why);
                return r;
            }
        }
        if (!renameReplacing(part, final, &why)) {
            discard();
            r.error = QStringLiteral("无法写入附件 %1: %2").arg(native(final), why);
            return r;
        }
        // Marks the entry as placed, which keeps discard() from trying to remove it.
        part.clear();
        ++r.attachmentsWritten;
    }

    // The restored file says in its own history when it came back and from which backup; its chain goes
    // on from the backup's head.
    try {
        const QString name = QFileInfo(archive).fileName();
        // Opened for writing, on the extracted file and not yet on the real one, so a failure
        // leaves the old database alone. The write changes the file, which no longer matches the
        // manifest's hash; it therefore has to come after the check. The connection closes at the
        // end of this block, before the file is renamed.
        auto restored = openSqliteDatabase(check.snapshotFile);
        history::write(*restored, user,
                       {history::Restored,
                        QStringLiteral("数据库"),
                        0,
                        name,
                        {{QStringLiteral("备份"), Value(), Value(name)}}},
                       when);
    } catch (const DbError& e) {
        discard();
        r.error = QStringLiteral("无法在恢复的数据库中记下这次恢复, 没有恢复: %1").arg(e.message());
        return r;
    }

    const QString target = dbInfo.absoluteFilePath();
    if (dbInfo.exists()) {
        r.replacedDatabase = freeName(folder, stamp + QStringLiteral("恢复前数据库"), QStringLiteral(".mdb"));
        // keepCopy() leaves the original under its own name, so there is a usable database at
        // `target` right up to the final rename.
        if (!keepCopy(target, r.replacedDatabase, &why)) {
            discard();
            r.error = QStringLiteral("无法保留原数据库 %1, 没有恢复: %2").arg(native(target), why);
            // No such file was kept, so the outcome must not name one.
            r.replacedDatabase.clear();
            return r;
        }
        // The rename replaces the file and its permissions with it, so the new file takes over the
        // old one's first.
        QFile::setPermissions(check.snapshotFile, QFile::permissions(target));
    }
    // The mappings go in just before the database, and back out if the database cannot follow.
    bool mappingsWritten = false;
    if (!mappingsPart.isEmpty()) {
        const QFileInfo existing(mappings);
        const auto sha = existing.isFile() ? fileSha256(mappings, {}, nullptr) : std::nullopt;
        // An entry is always found: mappingsPart is set when run() asks for the path of this very
        // member, which it takes from the manifest's list.
        const auto member =
            std::find_if(check.report.manifest.members.begin(), check.report.manifest.members.end(),
                         [](const ManifestMemberInfo& mi) { return mi.name == MappingsMember; });
        if (sha && *sha == member->sha256) {
            QFile::remove(mappingsPart); // the same file is there already
        } else {
            if (existing.exists() || existing.isSymLink()) {
                // Keeps the file's own name after the stamp: for "columns.json" the result ends in
                // "恢复前columns.json", and in "恢复前columns-2.json" if that name is taken.
                r.replacedMappings =
                    freeName(folder, stamp + QStringLiteral("恢复前") + existing.completeBaseName(),
                             QStringLiteral(".") + existing.suffix());
                if (!renameReplacing(mappings, r.replacedMappings, &why)) {
                    discard();
                    r.error = QStringLiteral("无法保留原来的列对应关系 %1, 没有恢复: %2")
                                  .arg(native(mappings), why);
                    r.replacedMappings.clear();
                    return r;
                }
            }
            if (!renameReplacing(mappingsPart, mappings, &why)) {
                // Puts the old mappings back, since the restore stops here and the old database
                // stays in use.
                if (!r.replacedMappings.isEmpty())
                    renameReplacing(r.replacedMappings, mappings, nullptr);
                discard();
                r.error = QStringLiteral("无法写入列的对应关系 %1, 没有恢复: %2").arg(native(mappings), why);
                r.replacedMappings.clear();
                return r;
            }
            // Set only when the file was really replaced, so that the step back below leaves an
            // identical file that stayed in place alone.
            mappingsWritten = true;
        }
    }
    // The one step by which the restored database takes effect. If it fails, the mappings go back:
    // the old ones return, or the new file is removed where there was none before.
    if (!renameReplacing(check.snapshotFile, target, &why)) {
        if (mappingsWritten) {
            if (!r.replacedMappings.isEmpty())
                renameReplacing(r.replacedMappings, mappings, nullptr);
            else
                QFile::remove(mappings);
        }
        discard();
        r.error = QStringLiteral("无法把恢复的数据库保存为 %1: %2").arg(native(target), why);
        return r;
    }
    r.ok = true;
    return r;
}

// Groups the files of a folder by stamp, newest first; a .mdb and a .zip of the same moment form
// one entry. All stamps have 14 digits, so their order as text is their order in time, and the map
// is walked backwards.
std::vector<std::pair<QDateTime, QStringList>> BackupsIn(const QString& folder)
{
    std::map<QString, QStringList> byStamp;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        const auto m = backupNameRx().match(name);
        if (m.hasMatch())
            byStamp[m.captured(1)] << dir.filePath(name);
    }
    std::vector<std::pair<QDateTime, QStringList>> r;
    // Fourteen digits need not be a date. An entry whose stamp does not parse is kept with a null
    // QDateTime, in the place its digits give it.
    for (auto it = byStamp.rbegin(); it != byStamp.rend(); ++it)
        r.emplace_back(parseFileStamp(it->first).value_or(QDateTime()), it->second);
    return r;
}

// `keep` counts moments and not files: with keep = 2 and three stamps, all files of the oldest one
// go. Zero or less removes nothing at all. The result names the files really deleted, so one that
// could not be removed is absent from it.
QStringList RemoveOldBackups(const QString& folder, int keep)
{
    QStringList removed;
    if (keep <= 0)
        return removed;
    const auto all = BackupsIn(folder);
    for (size_t i = size_t(keep); i < all.size(); ++i) {
        for (const QString& f : all[i].second) {
            if (QFile::remove(f))
                removed << f;
        }
    }
    return removed;
}

} // namespace vx::backup
