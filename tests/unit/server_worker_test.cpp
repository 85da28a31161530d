/*
 * Checks OPC_UAWorker through its stack configuration and through live clients on loopback: server
 * naming, version reporting, port validation and the start/stop lifecycle. configOf and serverUrls
 * read the configuration straight from the worker's server object, so several tests check what
 * construction alone produced, without calling doWork. Tests that do call doWork start the serving
 * thread and then reach it on the device port with UaTestClient or getEndpoints. PortBlocker plays
 * another program holding the port. It makes a worker's start fail, and after a worker is
 * destroyed it shows that the port was released.
 */
#include "FakeHost.h"
#include "ServerTestDevice.h"
#include "TestCertificates.h"
#include "UaTestClient.h"
#include "server/OPC_UAWorker.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using Level = HostBackend::LogLevel;

UA_ServerConfig* configOf(OPC_UAWorker& worker)
{
    // Returns the stack's live configuration through a pointer, so the tests read exactly what the
    // worker's constructor left in it.
    return UA_Server_getConfig(worker.server.get());
}

// Converts each configured server URL to text in the stack's order; with no configured URLs the
// list is empty.
QStringList serverUrls(OPC_UAWorker& worker)
{
    QStringList urls;
    const UA_ServerConfig* config = configOf(worker);
    for (size_t i = 0; i < config->serverUrlsSize; ++i)
        urls.append(toQString(config->serverUrls[i]));
    return urls;
}

// Listens on a TCP port on every address, IPv4 and IPv6, like another program would.
class PortBlocker {
public:
    // Opens an IPv6 stream socket; because IPV6_V6ONLY is cleared below, binding to in6addr_any
    // also covers IPv4, so one socket blocks the port for both address families.
    explicit PortBlocker(unsigned short port) : fd_(::socket(AF_INET6, SOCK_STREAM, 0))
    {
        const int dualStack = 0;
        ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &dualStack, sizeof(dualStack));
        // Closed connections may linger on the port; only a listener counts.
        const int reuse = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(port);
        // bound_ is true only when both bind and listen succeed; while another listener holds the
        // port, bind fails and bound() reports false.
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd_, 1) == 0;
    }
    // Closing the socket frees the port as soon as the blocker leaves scope, so one round's check
    // does not block the next round's worker.
    ~PortBlocker() { ::close(fd_); }
    bool bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

// Gives each test a fresh FakeHost and PluginInterface; tests set host.version before constructing
// a worker, because the version is read during construction.
class Worker : public ::testing::Test {
protected:
    FakeHost fake;
    PluginInterface host;
};

TEST(DottedConnectorVersion, SeparatesEveryDigitOfTheHundredths)
{
    // Each decimal digit becomes one dotted part, padded with leading zeros to at least three
    // parts: 26 gives 0.2.6, 5 gives 0.0.5, and 1234 keeps four parts as 1.2.3.4.
    const std::pair<unsigned, const char*> cases[] = {
        {26, "0.2.6"}, {107, "1.0.7"}, {1234, "1.2.3.4"}, {0, "0.0.0"}, {5, "0.0.5"}, {100, "1.0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dottedConnectorVersion(c.first), QLatin1String(c.second)) << c.first;
}

// A setting that is no TCP port never reaches the stack as one of its low
// 16 bits (65537 would open port 1), and such a worker does not start.
TEST_F(Worker, PortSettingIsATcpPortOrNothing)
{
    // Surrounding spaces are trimmed, so ' 4841 ' still opens 4841; values above 65535, negatives,
    // letters and the empty string all leave port 0 in the URL.
    const std::pair<const char*, const char*> cases[] = {
        {"4841", "opc.tcp://:4841"}, {" 4841 ", "opc.tcp://:4841"}, {"70000", "opc.tcp://:0"},
        {"65537", "opc.tcp://:0"},   {"-1", "opc.tcp://:0"},         {"abc", "opc.tcp://:0"},
        {"", "opc.tcp://:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        DeviceInstancePlugin device = serverTestDevice(1);
        device.settings[QStringLiteral("port")] = QLatin1String(c.first);
        switchOn(device, {"security_policy_none"});
        OPC_UAWorker worker(host, device);
        EXPECT_EQ(serverUrls(worker), QStringList{QLatin1String(c.second)});
        // Only a rejected setting leaves listenPort at 0; doWork then reports an invalid endpoint
        // URL and creates no server thread.
        if (worker.listenPort == 0) {
            EXPECT_EQ(worker.doWork(), UA_STATUSCODE_BADTCPENDPOINTURLINVALID);
            EXPECT_FALSE(worker.serverThread.joinable());
        }
    }
}

struct NamingCase {
    const char* name;
    const char* description;
    const char* applicationName;
    const char* productName;
    const char* applicationUri;
};

TEST_F(Worker, NamesTheServerAfterTheDevice)
{
    // The application name is the trimmed device name, otherwise the trimmed description,
    // otherwise a fixed default. The product name appends a suffix to the untrimmed name. The URI
    // turns each space of the untrimmed name into a dot, so ' Oven ' puts '.Oven.' inside it.
    const NamingCase cases[] = {
        {"Line 1 Press", "", "Line 1 Press", "Line 1 Press - powered by ZEL Connect", "urn:Line.1.Press.ZELConnect"},
        {" Oven ", "", "Oven", " Oven  - powered by ZEL Connect", "urn:.Oven..ZELConnect"},
        {"", " Main press ", "Main press", " - powered by ZEL Connect", "urn:.ZELConnect"},
        {"", "", "ZEL Connect OPC-UA server", " - powered by ZEL Connect", "urn:.ZELConnect"},
    };
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceInstancePlugin device = serverTestDevice(1, QLatin1String(c.name));
        device.description = QLatin1String(c.description);
        switchOn(device, {"security_policy_none"});
        OPC_UAWorker worker(host, device);
        const UA_ServerConfig* config = configOf(worker);
        EXPECT_EQ(toQString(config->applicationDescription.applicationName.text), QLatin1String(c.applicationName));
        EXPECT_EQ(toQString(config->applicationDescription.applicationName.locale), QStringLiteral("en"));
        EXPECT_EQ(toQString(config->applicationDescription.applicationUri), QLatin1String(c.applicationUri));
        EXPECT_EQ(toQString(config->buildInfo.productName), QLatin1String(c.productName));
    }
}

TEST_F(Worker, SoftwareVersionFollowsThePluginVersionWith26WhenUnknown)
{
    // Version 0 counts as unknown and falls back to 26, dotted as 0.2.6; the build number is the
    // same value without dots.
    const std::tuple<unsigned, const char*, const char*> cases[] = {{0, "0.2.6", "26"}, {107, "1.0.7", "107"}};
    for (const auto& [version, dotted, build] : cases) {
        host.version = version;
        DeviceInstancePlugin device = serverTestDevice(1);
        switchOn(device, {"security_policy_none"});
        OPC_UAWorker worker(host, device);
        EXPECT_EQ(toQString(configOf(worker)->buildInfo.softwareVersion), QLatin1String(dotted));
        EXPECT_EQ(toQString(configOf(worker)->buildInfo.buildNumber), QLatin1String(build));
    }
}

TEST_F(Worker, ClientsReadBuildInfoAndApplicationDescription)
{
    host.version = 107;
    DeviceInstancePlugin device = serverTestDevice(5, QStringLiteral("Line 1 Press"));
    switchOn(device, {"security_policy_none", "anonymous_user"});
    // The build date must fall between these two clock readings, so it is stamped while the worker
    // is constructed.
    const UA_DateTime before = UA_DateTime_now();
    OPC_UAWorker worker(host, device);
    const UA_DateTime after = UA_DateTime_now();
    // doWork starts the serving thread, so the client below reaches a listening server.
    worker.doWork();

    UaTestClient client;
    ASSERT_EQ(client.connect(portOf(device)), UA_STATUSCODE_GOOD);
    const std::pair<UA_UInt32, const char*> texts[] = {
        {UA_NS0ID_SERVER_SERVERSTATUS_BUILDINFO_PRODUCTNAME, "Line 1 Press - powered by ZEL Connect"},
        {UA_NS0ID_SERVER_SERVERSTATUS_BUILDINFO_MANUFACTURERNAME, "ZEL Connect"},
        {UA_NS0ID_SERVER_SERVERSTATUS_BUILDINFO_PRODUCTURI, "http://www.zel-connect.com"},
        {UA_NS0ID_SERVER_SERVERSTATUS_BUILDINFO_SOFTWAREVERSION, "1.0.7"},
        {UA_NS0ID_SERVER_SERVERSTATUS_BUILDINFO_BUILDNUMBER, "107"},
    };
    for (const auto& [node, expected] : texts) {
        QString text;
        EXPECT_EQ(client.readText(UA_NODEID_NUMERIC(0, node), &text), UA_STATUSCODE_GOOD) << node;
        EXPECT_EQ(text, QLatin1String(expected)) << node;
    }
    UaVariant buildDate;
    ASSERT_EQ(client.read(UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_SERVERSTATUS_BUILDINFO_BUILDDATE), buildDate.get()),
              UA_STATUSCODE_GOOD);
    ASSERT_TRUE(UA_Variant_hasScalarType(buildDate.get(), &UA_TYPES[UA_TYPES_DATETIME]));
    // The cast relies on the scalar DateTime check just above.
    const UA_DateTime built = *static_cast<const UA_DateTime*>(buildDate->data);
    EXPECT_GE(built, before);
    EXPECT_LE(built, after);

    std::vector<EndpointSummary> endpoints;
    ASSERT_EQ(getEndpoints(portOf(device), &endpoints), UA_STATUSCODE_GOOD);
    // With only the None policy switched on, the server offers exactly one endpoint.
    ASSERT_EQ(endpoints.size(), 1u);
    EXPECT_EQ(endpoints[0].applicationUri, QStringLiteral("urn:Line.1.Press.ZELConnect"));
    EXPECT_EQ(endpoints[0].productUri, QStringLiteral("http://www.zel-connect.com"));
    EXPECT_EQ(endpoints[0].applicationName, QStringLiteral("Line 1 Press"));
    EXPECT_EQ(endpoints[0].applicationType, UA_APPLICATIONTYPE_SERVER);
}

TEST_F(Worker, ServesOnlyOnTheDevicePort)
{
    DeviceInstancePlugin device = serverTestDevice(1);
    switchOn(device, {"security_policy_none", "anonymous_user"});
    OPC_UAWorker worker(host, device);
    worker.doWork();
    std::vector<EndpointSummary> endpoints;
    ASSERT_EQ(getEndpoints(portOf(device), &endpoints), UA_STATUSCODE_GOOD);
    // The server URL carries no host name, only the device port, and every endpoint URL a client
    // receives ends in that same port.
    EXPECT_EQ(serverUrls(worker), QStringList{QStringLiteral("opc.tcp://:%1").arg(portOf(device))});
    for (const EndpointSummary& endpoint : endpoints)
        EXPECT_TRUE(endpoint.endpointUrl.endsWith(QStringLiteral(":%1").arg(portOf(device))));
}

TEST_F(Worker, RunsFromConstructionUntilEndProcessEvenWithoutThread)
{
    DeviceInstancePlugin device = serverTestDevice(1);
    switchOn(device, {"security_policy_none"});
    OPC_UAWorker worker(host, device);
    // Construction alone marks the worker running without creating a thread; endProcess has to
    // clear that state and may be called a second time.
    EXPECT_TRUE(worker.isRunning());
    EXPECT_FALSE(worker.serverThread.joinable());
    worker.endProcess();
    EXPECT_FALSE(worker.isRunning());
    worker.endProcess();  // harmless again
    EXPECT_FALSE(worker.isRunning());
}

TEST_F(Worker, EndProcessStopsTheServerLoop)
{
    DeviceInstancePlugin device = serverTestDevice(1);
    switchOn(device, {"security_policy_none", "anonymous_user"});
    OPC_UAWorker worker(host, device);
    worker.doWork();
    // Waits until the port accepts connections, so endProcess stops a loop that is actually
    // serving.
    ASSERT_TRUE(waitForListening(portOf(device)));
    worker.endProcess();
    EXPECT_FALSE(worker.isRunning());
    // After endProcess the thread is no longer joinable, and a new connection to the port fails.
    EXPECT_FALSE(worker.serverThread.joinable());
    UaTestClient client;
    EXPECT_NE(UA_Client_connect(client.get(), endpointUrl(portOf(device)).toUtf8().constData()), UA_STATUSCODE_GOOD);
}

TEST_F(Worker, PortHeldByAnotherProgramIsReportedAndEndsPromptly)
{
    DeviceInstancePlugin device = serverTestDevice(9, QStringLiteral("Blocked"));
    switchOn(device, {"security_policy_none", "anonymous_user"});
    // The blocker takes the port on both address families before the worker is constructed.
    PortBlocker blocker(portOf(device));
    ASSERT_TRUE(blocker.bound());
    OPC_UAWorker worker(host, device);
    // Refused before the stack tries: its bind would succeed on the other
    // address family and leave a server on half its port.
    EXPECT_EQ(worker.doWork(), UA_STATUSCODE_BADRESOURCEUNAVAILABLE);
    EXPECT_FALSE(worker.serverThread.joinable());
    // The stack's own bind error text must not appear among the warnings, which shows that the
    // worker refused the busy port before the stack bound anything.
    EXPECT_FALSE(fake.hasLogContaining(Level::Warning, QStringLiteral("Address already in use")));
    worker.endProcess();
}

// Run under OPC_SANITIZE=address (or valgrind): each round must leave nothing behind.
TEST_F(Worker, RepeatedStartAndStopFreesEverything)
{
    // The certificates are generated once and shared between tests; error() is empty only when
    // both identities were made.
    TestCertificates& certificates = TestCertificates::shared();
    const TestIdentity& server =
        certificates.identity(QStringLiteral("server"), QStringLiteral("urn:Test.Device.ZELConnect"));
    const TestIdentity& application =
        certificates.identity(QStringLiteral("client"), QStringLiteral("urn:zel:test:client"));
    ASSERT_TRUE(certificates.error().isEmpty()) << certificates.error().toStdString();
    DeviceInstancePlugin device = serverTestDevice(1);
    useServerIdentity(device, server);
    // Every policy and mode is switched on, so each round builds the full set of secured
    // endpoints, and the sanitizer checks that all of them are freed.
    switchOn(device, {"security_policy_none", "security_policy_basic256sha256", "security_policy_aes128_sha256_rsaoaep",
                      "security_mode_sign", "security_mode_sign_and_encrypt", "anonymous_user"});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto worker = std::make_unique<OPC_UAWorker>(host, device);
        worker->doWork();
        UaClientOptions options;
        // Connects with Basic256Sha256 sign-and-encrypt and trusts the server's certificate, so
        // each round sets up the encrypted channel.
        options.mode = UA_MESSAGESECURITYMODE_SIGNANDENCRYPT;
        options.policyUri = QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256");
        options.application = &application;
        options.trustedServer = &server;
        {
            UaTestClient client(options);
            ASSERT_EQ(client.connect(portOf(device)), UA_STATUSCODE_GOOD);
            UA_ServerState state = UA_SERVERSTATE_UNKNOWN;
            ASSERT_EQ(client.readServerState(&state), UA_STATUSCODE_GOOD);
            EXPECT_EQ(state, UA_SERVERSTATE_RUNNING);
        }
        // Destroying the worker has to stop its thread and close its listening socket before the
        // blocker below tries to bind.
        worker.reset();
        // The listening socket went with the server: the port is free for the next round.
        PortBlocker blocker(portOf(device));
        EXPECT_TRUE(blocker.bound());
    }
}

}  // namespace
