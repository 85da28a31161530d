// Hostile clients through the stack's own client: node management, session
// floods, oversized requests and password guessing. The server must refuse
// what no client may do and keep serving everyone else.
#include "FakeHost.h"
#include "FreePort.h"
#include "UaTestClient.h"
#include "plugin/OpcUAServer.h"
#include "plugin/PluginIdentity.h"
#include "server/ClientGuard.h"
#include "server/MemoryRelease.h"
#include "server/ServerLimits.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using UaBrowseResponse = UaHolder<UA_BrowseResponse, UA_TYPES_BROWSERESPONSE>;

using Login = UaClientOptions::Login;
using Level = HostBackend::LogLevel;

// Alice's real password; the guessing test uses other texts, and every other login uses this one.
const QString password = QStringLiteral("s3cret-Pa55");

#if defined(__SANITIZE_ADDRESS__)
// The compiler defines __SANITIZE_ADDRESS__ in AddressSanitizer builds; the memory test then ends
// before its resident-size check.
constexpr bool sanitizedAllocator = true;
#else
constexpr bool sanitizedAllocator = false;
#endif

std::string urlOf(const char* host, unsigned short port)
{
    return std::string("opc.tcp://") + host + ":" + std::to_string(port);
}

// A client with a secure channel and no session, for hand-made requests.
class BareChannel {
public:
    // Only a secure channel is opened and no session, so requests can be sent by hand. The result
    // is kept in status_ for the caller to check instead of failing here.
    explicit BareChannel(unsigned short port) : url_(urlOf("localhost", port)), client_(UA_Client_new())
    {
        UA_ClientConfig_setDefault(UA_Client_getConfig(client_));
        status_ = UA_Client_connectSecureChannel(client_, url_.c_str());
    }
    // Disconnects and frees the client, so each BareChannel in the flood loop closes its channel
    // at the end of its iteration, leaving behind the sessions it created.
    ~BareChannel()
    {
        UA_Client_disconnect(client_);
        UA_Client_delete(client_);
    }
    BareChannel(const BareChannel&) = delete;
    BareChannel& operator=(const BareChannel&) = delete;

    UA_StatusCode status() const { return status_; }

    // CreateSession as a flooding client sends it: never followed by ActivateSession.
    UA_StatusCode createSession(double requestedTimeoutMs, double* revisedTimeoutMs)
    {
        UA_CreateSessionRequest request;
        UA_CreateSessionRequest_init(&request);
        request.requestedSessionTimeout = requestedTimeoutMs;
        request.sessionName = UA_STRING(const_cast<char*>("flood"));
        request.endpointUrl = UA_STRING(const_cast<char*>(url_.c_str()));
        request.clientDescription.applicationUri = UA_STRING(const_cast<char*>("urn:hostile:flood"));
        request.clientDescription.applicationType = UA_APPLICATIONTYPE_CLIENT;
        UA_CreateSessionResponse response;
        UA_CreateSessionResponse_init(&response);
        __UA_Client_Service(client_, &request, &UA_TYPES[UA_TYPES_CREATESESSIONREQUEST], &response,
                            &UA_TYPES[UA_TYPES_CREATESESSIONRESPONSE]);
        const UA_StatusCode status = response.responseHeader.serviceResult;
        *revisedTimeoutMs = response.revisedSessionTimeout;
        UA_CreateSessionResponse_clear(&response);
        return status;
    }

private:
    std::string url_;
    UA_Client* client_;
    UA_StatusCode status_;
};

// Every test starts with user alice, a host value of 42 for "Level", and device 1 listening on a
// free port with anonymous login on. TearDown stops the plug-in after each test.
class HostileSessions : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.addUser(QStringLiteral("alice"), password);
        host.setValue(QStringLiteral("Level"), QStringLiteral("42"));
        startDevice(1, port, true);
    }
    void TearDown() override { plugin.stopPlugin(); }

    // Builds a device with the items Level and Note on onPort and waits until the port listens.
    // Item ids 10+id and 20+id keep the items of two devices apart. The ASSERT inside this helper
    // ends only the helper, not the calling test.
    void startDevice(int id, unsigned short onPort, bool anonymous)
    {
        ItemInstancePlugin level;
        level.id = 10 + id;
        level.deviceId = id;
        level.name = QStringLiteral("Level");
        level.enabled = true;
        level.settings = {{"data_type", "5"},
                          {"node_type", "0"},
                          {"namespace_orig", defaultNamespaceUri},
                          {"folder_path_orig", "/Plant"}};
        // Note is a copy of Level, so it shares Level's namespace, folder and node type and
        // differs only in id, name and data_type.
        ItemInstancePlugin note = level;
        note.id = 20 + id;
        note.name = QStringLiteral("Note");
        note.settings[QStringLiteral("data_type")] = QStringLiteral("11");
        DeviceInstancePlugin device;
        device.id = id;
        device.name = QStringLiteral("Hostile %1").arg(id);
        // Only security policy None is offered, with no certificate or key; the anonymous flag
        // decides whether a login without a user is accepted.
        device.settings = {{"port", QString::number(onPort)},
                           {"certificate", "none"},
                           {"key", "none"},
                           {"security_policy_none", "1"},
                           {"anonymous_user", anonymous ? "1" : "0"}};
        device.items = {level, note};
        LogList list;
        list.device = device;
        plugin.readData(&list);
        ASSERT_TRUE(waitForListening(onPort));
    }

    // Builds client options that log in with a user name and password instead of anonymously.
    static UaClientOptions user(const QString& name, const QString& secret)
    {
        UaClientOptions options;
        options.login = Login::UserName;
        options.userName = name;
        options.password = secret;
        return options;
    }

    // Asks the server for the index of the default namespace URI, because the index is assigned by
    // the server. EXPECT is used instead of ASSERT because the function returns a value. The
    // string id points at a literal, so the returned NodeId needs no clearing.
    UA_NodeId levelNode(UA_Client* client)
    {
        UaString uri(toUaStringCopy(defaultNamespaceUri));
        UA_UInt16 ns = 0;
        EXPECT_EQ(UA_Client_NamespaceGetIndex(client, uri.get(), &ns), UA_STATUSCODE_GOOD);
        return UA_NODEID_STRING(ns, const_cast<char*>("Level"));
    }

    // Level must read back as a scalar Int32 equal to 42, the value that SetUp gave the host as
    // the text "42".
    void expectLevelServed(UaTestClient& client)
    {
        UaVariant value;
        ASSERT_EQ(client.read(levelNode(client.get()), value.get()), UA_STATUSCODE_GOOD);
        ASSERT_TRUE(UA_Variant_hasScalarType(value.get(), &UA_TYPES[UA_TYPES_INT32]));
        EXPECT_EQ(*static_cast<UA_Int32*>(value->data), 42);
    }

    // The references that point at node: the folder's Organizes among them.
    static UaBrowseResponse browseInverse(UA_Client* client, const UA_NodeId& node)
    {
        UA_BrowseDescription description;
        UA_BrowseDescription_init(&description);
        description.nodeId = node;
        description.browseDirection = UA_BROWSEDIRECTION_INVERSE;
        description.resultMask = UA_BROWSERESULTMASK_ALL;
        UA_BrowseRequest request;
        UA_BrowseRequest_init(&request);
        request.nodesToBrowse = &description;
        request.nodesToBrowseSize = 1;
        return UaBrowseResponse(UA_Client_Service_browse(client, request));
    }

    // A failed browse, or a browse with other than one result, counts as 0, so the
    // ASSERT_GT(linksBefore, 0u) in the test also catches a browse that went wrong.
    size_t inverseReferences(UA_Client* client, const UA_NodeId& node)
    {
        const UaBrowseResponse response = browseInverse(client, node);
        if (response->responseHeader.serviceResult != UA_STATUSCODE_GOOD || response->resultsSize != 1)
            return 0;
        return response->results[0].referencesSize;
    }

    // Reads the server's session diagnostics array. An empty list means either the read failed or
    // the value was not that type, so the caller cannot tell this from "no sessions".
    std::vector<UA_NodeId> sessionIds(UA_Client* client)
    {
        UaVariant value;
        const UA_NodeId arrayId =
            UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_SERVERDIAGNOSTICS_SESSIONSDIAGNOSTICSSUMMARY_SESSIONDIAGNOSTICSARRAY);
        std::vector<UA_NodeId> ids;
        if (UA_Client_readValueAttribute(client, arrayId, value.get()) != UA_STATUSCODE_GOOD ||
            value->type != &UA_TYPES[UA_TYPES_SESSIONDIAGNOSTICSDATATYPE])
            return ids;
        const auto* sessions = static_cast<const UA_SessionDiagnosticsDataType*>(value->data);
        for (size_t i = 0; i < value->arrayLength; ++i)
            ids.push_back(sessions[i].sessionId);  // GUID ids own no memory
        return ids;
    }

    FakeHost host;
    OpcUAServer plugin;
    unsigned short port = freeTcpPort();
};

struct NodeManagementCase {
    const char* who;
    bool loggedIn;
};

// Runs the node-management test once per NodeManagementCase: once anonymous, once as alice.
class NodeManagement : public HostileSessions, public ::testing::WithParamInterface<NodeManagementCase> {};

TEST_P(NodeManagement, EveryRequestIsRefusedAndTheAddressSpaceStays)
{
    UaTestClient client(GetParam().loggedIn ? user(QStringLiteral("alice"), password) : UaClientOptions{});
    ASSERT_EQ(client.connect(port), UA_STATUSCODE_GOOD);
    UA_Client* raw = client.get();
    const UA_NodeId level = levelNode(raw);
    // At least one reference must point at Level before anything is tried, so an equal count at
    // the end shows that nothing was unlinked.
    const size_t linksBefore = inverseReferences(raw, level);
    ASSERT_GT(linksBefore, 0u);

    // Asks for a new variable "Injected" under the Objects folder. UA_ExtensionObject_setValue
    // stores a pointer to the stack attributes without copying them, so addNode needs no clear.
    UA_AddNodesItem addNode;
    UA_AddNodesItem_init(&addNode);
    addNode.parentNodeId.nodeId = UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER);
    addNode.referenceTypeId = UA_NODEID_NUMERIC(0, UA_NS0ID_ORGANIZES);
    addNode.requestedNewNodeId.nodeId = UA_NODEID_STRING(1, const_cast<char*>("Injected"));
    addNode.browseName = UA_QUALIFIEDNAME(1, const_cast<char*>("Injected"));
    addNode.nodeClass = UA_NODECLASS_VARIABLE;
    addNode.typeDefinition.nodeId = UA_NODEID_NUMERIC(0, UA_NS0ID_BASEDATAVARIABLETYPE);
    UA_VariableAttributes attributes = UA_VariableAttributes_default;
    UA_ExtensionObject_setValue(&addNode.nodeAttributes, &attributes, &UA_TYPES[UA_TYPES_VARIABLEATTRIBUTES]);
    UA_AddNodesRequest addNodes;
    UA_AddNodesRequest_init(&addNodes);
    addNodes.nodesToAdd = &addNode;
    addNodes.nodesToAddSize = 1;
    UA_AddNodesResponse added = UA_Client_Service_addNodes(raw, addNodes);
    ASSERT_EQ(added.resultsSize, 1u);
    EXPECT_EQ(added.results[0].statusCode, UA_STATUSCODE_BADUSERACCESSDENIED);
    UA_AddNodesResponse_clear(&added);

    // Would hang Level under the Objects folder a second time.
    UA_AddReferencesItem addReference;
    UA_AddReferencesItem_init(&addReference);
    addReference.sourceNodeId = UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER);
    addReference.referenceTypeId = UA_NODEID_NUMERIC(0, UA_NS0ID_ORGANIZES);
    addReference.isForward = true;
    addReference.targetNodeId.nodeId = level;
    addReference.targetNodeClass = UA_NODECLASS_VARIABLE;
    UA_AddReferencesRequest addReferences;
    UA_AddReferencesRequest_init(&addReferences);
    addReferences.referencesToAdd = &addReference;
    addReferences.referencesToAddSize = 1;
    UA_AddReferencesResponse referenced = UA_Client_Service_addReferences(raw, addReferences);
    ASSERT_EQ(referenced.resultsSize, 1u);
    EXPECT_EQ(referenced.results[0], UA_STATUSCODE_BADUSERACCESSDENIED);
    UA_AddReferencesResponse_clear(&referenced);

    // Unlink the variable from every node that points at it.
    std::vector<UA_DeleteReferencesItem> unlinks;
    {
        const UaBrowseResponse browsed = browseInverse(raw, level);
        ASSERT_EQ(browsed->resultsSize, 1u);
        for (size_t i = 0; i < browsed->results[0].referencesSize; ++i) {
            const UA_ReferenceDescription& reference = browsed->results[0].references[i];
            UA_DeleteReferencesItem item;
            UA_DeleteReferencesItem_init(&item);
            UA_NodeId_copy(&reference.nodeId.nodeId, &item.sourceNodeId);
            UA_NodeId_copy(&reference.referenceTypeId, &item.referenceTypeId);
            // The browsed node is the source and Level the target, so isForward true describes the
            // existing link. deleteBidirectional asks for both directions to be removed.
            item.isForward = true;
            UA_NodeId_copy(&level, &item.targetNodeId.nodeId);
            item.deleteBidirectional = true;
            unlinks.push_back(item);
        }
    }
    UA_DeleteReferencesRequest deleteReferences;
    UA_DeleteReferencesRequest_init(&deleteReferences);
    deleteReferences.referencesToDelete = unlinks.data();
    deleteReferences.referencesToDeleteSize = unlinks.size();
    UA_DeleteReferencesResponse unlinked = UA_Client_Service_deleteReferences(raw, deleteReferences);
    ASSERT_EQ(unlinked.resultsSize, unlinks.size());
    for (size_t i = 0; i < unlinked.resultsSize; ++i)
        EXPECT_EQ(unlinked.results[i], UA_STATUSCODE_BADUSERACCESSDENIED);
    UA_DeleteReferencesResponse_clear(&unlinked);
    for (UA_DeleteReferencesItem& item : unlinks)
        UA_DeleteReferencesItem_clear(&item);

    // Deleting Level together with every reference that targets it is the last and widest request;
    // it too must be refused.
    UA_DeleteNodesItem deleteNode;
    UA_DeleteNodesItem_init(&deleteNode);
    deleteNode.nodeId = level;
    deleteNode.deleteTargetReferences = true;
    UA_DeleteNodesRequest deleteNodes;
    UA_DeleteNodesRequest_init(&deleteNodes);
    deleteNodes.nodesToDelete = &deleteNode;
    deleteNodes.nodesToDeleteSize = 1;
    UA_DeleteNodesResponse deleted = UA_Client_Service_deleteNodes(raw, deleteNodes);
    ASSERT_EQ(deleted.resultsSize, 1u);
    EXPECT_EQ(deleted.results[0], UA_STATUSCODE_BADUSERACCESSDENIED);
    UA_DeleteNodesResponse_clear(&deleted);

    // Everything as the configuration built it.
    expectLevelServed(client);
    // The number of inverse references is unchanged, and reading the requested Injected id fails
    // with BadNodeIdUnknown.
    EXPECT_EQ(inverseReferences(raw, level), linksBefore);
    UaVariant injected;
    EXPECT_EQ(UA_Client_readValueAttribute(raw, UA_NODEID_STRING(1, const_cast<char*>("Injected")), injected.get()),
              UA_STATUSCODE_BADNODEIDUNKNOWN);
}

// The test name gets the case's who text as its suffix, for example ".../anonymous" or
// ".../alice".
INSTANTIATE_TEST_SUITE_P(Sessions, NodeManagement,
                         ::testing::Values(NodeManagementCase{"anonymous", false}, NodeManagementCase{"alice", true}),
                         [](const auto& info) { return std::string(info.param.who); });

// Starts a second device with anonymous login off while capturing stdout, so the stack's console
// output is checked as well as the host's log lines.
TEST_F(HostileSessions, StartsWithoutClaimingThatUsersHaveAllPermissions)
{
    testing::internal::CaptureStdout();
    startDevice(2, freeTcpPort(), false);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("Unconfigured AccessControl"), std::string::npos) << printed;
    for (const FakeHost::LogLine& line : host.logs())
        EXPECT_FALSE(line.text.contains(QStringLiteral("Unconfigured AccessControl"))) << line.text.toStdString();
}

// Makes 40 × 3 = 120 CreateSession attempts, each asking for a one-hour timeout. Failed attempts
// are skipped and successful ones counted.
TEST_F(HostileSessions, AnOperatorLogsInDuringASessionFloodAndTheFloodExpires)
{
    // 40 channels, three hour-long sessions on each, never activated, then gone.
    size_t created = 0;
    for (int channel = 0; channel < 40; ++channel) {
        BareChannel bare(port);
        ASSERT_EQ(bare.status(), UA_STATUSCODE_GOOD);
        for (int i = 0; i < 3; ++i) {
            double revised = 0;
            if (bare.createSession(3600.0 * 1000, &revised) != UA_STATUSCODE_GOOD)
                continue;
            ++created;
            // Each revised timeout must be cut to at most serverLimits::sessionTimeoutMs, although
            // 3,600,000 ms was asked for.
            EXPECT_LE(revised, serverLimits::sessionTimeoutMs);
        }
    }
    // More sessions must be created over the run than one peer may hold at once, so the flood
    // really goes past the per-peer cap.
    EXPECT_GT(created, ClientGuard::sessionsPerPeer);

    UaTestClient operatorClient(user(QStringLiteral("alice"), password));
    ASSERT_EQ(operatorClient.connect(port), UA_STATUSCODE_GOOD);
    expectLevelServed(operatorClient);
    // Alice logs in from the same address as the flood, and the diagnostics list must then show at
    // most sessionsPerPeer sessions.
    EXPECT_LE(sessionIds(operatorClient.get()).size(), ClientGuard::sessionsPerPeer);

    // The unactivated sessions are closed after their grace; the operator's stays.
    const auto deadline = std::chrono::steady_clock::now() + ClientGuard::unactivatedSessionGrace * 3;
    while (sessionIds(operatorClient.get()).size() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sessionIds(operatorClient.get()).size(), 1u);
    expectLevelServed(operatorClient);
}

// Fills one peer's whole quota with anonymous clients; one more connection from the same address
// must be refused.
TEST_F(HostileSessions, OnePeerHoldsOnlyItsShareOfTheSessions)
{
    std::vector<std::unique_ptr<UaTestClient>> held;
    for (size_t i = 0; i < ClientGuard::sessionsPerPeer; ++i) {
        held.push_back(std::make_unique<UaTestClient>());
        ASSERT_EQ(held.back()->connect(port), UA_STATUSCODE_GOOD) << i;
    }
    UaTestClient oneTooMany;
    EXPECT_NE(oneTooMany.connect(port), UA_STATUSCODE_GOOD);

    // Another address is served, and the peer gets its slots back as it closes sessions.
    UaTestClient elsewhere;
    // Connects by URL to the IPv6 loopback so the server sees another peer address, which must
    // still be served while the first peer is full.
    ASSERT_EQ(UA_Client_connect(elsewhere.get(), urlOf("[::1]", port).c_str()), UA_STATUSCODE_GOOD);
    expectLevelServed(elsewhere);
    // Destroying one held client closes its session and frees one slot, so the next connection
    // from that peer must succeed.
    held.pop_back();
    UaTestClient again;
    ASSERT_EQ(again.connect(port), UA_STATUSCODE_GOOD);
    expectLevelServed(again);
}

TEST_F(HostileSessions, RequestsBeyondTheOperationLimitsAreRefused)
{
    UaTestClient client;
    ASSERT_EQ(client.connect(port), UA_STATUSCODE_GOOD);
    const UA_NodeId level = levelNode(client.get());
    // Measured after the client connected, so the client's own setup is not counted against the
    // allowance.
    const long long residentBefore = residentBytes();

    // The oversized Browse of the report: tens of thousands of entries.
    std::vector<UA_BrowseDescription> descriptions(30000);
    for (UA_BrowseDescription& description : descriptions) {
        UA_BrowseDescription_init(&description);
        description.nodeId = UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER);
        description.browseDirection = UA_BROWSEDIRECTION_BOTH;
        description.resultMask = UA_BROWSERESULTMASK_ALL;
    }
    UA_BrowseRequest browse;
    UA_BrowseRequest_init(&browse);
    browse.nodesToBrowse = descriptions.data();
    browse.nodesToBrowseSize = descriptions.size();
    UA_BrowseResponse refused = UA_Client_Service_browse(client.get(), browse);
    EXPECT_EQ(refused.responseHeader.serviceResult, UA_STATUSCODE_BADTOOMANYOPERATIONS);
    UA_BrowseResponse_clear(&refused);

    // One read more than serverLimits::nodesPerRead; if the limit were 1000, the request would
    // carry 1001 items and must be refused as a whole.
    std::vector<UA_ReadValueId> reads(serverLimits::nodesPerRead + 1);
    for (UA_ReadValueId& read : reads) {
        UA_ReadValueId_init(&read);
        read.nodeId = level;
        read.attributeId = UA_ATTRIBUTEID_VALUE;
    }
    UA_ReadRequest readRequest;
    UA_ReadRequest_init(&readRequest);
    readRequest.nodesToRead = reads.data();
    readRequest.nodesToReadSize = reads.size();
    UA_ReadResponse readRefused = UA_Client_Service_read(client.get(), readRequest);
    EXPECT_EQ(readRefused.responseHeader.serviceResult, UA_STATUSCODE_BADTOOMANYOPERATIONS);
    UA_ReadResponse_clear(&readRefused);

    // The largest Browse allowed is answered, each node paged at the reference limit.
    browse.nodesToBrowseSize = serverLimits::nodesPerBrowse;
    for (int round = 0; round < 3; ++round) {
        UA_BrowseResponse answered = UA_Client_Service_browse(client.get(), browse);
        EXPECT_EQ(answered.responseHeader.serviceResult, UA_STATUSCODE_GOOD);
        ASSERT_EQ(answered.resultsSize, serverLimits::nodesPerBrowse);
        for (size_t i = 0; i < answered.resultsSize; ++i)
            EXPECT_LE(answered.results[i].referencesSize, serverLimits::referencesPerNode);
        UA_BrowseResponse_clear(&answered);
    }
    // Frees the test's own 30000-entry array, so it does not count against the server's memory
    // allowance.
    descriptions.clear();
    descriptions.shrink_to_fit();
    expectLevelServed(client);

    // Memory comes back near where it was (the server runs in this process).
    // AddressSanitizer's allocator keeps freed memory in quarantine, so only
    // the plain build can tell.
    if (sanitizedAllocator)
        return;
    // Allows 24 MiB above the earlier resident size, polling every 250 ms for up to 15 s for the
    // memory to come back.
    const long long allowance = 24LL * 1024 * 1024;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (residentBytes() > residentBefore + allowance && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_LE(residentBytes(), residentBefore + allowance)
        << "before " << residentBefore / 1024 << " kB, now " << residentBytes() / 1024 << " kB";
}

TEST_F(HostileSessions, AStringBeyondTheMessageLimitNeverArrives)
{
    UaTestClient client;
    ASSERT_EQ(client.connect(port), UA_STATUSCODE_GOOD);
    UaString uri(toUaStringCopy(defaultNamespaceUri));
    UA_UInt16 ns = 0;
    ASSERT_EQ(UA_Client_NamespaceGetIndex(client.get(), uri.get(), &ns), UA_STATUSCODE_GOOD);
    const UA_NodeId note = UA_NODEID_STRING(ns, const_cast<char*>("Note"));
    // The text is all ASCII 'w', so its UTF-8 length in bytes equals bytes. The write goes to the
    // Note item.
    const auto write = [&](UA_Client* writer, int bytes) {
        const QString text(bytes, QLatin1Char('w'));
        UaString value(toUaStringCopy(text));
        UaVariant variant;
        UA_Variant_setScalarCopy(variant.get(), value.get(), &UA_TYPES[UA_TYPES_STRING]);
        return UA_Client_writeValueAttribute(writer, note, variant.get());
    };
    // Well below the limit a long text is written as any other.
    EXPECT_EQ(write(client.get(), 1024 * 1024), UA_STATUSCODE_GOOD);

    // 15 MB: the server drops the message once it passes the limit.
    UaTestClient hostile;
    ASSERT_EQ(hostile.connect(port), UA_STATUSCODE_GOOD);
    // The 15 MiB write comes from its own client and must fail; a fresh client then has to be able
    // to connect.
    EXPECT_NE(write(hostile.get(), 15 * 1024 * 1024), UA_STATUSCODE_GOOD);

    UaTestClient fresh;
    ASSERT_EQ(fresh.connect(port), UA_STATUSCODE_GOOD);
    expectLevelServed(fresh);
    QString text;
    ASSERT_EQ(fresh.readText(note, &text), UA_STATUSCODE_GOOD);
    // Note still holds the 1 MiB text, so the oversized write never replaced the value.
    EXPECT_EQ(text.size(), 1024 * 1024);
}

// Sends twenty wrong passwords for alice from one address, and each must be refused with
// BadUserAccessDenied.
TEST_F(HostileSessions, GuessedPasswordsSlowTheirPeerAloneDown)
{
    const int guesses = 20;
    for (int i = 0; i < guesses; ++i) {
        UaTestClient guess(user(QStringLiteral("alice"), QStringLiteral("guess-%1").arg(i)));
        EXPECT_EQ(guess.connect(port), UA_STATUSCODE_BADUSERACCESSDENIED);
    }
    // Held back between failures, most guesses never reached the host.
    const int asked = host.loginAttempts().size();
    EXPECT_GE(asked, 1);
    EXPECT_LE(asked, 8) << asked << " of " << guesses << " guesses were checked";

    // Another address and another device are not slowed down.
    UaTestClient elsewhere(user(QStringLiteral("alice"), password));
    // The right password from the IPv6 loopback is accepted at once, and so is the same login on a
    // second device that has anonymous login off.
    EXPECT_EQ(UA_Client_connect(elsewhere.get(), urlOf("[::1]", port).c_str()), UA_STATUSCODE_GOOD);
    const unsigned short otherPort = freeTcpPort();
    startDevice(2, otherPort, false);
    UaTestClient otherDevice(user(QStringLiteral("alice"), password));
    EXPECT_EQ(otherDevice.connect(otherPort), UA_STATUSCODE_GOOD);
}

}  // namespace
