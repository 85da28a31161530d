#include "server/OPC_UAWorker.h"

QString OPC_UAWorker::convertValue(CallbackStruct*, const UA_Variant&) { return {}; }
UA_Variant OPC_UAWorker::convertToVariant(CallbackStruct&, QString) { UA_Variant v; UA_Variant_init(&v); return v; }
