// Client writes that were acknowledged but that no read cycle collected
// before the servers stopped (a stop or reload came between): they go to the
// host directly, where the read cycle would have stored them.
#pragma once

#include "values/NodeBindings.h"

#include <vector>

void handOverUncollectedWrites(PluginInterface& host, const std::vector<UncollectedWrite>& writes);
