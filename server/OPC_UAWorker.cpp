#include "server/OPC_UAWorker.h"

#include "plugin/PluginIdentity.h"
#include "server/ClientTrustList.h"
#include "server/ConnectionLinger.h"
#include "server/ListenSockets.h"
#include "server/NodeManagementGuard.h"
#include "server/SecurityLevels.h"
#include "server/ServerLimits.h"
#include "server/SessionAuthentication.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"
#include "values/NodeBindings.h"

#include <cstring>

QMutex OPC_UAWorker::mutexCallback;

namespace {

const UA_String noneUserTokenSecurityPolicyUri = UA_STRING_STATIC("http://opcfoundation.org/UA/SecurityPolicy#None");
const UA_String basic128Rsa15UserTokenPolicyUri =
    UA_STRING_STATIC("http://opcfoundation.org/UA/SecurityPolicy#Basic128Rsa15");
const UA_String basic256UserTokenPolicyUri = UA_STRING_STATIC("http://opcfoundation.org/UA/SecurityPolicy#Basic256");
const UA_String basic256Sha256UserTokenPolicyUri =
    UA_STRING_STATIC("http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256");
const UA_String aes128Sha256RsaOaepUserTokenPolicyUri =
    UA_STRING_STATIC("http://opcfoundation.org/UA/SecurityPolicy#Aes128_Sha256_RsaOaep");
const UA_String aes256Sha256RsaPssUserTokenPolicyUri =
    UA_STRING_STATIC("http://opcfoundation.org/UA/SecurityPolicy#Aes256_Sha256_RsaPss");

using AddEncryptedPolicy = UA_StatusCode (*)(UA_ServerConfig*, const UA_ByteString*, const UA_ByteString*);

struct EncryptedPolicy {
    const char* switchKey;
    const UA_String* uri;
    AddEncryptedPolicy add;
};

// Weakest first: the order in which policies and their endpoints are added.
const EncryptedPolicy encryptedPolicies[] = {
    {"security_policy_basic128rsa15", &basic128Rsa15UserTokenPolicyUri, UA_ServerConfig_addSecurityPolicyBasic128Rsa15},
    {"security_policy_basic256", &basic256UserTokenPolicyUri, UA_ServerConfig_addSecurityPolicyBasic256},
    {"security_policy_basic256sha256", &basic256Sha256UserTokenPolicyUri,
     UA_ServerConfig_addSecurityPolicyBasic256Sha256},
    {"security_policy_aes128_sha256_rsaoaep", &aes128Sha256RsaOaepUserTokenPolicyUri,
     UA_ServerConfig_addSecurityPolicyAes128Sha256RsaOaep},
    {"security_policy_aes256_sha256_rsapss", &aes256Sha256RsaPssUserTokenPolicyUri,
     UA_ServerConfig_addSecurityPolicyAes256Sha256RsaPss},
};
constexpr size_t encryptedPolicyCount = sizeof(encryptedPolicies) / sizeof(encryptedPolicies[0]);

// Never compared: the host decides every user-name login through loginCallback.
// The entry only makes the access control offer user-name tokens.
const UA_UsernamePasswordLogin logins[1] = {{UA_STRING_STATIC("unset"), UA_STRING_STATIC("unset")}};

const QString defaultApplicationName = QStringLiteral("ZEL Connect OPC-UA server");

// The server switches, read once. security_mode_none has nothing to select:
// policy None has its endpoint regardless, and encrypted policies get no
// mode-None endpoint (see addEncryptedEndpoints).
struct SecuritySwitches {
    bool modeSign = false;
    bool modeSignAndEncrypt = false;
    bool policyNone = false;
    bool encrypted[encryptedPolicyCount] = {};
};

bool switchOn(const DeviceInstancePlugin& device, const char* key)
{
    return device.settings.value(QLatin1String(key)).toInt() == 1;
}

SecuritySwitches readSwitches(const DeviceInstancePlugin& device)
{
    SecuritySwitches switches;
    switches.modeSign = switchOn(device, "security_mode_sign");
    switches.modeSignAndEncrypt = switchOn(device, "security_mode_sign_and_encrypt");
    switches.policyNone = switchOn(device, "security_policy_none");
    for (size_t i = 0; i < encryptedPolicyCount; ++i)
        switches.encrypted[i] = switchOn(device, encryptedPolicies[i].switchKey);
    return switches;
}

bool isNone(const QString& setting)
{
    return setting.toLower() == QLatin1String("none");
}

// 0 for a setting that is no port; such a worker is never started.
UA_UInt16 devicePort(const DeviceInstancePlugin& device)
{
    return portFromSetting(device.settings.value(QStringLiteral("port"))).value_or(0);
}

const UA_ByteString* orNull(const UaByteString& bytes)
{
    return bytes->length > 0 ? bytes.get() : nullptr;
}

// UA_Server_new() has already set up policy None with an endpoint; the
// device's switches alone decide what is offered.
void removeDefaultEndpointsAndPolicies(UA_ServerConfig* config)
{
    UA_Array_delete(config->endpoints, config->endpointsSize, &UA_TYPES[UA_TYPES_ENDPOINTDESCRIPTION]);
    config->endpoints = nullptr;
    config->endpointsSize = 0;
    for (size_t i = 0; i < config->securityPoliciesSize; ++i) {
        UA_SecurityPolicy& policy = config->securityPolicies[i];
        if (policy.clear)
            policy.clear(&policy);
    }
    UA_free(config->securityPolicies);
    config->securityPolicies = nullptr;
    config->securityPoliciesSize = 0;
}

void setBuildInfo(UA_ServerConfig* config, const QString& deviceName, unsigned version)
{
    UA_BuildInfo& info = config->buildInfo;
    UA_BuildInfo_clear(&info);
    info.productName = toUaStringCopy(deviceName + QStringLiteral(" - powered by ZEL Connect"));
    info.manufacturerName = toUaStringCopy(QStringLiteral("ZEL Connect"));
    info.productUri = toUaStringCopy(productUri);
    info.softwareVersion = toUaStringCopy(dottedConnectorVersion(version));
    info.buildNumber = toUaStringCopy(QString::number(version));
    info.buildDate = UA_DateTime_now();
}

QString applicationName(const DeviceInstancePlugin& device)
{
    QString name = device.name.trimmed();
    if (!name.isEmpty())
        return name;
    const QString description = device.description.trimmed();
    return description.isEmpty() ? defaultApplicationName : description;
}

void setApplicationDescription(UA_ServerConfig* config, const DeviceInstancePlugin& device)
{
    UA_ApplicationDescription& description = config->applicationDescription;
    UA_ApplicationDescription_clear(&description);
    description.productUri = toUaStringCopy(productUri);
    QString urnName = device.name;
    urnName.replace(QLatin1Char(' '), QLatin1Char('.'));
    description.applicationUri = toUaStringCopy(QStringLiteral("urn:") + urnName + applicationUriSuffix);
    description.applicationName.locale = toUaStringCopy(QStringLiteral("en"));
    description.applicationName.text = toUaStringCopy(applicationName(device));
}

// Strongest switched-on policy, or null.
const UA_String* strongestEncryptedPolicyUri(const SecuritySwitches& switches)
{
    for (size_t i = encryptedPolicyCount; i > 0; --i) {
        if (switches.encrypted[i - 1])
            return encryptedPolicies[i - 1].uri;
    }
    return nullptr;
}

// No mode-None endpoint for an encrypted policy: the stack refuses every
// channel opened on one, so clients would only be shown an endpoint that fails.
void addEncryptedEndpoints(UA_ServerConfig* config, const UA_String& uri, const SecuritySwitches& switches)
{
    // Add-failures are reported by the stack through the log bridge.
    if (switches.modeSign)
        UA_ServerConfig_addEndpoint(config, uri, UA_MESSAGESECURITYMODE_SIGN);
    if (switches.modeSignAndEncrypt)
        UA_ServerConfig_addEndpoint(config, uri, UA_MESSAGESECURITYMODE_SIGNANDENCRYPT);
}

void addEncryptedPolicies(UA_ServerConfig* config, const SecuritySwitches& switches, const UaByteString& certificate,
                          const UaByteString& privateKey)
{
    for (size_t i = 0; i < encryptedPolicyCount; ++i) {
        if (!switches.encrypted[i])
            continue;
        encryptedPolicies[i].add(config, orNull(certificate), privateKey.get());
        addEncryptedEndpoints(config, *encryptedPolicies[i].uri, switches);
    }
}

// Clients ask for the endpoints over an unsecured channel before they pick an
// encrypted one; without policy None for that, encrypted-only servers cannot
// be found. The policy then serves discovery alone, with no endpoint of its own.
void allowUnsecuredDiscovery(UA_ServerConfig* config, const UaByteString& certificate)
{
    if (UA_ServerConfig_addSecurityPolicyNone(config, orNull(certificate)) == UA_STATUSCODE_GOOD)
        config->securityPolicyNoneDiscoveryOnly = true;
}

QString configFailure(const QString& deviceName, UA_StatusCode status)
{
    return QStringLiteral("Failed to initialize OPC-UA server config ") + deviceName + QStringLiteral(": ") +
           QLatin1String(UA_StatusCode_name(status));
}

QString onServer(UA_StatusCode status, const QString& deviceName)
{
    return QLatin1String(UA_StatusCode_name(status)) + QStringLiteral(" on OPC-UA server ") + deviceName;
}

UaByteString loadCertificate(OPC_UAWorker& worker, const DeviceInstancePlugin& device)
{
    const QString setting = device.settings.value(QStringLiteral("certificate"));
    if (isNone(setting))
        return UaByteString();
    QByteArray bytes = worker.getCertificate(setting);
    if (bytes.isEmpty())
        return UaByteString();
    worker.pluginInterface.logDebug(QStringLiteral("Adding certificate to server (") + device.name +
                                    QStringLiteral("): ") + setting);
    return UaByteString(toUAString(bytes));
}

void freeStackLogger(UA_Logger* logger)
{
    UA_free(logger);
}

// The stack's messages go to the host log only. Set before the stack builds its
// default configuration, which would otherwise print to standard output; the
// stack owns it and frees it through clear.
UA_Logger* newStackLogger(OPC_UAWorker& worker)
{
    auto* logger = static_cast<UA_Logger*>(UA_malloc(sizeof(UA_Logger)));
    if (!logger)
        return nullptr;
    logger->log = OPC_UAWorker::loggerMethod;
    logger->context = &worker;
    logger->clear = freeStackLogger;
    return logger;
}

// A server on the device's port, logging through the bridge from its first
// message on; null (after logging why) when the stack refuses.
UA_Server* newServer(OPC_UAWorker& worker, const DeviceInstancePlugin& device)
{
    UA_ServerConfig config;
    std::memset(&config, 0, sizeof(config));
    config.logging = newStackLogger(worker);
    if (!config.logging) {
        worker.pluginInterface.logError(configFailure(device.name, UA_STATUSCODE_BADOUTOFMEMORY));
        return nullptr;
    }
    UA_StatusCode basics;
    {
        // The default access control announces that users have all
        // permissions; node management is refused below, the rest is ours.
        PermissiveNoticeMute mute(config.logging);
        basics = UA_ServerConfig_setBasics_withPort(&config, devicePort(device));
    }
    if (basics != UA_STATUSCODE_GOOD) {
        worker.pluginInterface.logError(configFailure(device.name, basics));
        UA_ServerConfig_clean(&config);
        return nullptr;
    }
    // Takes the configuration's content, also when it fails.
    UA_Server* server = UA_Server_newWithConfig(&config);
    if (!server) {
        worker.pluginInterface.logError(configFailure(device.name, UA_STATUSCODE_BADOUTOFMEMORY));
        return nullptr;
    }
    // Also where a later configuration step fails and the default access control stays.
    refuseNodeManagement(UA_Server_getConfig(server)->accessControl);
    return server;
}

// Adds the switched-on policies and endpoints; returns the user-token policy
// URI: the strongest encrypted policy, else None when that is on, else null.
const UA_String* addSecurityPolicies(OPC_UAWorker& worker, UA_ServerConfig* config, const DeviceInstancePlugin& device,
                                     const UaByteString& certificate)
{
    const SecuritySwitches switches = readSwitches(device);
    const UA_String* userTokenPolicyUri = nullptr;
    if (switches.policyNone) {
        UA_ServerConfig_addSecurityPolicyNone(config, orNull(certificate));
        UA_ServerConfig_addEndpoint(config, noneUserTokenSecurityPolicyUri, UA_MESSAGESECURITYMODE_NONE);
    }
    const QString keySetting = device.settings.value(QStringLiteral("key"));
    if (!isNone(keySetting)) {
        QByteArray bytes = worker.getKey(keySetting);
        if (!bytes.isEmpty()) {
            const UaByteString privateKey(toUAString(bytes));
            userTokenPolicyUri = strongestEncryptedPolicyUri(switches);
            addEncryptedPolicies(config, switches, certificate, privateKey);
        }
    }
    if (!switches.policyNone && config->endpointsSize > 0)
        allowUnsecuredDiscovery(config, certificate);
    if (!userTokenPolicyUri && switches.policyNone)
        userTokenPolicyUri = &noneUserTokenSecurityPolicyUri;
    return userTokenPolicyUri;
}

// The stack's default access control with the host deciding user names.
// False (after logging why) when the session hooks must stay out.
bool installAccessControl(OPC_UAWorker& worker, UA_ServerConfig* config, const DeviceInstancePlugin& device,
                          const UA_String* userTokenPolicyUri)
{
    if (!userTokenPolicyUri) {
        worker.pluginInterface.logError(QStringLiteral("OPC-UA server %1 has no endpoint: security policy None is "
                                                       "off and no encrypted policy is on with a readable key")
                                            .arg(device.name));
        return false;
    }
    const bool anonymousAccess = switchOn(device, "anonymous_user");
    config->allowNonePolicyPassword = userTokenPolicyUri == &noneUserTokenSecurityPolicyUri;
    if (config->accessControl.clear)
        config->accessControl.clear(&config->accessControl);
    const UA_StatusCode installed = installRestrictedAccessControl(config, anonymousAccess, userTokenPolicyUri, 1,
                                                                   logins, loginCallback, &worker.pluginInterface);
    if (installed != UA_STATUSCODE_GOOD) {
        worker.pluginInterface.logError(QStringLiteral("Failed to set username/password login:") +
                                        onServer(installed, device.name));
        return false;
    }
    if (!config->allowNonePolicyPassword)
        return true;
    size_t removed = 0;
    const UA_StatusCode trimmed = removeUnsupportedNoneSecurityUserTokenPolicies(&config->accessControl, &removed);
    if (trimmed != UA_STATUSCODE_GOOD) {
        worker.pluginInterface.logError(QStringLiteral("Failed to restrict unencrypted user-token policies: ") +
                                        onServer(trimmed, device.name));
        return false;
    }
    if (removed != 0)
        worker.pluginInterface.logDebug(
            QStringLiteral("Removed ") + QString::number(removed) +
            QStringLiteral(" user-token policy/policies that require encryption from OPC-UA server ") + device.name);
    return true;
}

bool hasEncryptedEndpoint(const UA_ServerConfig* config)
{
    for (size_t i = 0; i < config->endpointsSize; ++i) {
        if (config->endpoints[i].securityMode != UA_MESSAGESECURITYMODE_NONE)
            return true;
    }
    return false;
}

// Read once at start: trusting a further client takes a restart of the
// server, as changing any other setting does.
void installTrustedClients(OPC_UAWorker& worker, UA_ServerConfig* config, const QString& deviceName)
{
    ClientTrust trust;
    for (const FileInstancePlugin& file : worker.pluginInterface.getPluginFiles(pluginName, true, false)) {
        if (file.deviceId != -1 && file.deviceId != worker.deviceId)
            continue;
        const int category = file.settings.value(QStringLiteral("category")).toInt();
        if (category == trustedClientCertificateCategory)
            trust.clients.append(certificateDerOfFile(worker.loadFile(file.fileName)));
        else if (category == trustedIssuerCertificateCategory)
            trust.issuers.append(certificateDerOfFile(worker.loadFile(file.fileName)));
    }
    const int count = installClientTrustList(config, trust, worker.pluginInterface, deviceName);
    if (count == 0 && hasEncryptedEndpoint(config))
        worker.pluginInterface.logInfo(QStringLiteral("OPC-UA server %1 accepts every client certificate: no trusted "
                                                      "client certificate is configured")
                                           .arg(deviceName));
}

// The stack's own context is kept aside for the Deleter to hand back.
void installSessionHooks(OPC_UAWorker& worker, UA_ServerConfig* config)
{
    worker.server.get_deleter().stackAccessControlContext = config->accessControl.context;
    config->accessControl.context = &worker;
    config->accessControl.activateSession = activateSessionCallback;
    config->accessControl.closeSession = closeSessionCallback;
}

}  // namespace

void OPC_UAWorker::Deleter::operator()(UA_Server* s) const
{
    if (!s)
        return;
    // Hand the access control back to the stack and detach the logger first, so
    // that its clean-up frees its own data and nothing reaches the departing worker.
    UA_ServerConfig* config = UA_Server_getConfig(s);
    if (stackAccessControlContext) {
        config->accessControl.context = stackAccessControlContext;
        config->accessControl.closeSession = nullptr;  // the stack's own does nothing
    }
    if (config->logging && config->logging->log == OPC_UAWorker::loggerMethod)
        config->logging->context = nullptr;
    UA_Server_run_shutdown(s);
    forgetConnections(config);
    UA_Server_delete(s);
}

OPC_UAWorker::OPC_UAWorker(PluginInterface& host, const DeviceInstancePlugin& device)
    : deviceId(device.id),
      deviceName(device.name),
      pluginInterface(host),
      server(newServer(*this, device)),
      bindings(std::make_unique<NodeBindings>()),
      callbacks(bindings->records())
{
    if (!server)
        return;
    const UaByteString certificate = loadCertificate(*this, device);
    UA_ServerConfig* config = UA_Server_getConfig(server.get());
    listenPort = devicePort(device);
    // With SO_REUSEPORT a second server on the port would share its clients.
    config->tcpReuseAddr = false;
    watchConnections(config);
    removeDefaultEndpointsAndPolicies(config);
    setBuildInfo(config, device.name, host.version != 0 ? host.version : pluginVersion);
    setApplicationDescription(config, device);
    applyServerLimits(config);

    const UA_String* userTokenPolicyUri = addSecurityPolicies(*this, config, device, certificate);
    rankEndpointSecurityLevels(config);
    installTrustedClients(*this, config, device.name);
    if (installAccessControl(*this, config, device, userTokenPolicyUri))
        installSessionHooks(*this, config);
    clientGuard.install(server.get(), host, device.name);
}

OPC_UAWorker::~OPC_UAWorker()
{
    endProcess();
}

UA_StatusCode OPC_UAWorker::doWork()
{
    if (!server)
        return UA_STATUSCODE_BADINTERNALERROR;
    if (listenPort == 0)
        return UA_STATUSCODE_BADTCPENDPOINTURLINVALID;
    // The stack is content with one bound address family; a server that
    // would serve IPv6 alone because another holds the IPv4 port must not start.
    if (!portIsFree(listenPort))
        return UA_STATUSCODE_BADRESOURCEUNAVAILABLE;
    // Started here, so that the owner learns whether the server listens.
    const UA_StatusCode started = UA_Server_run_startup(server.get());
    if (started != UA_STATUSCODE_GOOD)
        return started;
    serverThread = std::thread([this] {
        while (keepRunning)
            UA_Server_run_iterate(server.get(), true);
        resetOpenConnections(UA_Server_getConfig(server.get()));
        UA_Server_run_shutdown(server.get());
    });
    return UA_STATUSCODE_GOOD;
}

bool OPC_UAWorker::isRunning() const
{
    return keepRunning;
}

void OPC_UAWorker::endProcess()
{
    keepRunning = false;
    if (serverThread.joinable())
        serverThread.join();
}

QString dottedConnectorVersion(unsigned int v)
{
    QString digits = QString::number(v / 100.0, 'f', 2);
    digits.remove(QLatin1Char('.'));
    digits.remove(QLatin1Char(','));
    QStringList parts;
    for (const QChar digit : digits)
        parts.append(digit);
    return parts.join(QLatin1Char('.'));
}
