/*
 * Tests how the server worker finds and reads certificate and key files. The name "ZEL" resolves
 * through host settings to the TLS directory under zel_directory. Other names resolve to the
 * plug-in's uploaded-files directory, an absolute file setting is opened as given, and loadFile
 * opens its argument unchanged. The fixture builds the temporary tree and the fake host settings
 * before it constructs the worker, then clears the log, so each test sees only its own lines.
 * Files with a lower-case .pem name come back with one zero byte appended, and toUAString copies
 * bytes into a counted string with a trailing zero.
 */
#include "FakeHost.h"
#include "ServerTestDevice.h"
#include "server/OPC_UAWorker.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Level = HostBackend::LogLevel;

// Only the bytes are compared, so these need not be a working certificate or key.
const QByteArray pemText = QByteArrayLiteral("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
const QByteArray derBytes = QByteArray::fromHex("3082010a0282010100ff00");

// A host whose TLS files live in <tmp>/zel/certs and whose uploaded files of
// this plug-in live in <tmp>/plugins/opc_ua_server/files.
class CertificateFiles : public ::testing::Test {
protected:
    CertificateFiles()
    {
        QDir(root.path()).mkpath(QStringLiteral("zel/certs"));
        QDir(root.path()).mkpath(QStringLiteral("plugins/opc_ua_server/files"));
        fake.setSetting(QStringLiteral("zel_directory"), root.filePath(QStringLiteral("zel")));
        // The TLS directory is the relative "certs", which resolves under zel_directory to
        // <tmp>/zel/certs, as the first test shows.
        fake.setSetting(QStringLiteral("tls_certification_directory"), QStringLiteral("certs"));
        fake.setSetting(QStringLiteral("tls_certification_file"), QStringLiteral("server.pem"));
        fake.setSetting(QStringLiteral("tls_private_key_file"), QStringLiteral("server.key"));
        fake.setSetting(QStringLiteral("plugin_directory"), root.filePath(QStringLiteral("plugins")));
        DeviceInstancePlugin device = serverTestDevice(1);
        switchOn(device, {"security_policy_none"});
        worker = std::make_unique<OPC_UAWorker>(host, device);
        // Drops the lines the worker logged while it was constructed.
        fake.clearLogs();
    }

    // Returns the absolute path written. EXPECT rather than ASSERT lets the test go on if the file
    // cannot be opened.
    QString write(const QString& relativePath, const QByteArray& bytes)
    {
        QString path = root.filePath(relativePath);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QString uploaded(const QString& name)
    {
        return root.filePath(QStringLiteral("plugins/opc_ua_server/files/") + name);
    }

    QTemporaryDir root;
    FakeHost fake;
    PluginInterface host;
    std::unique_ptr<OPC_UAWorker> worker;
};

TEST_F(CertificateFiles, HostCertificateComesFromTheTlsDirectoryWithAZeroAfterPem)
{
    const QString path = write(QStringLiteral("zel/certs/server.pem"), pemText);
    // The host file ends in .pem, so one zero byte is appended after the file's bytes.
    EXPECT_EQ(worker->getCertificate(QStringLiteral("ZEL")), pemText + QByteArray(1, '\0'));
    EXPECT_TRUE(fake.hasLog(Level::Debug, QStringLiteral("loading certificate file from ") + path));
}

TEST_F(CertificateFiles, HostKeyUsesTheKeyFileSetting)
{
    const QString path = write(QStringLiteral("zel/certs/server.key"), derBytes);
    EXPECT_EQ(worker->getKey(QStringLiteral("ZEL")), derBytes);
    EXPECT_TRUE(fake.hasLog(Level::Debug, QStringLiteral("loading key file from ") + path));
}

TEST_F(CertificateFiles, AbsoluteHostFileNameIgnoresTheHostDirectories)
{
    const QString path = write(QStringLiteral("elsewhere.der"), derBytes);
    // The absolute path in tls_certification_file is used as it is, bypassing zel_directory and
    // the certs directory.
    fake.setSetting(QStringLiteral("tls_certification_file"), path);
    EXPECT_EQ(worker->getCertificate(QStringLiteral("ZEL")), derBytes);
}

TEST_F(CertificateFiles, OtherNamesAreUploadedFilesAndLetterCaseCounts)
{
    write(QStringLiteral("plugins/opc_ua_server/files/zel"), derBytes);
    // Lower-case "zel" is not the host name, so it is looked up as an uploaded file of that name.
    EXPECT_EQ(worker->getCertificate(QStringLiteral("zel")), derBytes);
    EXPECT_TRUE(fake.hasLog(Level::Debug, QStringLiteral("loading certificate file from ") + uploaded("zel")));
}

TEST_F(CertificateFiles, OnlyLowerCasePemGetsTheZeroByte)
{
    struct Case {
        const char* name;
        QByteArray expected;
    };
    // An empty .pem file still gives a single zero byte, an empty .der file gives nothing, and
    // upper-case .PEM gets no zero. getKey follows the same rule as getCertificate.
    const Case cases[] = {
        {"device.der", derBytes},    {"device.pem", pemText + QByteArray(1, '\0')},
        {"device.PEM", pemText},     {"empty.pem", QByteArray(1, '\0')},
        {"empty.der", QByteArray()},
    };
    write(QStringLiteral("plugins/opc_ua_server/files/device.der"), derBytes);
    write(QStringLiteral("plugins/opc_ua_server/files/device.pem"), pemText);
    write(QStringLiteral("plugins/opc_ua_server/files/device.PEM"), pemText);
    write(QStringLiteral("plugins/opc_ua_server/files/empty.pem"), QByteArray());
    write(QStringLiteral("plugins/opc_ua_server/files/empty.der"), QByteArray());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(worker->getKey(QLatin1String(c.name)), c.expected);
    }
    // Empty files are not errors: none are logged.
    EXPECT_TRUE(fake.logTexts(Level::Error).isEmpty());
}

TEST_F(CertificateFiles, MissingFileLogsAndGivesNothing)
{
    EXPECT_TRUE(worker->getCertificate(QStringLiteral("absent.der")).isEmpty());
    EXPECT_TRUE(worker->getKey(QStringLiteral("absent.pem")).isEmpty());
    // Each missing file gives exactly one error line naming the resolved uploaded path, the device
    // name "Test Device" and the system's reason, in call order.
    EXPECT_EQ(fake.logTexts(Level::Error),
              (QStringList{QStringLiteral("Could not read the certificate file %1 of OPC-UA server %2: No such file or "
                                          "directory")
                               .arg(uploaded("absent.der"), QStringLiteral("Test Device")),
                           QStringLiteral("Could not read the private key file %1 of OPC-UA server %2: No such file or "
                                          "directory")
                               .arg(uploaded("absent.pem"), QStringLiteral("Test Device"))}));
}

TEST_F(CertificateFiles, LoadFileOpensThePathUnchanged)
{
    const QString path = write(QStringLiteral("user.der"), derBytes);
    EXPECT_EQ(worker->loadFile(path), derBytes);
    // A relative name is resolved against the test process's working directory, not a host
    // directory, so this read fails and logs an error.
    EXPECT_TRUE(worker->loadFile(QStringLiteral("user.der")).isEmpty());  // relative to the process, not the host
    EXPECT_TRUE(fake.hasLog(Level::Error, QStringLiteral("Could not read the file user.der of OPC-UA server Test Device: No such file or directory")));
}

TEST(ToUAString, OwnsACopyWithAZeroAfterTheCountedBytes)
{
    QByteArray empty;
    // An empty input gives length 0 and no buffer at all.
    UaByteString none(toUAString(empty));
    EXPECT_EQ(none->length, 0u);
    EXPECT_EQ(none->data, nullptr);

    QByteArray three = QByteArrayLiteral("abc");
    UaByteString copy(toUAString(three));
    ASSERT_EQ(copy->length, 3u);
    EXPECT_NE(static_cast<const void*>(copy->data), static_cast<const void*>(three.constData()));
    // Reading four bytes shows a zero after "abc" that the length of 3 does not count, in a buffer
    // separate from the QByteArray's.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(copy->data), 4), QByteArray("abc\0", 4));
}

}  // namespace
