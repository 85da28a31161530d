/*
 * Keeps the process-wide backend pointer in an atomic, so install and current may run on different
 * threads.
 */
#include "HostBackend.h"

#include <atomic>

namespace {
std::atomic<HostBackend*> installedBackend{nullptr};
}

void HostBackend::install(HostBackend* backend)
{
    installedBackend.store(backend);
}

HostBackend* HostBackend::current()
{
    return installedBackend.load();
}
