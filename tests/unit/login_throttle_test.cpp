// The back-off after failed logins, on a clock of the test's choosing.
#include "server/LoginThrottle.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = LoginThrottle::Clock;

TEST(LoginThrottle, EachFailureDoublesTheHoldUpToTheLongest)
{
    LoginThrottle throttle;
    const Clock::time_point start{};
    const std::chrono::milliseconds expected[] = {500ms, 1s, 2s, 4s, 8s, 16s, 30s, 30s};
    Clock::time_point now = start;
    for (const auto delay : expected) {
        ASSERT_TRUE(throttle.admits("10.0.0.1", now));
        EXPECT_EQ(throttle.failed("10.0.0.1", now), delay);
        EXPECT_FALSE(throttle.admits("10.0.0.1", now + delay - 1ms));
        now += delay;
    }
    EXPECT_EQ(throttle.failures("10.0.0.1"), 8);
}

TEST(LoginThrottle, OnlyTheFailingPeerIsHeldAndSuccessOrTimeForgets)
{
    LoginThrottle throttle;
    const Clock::time_point now{};
    throttle.failed("10.0.0.1", now);
    EXPECT_FALSE(throttle.admits("10.0.0.1", now));
    EXPECT_TRUE(throttle.admits("10.0.0.2", now));

    throttle.succeeded("10.0.0.1");
    EXPECT_TRUE(throttle.admits("10.0.0.1", now));
    EXPECT_EQ(throttle.failures("10.0.0.1"), 0);

    throttle.failed("10.0.0.3", now);
    throttle.failed("10.0.0.3", now + 1s);
    throttle.forgetOld(now + LoginThrottle::memory);
    EXPECT_EQ(throttle.failures("10.0.0.3"), 2);
    throttle.forgetOld(now + 1s + LoginThrottle::memory + 1ms);
    EXPECT_EQ(throttle.failures("10.0.0.3"), 0);
}

TEST(LoginThrottle, ManyPeersStayWithinTheBound)
{
    LoginThrottle throttle;
    Clock::time_point now{};
    for (std::size_t i = 0; i < LoginThrottle::maxPeers + 10; ++i) {
        throttle.failed("peer " + std::to_string(i), now);
        now += 1ms;
    }
    // The oldest records made room; the newest are held.
    EXPECT_EQ(throttle.failures("peer 0"), 0);
    EXPECT_EQ(throttle.failures("peer " + std::to_string(LoginThrottle::maxPeers + 9)), 1);
}

}  // namespace
