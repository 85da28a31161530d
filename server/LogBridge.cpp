#include "server/OPC_UAWorker.h"

void OPC_UAWorker::loggerMethod(void*, UA_LogLevel, UA_LogCategory, const char*, va_list) {}
