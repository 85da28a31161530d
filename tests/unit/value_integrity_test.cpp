// What a client writes reaches the host exactly, and what it reads is never a
// wrong value shown as Good: the real plug-in, the host's real cycles and a
// real client.
#include "plant_fixture.h"

#include "address_space/ValueConversion.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace {

QString hostValue(HostRuntime& runtime, const QString& key)
{
    DataValue value;
    return runtime.getDataValue(key, &value) ? value.values.value(QStringLiteral("value")) : QStringLiteral("<none>");
}

// An empty subclass of the plant fixture, so these tests group under their own name.
class ValueIntegrity : public PlantTest {};

// A Double item and a Float item start at "0". Each write must reach the host as text that the C
// locale parses back to the identical value.
TEST_F(ValueIntegrity, FloatingPointWritesReachTheHostExactly)
{
    startPlant(
        QStringLiteral("[%1, %2]").arg(itemJson(1, "Setpoint", UA_TYPES_DOUBLE), itemJson(2, "Ratio", UA_TYPES_FLOAT)),
        R"([{"key":"Setpoint","value":"0"},{"key":"Ratio","value":"0"}])");
    // The values mix an exact four-decimal case with ones that four decimals would round or cut to
    // zero.
    for (double written : {1e-05, 1.23456789, -2.5e-07, 1e-300, 1.5}) {
        ASSERT_EQ(writeScalar<UA_Double>("Setpoint", written, UA_TYPES_DOUBLE), UA_STATUSCODE_GOOD);
        // While pending, the client reads back what it wrote, not a rounding of it.
        EXPECT_EQ(*static_cast<double*>(readValue("Setpoint")->value.data), written);
        // One cycle hands the pending write to the host. The stored text is then parsed with the C
        // locale, independent of the test machine's locale.
        scheduler->runCycle();
        const QString stored = hostValue(*runtime, "Setpoint");
        EXPECT_EQ(QLocale::c().toDouble(stored), written) << stored.toStdString();
    }
    // Where four decimals were exact, the host receives them as it always did.
    EXPECT_EQ(hostValue(*runtime, "Setpoint"), "1.5000");

    // 1e-05f lies below what four decimals can show, so a fixed four-place format would store
    // zero.
    ASSERT_EQ(writeScalar<UA_Float>("Ratio", 1e-05f, UA_TYPES_FLOAT), UA_STATUSCODE_GOOD);
    scheduler->runCycle();
    EXPECT_EQ(QLocale::c().toFloat(hostValue(*runtime, "Ratio")), 1e-05f);
}

// Writing "" over "old" must store an empty text, and the text must stay empty on the following
// cycle instead of falling back to the old value.
TEST_F(ValueIntegrity, AnEmptyTextIsAValueLikeAnyOther)
{
    startPlant(QStringLiteral("[%1]").arg(itemJson(1, "Label", UA_TYPES_STRING)), R"([{"key":"Label","value":"old"}])");
    UA_String empty = UA_STRING_STATIC("");
    ASSERT_EQ(writeScalar<UA_String>("Label", empty, UA_TYPES_STRING), UA_STATUSCODE_GOOD);
    scheduler->runCycle();
    EXPECT_EQ(hostValue(*runtime, "Label"), "");
    scheduler->runCycle();
    EXPECT_EQ(hostValue(*runtime, "Label"), "");
}

// "Line 1 Secure" has a read-only Status of the same name: before, the write
// cycle turned its value into a pending value, which undid the client's write.
TEST_F(ValueIntegrity, HostValuesAreNeverHandedBackAsAClientsWrite)
{
    // A second server with a read-write String item named Status, the same name as the first
    // server's item. Its data_type "11" is the String index, and it listens on a free port.
    const QString secure = QStringLiteral(R"({ "id": 2, "plugin_id": 1, "name": "Line 1 Secure",
        "settings": { "port": "%1", "certificate": "none", "key": "none", "anonymous_user": "1" },
        "items": [ { "id": 21, "name": "Status", "read_write": 1, "settings": { "data_type": "11" } } ] },)")
                               .arg(freeTcpPort());
    startPlant(
        QStringLiteral("[%1, %2]").arg(itemJson(1, "Status", UA_TYPES_STRING), itemJson(2, "Speed", UA_TYPES_DOUBLE)),
        R"([{"key":"Status","value":"Running"},{"key":"Speed","value":"1.5"}])", secure);
    // A first cycle stores Speed, so its stored time and source time can be compared after the
    // Status write.
    scheduler->runCycle();
    const QString speedTime = storedTime("Speed");
    const UA_DateTime speedSourceTime = readValue("Speed")->sourceTimestamp;

    UA_String stopped = UA_STRING_STATIC("Stopped");
    ASSERT_EQ(writeScalar<UA_String>("Status", stopped, UA_TYPES_STRING), UA_STATUSCODE_GOOD);
    // Several cycles give any cycle that turns host values into pending writes the chance to
    // overwrite the client's Stopped.
    for (int cycle = 0; cycle < 4; ++cycle)
        scheduler->runCycle();
    EXPECT_EQ(hostValue(*runtime, "Status"), "Stopped");
    EXPECT_EQ(toQString(*static_cast<UA_String*>(readValue("Status")->value.data)), "Stopped");

    // An unchanged value is not stored again and keeps its source time.
    EXPECT_EQ(storedTime("Speed"), speedTime);
    EXPECT_EQ(readValue("Speed")->sourceTimestamp, speedSourceTime);
}

struct StatusCase {
    const char* label;
    int dataType;
    const char* hostText;  // null: no host value at all
    UA_StatusCode status;
};

// Each case gets its own item, N0, N1 and so on. A case without host text gets no host value
// entry, so its read finds nothing.
TEST_F(ValueIntegrity, ReadsSayWhenTheValueCannotBeTrusted)
{
    const std::vector<StatusCase> cases = {
        {"no host value yet", UA_TYPES_INT32, nullptr, UA_STATUSCODE_BADWAITINGFORINITIALDATA},
        {"Int32 12.5", UA_TYPES_INT32, "12.5", UA_STATUSCODE_BADOUTOFRANGE},
        {"Int32 3000000000", UA_TYPES_INT32, "3000000000", UA_STATUSCODE_BADOUTOFRANGE},
        {"Int32 1e3", UA_TYPES_INT32, "1e3", UA_STATUSCODE_GOOD},
        {"Byte 300", UA_TYPES_BYTE, "300", UA_STATUSCODE_BADOUTOFRANGE},
        {"Int32 abc", UA_TYPES_INT32, "abc", UA_STATUSCODE_BADTYPEMISMATCH},
        {"Boolean true", UA_TYPES_BOOLEAN, "true", UA_STATUSCODE_GOOD},
        {"Double 2.5", UA_TYPES_DOUBLE, "2.5", UA_STATUSCODE_GOOD},
    };
    QStringList items;
    QStringList values;
    for (size_t i = 0; i < cases.size(); ++i) {
        items << itemJson(int(i) + 1, QStringLiteral("N%1").arg(i), cases[i].dataType);
        if (cases[i].hostText)
            values << QStringLiteral(R"({"key":"N%1","value":"%2"})").arg(i).arg(cases[i].hostText);
    }
    startPlant("[" + items.join(',') + "]", "[" + values.join(',') + "]");
    for (size_t i = 0; i < cases.size(); ++i) {
        const UaDataValue shown = readValue(QStringLiteral("N%1").arg(i));
        // A read is Good exactly when it carries a value. Refused texts come back with an empty
        // variant and their error status.
        EXPECT_EQ(statusOf(shown), cases[i].status) << cases[i].label;
        EXPECT_EQ(!UA_Variant_isEmpty(&shown->value), cases[i].status == UA_STATUSCODE_GOOD) << cases[i].label;
    }
    // N6 is the Boolean "true" case, so its read must hold true.
    EXPECT_TRUE(*static_cast<UA_Boolean*>(readValue("N6")->value.data));

    // The item's error names the text and the type.
    scheduler->runCycle();
    EXPECT_GE(log.count(QStringLiteral("Value \"300\" is out of range for Byte")), 1)
        << log.lines().join('\n').toStdString();
}

// A client may write only the value. Setting a source timestamp or a status makes the write fail,
// and the host keeps "1".
TEST_F(ValueIntegrity, WritesWithTimestampOrStatusAreRefused)
{
    startPlant(QStringLiteral("[%1]").arg(itemJson(1, "Setpoint", UA_TYPES_INT32)),
               R"([{"key":"Setpoint","value":"1"}])");
    UA_Int32 seven = 7;
    UA_DataValue withTime;
    UA_DataValue_init(&withTime);
    // UA_Variant_setScalar does not copy, so seven must outlive both writes. withStatus is a plain
    // struct copy that shares the same variant data.
    UA_Variant_setScalar(&withTime.value, &seven, &UA_TYPES[UA_TYPES_INT32]);
    withTime.hasValue = true;
    withTime.hasSourceTimestamp = true;
    withTime.sourceTimestamp = UA_DateTime_now();
    EXPECT_EQ(writeDataValue("Setpoint", withTime), UA_STATUSCODE_BADWRITENOTSUPPORTED);
    UA_DataValue withStatus = withTime;
    withStatus.hasSourceTimestamp = false;
    withStatus.hasStatus = true;
    withStatus.status = UA_STATUSCODE_UNCERTAIN;
    EXPECT_EQ(writeDataValue("Setpoint", withStatus), UA_STATUSCODE_BADWRITENOTSUPPORTED);
    // A cycle after the refused writes shows that nothing was left pending.
    scheduler->runCycle();
    EXPECT_EQ(hostValue(*runtime, "Setpoint"), "1");
}

TEST_F(ValueIntegrity, ByteStringDateTimeAndGuidHaveTextForms)
{
    startPlant(QStringLiteral("[%1, %2, %3]")
                   .arg(itemJson(1, "Blob", UA_TYPES_BYTESTRING), itemJson(2, "When", UA_TYPES_DATETIME),
                        itemJson(3, "Id", UA_TYPES_GUID)),
               R"([{"key":"Blob","value":"AQI="},{"key":"When","value":"2023-11-14T22:13:20.000Z"},
                   {"key":"Id","value":"00000001-0002-0003-0405-060708090a0b"}])");
    const UaDataValue blob = readValue("Blob");
    ASSERT_EQ(statusOf(blob), UA_STATUSCODE_GOOD);
    // The base64 "AQI=" must give a two-byte ByteString.
    EXPECT_EQ(static_cast<UA_ByteString*>(blob->value.data)->length, 2u);
    EXPECT_EQ(*static_cast<UA_DateTime*>(readValue("When")->value.data), uaDateTimeFromUnixMs(1700000000000LL));
    EXPECT_EQ(statusOf(readValue("Id")), UA_STATUSCODE_GOOD);

    // A time 123 ms later must reach the host as ".123Z" in its ISO text, and "hi" must reach it
    // as its base64 "aGk=".
    const UA_DateTime later = uaDateTimeFromUnixMs(1700000000123LL);
    ASSERT_EQ(writeScalar<UA_DateTime>("When", later, UA_TYPES_DATETIME), UA_STATUSCODE_GOOD);
    UA_ByteString bytes = UA_STRING_STATIC("hi");
    ASSERT_EQ(writeScalar<UA_ByteString>("Blob", bytes, UA_TYPES_BYTESTRING), UA_STATUSCODE_GOOD);
    scheduler->runCycle();
    EXPECT_EQ(hostValue(*runtime, "When"), "2023-11-14T22:13:20.123Z");
    EXPECT_EQ(hostValue(*runtime, "Blob"), "aGk=");
}

// Between the last read cycle and the servers' stop a write can still arrive.
TEST_F(ValueIntegrity, AWriteAcknowledgedBeforeAStopReachesTheHost)
{
    startPlant(QStringLiteral("[%1]").arg(itemJson(1, "Setpoint", UA_TYPES_INT32)),
               R"([{"key":"Setpoint","value":"1"}])");
    // The final read cycle runs first, so the write arrives after it and only stopping the plug-in
    // can hand it to the host.
    scheduler->runFinalReadCycle();
    ASSERT_EQ(writeScalar<UA_Int32>("Setpoint", 42, UA_TYPES_INT32), UA_STATUSCODE_GOOD);
    pluginHost.plugin()->stopPlugin();
    EXPECT_EQ(hostValue(*runtime, "Setpoint"), "42");
}

}  // namespace
