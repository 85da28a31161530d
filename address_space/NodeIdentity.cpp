#include "server/OPC_UAWorker.h"

QString OPC_UAWorker::getNodeIdentifier(const ItemInstancePlugin& item, const Mapping&, PluginInterface&) { return item.name; }
unsigned short OPC_UAWorker::addNamespaceIndex(const std::string&) { return 0; }
UA_StatusCode OPC_UAWorker::addFolderHierarchy(const std::string&, const std::string&, UA_NodeId*) { return UA_STATUSCODE_BADNOTIMPLEMENTED; }
