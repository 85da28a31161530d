/*
 * Tests the bridge that passes the stack's log callback into the host log. loggerMethod takes the
 * worker as an opaque context, a stack level, a category, a format and a va_list. It maps the
 * level to a host level, prefixes a category tag and formats the whole message. It drops the line
 * for TRACE, unknown levels, levels the host's threshold discards and a null context. logThrough
 * packs C varargs into a va_list the way the stack's callback receives them, and the fixture
 * clears the log after constructing the worker so each test starts empty.
 */
#include "FakeHost.h"
#include "ServerTestDevice.h"
#include "server/OPC_UAWorker.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace {

using Level = HostBackend::LogLevel;

void logThrough(void* context, UA_LogLevel level, UA_LogCategory category, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    OPC_UAWorker::loggerMethod(context, level, category, format, args);
    va_end(args);
}

class LogBridge : public ::testing::Test {
protected:
    LogBridge()
    {
        DeviceInstancePlugin device = serverTestDevice(1);
        switchOn(device, {"security_policy_none"});
        worker = std::make_unique<OPC_UAWorker>(host, device);
        fake.clearLogs();
    }

    FakeHost fake;
    PluginInterface host;
    std::unique_ptr<OPC_UAWorker> worker;
};

struct LevelCase {
    UA_LogLevel level;
    bool forwarded;
    Level hostLevel;
};

TEST_F(LogBridge, MapsEachStackLevelToItsHostCall)
{
    // TRACE and the out-of-range level 350 are dropped; DEBUG and INFO both become host Debug,
    // WARNING becomes Warning, and ERROR and FATAL become Error. hostLevel is ignored for rows
    // that are not forwarded.
    const LevelCase cases[] = {
        {UA_LOGLEVEL_TRACE, false, Level::Debug},
        {UA_LOGLEVEL_DEBUG, true, Level::Debug},
        {UA_LOGLEVEL_INFO, true, Level::Debug},
        {UA_LOGLEVEL_WARNING, true, Level::Warning},
        {UA_LOGLEVEL_ERROR, true, Level::Error},
        {UA_LOGLEVEL_FATAL, true, Level::Error},
        {static_cast<UA_LogLevel>(350), false, Level::Debug},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        fake.clearLogs();
        logThrough(worker.get(), c.level, UA_LOGCATEGORY_SERVER, "state %d", 7);
        const QList<FakeHost::LogLine> lines = fake.logs();
        if (!c.forwarded) {
            EXPECT_TRUE(lines.isEmpty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0].level, c.hostLevel);
        // "state %d" with 7 is fully formatted and gets the "[server]" tag of
        // UA_LOGCATEGORY_SERVER.
        EXPECT_EQ(lines[0].text, QStringLiteral("[server] state 7"));
    }
}

// Stack debug lines come several per request: a host that drops them is
// not handed them at all.
TEST_F(LogBridge, AHostThatDropsDebugLinesGetsOnlyWhatItKeeps)
{
    // With an Info threshold, stack INFO is dropped as well, because it maps to host Debug.
    fake.setLogThreshold(Level::Info);
    const LevelCase cases[] = {
        {UA_LOGLEVEL_DEBUG, false, Level::Debug},
        {UA_LOGLEVEL_INFO, false, Level::Debug},
        {UA_LOGLEVEL_WARNING, true, Level::Warning},
        {UA_LOGLEVEL_ERROR, true, Level::Error},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        fake.clearLogs();
        logThrough(worker.get(), c.level, UA_LOGCATEGORY_SESSION, "session %s", "A");
        const QList<FakeHost::LogLine> lines = fake.logs();
        ASSERT_EQ(lines.size(), c.forwarded ? 1 : 0);
        if (c.forwarded)
            EXPECT_EQ(lines[0].level, c.hostLevel);
    }
}

TEST_F(LogBridge, PrefixesEveryCategoryWithItsName)
{
    const char* const prefixes[] = {"[network]",  "[channel]",        "[session]",   "[server]", "[client]",
                                    "[userland]", "[securitypolicy]", "[eventloop]", "[pubsub]", "[discovery]"};
    // Casts 0 to 9 to categories in enum order and expects the tags in that same order, e.g. 1
    // gives "[channel]".
    for (int category = 0; category < 10; ++category) {
        fake.clearLogs();
        logThrough(worker.get(), UA_LOGLEVEL_INFO, static_cast<UA_LogCategory>(category), "hello");
        // INFO again arrives as host Debug, with one space between the tag and the text.
        EXPECT_EQ(fake.logTexts(Level::Debug), QStringList{QLatin1String(prefixes[category]) + " hello"});
    }
}

TEST_F(LogBridge, FormatsWarningArgumentsCompletely)
{
    logThrough(worker.get(), UA_LOGLEVEL_WARNING, UA_LOGCATEGORY_SECURECHANNEL, "SC %u | %s (%.*s)", 42u, "closed", 3,
               "abcdef");
    // %.*s with precision 3 keeps only "abc" of "abcdef".
    EXPECT_EQ(fake.logTexts(Level::Warning), QStringList{"[channel] SC 42 | closed (abc)"});
}

TEST_F(LogBridge, KeepsMessagesLongerThanAnyFixedBuffer)
{
    // The stack's own text is kept whole however long; only the texts it
    // passes as arguments are bounded (tests/unit/log_text_test.cpp).
    const std::string longText(20000, 'x');
    // A 20000-character format followed by %s checks that the formatted result is not cut at any
    // buffer size.
    logThrough(worker.get(), UA_LOGLEVEL_ERROR, UA_LOGCATEGORY_USERLAND, (longText + "|%s").c_str(), "end");
    const QStringList errors = fake.logTexts(Level::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("[userland] ") + QString::fromStdString(longText) + "|end");
}

TEST_F(LogBridge, UnknownCategoryGoesWithoutPrefixAndDetachedContextIsSilent)
{
    logThrough(worker.get(), UA_LOGLEVEL_WARNING, static_cast<UA_LogCategory>(42), "odd");
    // Category 42 has no tag, so the text appears with no prefix and no leading space.
    EXPECT_EQ(fake.logTexts(Level::Warning), QStringList{"odd"});
    fake.clearLogs();
    // A null context is how the bridge learns there is no worker; nothing may reach the host.
    logThrough(nullptr, UA_LOGLEVEL_ERROR, UA_LOGCATEGORY_SERVER, "after the worker");
    EXPECT_TRUE(fake.logs().isEmpty());
}

TEST_F(LogBridge, StackMessagesReachTheHostFromConstructionOn)
{
    fake.clearLogs();
    DeviceInstancePlugin device = serverTestDevice(2);
    switchOn(device, {"security_policy_none", "anonymous_user"});
    // A second worker with anonymous_user on must already log through the bridge while it is being
    // constructed.
    OPC_UAWorker other(host, device);
    // The access control announces anonymous access through the stack's logger.
    EXPECT_TRUE(fake.hasLog(Level::Debug, "[server] AccessControl: Anonymous login is enabled"));
}

}  // namespace
