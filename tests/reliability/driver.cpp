// A helper process for the reliability tests: one more desktop using the same database through the
// program's own code, so that a test can run several at once, kill one in the middle of a save, or race
// two administrators.
//
//   vexholm-stress save DB COUNT        COUNT new equipment records, each with its log row in the same
//                                       transaction, numbered one past the highest number; prints
//                                       "ack NUMBER" once each is committed, "conflict NUMBER" for a number
//                                       another desktop took first (refused as a duplicate; tried again
//                                       with the next), then "done SAVED ERRORS CONFLICTS"
//   vexholm-stress edit DB ID COUNT     COUNT times one more in the 装备数量 of record ID, each written
//                                       with the optimistic check; a write refused because another desktop
//                                       changed the row prints "conflict", reads the row again and tries
//                                       again; then "done EDITS ERRORS CONFLICTS"
// DB is a database file or a PostgreSQL connection string.
//   vexholm-stress delete-user DB NAME  the account window's 删除 on NAME, its question answered OK;
//                                       prints the messages shown, one a line

#include "core/Database.h"
#include "core/Engine.h"
#include "core/Recordset.h"
#include "core/ServerAddress.h"
#include "core/ui/Dialogs.h"
#include "session/frmUser.h"

#include <QApplication>
#include <QPushButton>
#include <QTableView>

#include <cstdio>

using namespace vx;

namespace {

// One save as the equipment form makes it: the number proposed, the record and its log row written in
// one transaction. Returns the number saved.
qint64 saveOne(const std::shared_ptr<Connection>& conn)
{
    Connection& c = *conn;
    Transaction tx(c);
    auto st = c.prepare(QStringLiteral("select coalesce(max(cast(装备ID as integer)), 0) + 1 from tblEquip"));
    const qint64 number = st->step() ? st->intAt(0) : 1;
    st.reset();
    const QString id = QString::number(number);
    const QString name = QStringLiteral("压力%1").arg(number);
    Recordset rs;
    rs.open(conn, QStringLiteral("select * from tblEquip where ID = -1"));
    rs.addNew();
    rs.setValue(QStringLiteral("装备ID"), id);
    rs.setValue(QStringLiteral("装备名称"), name);
    rs.setValue(QStringLiteral("装备数量"), number % 7 + 1);
    rs.setValue(QStringLiteral("备注"), QString(200, u'注'));
    rs.update();
    c.execute(QStringLiteral("insert into tblLog (装备ID, 装备名称, 装备数量) values (?, ?, ?)"),
              {id, name, number % 7 + 1});
    tx.commit();
    return number;
}

std::shared_ptr<Connection> openDatabase(const QString& path)
{
    try {
        if (IsServerAddress(path))
            return openPostgresDatabase(path);
        return openSqliteDatabase(path);
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return {};
    }
}

void done(qint64 n, qint64 errors, qint64 conflicts)
{
    std::printf("done %lld %lld %lld\n", static_cast<long long>(n), static_cast<long long>(errors),
                static_cast<long long>(conflicts));
    std::fflush(stdout);
}

int save(const QString& path, qint64 count)
{
    const std::shared_ptr<Connection> c = openDatabase(path);
    if (!c)
        return 2;
    qint64 saved = 0;
    qint64 errors = 0;
    qint64 conflicts = 0;
    while (saved < count) {
        try {
            const qint64 n = saveOne(c);
            ++saved;
            std::printf("ack %lld\n", static_cast<long long>(n));
            std::fflush(stdout);
        } catch (const DbError& e) {
            if (e.code() == DbError::Code::Constraint) {
                // On a server two desktops may propose the same number at once; the unique index refuses
                // the second, which proposes the next.
                ++conflicts;
                std::printf("conflict %s\n", e.message().toUtf8().constData());
                std::fflush(stdout);
                continue;
            }
            // Busy longer than the timeout: the desktop tries again, as a user would.
            if (e.code() != DbError::Code::Busy) {
                ++errors;
                std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
                if (errors > 100)
                    break;
            }
        }
    }
    done(saved, errors, conflicts);
    return errors == 0 ? 0 : 1;
}

int edit(const QString& path, qint64 id, qint64 count)
{
    const std::shared_ptr<Connection> c = openDatabase(path);
    if (!c)
        return 2;
    qint64 edits = 0, errors = 0, conflicts = 0;
    Recordset rs;
    try {
        rs.open(c, QStringLiteral("select * from tblEquip where ID = ?"), {id});
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 2;
    }
    if (rs.recordCount() != 1)
        return 2;
    while (edits < count && errors <= 100) {
        try {
            rs.setValue(QStringLiteral("装备数量"), rs.value(QStringLiteral("装备数量")).toInt() + 1);
            rs.update();
            ++edits;
        } catch (const DbError& e) {
            rs.cancelUpdate();
            if (e.code() == DbError::Code::Conflict) {
                ++conflicts;
                std::printf("conflict\n");
                std::fflush(stdout);
            } else if (e.code() != DbError::Code::Busy) {
                ++errors;
                std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
            }
            // What the form offers after a conflict: the row as stored now, then the change again.
            if (!rs.resyncCurrent())
                ++errors;
        }
    }
    done(edits, errors, conflicts);
    return errors == 0 ? 0 : 1;
}

int deleteUser(int argc, char** argv, const QString& path, const QString& name)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DialogSeam::enable();
    DialogSeam::answerMessage(IdOk);
    AppContext ctx;
    clsCurrentDb& db = ctx.openDatabase(path);
    if (!db.isOpen()) {
        std::fprintf(stderr, "%s\n", db.lastError().toUtf8().constData());
        return 2;
    }
    auto* form = new frmUser(ctx);
    form->show();
    RecordsetPtr rs = form->recordset();
    auto* grid = form->findChild<QTableView*>(QStringLiteral("dgUser"));
    const int f = rs->fieldIndex(QStringLiteral("UserName"));
    int row = -1;
    for (int p = 0; p < rs->recordCount(); ++p)
        if (rs->textAt(p, f) == name)
            row = p;
    if (row < 0 || !grid)
        return 2;
    grid->setCurrentIndex(grid->model()->index(row, f));
    form->findChild<QPushButton*>(QStringLiteral("IsBDel"))->click();
    for (const QString& m : DialogSeam::messages())
        std::printf("%s\n", m.toUtf8().constData());
    std::fflush(stdout);
    delete form;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "save") == 0)
        return save(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong());
    if (argc == 5 && qstrcmp(argv[1], "edit") == 0)
        return edit(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong(),
                    QByteArray(argv[4]).toLongLong());
    if (argc == 4 && qstrcmp(argv[1], "delete-user") == 0)
        return deleteUser(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    std::fprintf(stderr, "usage: vexholm-stress save DB COUNT | edit DB ID COUNT | delete-user DB NAME\n");
    return 64;
}
