#include "server/OPC_UAWorker.h"

QByteArray OPC_UAWorker::getCertificate(const QString&) { return {}; }
QByteArray OPC_UAWorker::getKey(const QString&) { return {}; }
QByteArray OPC_UAWorker::loadFile(const QString&) { return {}; }
