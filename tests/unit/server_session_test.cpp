/*
 * Tests who may open an OPC UA session: anonymous users, user-name logins checked by the host, and
 * user certificates matched against uploaded files, plus which user-token policies each endpoint
 * offers. The Sessions fixture loads shared certificate identities once per suite and registers
 * one host user per test. Its helpers build unsecured or Basic256Sha256 sign-and-encrypt devices,
 * start each in an OPC_UAWorker kept in workers, and connect short-lived test clients. SessionHook
 * calls activateSessionCallback and loginCallback directly with hand-built tokens. PolicyList owns
 * a policy array so that removeUnsupportedNoneSecurityUserTokenPolicies can be checked without a
 * running server.
 */
#include "FakeHost.h"
#include "ServerTestDevice.h"
#include "TestCertificates.h"
#include "UaTestClient.h"
#include "server/OPC_UAWorker.h"
#include "server/SessionAuthentication.h"
#include "server/UaConversions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Level = HostBackend::LogLevel;
using Login = UaClientOptions::Login;

// Policy URI the encrypted client options ask for; it must name the policy that encryptedDevice
// switches on, or no endpoint would match.
const QString basic256Sha256 = QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256");

class Sessions : public ::testing::Test {
protected:
    // Runs once per suite, so identities are created a single time and held as static pointers
    // into the shared TestCertificates. A generation failure is not reported here but kept in
    // error, which every test's SetUp then asserts on.
    static void SetUpTestSuite()
    {
        TestCertificates& certificates = TestCertificates::shared();
        server = &certificates.identity(QStringLiteral("server"), QStringLiteral("urn:Test.Device.ZELConnect"));
        application = &certificates.identity(QStringLiteral("client"), QStringLiteral("urn:zel:test:client"));
        user = &certificates.identity(QStringLiteral("user"), QStringLiteral("urn:zel:test:user"));
        stranger = &certificates.identity(QStringLiteral("stranger"), QStringLiteral("urn:zel:test:stranger"));
        error = certificates.error();
    }
    void SetUp() override
    {
        // Stops each test before it touches identities that failed to generate.
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // Every test has the user alice with the fixture password in the fake host; user-name
        // logins are judged against this entry.
        fake.addUser(QStringLiteral("alice"), password);
    }

    // Policy None only: user tokens travel unencrypted.
    DeviceInstancePlugin unsecuredDevice(int id, bool anonymous)
    {
        // Policy None is switched on; anonymous access is added only when asked, so
        // unsecuredDevice(2, false) accepts user-name logins alone.
        DeviceInstancePlugin device = serverTestDevice(id);
        switchOn(device, {"security_policy_none"});
        if (anonymous)
            switchOn(device, {"anonymous_user"});
        return device;
    }
    DeviceInstancePlugin encryptedDevice(int id)
    {
        // Uses the server identity that encrypted() names as trustedServer, so the client can
        // verify the server. Anonymous access stays off unless a test switches it on.
        DeviceInstancePlugin device = serverTestDevice(id);
        useServerIdentity(device, *server);
        switchOn(device, {"security_policy_basic256sha256", "security_mode_sign_and_encrypt"});
        return device;
    }
    OPC_UAWorker& start(const DeviceInstancePlugin& device)
    {
        // The fixture owns every started worker, so its server keeps listening until the test ends
        // or workers is cleared.
        workers.push_back(std::make_unique<OPC_UAWorker>(host, device));
        workers.back()->doWork();
        return *workers.back();
    }
    // Client side of encryptedDevice: sign-and-encrypt with Basic256Sha256, client identity
    // application, server identity trusted; login picks the user token.
    UaClientOptions encrypted(Login login) const
    {
        UaClientOptions options;
        options.mode = UA_MESSAGESECURITYMODE_SIGNANDENCRYPT;
        options.policyUri = basic256Sha256;
        options.application = application;
        options.trustedServer = server;
        options.login = login;
        return options;
    }
    // A connect status alone is not taken as success: reading the server state proves that the
    // activated session can serve a request. The first failing status is returned, and the client
    // is destroyed on return.
    static UA_StatusCode connect(const UaClientOptions& options, const DeviceInstancePlugin& device)
    {
        UaTestClient client(options);
        const UA_StatusCode status = client.connect(portOf(device));
        if (status != UA_STATUSCODE_GOOD)
            return status;
        UA_ServerState state = UA_SERVERSTATE_UNKNOWN;
        return client.readServerState(&state);
    }
    // Options are taken by value, so the caller's options stay as they were; the login is always
    // switched to UserName.
    static UaClientOptions withUser(UaClientOptions options, const QString& name, const QString& secret)
    {
        options.login = Login::UserName;
        options.userName = name;
        options.password = secret;
        return options;
    }
    std::vector<EndpointSummary> endpointsOf(const DeviceInstancePlugin& device)
    {
        std::vector<EndpointSummary> endpoints;
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_EQ(getEndpoints(portOf(device), &endpoints), UA_STATUSCODE_GOOD);
        return endpoints;
    }

    static const TestIdentity* server;
    static const TestIdentity* application;
    static const TestIdentity* user;
    static const TestIdentity* stranger;
    static QString error;
    // Password of alice, also searched for in the logs by NoPasswordReachesTheLog.
    const QString password = QStringLiteral("s3cret-Pa55");
    FakeHost fake;
    PluginInterface host;
    std::vector<std::unique_ptr<OPC_UAWorker>> workers;
};

const TestIdentity* Sessions::server = nullptr;
const TestIdentity* Sessions::application = nullptr;
const TestIdentity* Sessions::user = nullptr;
const TestIdentity* Sessions::stranger = nullptr;
QString Sessions::error;

// File ids are derived as deviceId * 10 + category, so device 7 with category 2 gives 72 and
// device -1 with category 2 gives -8. The category is stored as a string setting.
FileInstancePlugin userFile(int deviceId, int category, const QString& fileName)
{
    FileInstancePlugin file;
    file.id = deviceId * 10 + category;
    file.deviceId = deviceId;
    file.fileName = fileName;
    file.settings[QStringLiteral("category")] = QString::number(category);
    return file;
}

TEST_F(Sessions, AnonymousAccessFollowsTheSwitch)
{
    const DeviceInstancePlugin open = unsecuredDevice(1, true);
    const DeviceInstancePlugin closed = unsecuredDevice(2, false);
    start(open);
    start(closed);
    // Default client options reach the open device and are refused by the closed one.
    EXPECT_EQ(connect({}, open), UA_STATUSCODE_GOOD);
    EXPECT_NE(connect({}, closed), UA_STATUSCODE_GOOD);

    // The closed server offers no anonymous token and refuses one presented anyway.
    const std::vector<EndpointSummary> offered = endpointsOf(open);
    // The open device has exactly one endpoint; its first token policy id is reused below to force
    // an anonymous token onto both servers.
    ASSERT_EQ(offered.size(), 1u);
    ASSERT_EQ(offered[0].tokenTypes.front(), UA_USERTOKENTYPE_ANONYMOUS);
    for (const EndpointSummary& endpoint : endpointsOf(closed))
        for (UA_UserTokenType type : endpoint.tokenTypes)
            EXPECT_NE(type, UA_USERTOKENTYPE_ANONYMOUS);
    // The closed server must reject a token policy id it never offered with
    // BADIDENTITYTOKENINVALID instead of accepting it.
    UaClientOptions forced;
    forced.direct = true;
    forced.tokenPolicyId = offered[0].tokenPolicyIds.front();
    EXPECT_EQ(connect(forced, open), UA_STATUSCODE_GOOD);
    EXPECT_EQ(connect(forced, closed), UA_STATUSCODE_BADIDENTITYTOKENINVALID);
}

TEST_F(Sessions, HostDecidesUserNameLogins)
{
    const DeviceInstancePlugin unsecured = unsecuredDevice(1, false);
    const DeviceInstancePlugin secured = encryptedDevice(2);
    start(unsecured);
    start(secured);
    // The same three user-name checks run against policy None (device 1) and sign-and-encrypt
    // (device 2).
    const std::pair<UaClientOptions, const DeviceInstancePlugin*> servers[] = {{UaClientOptions{}, &unsecured},
                                                                               {encrypted(Login::Anonymous), &secured}};
    for (const auto& [options, device] : servers) {
        // Tags each failure with the device id, 1 or 2.
        SCOPED_TRACE(device->id);
        EXPECT_EQ(connect(withUser(options, QStringLiteral("alice"), password), *device), UA_STATUSCODE_GOOD);
        // A wrong password and an unknown user both give BADUSERACCESSDENIED, so the status does
        // not tell which one failed.
        EXPECT_EQ(connect(withUser(options, QStringLiteral("alice"), QStringLiteral("wrong")), *device),
                  UA_STATUSCODE_BADUSERACCESSDENIED);
        EXPECT_EQ(connect(withUser(options, QStringLiteral("mallory"), password), *device),
                  UA_STATUSCODE_BADUSERACCESSDENIED);
    }
    // Decrypted by the stack, the host sees the password exactly as typed.
    EXPECT_TRUE(fake.loginAttempts().contains(QStringList{QStringLiteral("alice"), password}));
}

TEST_F(Sessions, BuiltInPlaceholderLoginOpensNothing)
{
    const DeviceInstancePlugin unsecured = unsecuredDevice(1, false);
    const DeviceInstancePlugin secured = encryptedDevice(2);
    start(unsecured);
    start(secured);
    // The credentials unset/unset get no special meaning from the server; they are handed to the
    // host like any others and refused.
    EXPECT_EQ(connect(withUser({}, QStringLiteral("unset"), QStringLiteral("unset")), unsecured),
              UA_STATUSCODE_BADUSERACCESSDENIED);
    EXPECT_EQ(connect(withUser(encrypted(Login::Anonymous), QStringLiteral("unset"), QStringLiteral("unset")), secured),
              UA_STATUSCODE_BADUSERACCESSDENIED);
    // The host was asked, and said no.
    EXPECT_EQ(fake.loginAttempts().count(QStringList{QStringLiteral("unset"), QStringLiteral("unset")}), 2);
}

TEST_F(Sessions, NoPasswordReachesTheLog)
{
    const DeviceInstancePlugin unsecured = unsecuredDevice(1, false);
    start(unsecured);
    EXPECT_EQ(connect(withUser({}, QStringLiteral("alice"), password), unsecured), UA_STATUSCODE_GOOD);
    EXPECT_NE(connect(withUser({}, QStringLiteral("alice"), QStringLiteral("Wr0ng-guess")), unsecured),
              UA_STATUSCODE_GOOD);
    // Destroying the workers before reading the logs means lines written while the servers are
    // torn down are checked too.
    workers.clear();
    for (const FakeHost::LogLine& line : fake.logs()) {
        // Both the correct password and the failed guess must be absent from every log line.
        EXPECT_FALSE(line.text.contains(password)) << line.text.toStdString();
        EXPECT_FALSE(line.text.contains(QStringLiteral("Wr0ng-guess"))) << line.text.toStdString();
    }
}

// One user-certificate login: fileDevice owns the uploaded file (-1 stands for every device),
// category selects the file kind, pem selects the PEM or DER form, and serverDevice picks device 7
// or 8 to connect to.
struct CertificateCase {
    const char* what;
    int fileDevice;
    int category;
    bool pem;
    int serverDevice;
    UA_StatusCode expected;
};

TEST_F(Sessions, UserCertificatesMatchUploadedFilesOfTheDevice)
{
    const DeviceInstancePlugin device7 = encryptedDevice(7);
    const DeviceInstancePlugin device8 = encryptedDevice(8);
    start(device7);
    start(device8);
    // For example, "other device" uploads a file for device 7 and connects to device 8, which
    // rejects the certificate; "every device" uses -1 and is accepted by device 8. Categories 0
    // and 1 are refused even on the right device.
    const CertificateCase cases[] = {
        {"own device", 7, 2, false, 7, UA_STATUSCODE_GOOD},
        {"other device", 7, 2, false, 8, UA_STATUSCODE_BADIDENTITYTOKENREJECTED},
        {"every device", -1, 2, false, 8, UA_STATUSCODE_GOOD},
        {"server certificate file", 8, 0, false, 8, UA_STATUSCODE_BADIDENTITYTOKENREJECTED},
        {"server key file", 8, 1, false, 8, UA_STATUSCODE_BADIDENTITYTOKENREJECTED},
        {"pem file", 8, 2, true, 8, UA_STATUSCODE_GOOD},
        {"pem file, other device", 7, 2, true, 8, UA_STATUSCODE_BADIDENTITYTOKENREJECTED},
    };
    for (const CertificateCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString fileName = c.pem ? user->certificatePem : user->certificateDer;
        // setFiles replaces the host's file list on each pass, so only the one file of this case
        // is visible.
        fake.setFiles({userFile(c.fileDevice, c.category, fileName)});
        UaClientOptions options = encrypted(Login::Certificate);
        options.user = user;
        // Only devices 7 and 8 exist, so any serverDevice other than 7 means device8.
        EXPECT_EQ(connect(options, c.serverDevice == 7 ? device7 : device8), c.expected);
    }
}

TEST_F(Sessions, UnknownOrUnreadableUserCertificateIsRejected)
{
    const DeviceInstancePlugin device = encryptedDevice(8);
    start(device);
    // The unreadable file comes first; the later success of user shows that a failed read does not
    // stop the lookup from reaching the next file.
    fake.setFiles({userFile(8, 2, QStringLiteral("/nonexistent/user.der")), userFile(8, 2, user->certificateDer)});
    UaClientOptions options = encrypted(Login::Certificate);
    options.user = stranger;
    // The stranger is on no file, so it is rejected even though a readable user certificate is
    // configured.
    EXPECT_EQ(connect(options, device), UA_STATUSCODE_BADIDENTITYTOKENREJECTED);
    EXPECT_TRUE(fake.hasLog(Level::Error, QStringLiteral("Could not read the file /nonexistent/user.der of OPC-UA server Test Device: No such file or directory")));
    // The files are read afresh on each activation: the next client needs no restart.
    options.user = user;
    EXPECT_EQ(connect(options, device), UA_STATUSCODE_GOOD);
}

// Direct calls of the hook, for tokens a stack client does not send.
class SessionHook : public ::testing::Test {
protected:
    // The worker is constructed but doWork is never called, so no server listens; the hook finds
    // the worker only through accessControl.context.
    SessionHook()
    {
        DeviceInstancePlugin device = serverTestDevice(3);
        switchOn(device, {"security_policy_none"});
        worker = std::make_unique<OPC_UAWorker>(host, device);
        accessControl.context = worker.get();
    }
    UA_StatusCode activate(const UA_ExtensionObject* token)
    {
        // Only the access control and the token reach the hook; session, endpoint and the other
        // arguments are null.
        return activateSessionCallback(nullptr, &accessControl, nullptr, nullptr, nullptr, token, nullptr);
    }

    FakeHost fake;
    PluginInterface host;
    std::unique_ptr<OPC_UAWorker> worker;
    UA_AccessControl accessControl{};
};

TEST_F(SessionHook, DecidesByTokenType)
{
    UA_AnonymousIdentityToken anonymous;
    UA_AnonymousIdentityToken_init(&anonymous);
    UA_IssuedIdentityToken issued;
    UA_IssuedIdentityToken_init(&issued);
    UA_UserNameIdentityToken named;
    UA_UserNameIdentityToken_init(&named);
    // UA_STRING wraps the literals without copying, and setValueNoDelete leaves the token without
    // ownership, so nothing here needs to be freed.
    named.userName = UA_STRING(const_cast<char*>("alice"));
    named.password = UA_STRING(const_cast<char*>("pw"));
    fake.addUser(QStringLiteral("alice"), QStringLiteral("pw"));

    UA_ExtensionObject token;
    UA_ExtensionObject_setValueNoDelete(&token, &anonymous, &UA_TYPES[UA_TYPES_ANONYMOUSIDENTITYTOKEN]);
    EXPECT_EQ(activate(&token), UA_STATUSCODE_GOOD);
    UA_ExtensionObject_setValueNoDelete(&token, &named, &UA_TYPES[UA_TYPES_USERNAMEIDENTITYTOKEN]);
    EXPECT_EQ(activate(&token), UA_STATUSCODE_GOOD);
    UA_ExtensionObject_setValueNoDelete(&token, &issued, &UA_TYPES[UA_TYPES_ISSUEDIDENTITYTOKEN]);
    // An issued token is neither anonymous nor user-name nor certificate, so the hook rejects it
    // as invalid.
    EXPECT_EQ(activate(&token), UA_STATUSCODE_BADIDENTITYTOKENINVALID);
}

TEST_F(SessionHook, RefusesMissingOrUndecodedTokensAndAMissingWorker)
{
    EXPECT_EQ(activate(nullptr), UA_STATUSCODE_BADIDENTITYTOKENINVALID);
    UA_ExtensionObject encoded;
    UA_ExtensionObject_init(&encoded);
    // Marked as still encoded, the body was never decoded into a token type, so the hook cannot
    // inspect it.
    encoded.encoding = UA_EXTENSIONOBJECT_ENCODED_BYTESTRING;
    EXPECT_EQ(activate(&encoded), UA_STATUSCODE_BADIDENTITYTOKENINVALID);

    UA_AnonymousIdentityToken anonymous;
    UA_AnonymousIdentityToken_init(&anonymous);
    UA_ExtensionObject token;
    UA_ExtensionObject_setValueNoDelete(&token, &anonymous, &UA_TYPES[UA_TYPES_ANONYMOUSIDENTITYTOKEN]);
    // Without the worker in context the hook cannot decide and reports an internal error instead
    // of a token error.
    accessControl.context = nullptr;
    EXPECT_EQ(activate(&token), UA_STATUSCODE_BADINTERNALERROR);
}

TEST_F(SessionHook, LoginCallbackAsksTheHostWithTheExactBytes)
{
    fake.addUser(QStringLiteral("bob"), QStringLiteral("p\u00e4ss"));
    // The buffer holds the UTF-8 password followed by extra bytes. "päss" is 5 UTF-8 bytes because
    // ä takes 2, so the length is 5 and the callback must respect it rather than read up to a
    // terminator.
    const QByteArray passwordBytes = QStringLiteral("p\u00e4ss").toUtf8() + QByteArray("trailing");
    UA_ByteString password{static_cast<size_t>(QStringLiteral("p\u00e4ss").toUtf8().size()),
                           reinterpret_cast<UA_Byte*>(const_cast<char*>(passwordBytes.constData()))};
    const UA_String name = UA_STRING(const_cast<char*>("bob"));
    // The last argument is the login context, here the plugin interface through which the host is
    // asked.
    EXPECT_EQ(loginCallback(&name, &password, 0, nullptr, nullptr, &host), UA_STATUSCODE_GOOD);
    // With length 6 the bytes read as "pässt", which the host does not know, so access is denied.
    password.length += 1;
    EXPECT_EQ(loginCallback(&name, &password, 0, nullptr, nullptr, &host), UA_STATUSCODE_BADUSERACCESSDENIED);
}

// Trimming of the offered user-token policies.
std::vector<UA_UserTokenType> typesOf(const UA_AccessControl& accessControl)
{
    std::vector<UA_UserTokenType> types;
    for (size_t i = 0; i < accessControl.userTokenPoliciesSize; ++i)
        types.push_back(accessControl.userTokenPolicies[i].tokenType);
    return types;
}

// Owns a UA_Array of policies with ids policy-0, policy-1 and so on, and frees it with the size
// and pointer left after trimming, so the trimming function must keep the two consistent.
class PolicyList {
public:
    explicit PolicyList(std::initializer_list<UA_UserTokenType> types)
    {
        accessControl.userTokenPoliciesSize = types.size();
        accessControl.userTokenPolicies =
            static_cast<UA_UserTokenPolicy*>(UA_Array_new(types.size(), &UA_TYPES[UA_TYPES_USERTOKENPOLICY]));
        size_t i = 0;
        for (UA_UserTokenType type : types) {
            accessControl.userTokenPolicies[i].tokenType = type;
            accessControl.userTokenPolicies[i].policyId = toUaStringCopy(QStringLiteral("policy-%1").arg(i));
            ++i;
        }
    }
    ~PolicyList()
    {
        UA_Array_delete(accessControl.userTokenPolicies, accessControl.userTokenPoliciesSize,
                        &UA_TYPES[UA_TYPES_USERTOKENPOLICY]);
    }
    UA_AccessControl accessControl{};
};

TEST(TrimUserTokenPolicies, KeepsAnonymousAndUserNameInOrder)
{
    struct Case {
        std::initializer_list<UA_UserTokenType> before;
        std::vector<UA_UserTokenType> after;
        size_t removed;
    };
    // Anonymous and user-name entries survive in their original order; certificate and issued
    // entries go. The second case drops 2 of 3 and leaves only user-name, and an empty list
    // removes 0.
    const Case cases[] = {
        {{UA_USERTOKENTYPE_ANONYMOUS, UA_USERTOKENTYPE_USERNAME, UA_USERTOKENTYPE_CERTIFICATE},
         {UA_USERTOKENTYPE_ANONYMOUS, UA_USERTOKENTYPE_USERNAME},
         1},
        {{UA_USERTOKENTYPE_CERTIFICATE, UA_USERTOKENTYPE_USERNAME, UA_USERTOKENTYPE_ISSUEDTOKEN},
         {UA_USERTOKENTYPE_USERNAME},
         2},
        {{UA_USERTOKENTYPE_CERTIFICATE}, {}, 1},
        {{}, {}, 0},
    };
    for (const Case& c : cases) {
        PolicyList list(c.before);
        // The value 99 proves that removed is written even when nothing is removed.
        size_t removed = 99;
        EXPECT_EQ(removeUnsupportedNoneSecurityUserTokenPolicies(&list.accessControl, &removed), UA_STATUSCODE_GOOD);
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(typesOf(list.accessControl), c.after);
    }
}

TEST(TrimUserTokenPolicies, LeavesAListWithNothingToRemoveUntouched)
{
    PolicyList list({UA_USERTOKENTYPE_ANONYMOUS, UA_USERTOKENTYPE_USERNAME});
    // Comparing the pointer shows that the array is not reallocated when every entry is kept, and
    // the policy id of entry 1 is still intact.
    const UA_UserTokenPolicy* before = list.accessControl.userTokenPolicies;
    size_t removed = 99;
    EXPECT_EQ(removeUnsupportedNoneSecurityUserTokenPolicies(&list.accessControl, &removed), UA_STATUSCODE_GOOD);
    EXPECT_EQ(removed, 0u);
    EXPECT_EQ(list.accessControl.userTokenPolicies, before);
    EXPECT_EQ(toQString(list.accessControl.userTokenPolicies[1].policyId), QStringLiteral("policy-1"));
}

TEST(TrimUserTokenPolicies, RejectsMissingArguments)
{
    PolicyList list({UA_USERTOKENTYPE_CERTIFICATE});
    size_t removed = 0;
    EXPECT_EQ(removeUnsupportedNoneSecurityUserTokenPolicies(nullptr, &removed), UA_STATUSCODE_BADINVALIDARGUMENT);
    EXPECT_EQ(removeUnsupportedNoneSecurityUserTokenPolicies(&list.accessControl, nullptr),
              UA_STATUSCODE_BADINVALIDARGUMENT);
    // Neither call with a missing argument may change the list.
    EXPECT_EQ(list.accessControl.userTokenPoliciesSize, 1u);
}

TEST_F(Sessions, UnencryptedUserTokensOfferOnlyAnonymousAndUserName)
{
    // With anonymous access on, the unencrypted endpoint first carries one policy that needs
    // encryption; it is removed, logged with the count 1, and anonymous plus user-name remain.
    DeviceInstancePlugin unsecured = unsecuredDevice(1, true);
    unsecured.name = QStringLiteral("Plain");
    start(unsecured);
    EXPECT_TRUE(fake.hasLog(Level::Debug, QStringLiteral("Removed 1 user-token policy/policies that require "
                                                         "encryption from OPC-UA server Plain")));
    const std::vector<EndpointSummary> plain = endpointsOf(unsecured);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].tokenTypes,
              (std::vector<UA_UserTokenType>{UA_USERTOKENTYPE_ANONYMOUS, UA_USERTOKENTYPE_USERNAME}));

    // Logs are cleared, so the check for "Removed " below sees only what the secured device
    // writes.
    fake.clearLogs();
    DeviceInstancePlugin secured = encryptedDevice(2);
    switchOn(secured, {"anonymous_user"});
    start(secured);
    // The encrypted endpoint needs no trimming and keeps certificate tokens, so no removal is
    // logged.
    EXPECT_FALSE(fake.hasLogContaining(Level::Debug, QStringLiteral("Removed ")));
    const std::vector<EndpointSummary> withCertificates = endpointsOf(secured);
    ASSERT_EQ(withCertificates.size(), 1u);
    EXPECT_EQ(withCertificates[0].tokenTypes,
              (std::vector<UA_UserTokenType>{UA_USERTOKENTYPE_ANONYMOUS, UA_USERTOKENTYPE_CERTIFICATE,
                                             UA_USERTOKENTYPE_USERNAME}));
}

}  // namespace
