// The bare stack's side of the comparisons: the same folders and Double
// variables that the plug-in builds for the benchmark plant, with static
// values and no callbacks.
#pragma once

#include "bench/BenchStack.h"

// Adds the folders under Objects and the items spread over them, named and
// identified as the plug-in names them.
UA_StatusCode addBareNodes(UA_Server* server, int items, int folders);
