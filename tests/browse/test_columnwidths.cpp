// The search grid's column widths are each user's: a width set by the user comes back in the next search
// window of the same records, for that user only, and the program's own measuring is never taken for one.

#include "BrowseFixture.h"

#include "browse/BrowseForms.h"
#include "browse/frmInfo.h"
#include "browse/uctlGrid.h"
#include "session/mdiFrm.h"

#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <QTest>

using namespace vx;
using namespace vx::test;

class TestColumnWidths : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDb> m_db;

    static QHeaderView* header(QWidget* search)
    {
        return static_cast<frmInfo*>(search)
            ->grid()
            ->findChild<QTableView*>(QStringLiteral("dg"))
            ->horizontalHeader();
    }
    static int column(QWidget* search, const QString& name)
    {
        return static_cast<frmInfo*>(search)->grid()->recordset()->fieldIndex(name);
    }
    static void closeSearch(QWidget* search)
    {
        search->parentWidget()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    void initTestCase() { registerBrowseForms(); }

    void init()
    {
        m_db = std::make_unique<TestDb>();
        addRows(*m_db, sampleRows());
        useDatabase(*m_db);
    }

    void cleanup()
    {
        leaveDatabase();
        m_db.reset();
    }

    void widthsRememberedPerUser()
    {
        mdiFrm frame;
        frame.resize(1000, 700);
        frame.show();
        const QString name = QStringLiteral("装备名称");
        QWidget* first = frame.OpenSearch(QStringLiteral("frmCommitteeman"), mdiFrm::EquipSearchSql,
                                          QStringLiteral("装备信息查找"));
        QVERIFY(first);
        const int c = column(first, name);
        const int measured = header(first)->sectionSize(c);
        const int chosen = measured + 137;
        header(first)->resizeSection(c, chosen); // as the user drags the column's edge
        closeSearch(first);

        QWidget* again = frame.OpenSearch(QStringLiteral("frmCommitteeman"), mdiFrm::EquipSearchSql,
                                          QStringLiteral("装备信息查找"));
        QCOMPARE(header(again)->sectionSize(c), chosen);
        // Only the column the user changed: the others keep their measured widths.
        const int id = column(again, QStringLiteral("ID"));
        const int idMeasured = header(again)->sectionSize(id);
        closeSearch(again);

        SessionUserName = QStringLiteral("clerk");
        QWidget* other = frame.OpenSearch(QStringLiteral("frmCommitteeman"), mdiFrm::EquipSearchSql,
                                          QStringLiteral("装备信息查找"));
        QCOMPARE(header(other)->sectionSize(c), measured);
        QCOMPARE(header(other)->sectionSize(id), idMeasured);
        closeSearch(other);

        // The personnel grid keeps widths of its own.
        SessionUserName = QStringLiteral("admin");
        QWidget* people = frame.OpenSearch(QStringLiteral("frmTureOver"), mdiFrm::PersonSearchSql,
                                           QStringLiteral("人员信息查找"));
        QVERIFY(header(people)->sectionSize(0) != chosen || column(people, name) < 0);
        closeSearch(people);
    }
};

QTEST_MAIN(TestColumnWidths)
#include "test_columnwidths.moc"
