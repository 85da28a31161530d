// The bare stack's side of the comparisons: the same folders and Double
// variables that the plug-in builds for the benchmark plant, with static
// values and no callbacks, or served by a data source that answers a fixed
// value: the floor of any design that serves values through callbacks.
#pragma once

#include "bench/BenchStack.h"

// Adds the folders under Objects and the items spread over them, named and
// identified as the plug-in names them.
enum class BareValues { Static, DataSource };
UA_StatusCode addBareNodes(UA_Server* server, int items, int folders, BareValues values = BareValues::Static);
