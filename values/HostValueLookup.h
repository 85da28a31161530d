#pragma once

#include "server/OPC_UAWorker.h"

// Refreshes value, timestamp and lastError of the binding from the host and
// reports the value's time (ms since 1970) in *timeMs. The caller holds
// OPC_UAWorker::mutexCallback and sets *timeMs to 0 before the call.
bool getValueFromItem(long long* timeMs, OPC_UAWorker::CallbackStruct* binding);
