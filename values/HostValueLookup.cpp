#include "values/HostValueLookup.h"

bool getValueFromItem(long long*, OPC_UAWorker::CallbackStruct*)
{
    return false;
}
