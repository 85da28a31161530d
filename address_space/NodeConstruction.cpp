#include "address_space/NodeIdentity.h"
#include "methods/ArgumentDefinitionFaults.h"
#include "methods/ArgumentDefinitions.h"
#include "methods/MethodCall.h"
#include "server/OPC_UAWorker.h"
#include "server/UaHolder.h"
#include "values/ValueCallbacks.h"

namespace {
char* const locale = const_cast<char*>("en-US");
constexpr double minimumSamplingIntervalMs = 50.0;

// Where and under which names a node goes; the byte arrays own the texts
// that the stack's (non-owning) string views point into.
struct NodePlacement {
    unsigned short namespaceIndex = 0;
    UaNodeId parent{UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER)};
    QByteArray name;
    QByteArray description;
    QByteArray nodeIdText;       // the name
    QByteArray qualifiedIdText;  // the folder-qualified form, used when the name is taken
};

// Argument records from the definitions; the stack copies them, so they are
// cleared here whatever becomes of the node.
struct MethodArguments {
    std::vector<UA_Argument> inputs;
    std::vector<UA_Argument> outputs;
    ArgumentLists lists;

    explicit MethodArguments(const ItemInstancePlugin& item)
    {
        prepareInputArguments(item.settings.value(QStringLiteral("method_inputs")), inputs, lists.inputTypes,
                              lists.inputNames, lists.inputIsArray);
        prepareOutputArguments(item.settings.value(QStringLiteral("method_outputs")), outputs, lists.outputTypes,
                               lists.outputNames, lists.outputIsArray);
    }
    ~MethodArguments()
    {
        for (UA_Argument& argument : inputs)
            UA_Argument_clear(&argument);
        for (UA_Argument& argument : outputs)
            UA_Argument_clear(&argument);
    }
    MethodArguments(const MethodArguments&) = delete;
    MethodArguments& operator=(const MethodArguments&) = delete;
};

bool isMethodItem(const ItemInstancePlugin& item)
{
    return item.settings.value(QStringLiteral("node_type"), QStringLiteral("0")).toInt(nullptr, 10) == 1;
}

UA_NodeId stringNodeId(unsigned short namespaceIndex, QByteArray& text)
{
    return UA_NODEID_STRING(namespaceIndex, text.data());
}

// Adds a node under the name; if that NodeId is taken, under the
// folder-qualified form. Leaves in nodeIdText the text of the last attempt.
template <typename AddNode>
UA_StatusCode addWithFallbackNodeId(NodePlacement& placement, QByteArray& nodeIdText, AddNode addNode)
{
    nodeIdText = placement.nodeIdText;
    UA_StatusCode status = addNode(stringNodeId(placement.namespaceIndex, nodeIdText));
    if (status == UA_STATUSCODE_BADNODEIDEXISTS && placement.qualifiedIdText != placement.nodeIdText) {
        nodeIdText = placement.qualifiedIdText;
        status = addNode(stringNodeId(placement.namespaceIndex, nodeIdText));
    }
    return status;
}

UA_Byte accessLevelFor(const OPC_UAWorker& worker, const ItemInstancePlugin& namingItem)
{
    UA_Byte level = 0;
    if (worker.readable(namingItem))
        level |= UA_ACCESSLEVELMASK_READ;
    if (worker.writable(namingItem))
        level |= UA_ACCESSLEVELMASK_WRITE;
    return level;
}

// Names and access of a variable node; the texts stay owned by placement.
UA_VariableAttributes variableAttributes(const OPC_UAWorker& worker, const ItemInstancePlugin& namingItem,
                                         unsigned short dataTypeIndex, NodePlacement& placement)
{
    UA_VariableAttributes attributes = UA_VariableAttributes_default;
    attributes.displayName = UA_LOCALIZEDTEXT(locale, placement.name.data());
    attributes.description = UA_LOCALIZEDTEXT(locale, placement.description.data());
    attributes.accessLevel = accessLevelFor(worker, namingItem);
    attributes.userAccessLevel = UA_ACCESSLEVELMASK_READ | UA_ACCESSLEVELMASK_WRITE;
    attributes.dataType = UA_TYPES[dataTypeIndex].typeId;
    // A data source cannot announce changes: subscriptions that ask for every
    // change (interval 0) are sampled at this pace instead.
    attributes.minimumSamplingInterval = minimumSamplingIntervalMs;
    return attributes;
}

// Whether the host expands text alike for every node of a device: it names
// no placeholder but the device's own name.
bool expandsPerDevice(const QString& text)
{
    if (!text.contains(QLatin1Char('%')))
        return true;
    return !QString(text).remove(QStringLiteral("%INSTANCE.NAME%")).contains(QLatin1Char('%'));
}

// The host's expansion of one of item's settings for a node. While
// addVariables runs, an expansion that is alike for the whole device is asked
// once, not once per node.
QString expandedSetting(OPC_UAWorker& worker, const ItemInstancePlugin& item, const QString& key,
                        const NodeDataItem& context)
{
    const QString text = item.settings.value(key);
    const bool kept = worker.deviceWideExpansions && expandsPerDevice(text);
    const QPair<int, QString> keptKey(item.deviceId, text);
    if (kept) {
        const auto found = worker.deviceWideExpansions->constFind(keptKey);
        if (found != worker.deviceWideExpansions->constEnd())
            return *found;
    }
    QString ignored;
    DataItem record = context.record();
    const QString expanded = worker.pluginInterface.replaceEncodingsWithValues(text, &ignored, nullptr, &record);
    if (kept)
        worker.deviceWideExpansions->insert(keptKey, expanded);
    return expanded;
}

// What the stack gives a variable added without a value: its type's default
// scalar. Handed over with the node, it spares the stack a debug line and a
// second write per node. Empty when out of memory: the stack then makes it.
UaVariant defaultScalar(const UA_DataType& type)
{
    UaVariant value;
    // A BaseDataType node stays empty, as the stack leaves it.
    if (&type == &UA_TYPES[UA_TYPES_VARIANT])
        return value;
    if (void* data = UA_new(&type))
        UA_Variant_setScalar(value.get(), data, &type);
    return value;
}

NodePlacement placeNode(OPC_UAWorker& worker, const ItemInstancePlugin& item, const ItemInstancePlugin& namingItem,
                        const NodeDataItem& context)
{
    NodePlacement placement;
    const std::string namespaceUri =
        expandedSetting(worker, item, QStringLiteral("namespace_orig"), context).toUtf8().toStdString();
    placement.namespaceIndex = worker.addNamespaceIndex(namespaceUri);

    const QString folderPath = expandedSetting(worker, item, QStringLiteral("folder_path_orig"), context);
    // On failure the parent stays the Objects folder; the folder builder logs the cause.
    if (!folderPath.isEmpty() && folderPath != QLatin1String("/"))
        worker.addFolderHierarchy(folderPath.toStdString(), namespaceUri, placement.parent.get());

    placement.name = namingItem.name.toUtf8();
    placement.description = namingItem.description.toUtf8();
    placement.nodeIdText = placement.name;
    placement.qualifiedIdText = nodeIdForFolder(folderPath, namingItem.name).toUtf8();
    return placement;
}

// An InputArguments or OutputArguments property whose NodeId is derived from
// the method's own, in its namespace, so that clients caching it survive
// restarts and changes elsewhere in the configuration. Added before the
// method is finished: the stack then takes it instead of making its own.
UA_StatusCode addArgumentProperty(UA_Server* server, const UA_NodeId& method, unsigned short namespaceIndex,
                                  const QByteArray& methodIdText, const char* property,
                                  const std::vector<UA_Argument>& arguments)
{
    if (arguments.empty())
        return UA_STATUSCODE_GOOD;
    QByteArray idText = methodIdText + '.' + property;
    char* const name = const_cast<char*>(property);
    UA_VariableAttributes attributes = UA_VariableAttributes_default;
    attributes.displayName = UA_LOCALIZEDTEXT(const_cast<char*>(""), name);
    attributes.dataType = UA_TYPES[UA_TYPES_ARGUMENT].typeId;
    attributes.valueRank = UA_VALUERANK_ONE_DIMENSION;
    UA_UInt32 length = static_cast<UA_UInt32>(arguments.size());
    attributes.arrayDimensions = &length;
    attributes.arrayDimensionsSize = 1;
    // The stack copies the value; the arrays stay owned by the caller.
    UA_Variant_setArray(&attributes.value, const_cast<UA_Argument*>(arguments.data()), arguments.size(),
                        &UA_TYPES[UA_TYPES_ARGUMENT]);
    return UA_Server_addVariableNode(server, stringNodeId(namespaceIndex, idText), method,
                                     UA_NODEID_NUMERIC(0, UA_NS0ID_HASPROPERTY), UA_QUALIFIEDNAME(0, name),
                                     UA_NODEID_NUMERIC(0, UA_NS0ID_PROPERTYTYPE), attributes, nullptr, nullptr);
}

// The method node with its argument properties, or nothing of it.
UA_StatusCode addMethodWithArguments(UA_Server* server, const UA_NodeId& requested, const QByteArray& nodeIdText,
                                     NodePlacement& placement, const UA_MethodAttributes& attributes,
                                     const MethodArguments& arguments, OPC_UAWorker::CallbackStruct* context)
{
    UA_StatusCode status = UA_Server_addNode_begin(
        server, UA_NODECLASS_METHOD, requested, *placement.parent, UA_NODEID_NUMERIC(0, UA_NS0ID_HASCOMPONENT),
        UA_QUALIFIEDNAME(placement.namespaceIndex, placement.name.data()), UA_NODEID_NULL, &attributes,
        &UA_TYPES[UA_TYPES_METHODATTRIBUTES], context, nullptr);
    if (status != UA_STATUSCODE_GOOD)
        return status;
    status = addArgumentProperty(server, requested, placement.namespaceIndex, nodeIdText, "InputArguments",
                                 arguments.inputs);
    if (status == UA_STATUSCODE_GOOD)
        status = addArgumentProperty(server, requested, placement.namespaceIndex, nodeIdText, "OutputArguments",
                                     arguments.outputs);
    if (status == UA_STATUSCODE_GOOD)
        status =
            UA_Server_addMethodNode_finish(server, requested, methodCallback, arguments.inputs.size(),
                                           arguments.inputs.data(), arguments.outputs.size(), arguments.outputs.data());
    // Deleting the method takes its properties with it.
    if (status != UA_STATUSCODE_GOOD)
        UA_Server_deleteNode(server, requested, true);
    return status;
}

UA_StatusCode addMethodNode(OPC_UAWorker& worker, const ItemInstancePlugin& item, NodePlacement& placement)
{
    UA_MethodAttributes attributes = UA_MethodAttributes_default;
    attributes.displayName = UA_LOCALIZEDTEXT(locale, placement.name.data());
    attributes.description = UA_LOCALIZEDTEXT(locale, placement.description.data());
    attributes.executable = true;
    attributes.userExecutable = true;

    const MethodArguments arguments(item);
    reportArgumentDefinitionFaults(worker.pluginInterface, worker.deviceName, item);
    OPC_UAWorker::CallbackStruct* context = &worker.callbacks.back();
    QByteArray nodeIdText;
    const UA_StatusCode status = addWithFallbackNodeId(placement, nodeIdText, [&](const UA_NodeId& requested) {
        return addMethodWithArguments(worker.server.get(), requested, nodeIdText, placement, attributes, arguments,
                                      context);
    });
    if (status == UA_STATUSCODE_GOOD)
        context->arguments = SharedArgumentLists(arguments.lists);
    return status;
}
}  // namespace

bool OPC_UAWorker::readable(const ItemInstancePlugin& item) const
{
    return item.readWrite == 0 || item.readWrite == 1;
}

bool OPC_UAWorker::writable(const ItemInstancePlugin& item) const
{
    return item.readWrite == 0 || item.readWrite == 2;
}

// The node's value lives at the host: a data source answers each read from
// there, so no read ever writes the node (a write would sample monitored
// items, which read again).
UA_StatusCode OPC_UAWorker::setCallbacks(const ItemInstancePlugin& namingItem, unsigned short namespaceIndex,
                                         QByteArray nodeIdText)
{
    return UA_Server_setVariableNode_dataSource(server.get(), stringNodeId(namespaceIndex, nodeIdText),
                                                valueDataSource(writable(namingItem)));
}

UA_StatusCode OPC_UAWorker::addNode(const ItemInstancePlugin& item, const ItemInstancePlugin& namingItem,
                                    CallbackStruct& record)
{
    const bool isMethod = isMethodItem(item);
    // Variable nodes index the stack's type table with it.
    if (!isMethod && record.dataTypeIndex >= UA_TYPES_COUNT) {
        pluginInterface.logError(QStringLiteral("Unsupported data type index %1 for item %2")
                                     .arg(QString::number(record.dataTypeIndex), namingItem.name));
        return UA_STATUSCODE_BADDATATYPEIDUNKNOWN;
    }

    NodePlacement placement = placeNode(*this, item, namingItem, record.dataItem);
    if (isMethod)
        return addMethodNode(*this, item, placement);

    UA_VariableAttributes attributes = variableAttributes(*this, namingItem, record.dataTypeIndex, placement);
    const UaVariant initialValue = defaultScalar(UA_TYPES[record.dataTypeIndex]);
    attributes.value = *initialValue;  // the stack copies it
    CallbackStruct* context = &callbacks.back();
    QByteArray nodeIdText;
    UA_StatusCode status = addWithFallbackNodeId(placement, nodeIdText, [&](const UA_NodeId& requested) {
        return UA_Server_addVariableNode(
            server.get(), requested, *placement.parent, UA_NODEID_NUMERIC(0, UA_NS0ID_ORGANIZES),
            UA_QUALIFIEDNAME(placement.namespaceIndex, placement.name.data()),
            UA_NODEID_NUMERIC(0, UA_NS0ID_BASEDATAVARIABLETYPE), attributes, context, nullptr);
    });
    if (status != UA_STATUSCODE_GOOD) {
        pluginInterface.logError(QStringLiteral("Failed to set variable %1").arg(namingItem.name));
        return status;
    }
    status =
        UA_Server_writeValueRank(server.get(), stringNodeId(placement.namespaceIndex, nodeIdText), UA_VALUERANK_SCALAR);
    if (status != UA_STATUSCODE_GOOD) {
        pluginInterface.logError(QStringLiteral("Failed to set variable value rank %1").arg(namingItem.name));
        return status;
    }
    return setCallbacks(namingItem, placement.namespaceIndex, nodeIdText);
}
