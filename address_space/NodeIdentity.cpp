/*
 * Derives node and folder identities for the OPC UA address space. Folder paths are normalised
 * into qualified NodeId texts, and mappings are resolved to their sender items. SenderItems caches
 * each device record per device and plug-in pair. The worker keeps two caches that later calls
 * reuse: namespaceIndices maps a URI to its index, and folderNodes maps a namespace index and path
 * to the NodeId of the last folder in a chain. Chains are found or created under the Objects
 * folder.
 */
#include "address_space/NodeIdentity.h"

#include "server/OPC_UAWorker.h"
#include "server/UaHolder.h"

#include <sstream>

namespace {
const QString doubleSlash = QStringLiteral("//");
const QString slash = QStringLiteral("/");

// The returned path points into element and into name's buffer, so both must outlive the path. The
// lookup follows forward HasComponent references only, which is how addFolderHierarchy links its
// folders.
UA_BrowsePath childByBrowseName(const UA_NodeId& parent, UA_RelativePathElement& element, unsigned short namespaceIndex,
                                const std::string& name)
{
    UA_RelativePathElement_init(&element);
    element.referenceTypeId = UA_NODEID_NUMERIC(0, UA_NS0ID_HASCOMPONENT);
    element.isInverse = false;
    element.includeSubtypes = false;
    element.targetName = UA_QUALIFIEDNAME(namespaceIndex, const_cast<char*>(name.c_str()));

    UA_BrowsePath path;
    UA_BrowsePath_init(&path);
    path.startingNode = parent;
    path.relativePath.elementsSize = 1;
    path.relativePath.elements = &element;
    return path;
}

// Leaves *parentOut untouched when the copy fails.
UA_StatusCode copyParent(const UA_NodeId& folder, UA_NodeId* parentOut)
{
    if (!parentOut)
        return UA_STATUSCODE_GOOD;
    // The copy goes into a holder first so that a failed copy leaves *parentOut as it was. A null
    // parentOut simply succeeds.
    UaNodeId copy;
    const UA_StatusCode copied = UA_NodeId_copy(&folder, copy.get());
    if (copied != UA_STATUSCODE_GOOD) {
        UA_LOG_ERROR(UA_Log_Stdout, UA_LOGCATEGORY_USERLAND, "Failed to copy NodeId: %s", UA_StatusCode_name(copied));
        return copied;
    }
    // The old NodeId is released before being overwritten, which is why *parentOut must hold a
    // valid NodeId.
    UA_NodeId_clear(parentOut);
    *parentOut = copy.release();
    return UA_STATUSCODE_GOOD;
}
}  // namespace

std::vector<std::string> splitPath(const std::string& path, char delimiter)
{
    std::vector<std::string> pieces;
    std::istringstream stream(path);
    std::string piece;
    // Empty pieces are dropped: /a//b/ gives a and b, and an empty path gives no pieces.
    while (std::getline(stream, piece, delimiter)) {
        if (!piece.empty())
            pieces.push_back(piece);
    }
    return pieces;
}

QString nodeIdForFolder(const QString& folderPath, const QString& name)
{
    QString path = folderPath.trimmed();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // One replace pass can leave doubles behind (/// becomes //), so the loop repeats until none
    // remain.
    while (path.contains(doubleSlash))
        path.replace(doubleSlash, slash);
    if (path.isEmpty() || path == slash)
        return name;
    if (!path.startsWith(slash))
        path.prepend(slash);
    if (path.endsWith(slash))
        path.chop(1);
    return path + slash + name;
}

const ItemInstancePlugin* findSenderItem(const QList<ItemInstancePlugin>& items, int itemId)
{
    // The first item with the id wins. The pointer addresses an element of items and depends on
    // that list staying unchanged.
    for (const ItemInstancePlugin& candidate : items) {
        if (candidate.id == itemId)
            return &candidate;
    }
    return nullptr;
}

bool namesNodeAfterSender(const ItemInstancePlugin& item)
{
    // With several mappings, each node takes its sender's name, which keeps the nodes of one item
    // apart.
    return item.settings.value(QStringLiteral("node_identifier")).toInt(nullptr, 10) == 1 || item.mappings.size() > 1;
}

const ItemInstancePlugin* SenderItems::find(const Mapping& mapping)
{
    // Each device is fetched from the host once per SenderItems, and a device that is not found is
    // remembered as not found.
    const std::pair<int, int> key(mapping.senderDeviceId, mapping.senderPluginId);
    auto it = devices_.find(key);
    if (it == devices_.end()) {
        it = devices_.emplace(key, Device()).first;
        Device& device = it->second;
        device.found = host_.getDeviceById(mapping.senderDeviceId, mapping.senderPluginId, &device.record);
        // qAsConst keeps the loop from detaching the list, so the stored pointers address the
        // cached record's own items. For duplicate ids the first item is kept, as in
        // findSenderItem.
        for (const ItemInstancePlugin& candidate : qAsConst(device.record.items)) {
            if (!device.itemsById.contains(candidate.id))
                device.itemsById.insert(candidate.id, &candidate);
        }
    }
    // A missing item id yields a null pointer from value(), just like a missing device.
    return it->second.found ? it->second.itemsById.value(mapping.senderItemId) : nullptr;
}

QString nodeIdentifierFor(const ItemInstancePlugin& item, const Mapping& mapping, SenderItems& senders)
{
    // An item without mappings, or a default Mapping, is named after itself.
    if (item.mappings.isEmpty() || mapping == Mapping())
        return item.name;
    const ItemInstancePlugin* sender = senders.find(mapping);
    // An unresolved sender gives an empty identifier, not the item's name.
    if (!sender)
        return QString();
    return namesNodeAfterSender(item) ? sender->name : item.name;
}

QString OPC_UAWorker::getNodeIdentifier(const ItemInstancePlugin& item, const Mapping& mapping, PluginInterface& host)
{
    // The cache lives only for this call, so every call asks the host again.
    SenderItems senders(host);
    return nodeIdentifierFor(item, mapping, senders);
}

unsigned short OPC_UAWorker::addNamespaceIndex(const std::string& namespaceUri)
{
    // An empty URI means namespace 0 and registers nothing.
    if (namespaceUri.empty())
        return 0;
    const auto known = namespaceIndices.find(namespaceUri);
    if (known != namespaceIndices.end())
        return known->second;
    const unsigned short index = UA_Server_addNamespace(server.get(), namespaceUri.c_str());
    namespaceIndices.emplace(namespaceUri, index);
    return index;
}

// Folders are found by browse name under their parent, so an existing folder
// is reused whatever its NodeId. A folder that cannot be added is reported
// in the host log; the other errors go to the stack's stdout logger.
// *parentOut must hold a valid NodeId: it is cleared before it is replaced,
// and left untouched on failure. A chain once found or added is remembered:
// the nodes of a folder ask for it again and again.
UA_StatusCode OPC_UAWorker::addFolderHierarchy(const std::string& folderPath, const std::string& namespaceUri,
                                               UA_NodeId* parentOut)
{
    if (!server) {
        UA_LOG_ERROR(UA_Log_Stdout, UA_LOGCATEGORY_USERLAND, "Server pointer is null");
        return UA_STATUSCODE_BADINVALIDARGUMENT;
    }
    const unsigned short namespaceIndex = addNamespaceIndex(namespaceUri);
    // The key is the exact path text, so a/b and /a/b are cached separately even though both reach
    // the same folders.
    const auto known = folderNodes.find({namespaceIndex, folderPath});
    if (known != folderNodes.end())
        return copyParent(*known->second, parentOut);
    const std::vector<std::string> folders = splitPath(folderPath, '/');
    if (folders.empty()) {
        UA_LOG_ERROR(UA_Log_Stdout, UA_LOGCATEGORY_USERLAND, "Empty path provided");
        return UA_STATUSCODE_BADINVALIDARGUMENT;
    }

    // Every chain starts at the Objects folder in namespace 0, whatever the namespace of the
    // folders.
    UaNodeId parent(UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER));
    std::string idText;
    for (const std::string& folder : folders) {
        // idText holds the folder names joined by dots, so Plant/Line1 creates the NodeIds Plant
        // and then Plant.Line1.
        idText += folder;
        UaNodeId current;
        UA_RelativePathElement element;
        const UA_BrowsePath path = childByBrowseName(*parent, element, namespaceIndex, folder);
        const UaBrowsePathResult found(UA_Server_translateBrowsePathToNodeIds(server.get(), &path));
        // When several folders share the browse name, the first target is taken.
        if (found->statusCode == UA_STATUSCODE_GOOD && found->targetsSize > 0) {
            const UA_StatusCode copied = UA_NodeId_copy(&found->targets[0].targetId.nodeId, current.get());
            if (copied != UA_STATUSCODE_GOOD) {
                UA_LOG_ERROR(UA_Log_Stdout, UA_LOGCATEGORY_USERLAND, "Failed to copy NodeId: %s",
                             UA_StatusCode_name(copied));
                return copied;
            }
        } else {
            UA_ObjectAttributes attributes = UA_ObjectAttributes_default;
            attributes.displayName = UA_LOCALIZEDTEXT(const_cast<char*>("en-US"), const_cast<char*>(folder.c_str()));
            const UA_StatusCode added = UA_Server_addObjectNode(
                server.get(), UA_NODEID_STRING(namespaceIndex, const_cast<char*>(idText.c_str())), *parent,
                UA_NODEID_NUMERIC(0, UA_NS0ID_HASCOMPONENT),
                UA_QUALIFIEDNAME(namespaceIndex, const_cast<char*>(folder.c_str())),
                UA_NODEID_NUMERIC(0, UA_NS0ID_FOLDERTYPE), attributes, nullptr, current.get());
            if (added != UA_STATUSCODE_GOOD) {
                // Most often another node (an item) already has the folder's NodeId.
                pluginInterface.logError(
                    QStringLiteral("OPC-UA server %1: folder \"%2\" of path \"%3\" cannot be added: %4; the nodes "
                                   "of that path are placed directly under Objects")
                        .arg(deviceName, QString::fromStdString(idText), QString::fromStdString(folderPath),
                             QLatin1String(UA_StatusCode_name(added))));
                return added;
            }
        }
        idText += '.';
        parent = std::move(current);
    }

    const UA_StatusCode copied = copyParent(*parent, parentOut);
    // Only a chain completed without error is cached, so a failed path is tried again on its next
    // request.
    if (copied == UA_STATUSCODE_GOOD)
        folderNodes.emplace(std::make_pair(namespaceIndex, folderPath), std::move(parent));
    return copied;
}
