#include "server/OPC_UAWorker.h"

UA_StatusCode OPC_UAWorker::addNode(const ItemInstancePlugin&, const ItemInstancePlugin&, CallbackStruct&) { return UA_STATUSCODE_BADNOTIMPLEMENTED; }
UA_StatusCode OPC_UAWorker::setCallbacks(const ItemInstancePlugin&, unsigned short, QByteArray) { return UA_STATUSCODE_BADNOTIMPLEMENTED; }
bool OPC_UAWorker::readable(const ItemInstancePlugin& item) const { return item.readWrite == 0 || item.readWrite == 1; }
bool OPC_UAWorker::writable(const ItemInstancePlugin& item) const { return item.readWrite == 0 || item.readWrite == 2; }
