// What the signals waiting in the pipe ask for, taken in one go: any number
// of SIGHUPs is one reload, and a stop signal goes ahead of a reload, so a
// storm of SIGHUPs neither queues reloads nor delays a stop behind them.
#pragma once

#include "runner/SignalPipe.h"

#include <optional>

struct PendingSignals {
    std::optional<int> stopSignal;  // the first SIGINT or SIGTERM waiting
    bool reload = false;
};

PendingSignals takePendingSignals(SignalPipe& pipe);
