// The attachment store, with a database file and on a server: stored names, import with its clash questions
// and rename prompt (hostile names refused), two imports in one second, listing per owner, opening a copy in
// the private folder, a missing stored file, and the delete loop.

#include "core/History.h"
#include "core/Schema.h"
#include "records/AttachmentStore.h"
#include "records/AttachmentUi.h"
#include "records/RecordsTestEnv.h"
#include "support/EachBackend.h"
#include "support/WriteUnderWay.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QTest>
#include <QUrl>

using namespace vx;
using vx::test::ReadAll;
using vx::test::RecordsEnv;

namespace {

// One second apart, so the two moments give different stamps (2008030514070939 and
// 20080305140710310). Tests use T1 twice when stored names should collide and T2 when the second
// import should get a name of its own.
const QDateTime T1(QDate(2008, 3, 5), QTime(14, 7, 9));
const QDateTime T2(QDate(2008, 3, 5), QTime(14, 7, 10));

// One row of tblAttaachment as text: owner is tblBaseID and form is frmName, which together
// identify the record. fileName is the name the user sees, saveFileName the name of the stored
// copy.
struct Row
{
    QString owner, form, fileName, saveFileName;
};

// Reads the table directly instead of through the store, so a test sees what was really written,
// blanks included. The order by ID puts rows in insertion order, which lets tests index them:
// Rows(env)[0] is the first import.
QList<Row> Rows(RecordsEnv& env)
{
    auto st = env.db.conn().prepare(
        QStringLiteral("select tblBaseID, frmName, FileName, SaveFileName from tblAttaachment order by ID"));
    QList<Row> rows;
    while (st->step())
        rows.append({st->valueAt(0).toText(), st->valueAt(1).toText(), st->valueAt(2).toText(),
                     st->valueAt(3).toText()});
    return rows;
}

// Unlike RecordsEnv::storedNames(), this lists without QDir::System and always looks at the disk,
// whichever backend is in use. Subfolders are left out.
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Selects the item whose whole text equals `text` and returns the same list, so the call can stand
// inside an OpenAttachment or DeleteAttachment call. When nothing matches, the selection stays as
// it was; tests pass an empty text to mean "nothing selected".
QListWidget* SelectIn(QListWidget& list, const QString& text)
{
    const auto found = list.findItems(text, Qt::MatchExactly);
    if (!found.isEmpty()) {
        list.setCurrentItem(found.first());
        found.first()->setSelected(true);
    }
    return &list;
}

} // namespace

// Catches the file URLs that the code under test hands to QDesktopServices, so no real program
// starts and a test can check what would have been opened. It must exist before the call that
// opens a file.
class OpenedFiles : public QObject
{
    Q_OBJECT
public:
    // Qt looks the handler up by the name "open", so that method has to remain a slot taking a
    // QUrl; a rename would compile and fail only at run time.
    OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The handler is global to the process. Left registered, it would point to a destroyed object
    // when a later test opens a file.
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// The backend is fixed per instance and passed to RecordsEnv in most tests, each of which builds a
// fresh environment. Dialog answers are queued before the call that shows the dialogs, because the
// dialogs run inside that call; DialogSeam then tells what was shown.
class TestAttachments : public QObject
{
    Q_OBJECT
public:
    explicit TestAttachments(Backend backend) : m_backend(backend) {}

private:
    const Backend m_backend;

private slots:
    // Qt Test runs init() before each test function and each of its data rows, so a skip here
    // covers them without a check in every test.
    void init() { VX_SKIP_UNAVAILABLE(m_backend); }

    // The stamp is yyyyMMddhhmmss with the month and the second appended once more, without
    // padding. T1 gives 20080305140709, then 3 and 9, so 2008030514070939; 31 December 23:59:59
    // ends in 12 and 59. The tail therefore has two to four digits, and stamps differ in length.
    void stamp_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("month and second below ten") << T1 << QStringLiteral("2008030514070939");
        QTest::newRow("both two digits")
            << QDateTime(QDate(2021, 12, 31), QTime(23, 59, 59)) << QStringLiteral("202112312359591259");
        QTest::newRow("midnight, January")
            << QDateTime(QDate(2020, 1, 1), QTime(0, 0, 0)) << QStringLiteral("2020010100000010");
        // The 654 milliseconds leave no trace: 20201002090807 is followed by month 10 and second
        // 7. Two imports within one second thus start from the same stamp.
        QTest::newRow("milliseconds play no part")
            << QDateTime(QDate(2020, 10, 2), QTime(9, 8, 7, 654)) << QStringLiteral("20201002090807107");
    }
    void stamp()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, stamp);
        QCOMPARE(AttachmentStamp(moment), stamp);
    }

    // The plain case: the source name is kept in the row, while the copy is named by the stamp
    // plus the source's extension. With no other attachment of that name on the record, no dialog
    // may appear.
    void importAddsRowAndCopy()
    {
        RecordsEnv env(m_backend);
        const QString src = env.sourceFile(QStringLiteral("计划.doc"), "plan");
        QString stored;
        QVERIFY(ImportAttachment(env.ctx, src, QStringLiteral("5"), EquipFormName, stored, T1));
        QCOMPARE(stored, QStringLiteral("2008030514070939.doc"));
        QCOMPARE(env.storedBytes(stored), QByteArray("plan"));
        const auto rows = Rows(env);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].owner, QStringLiteral("5"));
        QCOMPARE(rows[0].form, EquipFormName);
        QCOMPARE(rows[0].fileName, QStringLiteral("计划.doc"));
        QCOMPARE(rows[0].saveFileName, stored);
        QVERIFY(DialogSeam::shown().isEmpty());
    }

    // A file database keeps the copies in its folder; a server database, which has no folder every
    // desktop sees, in a table with their size and SHA-256, and a copy found damaged is never handed out.
    void storedWhereTheDatabaseKeepsThem()
    {
        RecordsEnv env(m_backend);
        QString stored;
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile(QStringLiteral("计划.doc"), "plan"), "5",
                                 EquipFormName, stored, T1));
        // For a database file the table must not even exist, so the checks of its columns below
        // apply to a server only.
        if (m_backend == Backend::Sqlite) {
            QVERIFY(QFileInfo(env.folder() + stored).isFile());
            QVERIFY(!env.db.conn().tables().contains(QStringLiteral("tblAttachmentFile")));
            return;
        }
        auto st = env.db.conn().prepare(QStringLiteral("select tblBaseID, frmName, FileSize, Sha256, istime "
                                                       "from tblAttachmentFile where SaveFileName = ?"));
        // The size is 4 because "plan" has four bytes. The second step() further down must find
        // nothing, as a stored name identifies a single row.
        st->bind(0, stored);
        QVERIFY(st->step());
        QCOMPARE(st->valueAt(0).toText(), QStringLiteral("5"));
        QCOMPARE(st->valueAt(1).toText(), EquipFormName);
        QCOMPARE(st->valueAt(2).toInt(), 4);
        QCOMPARE(st->valueAt(3).toText(),
                 QString::fromLatin1(QCryptographicHash::hash("plan", QCryptographicHash::Sha256).toHex()));
        QVERIFY(!st->valueAt(4).isNull());
        QVERIFY(!st->step());

        // "plam" is as long as "plan", so FileSize still fits and only the SHA-256 can reveal the
        // damage. The update needs no where clause because the table holds one row.
        env.db.conn().execute(QStringLiteral("update tblAttachmentFile set Content = ?"),
                              {Value::blob("plam")});
        OpenedFiles opened;
        QListWidget list;
        ListAttachments(env.ctx, &list, 5, EquipFormName);
        OpenAttachment(env.ctx, SelectIn(list, QStringLiteral("计划.doc")), 5, EquipFormName);
        // A copy that fails its checksum must stop before the desktop is asked to open it, with
        // one message giving the reason.
        QVERIFY(opened.urls.isEmpty());
        QCOMPARE(DialogSeam::messages().size(), 1);
        QVERIFY2(DialogSeam::messages()[0].startsWith(QStringLiteral("附件未能打开")) &&
                     DialogSeam::messages()[0].contains(QStringLiteral("校验值不符")),
                 qPrintable(DialogSeam::messages()[0]));
        // The refusal alone is not enough: the damaged bytes must not have been left in the
        // private folder either, where the user could still open them.
        for (const QString& f : FilesIn(OpenCopyFolder(env.ctx)))
            QVERIFY(ReadAll(OpenCopyFolder(env.ctx) + f) != QByteArray("plam"));
    }

    // A server's backup is a file: the attachment rows come along, and the file, opened by the program,
    // hands out the same bytes from its table.
    void aServerBackupKeepsTheAttachments()
    {
        if (m_backend == Backend::Sqlite)
            QSKIP("a file database keeps its attachments in its folder");
        RecordsEnv env(m_backend);
        QString stored;
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile(QStringLiteral("计划.doc"), "plan"), "5",
                                 EquipFormName, stored, T1));
        // The backup is written into the test's temporary folder and so disappears with it.
        const QString copy = env.db.folder() + QStringLiteral("/backup.mdb");
        env.db.conn().backupTo(copy);
        // A second connection, apart from the program's context, checks the backup's content
        // before the program itself opens the file.
        std::shared_ptr<Connection> file = openSqliteDatabase(copy);
        QVERIFY(schema::holdsAttachmentFiles(*file));
        auto st = file->prepare(
            QStringLiteral("select Content, FileSize, Sha256 from tblAttachmentFile where SaveFileName = ?"));
        st->bind(0, stored);
        QVERIFY(st->step());
        QCOMPARE(st->valueAt(0).toBlob(), QByteArray("plan"));
        QCOMPARE(st->valueAt(1).toInt(), 4);
        QCOMPARE(st->valueAt(2).toText(),
                 QString::fromLatin1(QCryptographicHash::hash("plan", QCryptographicHash::Sha256).toHex()));

        // The file in use: the store reads the attachment from the table, not from a folder.
        env.ctx.db().openFile(copy);
        // From here on the context works on a database file that has tblAttachmentFile. Where the
        // copies are read from therefore depends on that table being present, not on the database
        // being a file.
        QVERIFY(env.ctx.db().isOpen());
        // value_or turns an absent result into empty bytes, so a failed read shows up as an
        // ordinary comparison failure instead of the access to an empty optional.
        QCOMPARE(StoredFileBytes(env.ctx, stored).value_or(QByteArray()), QByteArray("plan"));
        // Nor is any file of a folder named for it.
        QCOMPARE(StoredFilePath(env.ctx, stored), QString());
    }

    // An attachment added, replaced (also when it is the photo), renamed on a clash and deleted: one
    // history row each on the owning record, naming the file with its size and SHA-256.
    void attachmentChangesAreInTheOwnersHistory()
    {
        // Takes the default environment, a database file, whatever m_backend is, so this test does
        // not cover the history on a server.
        RecordsEnv env;
        const qint64 item = env.db.addEquip("E-7", "电台", 1);
        const QString owner = QString::number(item);
        const auto sha = [](const QByteArray& b) {
            return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
        };
        // Builds the text the history is expected to hold for one file: name, byte count and hash,
        // for example "计划.doc (4 字节, SHA-256 ...)" for "plan". Size and hash are computed from the
        // test's own bytes, not read back from the store.
        const auto described = [&](const char* name, const QByteArray& b) {
            return QStringLiteral("%1 (%2 字节, SHA-256 %3)")
                .arg(QString::fromUtf8(name))
                .arg(b.size())
                .arg(sha(b));
        };
        QString stored;
        QVERIFY(
            ImportAttachment(env.ctx, env.sourceFile("计划.doc", "plan"), owner, EquipFormName, stored, T1));
        // Yes to the clash question replaces "plan" by "plan v2" under the same file name, which
        // should give one history row with both descriptions and not a deletion plus an addition.
        DialogSeam::answerMessage(IdYes);
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile("计划.doc", "plan v2"), owner, EquipFormName, stored,
                                 T1));
        // No and a new name leave the first file alone, so the history sees a plain addition. The
        // answer has no extension; the expected row shows 计划二.doc, with .doc taken over from the
        // source.
        DialogSeam::answerMessage(IdNo);
        DialogSeam::answerInput(QStringLiteral("计划二"));
        QVERIFY(
            ImportAttachment(env.ctx, env.sourceFile("计划.doc", "other"), owner, EquipFormName, stored, T1));
        // The photo keeps its stored name when replaced: the hashes tell the contents apart.
        QVERIFY(
            ImportAttachment(env.ctx, env.sourceFile("像.png", "png1"), owner, EquipFormName, stored, T1));
        // 图片对应ID holds the stored name of the record's photo. Setting it here makes the next
        // import of 像.png a replacement of the photo.
        env.db.conn().execute("update tblEquip set 图片对应ID = ? where ID = ?", {stored, item});
        DialogSeam::answerMessage(IdYes);
        QVERIFY(
            ImportAttachment(env.ctx, env.sourceFile("像.png", "png2"), owner, EquipFormName, stored, T1));
        // One question is answered and one attachment removed, which is also the return value. The
        // content deleted is "plan v2", since the earlier replacement changed it.
        DialogSeam::answerMessage(IdYes);
        QCOMPARE(DeleteAttachmentsNamed(env.ctx, item, EquipFormName, QStringLiteral("计划.doc")), 1);

        // An empty side of the arrow means no file: nothing before it for an addition, nothing
        // after it for a deletion. The order is that of the six operations above.
        const QStringList expected{
            QStringLiteral("附件:  → ") + described("计划.doc", "plan"),
            QStringLiteral("附件: ") + described("计划.doc", "plan") + QStringLiteral(" → ") +
                described("计划.doc", "plan v2"),
            QStringLiteral("附件:  → ") + described("计划二.doc", "other"),
            QStringLiteral("附件:  → ") + described("像.png", "png1"),
            QStringLiteral("附件: ") + described("像.png", "png1") + QStringLiteral(" → ") +
                described("像.png", "png2"),
            QStringLiteral("附件: ") + described("计划.doc", "plan v2") + QStringLiteral(" → "),
        };
        QStringList rows;
        auto st = env.db.conn().prepare(QStringLiteral(
            "select Action, TableName, RecordID, RecordNumber, Changes from tblHistory order by ID"));
        // Each attachment change counts as a modification of the owning equipment, so the rows
        // name tblEquip, its ID and its number E-7, not the attachment table.
        while (st->step()) {
            QCOMPARE(st->valueAt(0).toText(), history::Modified);
            QCOMPARE(st->valueAt(1).toText(), QStringLiteral("tblEquip"));
            QCOMPARE(st->valueAt(2).toInt(), item);
            QCOMPARE(st->valueAt(3).toText(), QStringLiteral("E-7"));
            rows << history::changesText(st->valueAt(4).toText());
        }
        // Comparing the whole list also proves that nothing else is recorded: a history row from
        // addEquip or from the direct photo update would make it longer.
        QCOMPARE(rows, expected);
    }

    // When a stored name is taken, a 1 is added to the stem until the name is free: ...0939.pdf,
    // then ...09391.pdf, then ...093911.pdf. The full name decides, extension included, so README
    // gets the bare stamp although the same stamp with .pdf exists. The source names differ, so no
    // clash question interferes.
    void twoImportsInOneSecond()
    {
        RecordsEnv env(m_backend);
        QString first, second, third, bare;
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile("a.pdf"), "1", EquipFormName, first, T1));
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile("b.pdf"), "1", EquipFormName, second, T1));
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile("c.pdf"), "1", EquipFormName, third, T1));
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile("README"), "1", EquipFormName, bare, T1));
        QCOMPARE(first, QStringLiteral("2008030514070939.pdf"));
        QCOMPARE(second, QStringLiteral("20080305140709391.pdf"));
        QCOMPARE(third, QStringLiteral("200803051407093911.pdf"));
        QCOMPARE(bare, QStringLiteral("2008030514070939")); // no extension: no trailing dot
        // Four imports must leave four copies; a lower count would mean that one had overwritten
        // another.
        QCOMPARE(env.storedNames().size(), 4);
    }

    // `answer` goes to the clash question and `names` to the rename prompts after it. In `names`,
    // nullopt stands for a cancelled prompt and an empty QString for a prompt confirmed without
    // text; both must end the import with nothing added.
    void clash_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QList<std::optional<QString>>>("names"); // answers to the rename prompt
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("Yes replaces")
            << int(IdYes) << QList<std::optional<QString>>{} << true << QStringList{"计划.doc"};
        QTest::newRow("No, new name") << int(IdNo) << QList<std::optional<QString>>{QStringLiteral("计划二")}
                                      << true << QStringList{"计划.doc", "计划二.doc"};
        QTest::newRow("No, cancelled")
            << int(IdNo) << QList<std::optional<QString>>{std::nullopt} << false << QStringList{"计划.doc"};
        QTest::newRow("No, empty name")
            << int(IdNo) << QList<std::optional<QString>>{QString()} << false << QStringList{"计划.doc"};
    }
    void clash()
    {
        QFETCH(int, answer);
        QFETCH(QList<std::optional<QString>>, names);
        QFETCH(bool, result);
        QFETCH(QStringList, listed);
        RecordsEnv env(m_backend);
        // The first import uses T1 and the second T2, so their copies have different names and the
        // checks below can tell which one survived.
        QString firstStored, stored;
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile("计划.doc", "v1"), "7", PersonFormName, firstStored,
                                 T1));
        // Both kinds of answer are queued in advance; ImportAttachment takes them as its dialogs
        // come up.
        DialogSeam::answerMessage(answer);
        for (const auto& n : names)
            DialogSeam::answerInput(n);
        QCOMPARE(ImportAttachment(env.ctx, env.sourceFile("计划.doc", "v2"), "7", PersonFormName, stored, T2),
                 result);
        // T2 gives 20080305140710 followed by 3 and 10. A caller must go by the return value, not
        // by whether this name is set.
        QCOMPARE(stored, QStringLiteral("20080305140710310.doc")); // set even when nothing is stored

        const auto shown = DialogSeam::shown();
        QCOMPARE(shown[0].text, QStringLiteral("库里已经有同名文件 计划.doc 是否覆盖原文件 ?"));
        QCOMPARE(shown[0].buttons, int(MbYesNo | MbIconQuestion));
        // The prompt proposes the name without .doc, so the user edits only the stem and the
        // extension is kept by the import.
        if (answer == IdNo) {
            QCOMPARE(shown[1].kind, DialogSeam::Shown::Input);
            QCOMPARE(shown[1].text, QStringLiteral("请输入新名..."));
            QCOMPARE(shown[1].title, QStringLiteral("Vexholm"));
            QCOMPARE(shown[1].proposed, QStringLiteral("计划"));
        }
        // The exact count rules out further dialogs, such as an error after the user cancelled.
        QCOMPARE(shown.size(), answer == IdNo ? 2 : 1);
        QCOMPARE(AttachmentNames(env.ctx, 7, PersonFormName), listed);

        QStringList files = env.storedNames();
        // Replacing is seen in two places, the copies and the row: the row must name the new copy
        // and the old one must not be left without a row.
        if (answer == IdYes) {
            QCOMPARE(files, QStringList{stored}); // the replaced copy is gone
            QCOMPARE(Rows(env)[0].saveFileName, stored);
        } else if (result) {
            // storedNames() sorts by name, and ...140709... comes before ...140710..., so the
            // first import is listed first.
            QCOMPARE(files, (QStringList{firstStored, stored}));
            QCOMPARE(env.storedBytes(stored), QByteArray("v2"));
        } else {
            QCOMPARE(files, QStringList{firstStored}); // the cancelled copy is removed
        }
    }

    // Another desktop attaches a file of the same name to the same record while this import checks the
    // name: the check sees it and asks, so the record never lists the name twice.
    void aSameNameAttachedMeanwhileIsAskedAbout()
    {
        RecordsEnv env(m_backend);
        QString stored;
        // The answers decline the overwrite and cancel the rename. Both are used only if the
        // import notices the other desktop's row; an import that missed it would return true and
        // fail the check below.
        DialogSeam::answerMessage(IdNo);
        DialogSeam::answerInput(std::nullopt);
        {
            // The row of the other desktop has the same owner, form and file name as the import,
            // but a stored name of its own, by which the final check recognises it. The inner
            // scope ends this object before the rows are read.
            test::WriteUnderWay other(
                env.db,
                QStringLiteral("insert into tblAttaachment (tblBaseID, frmName, FileName, "
                               "SaveFileName) values ('7', ?, '计划.doc', 'theirs.doc')"),
                {PersonFormName});
            QVERIFY(!ImportAttachment(env.ctx, env.sourceFile("计划.doc", "mine"), "7", PersonFormName,
                                      stored, T1));
        }
        QCOMPARE(DialogSeam::messages(), QStringList{"库里已经有同名文件 计划.doc 是否覆盖原文件 ?"});
        // The one row left must be the other desktop's, untouched by the declined import.
        const auto rows = Rows(env);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].saveFileName, QStringLiteral("theirs.doc"));
        QVERIFY(!env.storedNames().contains(stored)); // the copy of the declined file is removed
    }

    // A name typed at the prompt goes through the same clash check as the original. The answers
    // are used in the order No, 计划二, No, 计划三, and the second question must name 计划二.doc, the file
    // the new name runs into.
    void renameToTakenNameAsksAgain()
    {
        RecordsEnv env(m_backend);
        QString s;
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile("计划.doc"), "7", EquipFormName, s, T1));
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile("计划二.doc"), "7", EquipFormName, s, T1));
        DialogSeam::answerMessage(IdNo);
        DialogSeam::answerInput(QStringLiteral("计划二"));
        DialogSeam::answerMessage(IdNo);
        DialogSeam::answerInput(QStringLiteral("计划三"));
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile("计划.doc"), "7", EquipFormName, s, T2));
        // messages() holds the message boxes without the rename prompts, hence two entries for
        // four dialogs.
        QCOMPARE(DialogSeam::messages(), (QStringList{"库里已经有同名文件 计划.doc 是否覆盖原文件 ?",
                                                      "库里已经有同名文件 计划二.doc 是否覆盖原文件 ?"}));
        QCOMPARE(AttachmentNames(env.ctx, 7, EquipFormName),
                 (QStringList{"计划.doc", "计划二.doc", "计划三.doc"}));
    }

    // Names that would leave the folder, name a drive or contain characters Windows does not allow
    // in file names. Trailing dots and blanks are included because Windows drops them, so that the
    // file would end up under another name than the one recorded.
    void hostileNamesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent folder") << QStringLiteral("../../etc/x");
        QTest::newRow("dots only") << QStringLiteral("..");
        QTest::newRow("slash") << QStringLiteral("a/b");
        QTest::newRow("backslash") << QStringLiteral("..\\Data");
        QTest::newRow("drive colon") << QStringLiteral("C:x");
        QTest::newRow("wildcard") << QStringLiteral("a*b");
        QTest::newRow("quote") << QStringLiteral("a\"b");
        QTest::newRow("pipe") << QStringLiteral("a|b");
        QTest::newRow("control character") << QStringLiteral("a\tb");
        QTest::newRow("trailing dot") << QStringLiteral("abc.");
        QTest::newRow("trailing space") << QStringLiteral("abc ");
    }
    void hostileNamesAreRefused()
    {
        QFETCH(QString, name);
        // The rule is first checked by itself, then again through the whole import, where a
        // refusal must lead back to the prompt.
        QCOMPARE(RenameProblem(name), RenameRefusal);
        RecordsEnv env(m_backend);
        QString s;
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile("计划.doc"), "7", EquipFormName, s, T1));
        // The queue follows the dialogs: No to overwriting, the refused name, OK to the refusal,
        // then an acceptable name. Without that last answer the import could not finish with true.
        DialogSeam::answerMessage(IdNo);
        DialogSeam::answerInput(name);
        DialogSeam::answerMessage(IdOk);
        DialogSeam::answerInput(QStringLiteral("计划二"));
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile("计划.doc"), "7", EquipFormName, s, T2));
        const auto shown = DialogSeam::shown();
        // The four dialogs are the clash question, the prompt, the refusal and the second prompt,
        // so indexes 2 and 3 below are the refusal and the repeated prompt.
        QCOMPARE(shown.size(), 4);
        QCOMPARE(shown[2].text, RenameRefusal);
        QCOMPARE(shown[2].buttons, int(MbIconInformation));
        QCOMPARE(shown[3].kind, DialogSeam::Shown::Input); // asked again
        // The refused text is offered again, so the user can correct it instead of typing it anew.
        QCOMPARE(shown[3].proposed, name);
        QCOMPARE(AttachmentNames(env.ctx, 7, EquipFormName), (QStringList{"计划.doc", "计划二.doc"}));
        // Two copies for two listed names: the refused attempt left no third copy behind.
        QCOMPARE(env.storedNames().size(), 2);
        // Nothing landed beside the database.
        QCOMPARE(FilesIn(env.db.folder()),
                 m_backend == Backend::Sqlite ? QStringList{"Data.mdb"} : QStringList{});
    }

    // The counterpart of the refused names: dots and blanks are refused only at the end of a name,
    // not inside it, and Chinese text passes.
    void plainNamesAreAccepted_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("chinese") << QStringLiteral("计划二");
        QTest::newRow("inner dot") << QStringLiteral("v1.2");
        QTest::newRow("inner space") << QStringLiteral("年度 计划");
    }
    void plainNamesAreAccepted()
    {
        QFETCH(QString, name);
        // An empty result means the name is acceptable; otherwise RenameProblem returns the text
        // to show to the user.
        QVERIFY(RenameProblem(name).isEmpty());
    }

    // An attachment belongs to the pair of record ID and form. The same ID 5 on two forms checks
    // the form, and 5 beside 50 checks that IDs are compared whole and not by their beginning.
    void ownersAreSeparate()
    {
        RecordsEnv env(m_backend);
        QString s;
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile("a.doc"), "5", EquipFormName, s, T1));
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile("a.doc"), "5", PersonFormName, s, T1));
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile("b.doc"), "50", EquipFormName, s, T1));
        QVERIFY(DialogSeam::shown().isEmpty()); // no clash across owners
        QCOMPARE(AttachmentNames(env.ctx, 5, EquipFormName), QStringList{"a.doc"});
        QCOMPARE(AttachmentNames(env.ctx, 5, PersonFormName), QStringList{"a.doc"});
        QCOMPARE(AttachmentNames(env.ctx, 50, EquipFormName), QStringList{"b.doc"});
        QListWidget list;
        // An item left from another record must go even when the new record has no attachments;
        // otherwise the user could act on a name that is not there.
        list.addItem(QStringLiteral("stale"));
        ListAttachments(env.ctx, &list, 40000, EquipFormName);
        QCOMPARE(list.count(), 0);
    }

    // The user gets a copy under the document's own name in a folder closed to others, so the
    // stored file itself is not what the other program edits.
    void openCopiesIntoPrivateFolder()
    {
        RecordsEnv env(m_backend);
        OpenedFiles opened;
        QString stored;
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile("计划.doc", "plan"), "40000", EquipFormName, stored,
                                 T1));
        QListWidget list;
        ListAttachments(env.ctx, &list, 40000, EquipFormName);
        OpenAttachment(env.ctx, SelectIn(list, QStringLiteral("计划.doc")), 40000, EquipFormName);
        QVERIFY(DialogSeam::shown().isEmpty());
        QCOMPARE(opened.urls.size(), 1);
        const QFileInfo copy(opened.urls[0].toLocalFile());
        QCOMPARE(copy.fileName(), QStringLiteral("计划.doc")); // named as the document, not as stored
        // OpenCopyFolder() ends with a slash, absolutePath() does not, hence the added one. Other
        // tests rely on it too when they append a file name directly.
        QCOMPARE(copy.absolutePath() + u'/', OpenCopyFolder(env.ctx));
        QCOMPARE(ReadAll(copy.filePath()), QByteArray("plan"));
        // These are the permissions of the folder, not of the copy. The owner needs the execute
        // bit to enter it, while group and others must not be able to list it.
        const auto perms = QFileInfo(copy.absolutePath()).permissions();
        QVERIFY(perms & QFileDevice::ExeOwner);
        QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther)));
        // Opening again replaces the older copy.
        env.removeStored(stored);
        // Changes the stored content under the same stored name, so the attachment's row stays as
        // it was and only the bytes differ.
        env.addStored(stored, "plan v2");
        // The list still has its selection from the first opening. The earlier copy has not been
        // edited, so it may be overwritten at the same path; changedCopyIsOfferedBack covers the
        // edited case.
        OpenAttachment(env.ctx, &list, 40000, EquipFormName);
        QCOMPARE(ReadAll(copy.filePath()), QByteArray("plan v2"));
    }

    // Each case must open nothing and keep the row. A stored name that leads out of the folder is
    // answered just like a missing file, and without a selection there is not even a message.
    void openMissingOrUnknown_data()
    {
        QTest::addColumn<QString>("storedName"); // what the row names; empty: the stored file is removed
        QTest::addColumn<QString>("select");
        QTest::addColumn<QStringList>("messages");
        const QStringList missing{MissingFileMessage};
        QTest::newRow("stored file removed") << QString() << QStringLiteral("计划.doc") << missing;
        QTest::newRow("row points outside the folder")
            << QStringLiteral("../Data.mdb") << QStringLiteral("计划.doc") << missing;
        QTest::newRow("nothing selected") << QString() << QString() << QStringList();
    }
    void openMissingOrUnknown()
    {
        QFETCH(QString, storedName);
        QFETCH(QString, select);
        QFETCH(QStringList, messages);
        RecordsEnv env(m_backend);
        OpenedFiles opened;
        QString stored;
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile("计划.doc"), "3", EquipFormName, stored, T1));
        // An empty storedName keeps the row and takes away the copy; any other value keeps the
        // copy and points the row elsewhere. The update has no where clause, as there is only one
        // row.
        if (storedName.isEmpty())
            env.removeStored(stored);
        else
            env.db.conn().execute(QStringLiteral("update tblAttaachment set SaveFileName = ?"), {storedName});
        QListWidget list;
        ListAttachments(env.ctx, &list, 3, EquipFormName);
        // For the case without a selection `select` is empty, which matches no item, so the list
        // arrives with nothing chosen.
        OpenAttachment(env.ctx, SelectIn(list, select), 3, EquipFormName);
        QCOMPARE(DialogSeam::messages(), messages);
        QVERIFY(opened.urls.isEmpty());
        // Failing to open must not tidy the row away, since the stored file may only be out of
        // reach for now.
        QCOMPARE(Rows(env).size(), 1); // the row stays
    }

    // Two of the three rows carry the name a.doc, and each is asked about separately. Yes twice
    // leaves 1 row, Yes then No leaves 2, and No at once leaves 3 after a single question, because
    // a No ends the loop.
    void deleteLoop_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("rowsLeft");
        QTest::newRow("yes to both") << QList<int>{IdYes, IdYes} << 2 << 1;
        QTest::newRow("yes, then no stops") << QList<int>{IdYes, IdNo} << 2 << 2;
        QTest::newRow("no at once") << QList<int>{IdNo} << 1 << 3;
    }
    void deleteLoop()
    {
        QFETCH(QList<int>, answers);
        QFETCH(int, questions);
        QFETCH(int, rowsLeft);
        RecordsEnv env(m_backend);
        QString a1, other;
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile("a.doc"), "9", EquipFormName, a1, T1));
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile("b.doc"), "9", EquipFormName, other, T1));
        // A second row of the same name (an older database may hold one), its file read-only.
        const QString a2 = QStringLiteral("a-second.doc");
        // A copy of its own for the second row, so that deleting one row can be told from deleting
        // the other by which copy is gone.
        env.addStored(a2, env.storedBytes(a1));
        // Only a file can be read-only; on a server the copy is a table row. The deletion must
        // succeed in spite of this permission.
        if (m_backend == Backend::Sqlite)
            QFile::setPermissions(env.folder() + a2, QFileDevice::ReadOwner);
        // The blanks in ' a.doc ' are deliberate: the row must still count as the same name as
        // a.doc when the loop looks for matches.
        env.db.conn().execute(
            QStringLiteral("insert into tblAttaachment (tblBaseID, frmName, FileName, SaveFileName) "
                           "values ('9', ?, ' a.doc ', ?)"),
            {EquipFormName, a2});
        for (int a : answers)
            DialogSeam::answerMessage(a);
        QListWidget list;
        ListAttachments(env.ctx, &list, 9, EquipFormName);
        DeleteAttachment(env.ctx, SelectIn(list, QStringLiteral("a.doc")), 9, EquipFormName);
        const QStringList asked = DialogSeam::messages();
        QCOMPARE(asked.size(), questions);
        QCOMPARE(asked[0], QStringLiteral("您确定要删除库里存储的  a.doc ?"));
        QCOMPARE(Rows(env).size(), rowsLeft);
        // The first answer decides on a1, the older row, and the second on a2. The size check in
        // the next comparison keeps answers[1] from being read when only one answer was given.
        QCOMPARE(env.hasStored(a1), answers[0] != IdYes);
        QCOMPARE(env.hasStored(a2), !(answers.size() > 1 && answers[1] == IdYes));
        // b.doc belongs to the same record but has another name, so no answer may touch it.
        QVERIFY(env.hasStored(other));
        QCOMPARE(list.count(), rowsLeft); // refilled
    }

    // A lost copy must not make its row impossible to delete: the question comes as usual, no
    // error follows it, and the row goes.
    void deleteWithMissingFileOrNothingSelected()
    {
        RecordsEnv env(m_backend);
        QString s;
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile("a.doc"), "9", EquipFormName, s, T1));
        env.removeStored(s);
        QListWidget list;
        ListAttachments(env.ctx, &list, 9, EquipFormName);
        // No answer is queued for this call, because without a selection it has nothing to ask
        // about.
        DeleteAttachment(env.ctx, &list, 9, EquipFormName); // nothing selected: only the list is refilled
        QCOMPARE(Rows(env).size(), 1);
        DialogSeam::answerMessage(IdYes);
        DeleteAttachment(env.ctx, SelectIn(list, QStringLiteral("a.doc")), 9, EquipFormName);
        QCOMPARE(DialogSeam::messages().size(), 1); // the question only
        QCOMPARE(Rows(env).size(), 0);
        QCOMPARE(list.count(), 0);
    }

    // A name stored with blanks around it (by an older version or another program) is listed, opened
    // and deleted like any other; a new one is stored without them.
    void blanksAroundNames()
    {
        RecordsEnv env(m_backend);
        OpenedFiles opened;
        QString stored;
        // The leading blank is part of the source file's real name on disk; it is dropped only in
        // the name written to the row.
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile(QStringLiteral(" 计划.doc"), "new"), "5",
                                 EquipFormName, stored, T1));
        QCOMPARE(Rows(env)[0].fileName, QStringLiteral("计划.doc"));
        // The copy is named old.doc while the row inserted next says ' old.doc', so the blank has
        // to be dropped from the stored name as well before the copy can be found.
        env.addStored(QStringLiteral("old.doc"), env.storedBytes(stored));
        env.db.conn().execute(
            QStringLiteral("insert into tblAttaachment (tblBaseID, frmName, FileName, SaveFileName) "
                           "values ('5', ?, '  旧.doc ', ' old.doc')"),
            {EquipFormName});
        QListWidget list;
        ListAttachments(env.ctx, &list, 5, EquipFormName);
        // Listing gives the trimmed name, and that text is what comes back when the user opens or
        // deletes, so both must match it against the untrimmed row.
        QCOMPARE(AttachmentNames(env.ctx, 5, EquipFormName), (QStringList{"计划.doc", "旧.doc"}));
        OpenAttachment(env.ctx, SelectIn(list, QStringLiteral("旧.doc")), 5, EquipFormName);
        QCOMPARE(opened.urls.size(), 1);
        QVERIFY(DialogSeam::messages().isEmpty());
        DialogSeam::answerMessage(IdYes);
        DeleteAttachment(env.ctx, SelectIn(list, QStringLiteral("旧.doc")), 5, EquipFormName);
        QCOMPARE(Rows(env).size(), 1);
        // The copy must go along with the row, which shows that deleting trims the stored name
        // just as opening does.
        QVERIFY(!env.hasStored(QStringLiteral("old.doc")));
        QCOMPARE(list.count(), 1);
    }

    // A link planted in the attachment folder in place of a stored file: nothing reaches, copies or
    // changes the file it points to.
    void plantedLinksAreNotFollowed_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("open") << "open";
        QTest::newRow("delete") << "delete";
        QTest::newRow("replace on clash") << "replace";
    }
    void plantedLinksAreNotFollowed()
    {
        QFETCH(QString, operation);
        VX_SQLITE_ONLY(m_backend); // a server database has no folder to plant links in
        RecordsEnv env(m_backend);
        OpenedFiles opened;
        // The link's target lies in the source folder, outside the attachment folder, and has
        // contents that can be recognised if they turn up anywhere.
        const QString outside = env.sourceFile(QStringLiteral("secret.txt"), "secret");
        // Read-only for its owner, so that a deletion or replacement that changes permissions
        // through the link would be noticed at the end.
        QVERIFY(QFile::setPermissions(outside, QFile::ReadOwner));
        QString stored;
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile(QStringLiteral("计划.doc")), "6", EquipFormName,
                                 stored, T1));
        // The real copy has to go first, since QFile::link does not overwrite an existing file.
        // The row keeps its stored name, which now leads to the link.
        QVERIFY(QFile::remove(env.folder() + stored));
        QVERIFY(QFile::link(outside, env.folder() + stored));
        QListWidget list;
        ListAttachments(env.ctx, &list, 6, EquipFormName);
        SelectIn(list, QStringLiteral("计划.doc"));
        // A link in place of the copy is treated as a missing file: the usual message, nothing
        // opened, and none of the target's bytes in the private folder.
        if (operation == "open") {
            OpenAttachment(env.ctx, &list, 6, EquipFormName);
            QCOMPARE(DialogSeam::messages(), QStringList{MissingFileMessage});
            QVERIFY(opened.urls.isEmpty());
            for (const QString& f : FilesIn(OpenCopyFolder(env.ctx)))
                QVERIFY(ReadAll(OpenCopyFolder(env.ctx) + f) != QByteArray("secret"));
        } else if (operation == "delete") {
            // The row is deleted although its copy is a link; the checks after the branches make
            // sure the target survived.
            DialogSeam::answerMessage(IdYes);
            DeleteAttachment(env.ctx, &list, 6, EquipFormName);
            QCOMPARE(Rows(env).size(), 0);
        } else {
            // Replacing gets rid of the old stored name, which is the link here. The new content
            // goes under the T2 name, and the row must follow it.
            DialogSeam::answerMessage(IdYes);
            QString second;
            QVERIFY(ImportAttachment(env.ctx, env.sourceFile(QStringLiteral("计划.doc"), "v2"), "6",
                                     EquipFormName, second, T2));
            QCOMPARE(Rows(env)[0].saveFileName, second);
        }
        // Qt reports the rights of the current user in the User bits in addition to those of the
        // owner. Masking them leaves owner, group and others, which must still be exactly what was
        // set above.
        QCOMPARE(QFile::permissions(outside) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner);
        QCOMPARE(ReadAll(outside), QByteArray("secret"));
    }

    // A link planted under the next stored name, pointing nowhere yet: the copy is not written through it.
    void plantedLinkAtTheNextName()
    {
        VX_SQLITE_ONLY(m_backend);
        RecordsEnv env(m_backend);
        // Only the file x is created; the path with the added ending does not exist. If it does
        // after the import, something was written through the link.
        const QString outside = env.sourceFile(QStringLiteral("x")) + QStringLiteral("-made-through-a-link");
        // Exactly the name an import at T1 tries first for a .doc file: 2008030514070939.doc.
        const QString planted = env.folder() + AttachmentStamp(T1) + QStringLiteral(".doc");
        // QFile::exists() follows links and reports false for one whose target is absent, so such
        // a name looks free to a simple existence check while writing to it would create the
        // target.
        QVERIFY(QFile::link(outside, planted));
        QString stored;
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile(QStringLiteral("计划.doc"), "plan"), "6",
                                 EquipFormName, stored, T1));
        // The import must pass over the occupied name and still store the content properly under
        // another one.
        QVERIFY(stored != QFileInfo(planted).fileName());
        QVERIFY(!QFileInfo::exists(outside));
        QCOMPARE(env.storedBytes(stored), QByteArray("plan"));
    }

    // Replacing the file a record shows as its photo keeps the photo's reference valid.
    void replacingThePhotoKeepsIt()
    {
        RecordsEnv env(m_backend);
        const qint64 id = env.db.addEquip("1", "相机", 1);
        QString photo;
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile(QStringLiteral("照片.png"), "v1"),
                                 QString::number(id), EquipFormName, photo, T1));
        // From now on the record refers to the copy by its stored name; a replacement under a new
        // name would leave this reference pointing to nothing.
        env.db.conn().execute(QStringLiteral("update tblEquip set 图片对应ID = ? where ID = ?"), {photo, id});
        DialogSeam::answerMessage(IdYes);
        QString stored;
        // T2 would normally give a new stored name, as in clash(). Here the old name must come
        // back with the new content, so that 图片对应ID needs no change.
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile(QStringLiteral("照片.png"), "v2"),
                                 QString::number(id), EquipFormName, stored, T2));
        QCOMPARE(stored, photo);
        QCOMPARE(Rows(env).size(), 1);
        QCOMPARE(Rows(env)[0].saveFileName, photo);
        QCOMPARE(env.storedBytes(photo), QByteArray("v2"));
        // The photo is the only copy left, so replacing the content under the old name leaves no
        // second copy from T2.
        QCOMPARE(env.storedNames(), QStringList{photo});
    }

    // An opened copy changed in another program is not replaced by the next opening, and is offered for
    // storing back as a new attachment.
    void changedCopyIsOfferedBack()
    {
        RecordsEnv env(m_backend);
        OpenedFiles opened;
        QString stored;
        QVERIFY(ImportAttachment(env.ctx, env.sourceFile(QStringLiteral("计划.doc"), "plan"), "8",
                                 PersonFormName, stored, T1));
        QListWidget list;
        ListAttachments(env.ctx, &list, 8, PersonFormName);
        OpenAttachment(env.ctx, SelectIn(list, QStringLiteral("计划.doc")), 8, PersonFormName);
        QCOMPARE(opened.urls.size(), 1);
        const QString copy = opened.urls[0].toLocalFile();
        // An opened copy that still has its original content is not offered; merely looking at a
        // document must not lead to a question.
        QCOMPARE(OfferChangedCopies(env.ctx), 0); // nothing changed: nothing asked
        QVERIFY(DialogSeam::messages().isEmpty());
        {
            // Plays the part of the other program. The block closes the file, so the edit is on
            // disk before the copy is examined again.
            QFile f(copy);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("plan, edited");
        }
        OpenAttachment(env.ctx, &list, 8, PersonFormName);
        QCOMPARE(opened.urls.size(), 2);
        // The edited copy occupies the plain name, so the fresh one gets a number before the
        // extension. The user's changes stay where they were made.
        QCOMPARE(QFileInfo(opened.urls[1].toLocalFile()).fileName(), QStringLiteral("计划 (2).doc"));
        QCOMPARE(ReadAll(copy), QByteArray("plan, edited"));

        // Storing back is an ordinary import, so the name 计划.doc clashes with the original. The
        // answers accept the offer, decline the overwrite and give a new name.
        DialogSeam::answerMessage(IdYes); // store it back
        DialogSeam::answerMessage(IdNo);  // not over the original
        DialogSeam::answerInput(QStringLiteral("计划修改"));
        // Two copies are in the folder by now, but only the edited one counts; the second still
        // has its original content.
        QCOMPARE(OfferChangedCopies(env.ctx), 1);
        QVERIFY2(DialogSeam::messages()[0].contains(QStringLiteral("计划.doc")),
                 qPrintable(DialogSeam::messages()[0]));
        QCOMPARE(AttachmentNames(env.ctx, 8, PersonFormName), (QStringList{"计划.doc", "计划修改.doc"}));
        // Rows come in insertion order, so index 1 is the attachment stored back, with the edited
        // bytes. The original keeps its own row.
        QCOMPARE(env.storedBytes(Rows(env)[1].saveFileName), QByteArray("plan, edited"));
        // Empties the record of earlier dialogs; otherwise the check for no messages would still
        // find the ones from the first offer.
        DialogSeam::clear();
        QCOMPARE(OfferChangedCopies(env.ctx), 0); // offered once
        QVERIFY(DialogSeam::messages().isEmpty());
    }

    // Covers the whole way from the file dialog to the refilled list: a cancelled dialog, a file
    // that is attached, and a file that cannot be read.
    void attachThroughTheDialog()
    {
        RecordsEnv env(m_backend);
        QListWidget list;
        QVERIFY(!AttachFile(env.ctx, nullptr, &list, 4, EquipFormName)); // dialog cancelled
        QCOMPARE(DialogSeam::shown().size(), 1);
        QCOMPARE(DialogSeam::shown()[0].kind, DialogSeam::Shown::OpenFile);
        QCOMPARE(DialogSeam::shown()[0].filter, AttachmentFilter);
        QVERIFY(Rows(env).isEmpty());

        DialogSeam::answerFile(env.sourceFile("计划.doc"));
        QString stored;
        // The last argument is optional and receives the stored name; the list is refilled by the
        // call itself.
        QVERIFY(AttachFile(env.ctx, nullptr, &list, 4, EquipFormName, &stored));
        QCOMPARE(list.count(), 1);
        QVERIFY(env.hasStored(stored));

        // The file does not exist, so the import fails after the dialog was confirmed. The user
        // must be told, and the row from the successful import must remain the only one.
        DialogSeam::answerFile(env.db.folder() + QStringLiteral("/no such file.doc"));
        QVERIFY(!AttachFile(env.ctx, nullptr, &list, 4, EquipFormName));
        QVERIFY(DialogSeam::messages().last().startsWith(QStringLiteral("附件未能导入")));
        QCOMPARE(Rows(env).size(), 1);
    }
};

// The moc include that follows is required because classes with Q_OBJECT are defined in this
// source file and not in a header; without it their meta-object code would be missing at link
// time.
VX_TEST_EACH_BACKEND_WIDGETS(TestAttachments)
#include "test_attachments.moc"
