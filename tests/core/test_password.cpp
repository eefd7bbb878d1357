// Password hashing: round trip, refusal of wrong or plain-text values, fresh salts, generated passwords.
#include "core/Password.h"

#include <QSet>
#include <QtTest>

using namespace vx;

// Checks the hash functions through their results alone: what hashPassword returns is fed to
// isPasswordHash and verifyPassword, and only the cost test looks inside the text.
class TestPassword : public QObject
{
    Q_OBJECT

private slots:
    // Each wrong password is a near miss: one character dropped or replaced, other letter case, or
    // a single blank against nothing. Trimming, case folding or cutting the input short would let
    // one of them through.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("wrong");
        QTest::newRow("ascii") << "s3cret!"
                               << "s3cret";
        QTest::newRow("case") << "Admin123"
                              << "admin123";
        QTest::newRow("chinese") << "装备管理密码"
                                 << "装备管理密馬";
        QTest::newRow("mixed") << "密码pass 2024"
                               << "密码pass2024";
        QTest::newRow("empty") << ""
                               << " ";
    }
    void roundTrip()
    {
        QFETCH(QString, plain);
        QFETCH(QString, wrong);
        const QString h = hashPassword(plain);
        QVERIFY(isPasswordHash(h));
        // Every string contains the empty one, so the empty password is excused from this check.
        QVERIFY(!h.contains(plain) || plain.isEmpty());
        QVERIFY(verifyPassword(plain, h));
        QVERIFY(!verifyPassword(wrong, h));
    }

    // Equal passwords must not give equal hash texts, yet both texts must verify, so the salt has
    // to be readable from the text itself.
    void saltsDiffer()
    {
        const QString a = hashPassword(QStringLiteral("同一个密码"));
        const QString b = hashPassword(QStringLiteral("同一个密码"));
        QVERIFY(a != b);
        QVERIFY(verifyPassword(QStringLiteral("同一个密码"), a));
        QVERIFY(verifyPassword(QStringLiteral("同一个密码"), b));
    }

    void costIsAtLeastOwaspMinimum()
    {
        // The parameters are written into the hash text: m in KiB, t passes.
        const QString h = hashPassword(QStringLiteral("x"));
        QVERIFY2(h.startsWith(QStringLiteral("$argon2id$v=19$m=")), qPrintable(h));
        // The text starts with "$", so section 0 is empty, 1 is the algorithm, 2 the version and 3
        // the parameter list.
        const QString params = h.section(QLatin1Char('$'), 3, 3);
        const QStringList parts = params.split(QLatin1Char(','));
        QCOMPARE(parts.size(), 3);
        // Dropping the two characters "m=" leaves the number; the least accepted is 19 * 1024 =
        // 19456 KiB.
        QVERIFY(parts[0].mid(2).toLongLong() >= 19 * 1024);
        QVERIFY(parts[1].mid(2).toInt() >= 2);
    }

    void plainTextIsNotAHash_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("looksHashed");
        QTest::newRow("plain") << "admin" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("chinese") << "管理员密码" << false;
        QTest::newRow("argon2i") << "$argon2i$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$abc" << false;
        // The prefix alone counts as a hash, so isPasswordHash judges the look of a text and not
        // whether it is complete. verifyPassword has to refuse such a text by itself.
        QTest::newRow("truncated") << "$argon2id$" << true;
    }
    void plainTextIsNotAHash()
    {
        QFETCH(QString, stored);
        QFETCH(bool, looksHashed);
        QCOMPARE(isPasswordHash(stored), looksHashed);
        // Whatever the stored text is, typing it back must not log in.
        QVERIFY(!verifyPassword(stored, stored));
    }

    void generated()
    {
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const QString p = generatePassword();
            QCOMPARE(p.size(), 16);
            for (QChar c : p) {
                // isLetterOrNumber also accepts Chinese characters and other scripts, so the range
                // is limited to ASCII as well.
                QVERIFY2(c.isLetterOrNumber() && c.unicode() < 128, qPrintable(p));
                QVERIFY2(!QStringLiteral("0O1lI").contains(c), qPrintable(p));
            }
            seen.insert(p);
        }
        // A repeat among 50 random texts of 16 characters is so unlikely that one would point to a
        // broken random source.
        QCOMPARE(seen.size(), 50);
    }
};

QTEST_GUILESS_MAIN(TestPassword)
#include "test_password.moc"
