/*
 * Drains every waiting signal from the pipe: any SIGHUP sets reload, and only the first other
 * signal is kept as stopSignal.
 */
#include "runner/PendingSignals.h"

#include <csignal>

PendingSignals takePendingSignals(SignalPipe& pipe)
{
    PendingSignals pending;
    while (const std::optional<int> signalNumber = pipe.take()) {
        if (*signalNumber == SIGHUP)
            pending.reload = true;
        else if (!pending.stopSignal)
            pending.stopSignal = signalNumber;
    }
    return pending;
}
