#include "server/OPC_UAWorker.h"

OPC_UAWorker::CallbackStruct* OPC_UAWorker::findNode(const QString& identifier) { return nodeIndex.find(identifier); }
OPC_UAWorker::NodeState OPC_UAWorker::getNodeState(const QString& identifier) { NodeState s; s.error = QStringLiteral("Unknown identifier ") + identifier; return s; }
OPC_UAWorker::NodeState OPC_UAWorker::takeNodeState(const QString& identifier) { return getNodeState(identifier); }
void OPC_UAWorker::clearNodeDesiredValue(QString) {}
bool OPC_UAWorker::writeDeviceValueToNode(QString, QString) { return false; }
