// How a node is named and where it stands: the node identifier rule shared by
// node creation and the host cycles, and the text helpers for folder paths.
// The member functions (getNodeIdentifier, addNamespaceIndex,
// addFolderHierarchy) are declared in OPC_UAWorker.h.
#pragma once

#include "host/records.h"

#include <QString>

#include <string>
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
