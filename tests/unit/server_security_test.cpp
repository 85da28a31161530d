/*
 * Tests which endpoints the server worker offers for combinations of security-policy and mode
 * switches and certificate and key settings, and whether clients can then open sessions.
 * SetUpTestSuite makes the server and client identities once per suite, and SetUp fails every test
 * if that failed. offered builds a worker for a device, runs doWork, asks GetEndpoints on the
 * device's port and reduces each endpoint to its policy URI and mode. The expectations show policy
 * None first with mode None, then the encrypted policies in a fixed order whatever the switch
 * order, each with Sign before SignAndEncrypt.
 */
#include "FakeHost.h"
#include "ServerTestDevice.h"
#include "TestCertificates.h"
#include "UaTestClient.h"
#include "server/OPC_UAWorker.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Level = HostBackend::LogLevel;

const QString uriPrefix = QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#");
const QString none = uriPrefix + QStringLiteral("None");
const QString basic128Rsa15 = uriPrefix + QStringLiteral("Basic128Rsa15");
const QString basic256 = uriPrefix + QStringLiteral("Basic256");
const QString basic256Sha256 = uriPrefix + QStringLiteral("Basic256Sha256");
const QString aes128 = uriPrefix + QStringLiteral("Aes128_Sha256_RsaOaep");
const QString aes256 = uriPrefix + QStringLiteral("Aes256_Sha256_RsaPss");

constexpr UA_MessageSecurityMode modeNone = UA_MESSAGESECURITYMODE_NONE;
constexpr UA_MessageSecurityMode sign = UA_MESSAGESECURITYMODE_SIGN;
constexpr UA_MessageSecurityMode signAndEncrypt = UA_MESSAGESECURITYMODE_SIGNANDENCRYPT;

using Offer = std::pair<QString, UA_MessageSecurityMode>;

// Keeps only the policy URI and mode of each endpoint, in the order the server returned them.
std::vector<Offer> offers(const std::vector<EndpointSummary>& endpoints)
{
    std::vector<Offer> out;
    out.reserve(endpoints.size());
    for (const EndpointSummary& endpoint : endpoints)
        out.emplace_back(endpoint.policyUri, endpoint.mode);
    return out;
}

class Security : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        TestCertificates& certificates = TestCertificates::shared();
        server = &certificates.identity(QStringLiteral("server"), QStringLiteral("urn:Test.Device.ZELConnect"));
        application = &certificates.identity(QStringLiteral("client"), QStringLiteral("urn:zel:test:client"));
        // Any error from making the certificates is kept here and reported by SetUp in each test.
        error = certificates.error();
    }
    // An ASSERT in SetUp stops the test before its body runs.
    void SetUp() override { ASSERT_TRUE(error.isEmpty()) << error.toStdString(); }

    // Starts a server for the device and returns what GetEndpoints shows.
    std::vector<Offer> offered(const DeviceInstancePlugin& device)
    {
        // The assignment destroys any previous worker before doWork is called on the new one, so
        // the loops below can start a server for the same device again and again.
        worker = std::make_unique<OPC_UAWorker>(host, device);
        worker->doWork();
        std::vector<EndpointSummary> endpoints;
        const UA_StatusCode status = getEndpoints(portOf(device), &endpoints);
        EXPECT_EQ(status, UA_STATUSCODE_GOOD) << UA_StatusCode_name(status);
        return offers(endpoints);
    }

    // The client presents the client identity and trusts the server identity's certificate.
    UaClientOptions encryptedClient(const QString& policy, UA_MessageSecurityMode mode) const
    {
        UaClientOptions options;
        options.policyUri = policy;
        options.mode = mode;
        options.application = application;
        options.trustedServer = server;
        return options;
    }

    static const TestIdentity* server;
    static const TestIdentity* application;
    static QString error;
    FakeHost fake;
    PluginInterface host;
    std::unique_ptr<OPC_UAWorker> worker;
};

const TestIdentity* Security::server = nullptr;
const TestIdentity* Security::application = nullptr;
QString Security::error;

TEST_F(Security, PolicyNoneAloneOffersExactlyOneEndpointWhateverTheModes)
{
    DeviceInstancePlugin device = serverTestDevice(1);
    switchOn(device, {"security_policy_none", "anonymous_user"});
    EXPECT_EQ(offered(device), (std::vector<Offer>{{none, modeNone}}));
}

TEST_F(Security, EncryptedSwitchesWithoutKeyAddNothingEncrypted)
{
    DeviceInstancePlugin device = serverTestDevice(1);
    // The certificate is set but the key is "None", so none of the encrypted switches can add an
    // endpoint and only None/None is offered.
    device.settings[QStringLiteral("certificate")] = server->certificateDer;
    device.settings[QStringLiteral("key")] = QStringLiteral("None");
    switchOn(device, {"security_policy_none", "security_policy_basic256sha256", "security_policy_aes256_sha256_rsapss",
                      "security_mode_none", "security_mode_sign", "security_mode_sign_and_encrypt", "anonymous_user"});
    EXPECT_EQ(offered(device), (std::vector<Offer>{{none, modeNone}}));
    // With only policy None, user tokens travel unencrypted.
    EXPECT_TRUE(UA_Server_getConfig(worker->server.get())->allowNonePolicyPassword);
}

TEST_F(Security, UnreadableKeyAddsNothingEncrypted)
{
    DeviceInstancePlugin device = serverTestDevice(1);
    useServerIdentity(device, *server);
    // Replaces the identity's key with a path that cannot be read, so the encrypted switch adds
    // nothing and an error names the path.
    device.settings[QStringLiteral("key")] = QStringLiteral("/nonexistent/server_key.pem");
    switchOn(device, {"security_policy_none", "security_policy_basic256sha256", "security_mode_sign"});
    EXPECT_EQ(offered(device), (std::vector<Offer>{{none, modeNone}}));
    EXPECT_TRUE(fake.hasLog(Level::Error, QStringLiteral("Could not read the private key file /nonexistent/server_key.pem of OPC-UA server Test Device: No such file or directory")));
}

TEST_F(Security, EndpointsFollowPolicyOrderThenModeOrder)
{
    DeviceInstancePlugin device = serverTestDevice(1);
    useServerIdentity(device, *server);
    // aes128 is switched on before basic256sha256, yet basic256sha256 is offered first: the policy
    // order is the worker's own. security_mode_none is not switched on, but policy None still gets
    // its mode-None endpoint.
    switchOn(device, {"security_policy_none", "security_policy_aes128_sha256_rsaoaep", "security_policy_basic256sha256",
                      "security_mode_sign", "security_mode_sign_and_encrypt", "anonymous_user"});
    EXPECT_EQ(offered(device), (std::vector<Offer>{{none, modeNone},
                                                   {basic256Sha256, sign},
                                                   {basic256Sha256, signAndEncrypt},
                                                   {aes128, sign},
                                                   {aes128, signAndEncrypt}}));
    // Once an encrypted endpoint exists, passwords are no longer allowed over policy None.
    EXPECT_FALSE(UA_Server_getConfig(worker->server.get())->allowNonePolicyPassword);
    EXPECT_TRUE(fake.hasLog(Level::Debug,
                            QStringLiteral("Adding certificate to server (Test Device): ") + server->certificateDer));
}

// Encrypted policies offer no mode-None endpoint: the stack refuses every
// channel opened on one.
TEST_F(Security, EncryptedPoliciesGetNoModeNoneEndpoint)
{
    DeviceInstancePlugin device = serverTestDevice(1);
    useServerIdentity(device, *server);
    // security_mode_none is switched on, but with no policy None it yields no endpoint.
    switchOn(device, {"security_policy_basic256", "security_policy_aes256_sha256_rsapss", "security_mode_none",
                      "security_mode_sign", "anonymous_user"});
    EXPECT_EQ(offered(device), (std::vector<Offer>{{basic256, sign}, {aes256, sign}}));
}

TEST_F(Security, WithoutPolicyNoneTheServerOffersNoUnsecuredSession)
{
    DeviceInstancePlugin device = serverTestDevice(1);
    useServerIdentity(device, *server);
    switchOn(device, {"security_policy_basic256sha256", "security_mode_sign_and_encrypt", "anonymous_user"});
    // Discovery still works over an unsecured channel, so clients can find the encrypted endpoint.
    EXPECT_EQ(offered(device), (std::vector<Offer>{{basic256Sha256, signAndEncrypt}}));

    UaClientOptions unsecured;
    // The client connects directly, without first looking for an endpoint, and uses the server's
    // anonymous token policy id.
    unsecured.direct = true;
    unsecured.tokenPolicyId = QStringLiteral("open62541-anonymous-policy");
    UaTestClient client(unsecured);
    // The server answers CreateSession on the discovery-only channel with BadSecurityPolicyRejected.
    EXPECT_NE(client.connect(portOf(device)), UA_STATUSCODE_GOOD);
    UA_ServerState state = UA_SERVERSTATE_UNKNOWN;
    // With no session, reading the server state fails as well.
    EXPECT_NE(client.readServerState(&state), UA_STATUSCODE_GOOD);
}

TEST_F(Security, UnsecuredDirectClientWorksWhenPolicyNoneIsOn)
{
    DeviceInstancePlugin device = serverTestDevice(1);
    switchOn(device, {"security_policy_none", "anonymous_user"});
    worker = std::make_unique<OPC_UAWorker>(host, device);
    worker->doWork();
    std::vector<EndpointSummary> endpoints;
    ASSERT_EQ(getEndpoints(portOf(device), &endpoints), UA_STATUSCODE_GOOD);
    ASSERT_EQ(endpoints.size(), 1u);
    ASSERT_FALSE(endpoints[0].tokenPolicyIds.empty());
    // The token policy id is taken from the offered endpoint, whose first token type is anonymous.
    EXPECT_EQ(endpoints[0].tokenTypes[0], UA_USERTOKENTYPE_ANONYMOUS);

    UaClientOptions unsecured;
    unsecured.direct = true;
    unsecured.tokenPolicyId = endpoints[0].tokenPolicyIds[0];
    UaTestClient client(unsecured);
    ASSERT_EQ(client.connect(portOf(device)), UA_STATUSCODE_GOOD);
    UA_ServerState state = UA_SERVERSTATE_UNKNOWN;
    EXPECT_EQ(client.readServerState(&state), UA_STATUSCODE_GOOD);
}

TEST_F(Security, NoPolicyAtAllLeavesTheAccessControlUnset)
{
    // The device is named "Bare", so the error line below can name it.
    DeviceInstancePlugin device = serverTestDevice(1, QStringLiteral("Bare"));
    switchOn(device, {"security_mode_sign", "anonymous_user"});
    OPC_UAWorker bare(host, device);
    EXPECT_TRUE(fake.hasLog(Level::Error, QStringLiteral("OPC-UA server Bare has no endpoint: security policy None is "
                                                         "off and no encrypted policy is on with a readable key")));
    // With no endpoint, no access control is set up, so the username/password step never runs and
    // logs no failure.
    EXPECT_FALSE(fake.hasLogContaining(Level::Error, QStringLiteral("Failed to set username/password login")));
    EXPECT_EQ(UA_Server_getConfig(bare.server.get())->endpointsSize, 0u);
}

TEST_F(Security, CertificateSettingNoneInAnyCaseLoadsNoCertificate)
{
    // "none", "None" and "NONE" are all treated alike: no certificate is loaded and no certificate
    // line is logged.
    for (const char* setting : {"none", "None", "NONE"}) {
        fake.clearLogs();
        DeviceInstancePlugin device = serverTestDevice(1);
        device.settings[QStringLiteral("certificate")] = QLatin1String(setting);
        switchOn(device, {"security_policy_none", "anonymous_user"});
        EXPECT_EQ(offered(device), (std::vector<Offer>{{none, modeNone}})) << setting;
        EXPECT_FALSE(fake.hasLogContaining(Level::Debug, QStringLiteral("Adding certificate"))) << setting;
        EXPECT_FALSE(fake.hasLogContaining(Level::Debug, QStringLiteral("loading certificate file"))) << setting;
        UaTestClient client;
        // A default client must still connect to the None endpoint.
        EXPECT_EQ(client.connect(portOf(device)), UA_STATUSCODE_GOOD) << setting;
    }
}

struct PolicyCase {
    const char* policySwitch;
    // Points at one of the file-scope URI constants, which outlive every case.
    const QString* uri;
    const char* modeSwitch;
    UA_MessageSecurityMode mode;
};

// Each encrypted policy in each mode, switched on alone, is offered alone and
// carries a session that reads the server's state.
TEST_F(Security, EachEncryptedPolicyAndModeCarriesASession)
{
    // Five policies times two modes gives ten cases, each switched on alone with anonymous_user.
    const PolicyCase cases[] = {
        {"security_policy_basic128rsa15", &basic128Rsa15, "security_mode_sign", sign},
        {"security_policy_basic128rsa15", &basic128Rsa15, "security_mode_sign_and_encrypt", signAndEncrypt},
        {"security_policy_basic256", &basic256, "security_mode_sign", sign},
        {"security_policy_basic256", &basic256, "security_mode_sign_and_encrypt", signAndEncrypt},
        {"security_policy_basic256sha256", &basic256Sha256, "security_mode_sign", sign},
        {"security_policy_basic256sha256", &basic256Sha256, "security_mode_sign_and_encrypt", signAndEncrypt},
        {"security_policy_aes128_sha256_rsaoaep", &aes128, "security_mode_sign", sign},
        {"security_policy_aes128_sha256_rsaoaep", &aes128, "security_mode_sign_and_encrypt", signAndEncrypt},
        {"security_policy_aes256_sha256_rsapss", &aes256, "security_mode_sign", sign},
        {"security_policy_aes256_sha256_rsapss", &aes256, "security_mode_sign_and_encrypt", signAndEncrypt},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(std::string(c.policySwitch) + " " + c.modeSwitch);
        DeviceInstancePlugin device = serverTestDevice(1);
        useServerIdentity(device, *server);
        switchOn(device, {c.policySwitch, c.modeSwitch, "anonymous_user"});
        // ASSERT stops at the first case that is not offered alone, so the later cases do not run
        // on a bad setup.
        ASSERT_EQ(offered(device), (std::vector<Offer>{{*c.uri, c.mode}}));

        UaTestClient client(encryptedClient(*c.uri, c.mode));
        ASSERT_EQ(client.connect(portOf(device)), UA_STATUSCODE_GOOD);
        UA_ServerState state = UA_SERVERSTATE_UNKNOWN;
        EXPECT_EQ(client.readServerState(&state), UA_STATUSCODE_GOOD);
        // The session must see the server in the RUNNING state.
        EXPECT_EQ(state, UA_SERVERSTATE_RUNNING);
    }
}

TEST_F(Security, PemKeyAndDerKeyBothWork)
{
    // The identity's key in PEM form and in DER form must both give the encrypted endpoint and a
    // working connection.
    for (const QString& key : {server->keyPem, server->keyDer}) {
        SCOPED_TRACE(key.toStdString());
        DeviceInstancePlugin device = serverTestDevice(1);
        useServerIdentity(device, *server);
        device.settings[QStringLiteral("key")] = key;
        switchOn(device, {"security_policy_basic256sha256", "security_mode_sign_and_encrypt", "anonymous_user"});
        ASSERT_EQ(offered(device), (std::vector<Offer>{{basic256Sha256, signAndEncrypt}}));
        UaTestClient client(encryptedClient(basic256Sha256, signAndEncrypt));
        EXPECT_EQ(client.connect(portOf(device)), UA_STATUSCODE_GOOD);
    }
}

}  // namespace
