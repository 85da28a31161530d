#include "server/OPC_UAWorker.h"

void OPC_UAWorker::addVariables(QList<ItemInstancePlugin>) {}
