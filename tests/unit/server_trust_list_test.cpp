// Trusted client certificates: a server with a trust list opens secure
// channels only for the certificates on it and names every other one; a
// server without one stays open to every client. Endpoints rank their
// security.
#include "FakeHost.h"
#include "ServerTestDevice.h"
#include "TestCertificates.h"
#include "UaTestClient.h"
#include "server/ClientTrustList.h"
#include "server/OPC_UAWorker.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using Level = HostBackend::LogLevel;

// Must match the policy that start switches on.
const QString basic256Sha256 = QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256");

// deviceId -1 marks a file for every device. The default category "3" is the
// trusted-client-certificate kind that these tests rely on, "4" is used for a trusted issuer, and
// "0" and "2" do not count as a trust list.
FileInstancePlugin trustedFile(const QString& path, int deviceId, const char* category = "3")
{
    FileInstancePlugin file;
    file.name = path;
    file.fileName = path;
    file.deviceId = deviceId;
    file.settings[QStringLiteral("category")] = QLatin1String(category);
    return file;
}

// SHA-1 of the DER bytes as upper-case hex pairs joined by colons, the form the refusal warning
// must contain: 20 bytes give 40 hex digits plus 19 colons, 59 characters.
QString thumbprintOf(const TestIdentity& identity)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(identity.certificateDerBytes(), QCryptographicHash::Sha1).toHex(':').toUpper());
}

class TrustList : public ::testing::Test {
protected:
    // Runs once per suite; a failure is kept in error and asserted in each test's SetUp.
    static void SetUpTestSuite()
    {
        TestCertificates& certificates = TestCertificates::shared();
        server = &certificates.identity(QStringLiteral("server"), QStringLiteral("urn:Test.Device.ZELConnect"));
        trusted = &certificates.identity(QStringLiteral("client"), QStringLiteral("urn:zel:test:client"));
        stranger = &certificates.identity(QStringLiteral("stranger"), QStringLiteral("urn:zel:test:stranger"));
        error = certificates.error();
    }
    void SetUp() override { ASSERT_TRUE(error.isEmpty()) << error.toStdString(); }

    // Assigning to worker destroys any previous worker before doWork starts the new one, so the
    // loop in the first test gets a fresh server that reads the current files.
    DeviceInstancePlugin start(int deviceId = 1)
    {
        DeviceInstancePlugin device = serverTestDevice(deviceId);
        useServerIdentity(device, *server);
        switchOn(device, {"security_policy_basic256sha256", "security_mode_sign_and_encrypt", "anonymous_user"});
        worker = std::make_unique<OPC_UAWorker>(host, device);
        EXPECT_EQ(worker->doWork(), UA_STATUSCODE_GOOD);
        return device;
    }

    // No user login is set, so the certificate under test is only the application's, presented
    // when the secure channel opens.
    UA_StatusCode connectAs(const TestIdentity& application, const DeviceInstancePlugin& device)
    {
        UaClientOptions options;
        options.policyUri = basic256Sha256;
        options.mode = UA_MESSAGESECURITYMODE_SIGNANDENCRYPT;
        options.application = &application;
        options.trustedServer = server;
        UaTestClient client(options);
        const UA_StatusCode connected = client.connect(portOf(device));
        if (connected != UA_STATUSCODE_GOOD)
            return connected;
        UA_ServerState state = UA_SERVERSTATE_UNKNOWN;
        return client.readServerState(&state);
    }

    static const TestIdentity* server;
    static const TestIdentity* trusted;
    static const TestIdentity* stranger;
    static QString error;
    FakeHost fake;
    PluginInterface host;
    std::unique_ptr<OPC_UAWorker> worker;
};

const TestIdentity* TrustList::server = nullptr;
const TestIdentity* TrustList::trusted = nullptr;
const TestIdentity* TrustList::stranger = nullptr;
QString TrustList::error;

TEST_F(TrustList, TrustedCertificateIsAdmittedAndAnotherIsRefusedAndNamed)
{
    // PEM for one device, DER for every device: both forms count.
    for (const FileInstancePlugin& file : {trustedFile(trusted->certificatePem, 1), trustedFile(trusted->certificateDer, -1)}) {
        // Tags failures with the file name, so they show whether the PEM pass or the DER pass
        // failed.
        SCOPED_TRACE(file.fileName.toStdString());
        // Logs are cleared on each pass, so warnings from the earlier pass do not satisfy the
        // checks of this one.
        fake.clearLogs();
        fake.setFiles({file});
        const DeviceInstancePlugin device = start();

        EXPECT_EQ(connectAs(*trusted, device), UA_STATUSCODE_GOOD);
        EXPECT_NE(connectAs(*stranger, device), UA_STATUSCODE_GOOD);

        // The first warning must name the server, the stranger's application URI, its thumbprint
        // and a subject.
        const QStringList warnings = fake.logTexts(Level::Warning).filter(QStringLiteral("refused client certificate"));
        ASSERT_FALSE(warnings.isEmpty());
        EXPECT_TRUE(warnings.first().contains(QStringLiteral("OPC-UA server Test Device")));
        EXPECT_TRUE(warnings.first().contains(QStringLiteral("application URI \"urn:zel:test:stranger\"")));
        EXPECT_TRUE(warnings.first().contains(QStringLiteral("SHA-1 thumbprint ") + thumbprintOf(*stranger)))
            << warnings.first().toStdString();
        EXPECT_TRUE(warnings.first().contains(QStringLiteral("subject \""))) << warnings.first().toStdString();
        // The admitted certificate's thumbprint must not appear in any refusal.
        EXPECT_FALSE(warnings.join(QLatin1Char('\n')).contains(thumbprintOf(*trusted)));
        // A server with a trust list must not also announce that it accepts every certificate.
        EXPECT_FALSE(fake.hasLogContaining(Level::Info, QStringLiteral("accepts every client certificate")));
    }
}

TEST_F(TrustList, RefusedCertificateGetsNoSession)
{
    fake.setFiles({trustedFile(trusted->certificateDer, -1)});
    const DeviceInstancePlugin device = start();

    UaClientOptions options;
    options.policyUri = basic256Sha256;
    options.mode = UA_MESSAGESECURITYMODE_SIGNANDENCRYPT;
    options.application = stranger;
    options.trustedServer = server;
    UaTestClient client(options);
    EXPECT_NE(client.connect(portOf(device)), UA_STATUSCODE_GOOD);
    // No session was ever counted, so the stranger is refused before any session is created.
    EXPECT_EQ(UA_Server_getStatistics(worker->server.get()).ss.cumulatedSessionCount, 0u);
}

TEST_F(TrustList, WithoutTrustedCertificatesOfItsOwnTheServerStaysOpenAndSaysSoOnce)
{
    // Files of other categories and of another device are no trust list.
    fake.setFiles({trustedFile(trusted->certificateDer, 7), trustedFile(trusted->certificateDer, -1, "2"),
                   trustedFile(trusted->certificateDer, -1, "0")});
    const DeviceInstancePlugin device = start();

    EXPECT_EQ(connectAs(*trusted, device), UA_STATUSCODE_GOOD);
    EXPECT_EQ(connectAs(*stranger, device), UA_STATUSCODE_GOOD);
    const QStringList said = fake.logTexts(Level::Info).filter(QStringLiteral("accepts every client certificate"));
    // Comparing the whole filtered list checks both the wording and that the message is logged
    // exactly once.
    EXPECT_EQ(said, QStringList{QStringLiteral("OPC-UA server Test Device accepts every client certificate: no "
                                               "trusted client certificate is configured")});
    EXPECT_FALSE(fake.hasLogContaining(Level::Warning, QStringLiteral("No certificate store configured")));
    EXPECT_FALSE(fake.hasLogContaining(Level::Warning, QStringLiteral("refused client certificate")));
}

TEST_F(TrustList, TrustedIssuerAdmitsTheCertificatesItSignedAndNoOthers)
{
    TestCertificates& certificates = TestCertificates::shared();
    // The issuer's certificate, uploaded in category "4", admits the identity it signed without
    // that certificate itself being listed.
    const TestIdentity& issuer = certificates.identity(QStringLiteral("plant ca"), QStringLiteral("urn:zel:test:ca"));
    const TestIdentity& issued =
        certificates.issuedIdentity(QStringLiteral("issued client"), QStringLiteral("urn:zel:test:issued"), issuer);
    ASSERT_TRUE(certificates.error().isEmpty()) << certificates.error().toStdString();
    fake.setFiles({trustedFile(issuer.certificatePem, -1, "4")});
    const DeviceInstancePlugin device = start();

    EXPECT_EQ(connectAs(issued, device), UA_STATUSCODE_GOOD);
    EXPECT_NE(connectAs(*stranger, device), UA_STATUSCODE_GOOD);
    EXPECT_TRUE(fake.hasLogContaining(Level::Warning, QStringLiteral("SHA-1 thumbprint ") + thumbprintOf(*stranger)));
    EXPECT_FALSE(fake.hasLogContaining(Level::Warning, thumbprintOf(issued)));
}

TEST_F(TrustList, EndpointSecurityLevelsGrowWithPolicyStrengthAndEncryption)
{
    DeviceInstancePlugin device = serverTestDevice(1);
    useServerIdentity(device, *server);
    // All six policies and both modes: policy None gives 1 endpoint and each of the other 5 gives
    // a Sign and a SignAndEncrypt endpoint, 11 in all.
    switchOn(device, {"security_policy_none", "security_policy_basic128rsa15", "security_policy_basic256",
                      "security_policy_basic256sha256", "security_policy_aes128_sha256_rsaoaep",
                      "security_policy_aes256_sha256_rsapss", "security_mode_sign", "security_mode_sign_and_encrypt",
                      "anonymous_user"});
    worker = std::make_unique<OPC_UAWorker>(host, device);
    ASSERT_EQ(worker->doWork(), UA_STATUSCODE_GOOD);
    std::vector<EndpointSummary> endpoints;
    ASSERT_EQ(getEndpoints(portOf(device), &endpoints), UA_STATUSCODE_GOOD);
    ASSERT_EQ(endpoints.size(), 11u);

    // Offered weakest policy first, Sign before SignAndEncrypt: None, then five pairs.
    EXPECT_EQ(endpoints.front().securityLevel, 0);
    std::vector<int> signLevels, encryptLevels;
    // Index 0 is the None endpoint, so the split starts at 1.
    for (size_t i = 1; i < endpoints.size(); ++i)
        (endpoints[i].mode == UA_MESSAGESECURITYMODE_SIGN ? signLevels : encryptLevels)
            .push_back(endpoints[i].securityLevel);
    ASSERT_EQ(signLevels.size(), 5u);
    ASSERT_EQ(encryptLevels.size(), 5u);
    EXPECT_TRUE(std::is_sorted(signLevels.begin(), signLevels.end()));
    // No two adjacent levels are equal, so together with the sort check the Sign levels rise
    // strictly; the encrypt levels are only checked for sorting.
    EXPECT_TRUE(std::adjacent_find(signLevels.begin(), signLevels.end()) == signLevels.end());
    EXPECT_TRUE(std::is_sorted(encryptLevels.begin(), encryptLevels.end()));
    EXPECT_GT(signLevels.front(), 0);
    // Even the weakest encrypted endpoint ranks above the strongest sign-only one.
    EXPECT_GT(encryptLevels.front(), signLevels.back());
}

TEST(CertificateFiles, PemAndDerGiveTheSameCertificate)
{
    TestCertificates& certificates = TestCertificates::shared();
    const TestIdentity& identity = certificates.identity(QStringLiteral("client"), QStringLiteral("urn:zel:test:client"));
    ASSERT_TRUE(certificates.error().isEmpty());
    // The PEM and the DER file must both yield the identity's exact DER bytes.
    EXPECT_EQ(certificateDerOfFile(readWholeFile(identity.certificatePem)), identity.certificateDerBytes());
    EXPECT_EQ(certificateDerOfFile(readWholeFile(identity.certificateDer)), identity.certificateDerBytes());
    const CertificateSummary summary = summarizeCertificate(identity.certificateDerBytes());
    EXPECT_EQ(summary.applicationUri, QStringLiteral("urn:zel:test:client"));
    // 59 characters: 20 bytes as hex pairs joined by 19 colons.
    EXPECT_EQ(summary.sha1Thumbprint.size(), 59);
}

}  // namespace
