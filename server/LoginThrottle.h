// Failed user-name logins slow their peer down: after each failure, logins
// from that peer address are refused at once for a growing time. Nothing
// waits: the server thread answers every other client meanwhile, and other
// peers and other devices are not affected.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds firstDelay{500};
    static constexpr std::chrono::milliseconds longestDelay{30000};
    // A peer without a failure for this long starts afresh.
    static constexpr std::chrono::minutes memory{15};
    static constexpr std::size_t maxPeers = 4096;

    // False while the peer is held back: refuse without asking the host.
    bool admits(const std::string& peer, Clock::time_point now) const;
    // The delay now imposed on the peer.
    std::chrono::milliseconds failed(const std::string& peer, Clock::time_point now);
    void succeeded(const std::string& peer);
    // Failures in a row of the peer.
    int failures(const std::string& peer) const;
    void forgetOld(Clock::time_point now);

private:
    struct Record {
        int failures = 0;
        Clock::time_point heldUntil;
        Clock::time_point lastFailure;
    };
    std::map<std::string, Record> peers_;
};
