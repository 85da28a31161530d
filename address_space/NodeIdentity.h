// How a node is named and where it stands: the node identifier rule shared by
// node creation and the host cycles, and the text helpers for folder paths.
// The member functions (getNodeIdentifier, addNamespaceIndex,
// addFolderHierarchy) are declared in OPC_UAWorker.h.
#pragma once

#include "host/PluginInterface.h"
#include "host/records.h"

#include <QHash>
#include <QString>

#include <map>
#include <string>
#include <utility>
#include <vector>

// The non-empty pieces of path between delimiters, in order; blanks are kept.
std::vector<std::string> splitPath(const std::string& path, char delimiter);

// "/Site/Building/Temp" for the folder path " Site\Building/ " and the name
// Temp; name alone when the path is empty, blank or only slashes.
QString nodeIdForFolder(const QString& folderPath, const QString& name);

// The first item of items whose id is itemId, or null.
const ItemInstancePlugin* findSenderItem(const QList<ItemInstancePlugin>& items, int itemId);

// Whether the nodes of item's mappings are named after the sending items
// (node_identifier 1, or several mappings) rather than after item itself.
bool namesNodeAfterSender(const ItemInstancePlugin& item);

// Sending items of mappings, each sending device asked of the host once and
// its items found by id: a cycle names thousands of mappings of the same
// device. Of equal ids the first in list order wins, as findSenderItem finds it.
class SenderItems {
public:
    explicit SenderItems(PluginInterface& host) : host_(host) {}
    // Null when the host has no such device or the device no such item.
    const ItemInstancePlugin* find(const Mapping& mapping);

private:
    struct Device {
        bool found = false;
        DeviceInstancePlugin record;
        QHash<int, const ItemInstancePlugin*> itemsById;  // into record.items
    };
    PluginInterface& host_;
    std::map<std::pair<int, int>, Device> devices_;  // by (device id, plug-in id)
};

// The node identifier rule (getNodeIdentifier) with the sending items at hand.
QString nodeIdentifierFor(const ItemInstancePlugin& item, const Mapping& mapping, SenderItems& senders);
