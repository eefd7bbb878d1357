// A helper process for the reliability tests: one more desktop using the same database through the
// program's own code, so that a test can run several at once, kill one in the middle of a save, or race
// two administrators.
//
//   vexholm-stress save DB COUNT        COUNT new equipment records, each with its log row in the same
//                                       transaction, numbered one past the highest number; prints
//                                       "ack NUMBER" once each is committed, then "done SAVED ERRORS"
//   vexholm-stress delete-user DB NAME  the account window's 删除 on NAME, its question answered OK;
//                                       prints the messages shown, one a line

#include "core/Database.h"
#include "core/Engine.h"
#include "core/Recordset.h"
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

int save(const QString& path, qint64 count)
{
    std::shared_ptr<Connection> c;
    try {
        c = openSqliteDatabase(path);
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 2;
    }
    qint64 saved = 0;
    qint64 errors = 0;
    while (saved < count) {
        try {
            const qint64 n = saveOne(c);
            ++saved;
            std::printf("ack %lld\n", static_cast<long long>(n));
            std::fflush(stdout);
        } catch (const DbError& e) {
            // Busy longer than the timeout: the desktop tries again, as a user would.
            if (e.code() != DbError::Code::Busy) {
                ++errors;
                std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
                if (errors > 100)
                    break;
            }
        }
    }
    std::printf("done %lld %lld\n", static_cast<long long>(saved), static_cast<long long>(errors));
    std::fflush(stdout);
    return errors == 0 ? 0 : 1;
}

int deleteUser(int argc, char** argv, const QString& path, const QString& name)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DialogSeam::enable();
    DialogSeam::answerMessage(IdOk);
    CurrentDb().openFile(path);
    if (!CurrentDb().isOpen()) {
        std::fprintf(stderr, "%s\n", CurrentDb().lastError().toUtf8().constData());
        return 2;
    }
    auto* form = new frmUser;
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
    ReleaseCurrentDb();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "save") == 0)
        return save(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong());
    if (argc == 4 && qstrcmp(argv[1], "delete-user") == 0)
        return deleteUser(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    std::fprintf(stderr, "usage: vexholm-stress save DB COUNT | delete-user DB NAME\n");
    return 64;
}
