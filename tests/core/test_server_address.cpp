// A server named where a database file is expected: what counts as one, the refusal of a password in it,
// what is shown of it, and the warning for a database file on a network file system.

#include "core/NetworkFileSystem.h"
#include "core/ServerAddress.h"

#include <QTemporaryDir>
#include <QTest>

using namespace vx;

class TestServerAddress : public QObject
{
    Q_OBJECT
private slots:
    void recognised_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("server");
        QTest::newRow("URI") << "postgresql://db1.example.org/vexholm" << true;
        QTest::newRow("short URI scheme") << "postgres://db1/vexholm" << true;
        QTest::newRow("URI, upper case scheme") << "  PostgreSQL://db1/vexholm  " << true;
        QTest::newRow("key=value") << "host=db1 dbname=vexholm" << true;
        QTest::newRow("service only") << "service=vexholm" << true;
        QTest::newRow("spaces around =") << "dbname = vexholm" << true;
        QTest::newRow("Linux path") << "/srv/vexholm/Data.mdb" << false;
        QTest::newRow("path with = in it") << "/srv/a=b/Data.mdb" << false;
        QTest::newRow("relative path with =") << "data=old/Data.mdb" << false;
        QTest::newRow("Windows path") << "C:\\equip\\Data.mdb" << false;
        QTest::newRow("UNC share") << "\\\\fileserver\\equip\\Data.mdb" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("unknown key") << "database=vexholm" << false;
    }
    void recognised()
    {
        QFETCH(QString, text);
        QFETCH(bool, server);
        QCOMPARE(IsServerAddress(text), server);
    }

    void passwordRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("withoutPassword");
        QTest::newRow("URI without password")
            << "postgresql://ann@db1/vexholm" << false << "postgresql://ann@db1/vexholm";
        QTest::newRow("URI with password")
            << "postgresql://ann:s3cret@db1:5433/vexholm" << true << "postgresql://ann@db1:5433/vexholm";
        QTest::newRow("URI, password parameter") << "postgresql://db1/vexholm?sslmode=require&password=s3cret"
                                                 << true << "postgresql://db1/vexholm?sslmode=require";
        QTest::newRow("key=value with password")
            << "host=db1 password=s3cret dbname=vexholm" << true << "host=db1 dbname=vexholm";
        QTest::newRow("quoted password")
            << "host=db1 password='s3 cr\\'et' dbname=vexholm" << true << "host=db1 dbname=vexholm";
        QTest::newRow("sslmode, no password") << "host=db1 dbname=vexholm sslmode=verify-full" << false
                                              << "host=db1 dbname=vexholm sslmode=verify-full";
    }
    void passwordRefused()
    {
        QFETCH(QString, text);
        QFETCH(bool, refused);
        QFETCH(QString, withoutPassword);
        const QString problem = ServerAddressProblem(text);
        QCOMPARE(problem == QString::fromUtf16(kServerPasswordRefusal), refused);
        QVERIFY(refused || problem.isEmpty());
        QCOMPARE(WithoutPassword(text), withoutPassword);
        QVERIFY(ServerAddressProblem(WithoutPassword(text)).isEmpty());
        // Nothing the reader is shown holds the secret.
        QVERIFY(!ServerDisplayName(text).contains(QLatin1String("s3")));
        QVERIFY(problem.contains(QLatin1String("~/.pgpass")) || !refused);
    }

    void unreadableAddressIsRefused()
    {
        QVERIFY(!ServerAddressProblem(QStringLiteral("host='db1")).isEmpty());
        QVERIFY(!ServerAddressProblem(QStringLiteral("postgresql://db1/vexholm?nosuchoption=1")).isEmpty());
    }

    void displayName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("URI") << "postgresql://db1.example.org/vexholm"
                             << "db1.example.org/vexholm";
        QTest::newRow("port and user") << "postgresql://ann:pw@db1:5433/vexholm"
                                       << "ann@db1:5433/vexholm";
        QTest::newRow("key=value") << "host=/run/pg dbname=vexholm"
                                   << "/run/pg/vexholm";
        QTest::newRow("service") << "service=vexholm"
                                 << "服务 vexholm";
        QTest::newRow("defaults") << "dbname=vexholm"
                                  << "localhost/vexholm";
    }
    void displayName()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ServerDisplayName(text), shown);
    }

    void networkFileSystem_data()
    {
        QTest::addColumn<quint64>("magic");
        QTest::addColumn<QString>("mountType");
        QTest::addColumn<bool>("remoteDrive");
        QTest::addColumn<QString>("named"); // empty: local
        QTest::newRow("NFS") << quint64(0x6969) << "nfs4" << false << "NFS";
        QTest::newRow("CIFS") << quint64(0xFF534D42) << "cifs" << false << "SMB/CIFS";
        QTest::newRow("SMB2") << quint64(0xFE534D42) << "smb3" << false << "SMB/CIFS";
        QTest::newRow("old smbfs") << quint64(0x517B) << "smbfs" << false << "SMB/CIFS";
        QTest::newRow("sshfs") << quint64(0x65735546) << "fuse.sshfs" << false << "sshfs (FUSE)";
        QTest::newRow("rclone") << quint64(0x65735546) << "fuse.rclone" << false << "rclone (FUSE)";
        QTest::newRow("local FUSE archive") << quint64(0x65735546) << "fuse.archivemount" << false << "";
        QTest::newRow("ext4") << quint64(0xEF53) << "ext4" << false << "";
        QTest::newRow("tmpfs") << quint64(0x01021994) << "tmpfs" << false << "";
        QTest::newRow("btrfs") << quint64(0x9123683E) << "btrfs" << false << "";
        QTest::newRow("Windows network drive") << quint64(0) << "" << true << "网络驱动器";
        QTest::newRow("Windows local drive") << quint64(0) << "" << false << "";
    }
    void networkFileSystem()
    {
        QFETCH(quint64, magic);
        QFETCH(QString, mountType);
        QFETCH(bool, remoteDrive);
        QFETCH(QString, named);
        QStringList asked;
        const auto reader = [&](const QString& path) -> std::optional<FileSystemType> {
            asked << path;
            return FileSystemType{magic, mountType, remoteDrive};
        };
        const std::optional<QString> fs = NetworkFileSystem(QStringLiteral("/mnt/x/Data.mdb"), reader);
        QCOMPARE(fs.value_or(QString()), named);
        QCOMPARE(asked, QStringList{QStringLiteral("/mnt/x/Data.mdb")});
    }

    void unexaminedPathIsNoNetwork()
    {
        const auto none = [](const QString&) -> std::optional<FileSystemType> { return std::nullopt; };
        QVERIFY(!NetworkFileSystem(QStringLiteral("/x"), none));
    }

    void theSystemsOwnReader()
    {
        // The test's temporary folder is on a local disk here; what matters is that it can be examined.
        QTemporaryDir dir;
        const std::optional<FileSystemType> t = ReadFileSystemType(dir.path());
        QVERIFY(t.has_value());
        QVERIFY(t->magic != 0);
        QVERIFY(!t->mountType.isEmpty());
        QVERIFY(!ReadFileSystemType(dir.filePath(QStringLiteral("no/such/folder"))));
    }

    void warningPointsToServerMode()
    {
        const QString w =
            NetworkFileSystemWarning(QStringLiteral("/mnt/share/Data.mdb"), QStringLiteral("NFS"));
        QVERIFY(w.contains(QLatin1String("/mnt/share/Data.mdb")));
        QVERIFY(w.contains(QLatin1String("NFS")));
        QVERIFY(w.contains(QLatin1String("PostgreSQL")));
        QVERIFY(w.contains(QStringLiteral("“Server mode for several desktops”")));
    }
};

QTEST_GUILESS_MAIN(TestServerAddress)
#include "test_server_address.moc"
