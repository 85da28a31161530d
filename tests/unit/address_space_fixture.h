// A worker with a fake host and a real OPC UA client on loopback, for the
// address-space tests: build items, let the worker turn them into nodes,
// then look at the result the way a client sees it.
#pragma once

#include "FakeHost.h"
#include "FreePort.h"
#include "plugin/PluginIdentity.h"
#include "server/OPC_UAWorker.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"

#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace addrspace {

// Builds an enabled item on device 1 with Int32 data type ("5"), variable node type ("0"), the
// default namespace and no folder. The id and name are chosen by the caller.
inline ItemInstancePlugin makeItem(int id, const QString& name, const SettingsMap& extra = {})
{
    ItemInstancePlugin item;
    item.id = id;
    item.deviceId = 1;
    item.name = name;
    item.description = name + QStringLiteral(" description");
    item.enabled = true;
    item.settings = {{QStringLiteral("data_type"), QStringLiteral("5")},
                     {QStringLiteral("node_type"), QStringLiteral("0")},
                     {QStringLiteral("namespace_orig"), defaultNamespaceUri},
                     {QStringLiteral("folder_path_orig"), QString()}};
    // The extra settings are applied after the defaults, so they replace any default key they
    // repeat.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        item.settings[it.key()] = it.value();
    return item;
}

// Attributes of one node as a client reads them.
struct NodeView {
    UA_StatusCode status = UA_STATUSCODE_GOOD;  // of the NodeClass read: Bad when the node is missing
    // Every field below keeps its zero or empty default when the server returns no value for that
    // attribute, as with DataType on a method node.
    UA_NodeClass nodeClass = UA_NODECLASS_UNSPECIFIED;
    QString browseName;
    UA_UInt16 browseNamespace = 0;
    QString displayName;
    QString displayLocale;
    QString description;
    QString descriptionLocale;
    UA_UInt32 dataType = 0;  // numeric identifier in namespace 0
    UA_Int32 valueRank = 0;
    UA_Byte accessLevel = 0;
    UA_Byte userAccessLevel = 0;
};

// One forward reference returned by a browse, reduced to the parts the tests compare.
struct ReferenceView {
    UA_UInt32 referenceType = 0;
    QString browseName;
    UA_UInt16 namespaceIndex = 0;
    QString stringId;  // empty for numeric NodeIds
    UA_NodeClass nodeClass = UA_NODECLASS_UNSPECIFIED;
};

// One entry of an InputArguments or OutputArguments property.
struct ArgumentView {
    QString name;
    UA_UInt32 dataType = 0;
    UA_Int32 valueRank = 0;
};

inline UaNodeId stringNodeId(UA_UInt16 namespaceIndex, const QString& text)
{
    // UA_NODEID_STRING_ALLOC copies the text, so the temporary UTF-8 buffer may end with this
    // statement.
    return UaNodeId(UA_NODEID_STRING_ALLOC(namespaceIndex, text.toUtf8().constData()));
}

class AddressSpaceTest : public ::testing::Test {
protected:
    // The plug-in services carry the fake host's own id.
    AddressSpaceTest() { services.id = host.self.id; }

    ~AddressSpaceTest() override
    {
        // The client is disconnected before the worker is reset, while the server it talks to
        // still exists.
        if (client) {
            UA_Client_disconnect(client);
            UA_Client_delete(client);
        }
        worker.reset();
    }

    // A worker for the device, before any item is added.
    OPC_UAWorker& createWorker()
    {
        DeviceInstancePlugin device;
        device.id = 1;
        device.name = QStringLiteral("Device");
        // Each call takes a newly free TCP port, so a repeated createWorker never clashes with an
        // earlier server. Security policy None with anonymous users lets the default client config
        // connect.
        device.settings = {{QStringLiteral("port"), QString::number(freeTcpPort())},
                           {QStringLiteral("security_policy_none"), QStringLiteral("1")},
                           {QStringLiteral("anonymous_user"), QStringLiteral("1")},
                           {QStringLiteral("certificate"), QStringLiteral("none")},
                           {QStringLiteral("key"), QStringLiteral("none")}};
        port = device.settings.value(QStringLiteral("port"));
        // Assigning replaces any earlier worker, which is destroyed at that point.
        worker = std::make_unique<OPC_UAWorker>(services, device);
        return *worker;
    }

    // Builds the nodes, starts the server and connects a client.
    void start(const QList<ItemInstancePlugin>& items)
    {
        // A worker made earlier by createWorker is kept, together with the items already added to
        // it.
        if (!worker)
            createWorker();
        worker->addVariables(items);
        worker->doWork();
        connectClient();
    }

    void connectClient()
    {
        ASSERT_TRUE(waitUntilListening());
        client = UA_Client_new();
        UA_ClientConfig* config = UA_Client_getConfig(client);
        UA_ClientConfig_setDefault(config);
        // The client dials the loopback address on the port stored by createWorker.
        const QByteArray url = QStringLiteral("opc.tcp://127.0.0.1:%1").arg(port).toUtf8();
        const UA_StatusCode status = UA_Client_connect(client, url.constData());
        ASSERT_EQ(status, UA_STATUSCODE_GOOD) << UA_StatusCode_name(status);
    }

    // The server thread opens its socket after doWork returns; a failed
    // client connect would back off for a second, a plain socket does not.
    bool waitUntilListening() const
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port.toUInt()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // 1000 attempts of 5 ms wait up to about five seconds. A connect to a port not yet
        // listening is refused at once, so each attempt stays short.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
            const bool listening = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
            ::close(probe);
            if (listening)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Returns the position of the URI in the server's NamespaceArray. If the URI is missing, the
    // EXPECT fails and −1 is cast to 65535.
    UA_UInt16 namespaceIndex(const QString& uri = defaultNamespaceUri)
    {
        const QStringList uris = namespaceArray();
        const int index = uris.indexOf(uri);
        EXPECT_GE(index, 0) << uri.toStdString();
        return static_cast<UA_UInt16>(index);
    }

    QStringList namespaceArray()
    {
        UaVariant value;
        const UA_StatusCode status =
            UA_Client_readValueAttribute(client, UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_NAMESPACEARRAY), value.get());
        EXPECT_EQ(status, UA_STATUSCODE_GOOD);
        QStringList uris;
        // The NamespaceArray value is read as an array of UA_String. If the read fails,
        // arrayLength is 0 and the list stays empty.
        const auto* strings = static_cast<const UA_String*>(value->data);
        for (size_t i = 0; i < value->arrayLength; ++i)
            uris.append(toQString(strings[i]));
        return uris;
    }

    NodeView inspect(const UA_NodeId& nodeId)
    {
        // Eight attributes are read in a single request. Results come back in request order, so
        // r[i] belongs to attributes[i].
        const UA_AttributeId attributes[] = {UA_ATTRIBUTEID_NODECLASS,   UA_ATTRIBUTEID_BROWSENAME,
                                             UA_ATTRIBUTEID_DISPLAYNAME, UA_ATTRIBUTEID_DESCRIPTION,
                                             UA_ATTRIBUTEID_DATATYPE,    UA_ATTRIBUTEID_VALUERANK,
                                             UA_ATTRIBUTEID_ACCESSLEVEL, UA_ATTRIBUTEID_USERACCESSLEVEL};
        constexpr size_t count = sizeof(attributes) / sizeof(attributes[0]);
        UA_ReadValueId ids[count];
        for (size_t i = 0; i < count; ++i) {
            UA_ReadValueId_init(&ids[i]);
            // The read ids share the caller's NodeId without copying it. Only the response is
            // cleared, so the caller's NodeId is never freed here.
            ids[i].nodeId = nodeId;
            ids[i].attributeId = attributes[i];
        }
        UA_ReadRequest request;
        UA_ReadRequest_init(&request);
        request.nodesToRead = ids;
        request.nodesToReadSize = count;
        UA_ReadResponse response = UA_Client_Service_read(client, request);

        NodeView view;
        view.status = response.responseHeader.serviceResult;
        // The results are indexed only when the service succeeded and returned all eight, so a
        // short response leaves the defaults in place.
        if (view.status == UA_STATUSCODE_GOOD && response.resultsSize == count) {
            const UA_DataValue* r = response.results;
            // A missing node shows up as the status of the NodeClass read, for example
            // BADNODEIDUNKNOWN, while the service itself succeeds.
            view.status = r[0].status;
            if (r[0].hasValue)
                view.nodeClass = *static_cast<UA_NodeClass*>(r[0].value.data);
            if (r[1].hasValue) {
                const auto* name = static_cast<UA_QualifiedName*>(r[1].value.data);
                view.browseName = toQString(name->name);
                view.browseNamespace = name->namespaceIndex;
            }
            if (r[2].hasValue) {
                const auto* text = static_cast<UA_LocalizedText*>(r[2].value.data);
                view.displayName = toQString(text->text);
                view.displayLocale = toQString(text->locale);
            }
            if (r[3].hasValue) {
                const auto* text = static_cast<UA_LocalizedText*>(r[3].value.data);
                view.description = toQString(text->text);
                view.descriptionLocale = toQString(text->locale);
            }
            // The data type is taken as a numeric identifier, which the tests compare against
            // namespace-0 ids.
            if (r[4].hasValue)
                view.dataType = static_cast<UA_NodeId*>(r[4].value.data)->identifier.numeric;
            if (r[5].hasValue)
                view.valueRank = *static_cast<UA_Int32*>(r[5].value.data);
            if (r[6].hasValue)
                view.accessLevel = *static_cast<UA_Byte*>(r[6].value.data);
            if (r[7].hasValue)
                view.userAccessLevel = *static_cast<UA_Byte*>(r[7].value.data);
        }
        UA_ReadResponse_clear(&response);
        return view;
    }

    // A node of the default namespace by its string NodeId.
    NodeView inspect(const QString& text)
    {
        // Each call reads the NamespaceArray again to find the default namespace index.
        const UaNodeId id = stringNodeId(namespaceIndex(), text);
        return inspect(*id);
    }

    // Forward hierarchical references of a node.
    std::vector<ReferenceView> children(const UA_NodeId& parent)
    {
        UA_BrowseDescription description;
        UA_BrowseDescription_init(&description);
        description.nodeId = parent;
        description.browseDirection = UA_BROWSEDIRECTION_FORWARD;
        // Including subtypes of HierarchicalReferences catches both Organizes and HasComponent
        // links.
        description.referenceTypeId = UA_NODEID_NUMERIC(0, UA_NS0ID_HIERARCHICALREFERENCES);
        description.includeSubtypes = true;
        // The full result mask makes the server fill in the browse name and node class of each
        // reference.
        description.resultMask = UA_BROWSERESULTMASK_ALL;
        UA_BrowseRequest request;
        UA_BrowseRequest_init(&request);
        request.nodesToBrowse = &description;
        request.nodesToBrowseSize = 1;
        UA_BrowseResponse response = UA_Client_Service_browse(client, request);

        std::vector<ReferenceView> found;
        if (response.responseHeader.serviceResult == UA_STATUSCODE_GOOD && response.resultsSize == 1) {
            const UA_BrowseResult& result = response.results[0];
            for (size_t i = 0; i < result.referencesSize; ++i) {
                const UA_ReferenceDescription& ref = result.references[i];
                ReferenceView view;
                view.referenceType = ref.referenceTypeId.identifier.numeric;
                view.browseName = toQString(ref.browseName.name);
                view.namespaceIndex = ref.nodeId.nodeId.namespaceIndex;
                if (ref.nodeId.nodeId.identifierType == UA_NODEIDTYPE_STRING)
                    view.stringId = toQString(ref.nodeId.nodeId.identifier.string);
                view.nodeClass = ref.nodeClass;
                found.push_back(view);
            }
        }
        UA_BrowseResponse_clear(&response);
        return found;
    }

    std::vector<ReferenceView> objectsChildren() { return children(UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER)); }

    // The reference in list with the browse name, if any.
    static std::optional<ReferenceView> childNamed(const std::vector<ReferenceView>& list, const QString& browseName)
    {
        // Returns the first match, so duplicate browse names yield only the first reference.
        for (const ReferenceView& ref : list) {
            if (ref.browseName == browseName)
                return ref;
        }
        return std::nullopt;
    }

    // The InputArguments or OutputArguments property of a method node.
    std::vector<ArgumentView> methodArguments(const UA_NodeId& method, const char* property)
    {
        std::vector<ArgumentView> arguments;
        // The translated path is handed to UaBrowsePathResult, which takes over the result copied
        // out of the response.
        const UaBrowsePathResult path(translate(method, property));
        // A missing property, or a path that resolves to more than one target, gives an empty
        // list.
        if (path->statusCode != UA_STATUSCODE_GOOD || path->targetsSize != 1)
            return arguments;
        UaVariant value;
        UA_Client_readValueAttribute(client, path->targets[0].targetId.nodeId, value.get());
        // A value that is not an Argument array also gives an empty list.
        if (value->type != &UA_TYPES[UA_TYPES_ARGUMENT])
            return arguments;
        const auto* records = static_cast<const UA_Argument*>(value->data);
        for (size_t i = 0; i < value->arrayLength; ++i)
            arguments.push_back(
                {toQString(records[i].name), records[i].dataType.identifier.numeric, records[i].valueRank});
        return arguments;
    }

    UA_BrowsePathResult translate(const UA_NodeId& start, const char* propertyName)
    {
        // Resolves a single HasProperty step to a child with the given browse name in namespace 0.
        UA_RelativePathElement element;
        UA_RelativePathElement_init(&element);
        element.referenceTypeId = UA_NODEID_NUMERIC(0, UA_NS0ID_HASPROPERTY);
        // UA_QUALIFIEDNAME wraps the pointer without copying it. The request is never cleared, so
        // the string is never freed.
        element.targetName = UA_QUALIFIEDNAME(0, const_cast<char*>(propertyName));
        UA_BrowsePath path;
        UA_BrowsePath_init(&path);
        path.startingNode = start;
        path.relativePath.elements = &element;
        path.relativePath.elementsSize = 1;
        UA_TranslateBrowsePathsToNodeIdsRequest request;
        UA_TranslateBrowsePathsToNodeIdsRequest_init(&request);
        request.browsePaths = &path;
        request.browsePathsSize = 1;
        UA_TranslateBrowsePathsToNodeIdsResponse response =
            UA_Client_Service_translateBrowsePathsToNodeIds(client, request);
        UA_BrowsePathResult result;
        UA_BrowsePathResult_init(&result);
        if (response.resultsSize == 1) {
            // The result is copied out shallowly and the slot is reset, so clearing the response
            // does not free what is returned. The caller owns the result.
            result = response.results[0];
            UA_BrowsePathResult_init(&response.results[0]);
        }
        UA_TranslateBrowsePathsToNodeIdsResponse_clear(&response);
        return result;
    }

    UA_StatusCode writeInt32(const QString& text, UA_Int32 number)
    {
        // Returns the write's status code, for example BADNOTWRITABLE when the write bit is not
        // set.
        const UaNodeId id = stringNodeId(namespaceIndex(), text);
        UaVariant value;
        UA_Variant_setScalarCopy(value.get(), &number, &UA_TYPES[UA_TYPES_INT32]);
        return UA_Client_writeValueAttribute(client, *id, value.get());
    }

    UA_StatusCode readValueStatus(const QString& text)
    {
        const UaNodeId id = stringNodeId(namespaceIndex(), text);
        UaVariant value;
        // The value is dropped and only the status is returned, for example
        // BADWAITINGFORINITIALDATA when the host has no value.
        return UA_Client_readValueAttribute(client, *id, value.get());
    }

    FakeHost host;
    PluginInterface services;
    std::unique_ptr<OPC_UAWorker> worker;
    // The client stays null until connectClient runs, and the destructor checks for that.
    UA_Client* client = nullptr;
    // The port is kept as text, as it appears in the device settings.
    QString port;
};

}  // namespace addrspace
