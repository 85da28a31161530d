// getValueFromItem against the in-memory host: by cached value, by numbers,
// by key, and by placeholder expression.
#include "values/HostValueLookup.h"
#include "values/ValueCallbacks.h"

#include "FakeHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Level = HostBackend::LogLevel;

// The host time and the cached time differ, so each test can tell which source a returned time
// came from.
const QDateTime hostTime = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
const QDateTime cachedTime = QDateTime::fromMSecsSinceEpoch(1600000000000LL, Qt::UTC);

// Every test starts from a binding with a stale value, time and error, so the checks show what the
// lookup replaced and what it left.
class ValueLookupTest : public ::testing::Test {
protected:
    ValueLookupTest()
    {
        // The interface's id is the fake host's own, the id that the by-numbers lookup must match.
        pluginInterface.id = host.self.id;
        binding.pluginInterface = &pluginInterface;
        binding.deviceId = 3;
        binding.itemId = 17;
        binding.value = "old";
        binding.timestamp = cachedTime;
        binding.lastError = "previous error";
    }

    // timeMs is reset before each call, so a zero afterwards means the lookup gave no time.
    bool lookUp()
    {
        timeMs = 0;
        return getValueFromItem(&timeMs, &binding);
    }

    FakeHost host;
    PluginInterface pluginInterface;
    OPC_UAWorker::CallbackStruct binding;
    long long timeMs = 0;
};

// With no identifier, a cached value answers. Value and time come from the binding, the host's
// newer value is ignored, and the error is cleared.
TEST_F(ValueLookupTest, WithoutIdentifierACachedValueAnswersWithoutAskingTheHost)
{
    binding.identifier.clear();
    host.setValueByIds(host.self.id, 3, 17, "from host", hostTime);

    EXPECT_TRUE(lookUp());
    EXPECT_EQ(binding.value, "old");
    EXPECT_EQ(timeMs, cachedTime.toMSecsSinceEpoch());
    EXPECT_EQ(binding.lastError, "");
}

// With neither identifier nor value, the host is asked by plug-in, device and item numbers. The
// same device and item under another plug-in id must not match.
TEST_F(ValueLookupTest, WithoutIdentifierAndValueAsksTheHostByNumbers)
{
    binding.identifier.clear();
    binding.value.clear();
    host.setValueByIds(host.self.id, 3, 17, "42", hostTime);
    host.setValueByIds(host.self.id + 1, 3, 17, "other plug-in", hostTime);

    EXPECT_TRUE(lookUp());
    EXPECT_EQ(binding.value, "42");
    EXPECT_EQ(binding.timestamp, hostTime);
    EXPECT_EQ(timeMs, 1700000000000LL);
    EXPECT_EQ(binding.lastError, "");
}

// When nothing is found by numbers, the lookup returns false with "No value set". The value stays
// empty, and neither the stored time nor timeMs is touched.
TEST_F(ValueLookupTest, WithoutIdentifierAndWithoutHostValueReportsNoValueSet)
{
    binding.identifier.clear();
    binding.value.clear();
    host.setValueByIds(host.self.id, 3, 18, "another item", hostTime);

    EXPECT_FALSE(lookUp());
    EXPECT_EQ(binding.lastError, "No value set");
    EXPECT_EQ(binding.value, "");
    EXPECT_EQ(binding.timestamp, cachedTime);
    EXPECT_EQ(timeMs, 0);
}

// Percent signs around the identifier mark a plain host key. It is looked up without them, and the
// placeholder decoder is never called.
TEST_F(ValueLookupTest, IdentifierIsTheHostKeyWithoutPercentSigns)
{
    binding.identifier = "%Line1.Speed%";
    host.setValue("Line1.Speed", "12.5", hostTime);
    bool decoderCalled = false;
    host.decodeOverride = [&](const QString&, QString*) {
        decoderCalled = true;
        return QString();
    };

    EXPECT_TRUE(lookUp());
    EXPECT_EQ(binding.value, "12.5");
    EXPECT_EQ(binding.timestamp, hostTime);
    EXPECT_EQ(timeMs, 1700000000000LL);
    EXPECT_EQ(binding.lastError, "");
    EXPECT_FALSE(decoderCalled);
}

// A read asks the host only when its store may have changed since the last
// answer; what the binding shows is exactly what asking would give.
TEST_F(ValueLookupTest, AnUnchangedHostValueIsNotAskedForAgain)
{
    host.countValueChanges();
    binding.identifier = "%Line1.Speed%";
    host.setValue("Line1.Speed", "12.5", hostTime);
    ASSERT_TRUE(lookUp());

    // A stale error set between reads must still be cleared by a read answered without asking the
    // host.
    binding.lastError = "stale";
    EXPECT_TRUE(lookUp());
    EXPECT_EQ(host.valueLookups(), 1);
    EXPECT_EQ(binding.value, "12.5");
    EXPECT_EQ(timeMs, hostTime.toMSecsSinceEpoch());
    EXPECT_EQ(binding.lastError, "");

    const QDateTime later = hostTime.addSecs(1);
    host.setValue("Other.Key", "x", later);  // any change may be this key's
    EXPECT_TRUE(lookUp());
    EXPECT_EQ(host.valueLookups(), 2);
    host.setValue("Line1.Speed", "13", later);
    EXPECT_TRUE(lookUp());
    EXPECT_EQ(binding.value, "13");
    EXPECT_EQ(timeMs, later.toMSecsSinceEpoch());

    // A value the host's write cycle hands over is not the store's answer.
    writeToNode("99", &binding, false);
    // After writeToNode, the next read asks the host again, the fourth lookup, and the binding
    // shows the store's "13".
    EXPECT_TRUE(lookUp());
    EXPECT_EQ(host.valueLookups(), 4);
    EXPECT_EQ(binding.value, "13");
}

TEST_F(ValueLookupTest, PlaceholderValuesAndUncountedHostsAreAskedEveryTime)
{
    // lookUps and decodes are counted over two consecutive reads of the same binding.
    struct Case {
        const char* label;
        bool counted;
        QString identifier;
        int lookUps;  // by key, over two reads
        int decodes;  // placeholder substitutions, over two reads
    };
    // The host without a count comes first: counting cannot be switched off.
    const Case cases[] = {
        {"host without a change count", false, "%Line1.Speed%", 2, 0},
        {"expression of other keys", true, "%A%-%B%", 2, 2},
    };
    host.setValue("Line1.Speed", "12.5", hostTime);
    for (const Case& c : cases) {
        if (c.counted)
            host.countValueChanges();
        // The expression case still makes one key lookup per read before substituting, and both
        // reads substitute, so an expression's answer is never reused.
        binding.identifier = c.identifier;
        int decodes = 0;
        host.decodeOverride = [&](const QString&, QString*) {
            ++decodes;
            return QStringLiteral("1;2-3;4");
        };
        // Counts are taken as differences, since earlier steps have already looked values up.
        const int before = host.valueLookups();
        EXPECT_TRUE(lookUp()) << c.label;
        EXPECT_TRUE(lookUp()) << c.label;
        EXPECT_EQ(host.valueLookups() - before, c.lookUps) << c.label;
        EXPECT_EQ(decodes, c.decodes) << c.label;
    }
}

// One placeholder resolution: what the decoder is asked and answers, and the binding state and log
// line it must leave behind.
struct PlaceholderCase {
    const char* label;
    QString identifier;
    QString decoded;     // what the host's substitution answers
    QString missing;     // what it reports as not found
    QString expression;  // what it must be asked
    bool result;
    QString value;  // binding's value afterwards
    long long timeMs;
    QString lastError;
    QString debugLine;  // expected host log line, if any
};

// An identifier that is no host key is wrapped in percent signs if bare, with blanks turned into
// underscores, and sent as "%name%;%name.EPOCH_TIME_MS%". The answer splits at its last ";", so
// "A;B;1700000000000" gives value "A;B" and time 1700000000000.
TEST_F(ValueLookupTest, UnknownKeyIsResolvedAsPlaceholderExpression)
{
    const QString speedExpression = "%Line1.Speed%;%Line1.Speed.EPOCH_TIME_MS%";
    // A time that is no number gives timeMs 0 yet succeeds. Missing keys fail with their list as
    // the error, where lowercase ".epoch_time_ms" suffixes are dropped but "EPOCH_TIME_MS" stays.
    // An empty answer succeeds and changes nothing.
    const std::vector<PlaceholderCase> cases = {
        {"value and time", "%Line1.Speed%", "42;1700000000000", "", speedExpression, true, "42", 1700000000000LL, "",
         "Setting values 42 and 1700000000000 to " + speedExpression},
        {"bare name gets percent signs", "Line1.Speed", "7;5", "", speedExpression, true, "7", 5, "",
         "Setting values 7 and 5 to " + speedExpression},
        {"blanks become underscores", "Line 1 Speed", "7;5", "", "%Line_1_Speed%;%Line_1_Speed.EPOCH_TIME_MS%", true,
         "7", 5, "", "Setting values 7 and 5 to %Line_1_Speed%;%Line_1_Speed.EPOCH_TIME_MS%"},
        // The time is the last part: everything before it is the value, ";" included.
        {"value with a semicolon", "Speed", "A;B;1700000000000", "", "%Speed%;%Speed.EPOCH_TIME_MS%", true, "A;B",
         1700000000000LL, "", "Setting values A;B and 1700000000000 to %Speed%;%Speed.EPOCH_TIME_MS%"},
        {"two placeholders", "%A%-%B%", "1;2-3;4", "", "%A%;%A.EPOCH_TIME_MS%-%B%;%B.EPOCH_TIME_MS%", true, "1;2-3", 4,
         "", "Setting values 1;2-3 and 4 to %A%;%A.EPOCH_TIME_MS%-%B%;%B.EPOCH_TIME_MS%"},
        {"time that is no number", "Speed", "9;soon", "", "%Speed%;%Speed.EPOCH_TIME_MS%", true, "9", 0, "",
         "Setting values 9 and soon to %Speed%;%Speed.EPOCH_TIME_MS%"},
        {"missing keys", "%Line1.Speed%", "", "line1.speed, line1.speed.epoch_time_ms", speedExpression, false, "old",
         0, "line1.speed, line1.speed", "Could not find key \"" + speedExpression + "\" in the database"},
        {"missing keys: suffix case counts", "%Line1.Speed%", "", "Line1.Speed.EPOCH_TIME_MS", speedExpression, false,
         "old", 0, "Line1.Speed.EPOCH_TIME_MS", "Could not find key \"" + speedExpression + "\" in the database"},
        {"no separator", "%Line1.Speed%", "42", "", speedExpression, false, "old", 0,
         "Failed to split values when using: 42", "Failed to split values when using: 42"},
        {"percent in decoded text is kept", "%X%", "50%", "", "%X%;%X.EPOCH_TIME_MS%", false, "old", 0,
         "Failed to split values when using: 50%", "Failed to split values when using: 50%"},
        {"empty decoded text", "%Line1.Speed%", "", "", speedExpression, true, "old", 0, "", ""},
    };
    for (const PlaceholderCase& c : cases) {
        // Value and error are reset for each case, so the expectations show only this lookup's
        // effect.
        binding.identifier = c.identifier;
        binding.value = "old";
        binding.lastError = "previous error";
        host.clearLogs();
        QString asked;
        // The fake decoder records the expression it was asked and reports this case's missing
        // keys through the out parameter.
        host.decodeOverride = [&](const QString& expression, QString* missing) {
            asked = expression;
            *missing = c.missing;
            return c.decoded;
        };

        EXPECT_EQ(lookUp(), c.result) << c.label;
        EXPECT_EQ(asked, c.expression) << c.label;
        EXPECT_EQ(binding.value, c.value) << c.label;
        EXPECT_EQ(timeMs, c.timeMs) << c.label;
        EXPECT_EQ(binding.lastError, c.lastError) << c.label;
        EXPECT_EQ(binding.timestamp, cachedTime) << c.label << ": this path leaves the time member alone";
        const QStringList expectedLines = c.debugLine.isEmpty() ? QStringList() : QStringList{c.debugLine};
        // The host's debug log must hold exactly this case's line, or nothing when none is
        // expected. clearLogs keeps the cases apart.
        EXPECT_EQ(host.logTexts(Level::Debug), expectedLines) << c.label;
    }
}

}  // namespace
