// The history's stored form stays what it always was: the changes' JSON byte for byte as Qt's compact
// writer gives it, the hash as the length-prefixed fields hashed with QCryptographicHash, and rows written
// today (odd texts, a name that begins with a byte order mark, edge years, no time) read back, hash and
// verify as such rows always did, on both backends.
#include "core/History.h"
#include "core/Schema.h"
#include "support/TestDb.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtTest>

using namespace vx;

namespace {

// The encoder and hash rows were first written with.
QString referenceEncoding(const history::Changes& changes)
{
    const auto json = [](const Value& v) {
        return v.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(v.toText());
    };
    QJsonArray all;
    for (const history::Change& ch : changes)
        all.append(QJsonArray{ch.column, json(ch.before), json(ch.after)});
    return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
}

QString referenceHash(const QStringList& fields)
{
    QByteArray input;
    for (const QString& field : fields) {
        const QByteArray bytes = field.toUtf8();
        input += QByteArray::number(bytes.size()) + ':' + bytes + '\n';
    }
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}

// Texts made of the pieces an encoder gets wrong: quotes, backslashes, every control character, DEL,
// two-, three- and four-byte characters, a byte order mark, non-characters, line separators and
// surrogates without their partner.
class Generator
{
public:
    explicit Generator(quint32 seed) : m_random(seed) {}

    // `controls`: control characters too (a name typed or pasted holds none; a server refuses NUL there).
    QString text(int maxLength = 12, bool controls = true)
    {
        static const QList<QString> pieces = {
            QStringLiteral("a"),    QStringLiteral("Z9 "),        QStringLiteral("\""),
            QStringLiteral("\\"),   QStringLiteral("/"),          QStringLiteral("装备"),
            QStringLiteral("é"),    QStringLiteral("→"),          QString(QChar(0xfeff)),
            QString(QChar(0xffff)), QString(QChar(0xfffe)),       QString(QChar(0x2028)),
            QString(QChar(0x7f)),   QString(QChar(0x80)),         QString(QChar(0x7ff)),
            QString(QChar(0x800)),  QStringLiteral("😀"),          QString(QChar(0xd800)),
            QString(QChar(0xdfff)), QString(QChar(0xdbff)) + u'x'};
        QString s;
        const int n = int(m_random.bounded(maxLength + 1));
        for (int i = 0; i < n; ++i) {
            if (controls && m_random.bounded(4) == 0)
                s += QChar(char16_t(m_random.bounded(0x20)));
            else
                s += pieces[qsizetype(m_random.bounded(quint32(pieces.size())))];
        }
        return s;
    }

    Value value()
    {
        switch (m_random.bounded(7)) {
        case 0:
            return {};
        case 1:
            return Value(QString());
        case 2:
            return Value(qint64(m_random.generate64()) >> m_random.bounded(64));
        case 3:
            return Value((m_random.generateDouble() - 0.5) * std::pow(10.0, int(m_random.bounded(40)) - 20));
        case 4:
            return Value(QDateTime(QDate(1 + int(m_random.bounded(9999)), 1 + int(m_random.bounded(12)), 1),
                                   QTime(int(m_random.bounded(24)), 0, int(m_random.bounded(60))), Qt::UTC));
        default:
            return Value(text());
        }
    }

    history::Changes changes()
    {
        history::Changes r;
        const int n = int(m_random.bounded(6));
        for (int i = 0; i < n; ++i)
            r.push_back({text(4), value(), value()});
        return r;
    }

    // A moment with an edge year now and then, or none at all.
    QDateTime when()
    {
        switch (m_random.bounded(5)) {
        case 0:
            return {};
        case 1:
            return QDateTime(QDate(999, 12, 31), QTime(23, 59, 59));
        case 2:
            return QDateTime(QDate(10000, 1, 1), QTime(0, 0, 1));
        default:
            return QDateTime::currentDateTime().addSecs(qint64(m_random.bounded(1000000)) - 500000);
        }
    }

    quint32 bounded(quint32 n) { return m_random.bounded(n); }

private:
    QRandomGenerator m_random;
};

} // namespace

class TestHistoryEncoding : public QObject
{
    Q_OBJECT

private slots:
    void changesAreEncodedAsBefore()
    {
        Generator g(17);
        for (int i = 0; i < 5000; ++i) {
            const history::Changes changes = g.changes();
            const QString expected = referenceEncoding(changes);
            QCOMPARE(history::encodeChanges(changes), expected);
            QCOMPARE(history::encodeChangesUtf8(changes), expected.toUtf8());
        }
    }

    void rowsAreHashedAsBefore()
    {
        Generator g(23);
        for (int i = 0; i < 5000; ++i) {
            const qint64 id = g.bounded(1000000);
            const qint64 record = qint64(g.bounded(1000)) - 10;
            const QStringList f{g.text(), g.text(), g.text(), g.text(), g.text(), g.text(30), g.text()};
            const QString expected = referenceHash(
                {QString::number(id), f[0], f[1], f[2], f[3], QString::number(record), f[4], f[5], f[6]});
            QCOMPARE(history::rowHash(id, f[0], f[1], f[2], f[3], record, f[4], f[5], f[6]), expected);
        }
    }

    // A record read whole from the database is written as diff() over its values read back: raw bytes
    // that are not UTF-8 or begin with a byte order mark, dates in and out of their stored form, numbers,
    // blobs, empty texts and a hidden column.
    void aRecordReadWholeIsWrittenAsItsValuesRead()
    {
        test::TestDb db;
        Connection& c = db.conn();
        c.execute(QStringLiteral("CREATE TABLE tblOdd (ID INTEGER PRIMARY KEY, 名称 TEXT, 日期 DATETIME, "
                                 "数量 INTEGER, 金额 REAL, 图 BLOB, Password TEXT, id2 TEXT)"));
        QRandomGenerator random(41);
        Generator g(43);
        const QList<QByteArray> odd = {"",
                                       "\xef\xbb\xbf"
                                       "abc",
                                       "\xff\xfe",
                                       "\xed\xa0\x80",
                                       "\xc0\xaf",
                                       QByteArray("a\0b", 3),
                                       "\"q\"\\",
                                       "2010-02-30 00:00:00",
                                       "2010-01-05 24:00:00",
                                       "0999-12-31 23:59:59",
                                       "2010-1-5",
                                       "2021-03-04T05:06:07",
                                       "2021-03-04 05:06:07",
                                       "2021-03-04",
                                       "12",
                                       "1.5e3"};
        const auto anyCell = [&](int column) -> Value {
            switch (random.bounded(6)) {
            case 0:
                return {};
            case 1:
                return Value::blob(odd[qsizetype(random.bounded(quint32(odd.size())))]);
            case 2:
                return Value(qint64(random.generate64()) >> random.bounded(64));
            case 3:
                return Value(random.generateDouble() * 1000);
            case 4:
                return column == 2 ? Value(QDateTime(QDate(1 + int(random.bounded(9999)), 1, 2),
                                                     QTime(3, 4, 5), Qt::UTC))
                                   : Value(g.text());
            default:
                return Value(g.text());
            }
        };
        auto insert = c.prepare(QStringLiteral("INSERT INTO tblOdd VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        for (int r = 1; r <= 2000; ++r) {
            insert->bind(0, Value(qint64(r)));
            for (int col = 1; col < 8; ++col) {
                const Value v = anyCell(col);
                // Raw bytes go in as text, exactly as they are.
                if (v.kind() == ValueKind::Blob && random.bounded(2))
                    insert->bindUtf8(col, v.toBlob());
                else
                    insert->bind(col, v);
            }
            insert->step();
            insert->reset();
        }
        const QStringList hidden{QStringLiteral("password")};
        const QDateTime when = QDateTime::currentDateTime();
        auto st = c.prepare(QStringLiteral("SELECT * FROM tblOdd ORDER BY ID"));
        QStringList columns;
        for (int f = 0; f < st->columnCount(); ++f)
            columns << st->columnInfo(f).name;
        const history::RecordColumns recordColumns(*st, QStringLiteral("名称"), hidden);
        {
            Transaction tx(c);
            history::ChainWriter w(c, QStringLiteral("u"));
            while (st->step()) {
                Values row;
                for (int f = 0; f < st->columnCount(); ++f)
                    row.push_back(st->valueAt(f));
                QVERIFY(w.append({history::Imported, "tblOdd", row[0].toInt(), row[1].toText(),
                                  history::diff(columns, {}, row, hidden)},
                                 when));
                QVERIFY(w.appendRecord(history::Imported, "tblOdd", *st, recordColumns, when));
            }
            tx.commit();
        }
        auto rows = c.prepare(
            QStringLiteral("SELECT RecordID, RecordNumber, Changes, ChangeTime FROM tblHistory ORDER BY ID"));
        int n = 0;
        while (rows->step()) {
            const QByteArray expected[4] = {rows->bytesAt(0).toByteArray(), rows->bytesAt(1).toByteArray(),
                                            rows->bytesAt(2).toByteArray(), rows->bytesAt(3).toByteArray()};
            QVERIFY(rows->step());
            for (int col = 0; col < 4; ++col)
                QCOMPARE(rows->bytesAt(col).toByteArray(), expected[col]);
            ++n;
        }
        QCOMPARE(n, 2000);
        QVERIFY(history::verify(c).ok());
    }

    void storedRowsReadAndVerifyAsBefore_data()
    {
        QTest::addColumn<int>("backend");
        QTest::newRow("SQLite") << int(Backend::Sqlite);
        QTest::newRow("PostgreSQL") << int(Backend::Postgres);
    }
    void storedRowsReadAndVerifyAsBefore()
    {
        QFETCH(int, backend);
        if (!test::TestDb::available(Backend(backend)))
            QSKIP("VX_TEST_PG is not set: no PostgreSQL server to test against (./test starts one)");
        test::TestDb db{Backend(backend)};
        Generator g(31);
        struct Written
        {
            QString time, user, number, changes;
            qint64 recordId;
            QString action;
        };
        std::vector<Written> written;
        {
            Transaction tx(db.conn());
            for (int i = 0; i < 300; ++i) {
                history::Entry e{i % 3 ? history::Modified : history::Added, schema::Equip, i,
                                 (i % 4 ? QString() : QString(QChar(0xfeff))) + g.text(12, false),
                                 g.changes()};
                if (e.changes.empty())
                    e.changes.push_back({QStringLiteral("备注"), Value(), Value(QStringLiteral("x"))});
                // Every user name begins with a byte order mark now and then, as one pasted from a file may.
                const QString user = (i % 5 ? QString() : QString(QChar(0xfeff))) + g.text(12, false);
                const QDateTime when = g.when();
                QVERIFY(history::write(db.conn(), user, e, when));
                written.push_back({when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), user, e.number,
                                   referenceEncoding(e.changes), e.recordId, e.action});
            }
            tx.commit();
        }
        auto st = db.conn().prepare(QStringLiteral(
            "SELECT ID, ChangeTime, UserName, Action, TableName, RecordID, RecordNumber, Changes, PrevHash, "
            "Hash FROM tblHistory ORDER BY ID"));
        QString prev;
        size_t n = 0;
        while (st->step()) {
            QVERIFY(n < written.size());
            const Written& w = written[n++];
            const auto bytes = [&st](int col) { return st->bytesAt(col).toByteArray(); };
            QCOMPARE(st->intAt(0), qint64(n));
            QCOMPARE(bytes(1), w.time.toUtf8());
            QCOMPARE(bytes(2), w.user.toUtf8());
            QCOMPARE(bytes(3), w.action.toUtf8());
            QCOMPARE(st->intAt(5), w.recordId);
            QCOMPARE(bytes(6), w.number.toUtf8());
            QCOMPARE(bytes(7), w.changes.toUtf8());
            QCOMPARE(bytes(8), prev.toUtf8());
            prev = referenceHash({QString::number(n), w.time, w.user, w.action, schema::Equip,
                                  QString::number(w.recordId), w.number, w.changes, prev});
            QCOMPARE(bytes(9), prev.toUtf8());
        }
        QCOMPARE(n, written.size());
        st.reset();
        const history::ChainCheck check = history::verify(db.conn());
        QVERIFY2(check.ok(), qPrintable(check.problem));
        QCOMPARE(check.rows, qint64(written.size()));
        QCOMPARE(check.head, prev);
    }
};

QTEST_GUILESS_MAIN(TestHistoryEncoding)
#include "test_history_encoding.moc"
