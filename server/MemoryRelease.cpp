/*
 * Trims malloc's freed memory back to the system, but only when the resident size has grown by 32
 * MiB or more above the lowest size measured after a trim, and at most once a second. One mutex
 * guards that low-water mark and the time of the last trim. A mark of 0 means nothing is measured
 * yet, so the first successful call always trims.
 */
#include "server/MemoryRelease.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include <malloc.h>
#include <unistd.h>

namespace {

constexpr long long growthWorthReleasing = 32LL * 1024 * 1024;
constexpr std::chrono::seconds minimumInterval{1};

std::mutex releaseMutex;
long long lowestAfterRelease = 0;  // 0: nothing measured yet
std::chrono::steady_clock::time_point lastRelease;

}  // namespace

long long residentBytes()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    long long sizePages = 0;
    long long residentPages = 0;
    // The second field of statm is resident pages; unless both fields parse, the size is reported
    // as unknown (0).
    const int read = std::fscanf(statm, "%lld %lld", &sizePages, &residentPages);
    std::fclose(statm);
    if (read != 2)
        return 0;
    return residentPages * sysconf(_SC_PAGESIZE);
}

void releaseFreedMemoryAfterGrowth()
{
    std::lock_guard<std::mutex> lock(releaseMutex);
    const auto now = std::chrono::steady_clock::now();
    if (lowestAfterRelease != 0 && now - lastRelease < minimumInterval)
        return;
    const long long resident = residentBytes();
    if (resident == 0)
        return;
    // Example: with a mark of 100 MiB, no trim happens until the resident size reaches 132 MiB.
    if (lowestAfterRelease != 0 && resident < lowestAfterRelease + growthWorthReleasing)
        return;
    malloc_trim(0);
    lastRelease = now;
    const long long after = residentBytes();
    // The mark only ever falls after the first trim; if the first measurement after trimming
    // fails, the mark stays 0 and the next call trims again.
    if (lowestAfterRelease == 0 || (after != 0 && after < lowestAfterRelease))
        lowestAfterRelease = after;
}
