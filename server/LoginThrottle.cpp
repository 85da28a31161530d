/*
 * Keeps, per peer address, a failure count, a hold time and the time of the last failure. Each
 * failure doubles the hold from firstDelay up to longestDelay. The map is held to maxPeers entries
 * by dropping stale records first, then the oldest.
 */
#include "server/LoginThrottle.h"

#include <algorithm>

// Out-of-class definitions of the constexpr members, which are needed before C++17 wherever they
// are ODR-used.
constexpr std::chrono::milliseconds LoginThrottle::firstDelay;
constexpr std::chrono::milliseconds LoginThrottle::longestDelay;
constexpr std::chrono::minutes LoginThrottle::memory;

bool LoginThrottle::admits(const std::string& peer, Clock::time_point now) const
{
    const auto found = peers_.find(peer);
    // An unknown or forgotten peer is admitted; a held one is admitted again once now reaches
    // heldUntil.
    return found == peers_.end() || now >= found->second.heldUntil;
}

std::chrono::milliseconds LoginThrottle::failed(const std::string& peer, Clock::time_point now)
{
    // Only a new peer arriving in a full map triggers cleanup; if nothing is old enough to forget,
    // the peer with the earliest last failure is evicted.
    if (peers_.size() >= maxPeers && peers_.find(peer) == peers_.end())
        forgetOld(now);
    if (peers_.size() >= maxPeers)
        peers_.erase(std::min_element(peers_.begin(), peers_.end(), [](const auto& a, const auto& b) {
            return a.second.lastFailure < b.second.lastFailure;
        }));
    Record& record = peers_[peer];
    record.failures = std::min(record.failures + 1, 30);
    std::chrono::milliseconds delay = firstDelay;
    // Failure 1 gives 500 ms, 2 gives 1 s and 3 gives 2 s; failure 7 reaches 32 s, which is
    // clamped to 30 s.
    for (int i = 1; i < record.failures && delay < longestDelay; ++i)
        delay *= 2;
    delay = std::min(delay, longestDelay);
    record.heldUntil = now + delay;
    record.lastFailure = now;
    return delay;
}

void LoginThrottle::succeeded(const std::string& peer)
{
    peers_.erase(peer);
}

int LoginThrottle::failures(const std::string& peer) const
{
    const auto found = peers_.find(peer);
    return found == peers_.end() ? 0 : found->second.failures;
}

void LoginThrottle::forgetOld(Clock::time_point now)
{
    for (auto it = peers_.begin(); it != peers_.end();) {
        if (now - it->second.lastFailure > memory)
            it = peers_.erase(it);
        else
            ++it;
    }
}
