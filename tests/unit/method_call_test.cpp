/*
 * Drives methodCallback directly, with a FakeHost and a hand-built callback record, and checks
 * what it logs, what input payload it writes to the host item, and how it turns the host's result
 * text into output variants. The fixture builds a record for item 42 on device 7 whose template is
 * %PUMP_RESULT%, and routes the host's template replacement to resultText while recording each
 * template asked for. define() fills the record's argument lists from JSON definitions and must
 * run before call(), which makes one output slot per defined output and keeps those slots until
 * the next call. Table-driven cases cover input count mismatches and the conversion of result text
 * into each output type, with the warnings and status each gives.
 */
#include "methods/ArgumentDefinitions.h"
#include "methods/MethodCall.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"
#include "support/VariantTestHelpers.h"

#include "support/FakeHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace {

using LogLevel = HostBackend::LogLevel;

// UA_DateTime counts 100 ns ticks from 1601-01-01; this is the tick count of the Unix epoch, which
// a DateTime output given "0" milliseconds must produce.
constexpr UA_DateTime epochTicks = 116444736000000000LL;

// Deep-copies the value into an owned holder; a failed copy is recorded as a test failure, but the
// variant is still returned.
UaVariant scalarOf(const void* value, int typeIndex)
{
    UaVariant variant;
    EXPECT_EQ(UA_Variant_setScalarCopy(variant.get(), value, &UA_TYPES[typeIndex]), UA_STATUSCODE_GOOD);
    return variant;
}

// The value is taken by copy, so its address stays valid while scalarOf copies from it.
template <typename T>
UaVariant scalar(T value, int typeIndex)
{
    return scalarOf(&value, typeIndex);
}

// A borrowed stack string (null for nullptr); the variant helpers copy it.
UA_String chars(const char* content)
{
    // UA_STRING_NULL has a null data pointer, unlike "", which keeps a null String distinct from
    // an empty one in the output cases.
    return content ? UA_STRING(const_cast<char*>(content)) : UA_String(UA_STRING_NULL);
}

UaVariant text(const char* content)
{
    return scalar(chars(content), UA_TYPES_STRING);
}


// UA_order compares the whole variant, so type, array-ness, length and every element must match;
// on a mismatch both variants are printed.
void expectSameVariant(const UA_Variant& actual, const UA_Variant& expected)
{
    EXPECT_EQ(UA_order(&actual, &expected, &UA_TYPES[UA_TYPES_VARIANT]), UA_ORDER_EQ)
        << "got " << printed(actual).toStdString() << "\nwant " << printed(expected).toStdString();
}

// Output slots as the stack hands them over: initialised, owned by the caller.
struct OutputSlots {
    std::vector<UA_Variant> slots;
    // Each slot is initialised so that clearing it in the destructor is valid even when the
    // callback never writes it.
    explicit OutputSlots(size_t count) : slots(count)
    {
        for (UA_Variant& slot : slots)
            UA_Variant_init(&slot);
    }
    // Releases whatever the callback deep-copied into the slots.
    ~OutputSlots()
    {
        for (UA_Variant& slot : slots)
            UA_Variant_clear(&slot);
    }
};

class MethodCallTest : public ::testing::Test {
protected:
    // The item_prescript_orig setting holds the template the callback hands to the host. The
    // override records each template and answers with resultText, which tests set before calling.
    MethodCallTest()
    {
        plugin.id = 1;
        plugin.name = QStringLiteral("opc_ua_server");
        plugin.version = 26;
        record.pluginInterface = &plugin;
        record.identifier = record.name = QStringLiteral("Pump");
        DataItem dataItem;
        ItemInstancePlugin& item = dataItem.item;
        item.id = 42;
        item.deviceId = 7;
        item.name = QStringLiteral("Pump");
        item.settings[QStringLiteral("item_prescript_orig")] = QStringLiteral("%PUMP_RESULT%");
        record.dataItem = NodeDataItem(dataItem);
        host.replaceOverride = [this](const QString& templateText) {
            askedTemplates.append(templateText);
            return resultText;
        };
    }

    // Only the parallel type, name and array lists go into the record; the UA_Argument records are
    // cleared right after each prepare call. The second call reuses the same vector of cleared
    // entries, which the prepare functions replace rather than append to.
    void define(const char* inputs, const char* outputs)
    {
        std::vector<UA_Argument> arguments;
        ArgumentLists lists;
        prepareInputArguments(QString::fromUtf8(inputs), arguments, lists.inputTypes, lists.inputNames,
                              lists.inputIsArray);
        for (UA_Argument& argument : arguments)
            UA_Argument_clear(&argument);
        prepareOutputArguments(QString::fromUtf8(outputs), arguments, lists.outputTypes, lists.outputNames,
                               lists.outputIsArray);
        for (UA_Argument& argument : arguments)
            UA_Argument_clear(&argument);
        // Replaces any lists from an earlier define, so table rows can redefine the method for
        // each case.
        record.arguments = SharedArgumentLists(lists);
    }

    // Calls with the given inputs and one output slot per defined output.
    UA_StatusCode call(std::initializer_list<const UaVariant*> inputs = {})
    {
        std::vector<UA_Variant> view;  // shallow: the holders keep ownership
        for (const UaVariant* input : inputs)
            view.push_back(**input);
        // Slots are sized from the defined outputs, not from the result text, and assigning a new
        // OutputSlots frees the previous call's slots.
        outputs = std::make_unique<OutputSlots>(record.arguments->outputTypes.size());
        // Only the method context, the fifth argument, is given; every other pointer is null.
        return methodCallback(nullptr, nullptr, nullptr, nullptr, &record, nullptr, nullptr, view.size(),
                              view.data(), outputs->slots.size(), outputs->slots.data());
    }

    // at() throws on an index past the defined outputs.
    const UA_Variant& output(size_t index) const { return outputs->slots.at(index); }

    // Every host log line in order, prefixed by its level.
    QStringList logLines() const
    {
        // Any level other than Info is prefixed with W.
        QStringList lines;
        for (const FakeHost::LogLine& line : host.logs())
            lines.append((line.level == LogLevel::Info ? QStringLiteral("I ") : QStringLiteral("W ")) + line.text);
        return lines;
    }

    // Collects the "value" entry of each stored DataValue, in the order written.
    QStringList writtenPayloads() const
    {
        QStringList payloads;
        for (const FakeHost::StoredValue& stored : host.storedValues())
            payloads.append(stored.value.values.value(QStringLiteral("value")));
        return payloads;
    }

    FakeHost host;
    PluginInterface plugin;
    OPC_UAWorker::CallbackStruct record;
    QString resultText;
    QStringList askedTemplates;
    std::unique_ptr<OutputSlots> outputs;
};

// Shared definitions: two inputs, and a Boolean status plus a String message as outputs.
const char* const exampleInputs = R"([{"name":"deviceId","type":"String"},{"name":"targetPort","type":"Int32"}])";
const char* const statusOutputs = R"([{"name":"status","type":"Boolean"},{"name":"message","type":"String"}])";

// With the default output from empty text, the callback logs the call and the input payload as one
// JSON object, writes the inputs to item 42 on device 7 as an array of single-member objects in
// definition order, stamps the write with a UTC time taken during the call, asks for the item's
// template once, and returns the result text as a String unchanged even though it is JSON.
TEST_F(MethodCallTest, WritesArrayFormPayloadAndReturnsResultTextUnchanged)
{
    define(exampleInputs, "");
    resultText = QStringLiteral(R"(["quoted", {"x": 1}])");
    const UaVariant deviceId = text("dev-1");
    const UaVariant targetPort = scalar<UA_Int32>(4840, UA_TYPES_INT32);
    // Lower bound for the write timestamp; the upper bound is read after the call.
    const QDateTime before = QDateTime::currentDateTimeUtc();

    EXPECT_EQ(call({&deviceId, &targetPort}), UA_STATUSCODE_GOOD);

    EXPECT_EQ(logLines(), (QStringList{
                              QStringLiteral("I [OPC UA Method] Pump called \u2192 1 output(s) expected"),
                              QStringLiteral(R"(I [OPC UA Method] Pump input payload: {"deviceId":"dev-1","targetPort":4840})"),
                          }));
    const QList<FakeHost::StoredValue> stored = host.storedValues();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].deviceId, 7);
    EXPECT_EQ(stored[0].itemId, 42);
    const DataValue& value = stored[0].value;
    EXPECT_EQ(value.plugin.id, 1);
    EXPECT_EQ(value.plugin.name, QStringLiteral("opc_ua_server"));
    EXPECT_EQ(value.device.id, 7);
    EXPECT_EQ(value.item.id, 42);
    EXPECT_EQ(value.item.name, QStringLiteral("Pump"));
    EXPECT_EQ(value.values, (SettingsMap{{QStringLiteral("value"),
                                          QStringLiteral(R"([{"deviceId":"dev-1"},{"targetPort":4840}])")}}));
    EXPECT_EQ(value.time.timeSpec(), Qt::UTC);
    EXPECT_GE(value.time, before);
    EXPECT_LE(value.time, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(askedTemplates, QStringList{QStringLiteral("%PUMP_RESULT%")});
    expectSameVariant(output(0), *text(R"(["quoted", {"x": 1}])"));
}

// The logged payload is a JSON object, so the second b replaces the first (and a is listed before
// b), while the written payload is an array that keeps all three entries in definition order.
TEST_F(MethodCallTest, SameInputNameTwiceLogsLaterValueButWritesBoth)
{
    define(R"([{"name":"b","type":"Int32"},{"name":"a","type":"Int32[]"},{"name":"b","type":"Int32"}])", "[]");
    const UaVariant first = scalar<UA_Int32>(1, UA_TYPES_INT32);
    const UaVariant list = arrayOf<UA_Int32>({2, 3}, UA_TYPES_INT32);
    const UaVariant last = scalar<UA_Int32>(4, UA_TYPES_INT32);

    EXPECT_EQ(call({&first, &list, &last}), UA_STATUSCODE_GOOD);

    EXPECT_TRUE(host.hasLog(LogLevel::Info, QStringLiteral(R"([OPC UA Method] Pump input payload: {"a":[2,3],"b":4})")));
    EXPECT_EQ(writtenPayloads(), QStringList{QStringLiteral(R"([{"b":1},{"a":[2,3]},{"b":4}])")});
}

// 9007199254740993 is 2^53 + 1, the first integer a double cannot hold exactly, and
// 18446744073709551615 is the largest UInt64. Both must appear digit for digit in the written and
// logged payloads, so any path through double would fail here.
TEST_F(MethodCallTest, SixtyFourBitInputsReachTheHostWithEveryDigit)
{
    define(R"([{"name":"a","type":"Int64"},{"name":"b","type":"UInt64"},{"name":"c","type":"Int64[]"}])", "[]");
    const UaVariant big = scalar<UA_Int64>(9007199254740993LL, UA_TYPES_INT64);
    const UaVariant max = scalar<UA_UInt64>(18446744073709551615ULL, UA_TYPES_UINT64);
    const UaVariant list = arrayOf<UA_Int64>({-9007199254740993LL, 7}, UA_TYPES_INT64);

    EXPECT_EQ(call({&big, &max, &list}), UA_STATUSCODE_GOOD);

    EXPECT_EQ(writtenPayloads(), QStringList{QStringLiteral(
                                     R"([{"a":9007199254740993},{"b":18446744073709551615},{"c":[-9007199254740993,7]}])")});
    EXPECT_TRUE(host.hasLog(LogLevel::Info, QStringLiteral(R"([OPC UA Method] Pump input payload: {"a":9007199254740993,"b":18446744073709551615,"c":[-9007199254740993,7]})")));
}

struct InputCountCase {
    const char* label;
    const char* inputs;
    int given;
    QString warning;
    QStringList written;
};

// When counts differ, one warning names both counts, and only inputs that pair with a definition
// are written: with two defined and one given, or one defined and two given, the payload is
// [{"a":1}]. Inputs with no definition at all produce a different warning, and nothing is written.
TEST_F(MethodCallTest, InputCountDifferingFromDefinitionIsWarnedAndCut)
{
    const InputCountCase cases[] = {
        {"fewer inputs than defined", R"([{"name":"a","type":"Int32"},{"name":"b","type":"Int32"}])", 1,
         QStringLiteral("[OPC UA Method] Pump input count mismatch: defined 2, received 1"),
         {QStringLiteral(R"([{"a":1}])")}},
        {"more inputs than defined", R"([{"name":"a","type":"Int32"}])", 2,
         QStringLiteral("[OPC UA Method] Pump input count mismatch: defined 1, received 2"),
         {QStringLiteral(R"([{"a":1}])")}},
        {"inputs without definition", "", 1,
         QStringLiteral("[OPC UA Method] Pump has inputs but no input definition provided"), {}},
    };
    const UaVariant one = scalar<UA_Int32>(1, UA_TYPES_INT32);
    const UaVariant two = scalar<UA_Int32>(2, UA_TYPES_INT32);
    for (const InputCountCase& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        host.clearLogs();
        // Stored values pile up across rows, since only logs are cleared, so each row compares
        // just what was written after this count.
        const int writtenBefore = writtenPayloads().size();
        define(testCase.inputs, "[]");
        const UA_StatusCode status = testCase.given == 1 ? call({&one}) : call({&one, &two});
        EXPECT_EQ(status, UA_STATUSCODE_GOOD);
        EXPECT_EQ(host.logTexts(LogLevel::Warning), QStringList{testCase.warning});
        const QStringList written = writtenPayloads().mid(writtenBefore);
        EXPECT_EQ(written, testCase.written);
        // The info payload line appears exactly when something was written.
        EXPECT_EQ(host.hasLogContaining(LogLevel::Info, QStringLiteral("input payload")), !written.isEmpty());
    }
}

// A call with no inputs, even when two are defined, skips the write, its log line and any count
// warning, yet still asks for the template and converts "5" into the Int32 output.
TEST_F(MethodCallTest, CallWithoutInputsWritesNothingButObtainsResult)
{
    define(exampleInputs, R"([{"name":"count","type":"Int32"}])");
    resultText = QStringLiteral("5");

    EXPECT_EQ(call(), UA_STATUSCODE_GOOD);

    EXPECT_TRUE(host.storedValues().isEmpty());
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("I [OPC UA Method] Pump called \u2192 1 output(s) expected")});
    EXPECT_EQ(askedTemplates.size(), 1);
    expectSameVariant(output(0), *scalar<UA_Int32>(5, UA_TYPES_INT32));
}

// A false result from the host's write yields a warning as the last log line, but the callback
// still fetches the result, fills both outputs from the JSON object and returns good.
TEST_F(MethodCallTest, HostRejectingPayloadIsWarnedAndCallStillSucceeds)
{
    define(exampleInputs, statusOutputs);
    host.setSetDataValueResult(false);
    resultText = QStringLiteral(R"({"status":true,"message":"done"})");
    const UaVariant deviceId = text("dev-1");
    const UaVariant targetPort = scalar<UA_Int32>(1, UA_TYPES_INT32);

    EXPECT_EQ(call({&deviceId, &targetPort}), UA_STATUSCODE_GOOD);

    EXPECT_EQ(logLines().last(), QStringLiteral("W [OPC UA Method] Pump failed to write input payload to item"));
    EXPECT_EQ(askedTemplates.size(), 1);
    expectSameVariant(output(0), *scalar<UA_Boolean>(true, UA_TYPES_BOOLEAN));
    expectSameVariant(output(1), *text("done"));
}

// expected builds the wanted variants only when a row is checked; warnings lists every warning
// text in order.
struct OutputCase {
    const char* label;
    const char* outputs;
    const char* result;
    UA_StatusCode status;
    std::function<std::vector<UaVariant>()> expected;
    QStringList warnings;
};

// Calls each maker in order and collects what it returns; an empty list gives no variants.
std::vector<UaVariant> variants(std::initializer_list<std::function<UaVariant()>> makers)
{
    std::vector<UaVariant> out;
    for (const auto& make : makers)
        out.push_back(make());
    return out;
}

// A lone default String output keeps the text as it is. An array output needs a JSON array;
// anything else gives an empty array, a warning and BADUNEXPECTEDERROR. With two outputs, the text
// must be a JSON object keyed by output name, and its missing or wrong-kind members take the
// type's default (false, 0, null String) without a warning. A single scalar output parses the bare
// text and falls back to 0 when it cannot.
TEST_F(MethodCallTest, ResultTextBecomesOutputs)
{
    // These fields match the braced text in the Guid row.
    const UA_Guid guid = {0x12345678, 0x9abc, 0xdef0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    const char* const int32Array = R"([{"name":"values","type":"Int32[]"}])";
    const char* const arrayAndMessage = R"([{"name":"values","type":"Int32[]"},{"name":"message","type":"String"}])";
    // Builds a one-output definition named out of the given type. The QByteArrays below must
    // outlive the table, because rows keep their constData() pointers.
    const auto single = [](const char* type) {
        return QStringLiteral(R"([{"name":"out","type":"%1"}])").arg(QLatin1String(type)).toUtf8();
    };
    const QByteArray singleInt32 = single("Int32"), singleInt64 = single("Int64"), singleBool = single("Boolean"),
                     singleDouble = single("Double"), singleDateTime = single("DateTime"),
                     singleByteString = single("ByteString"), singleGuid = single("Guid"),
                     stringArray = single("String[]");
    const UA_StatusCode good = UA_STATUSCODE_GOOD, bad = UA_STATUSCODE_BADUNEXPECTEDERROR;

    const OutputCase cases[] = {
        {"default String output keeps JSON text", "", R"(["quoted", {"x": 1}])", good,
         [] { return variants({[] { return text(R"(["quoted", {"x": 1}])"); }}); }, {}},
        {"empty result gives an empty String", "", "", good, [] { return variants({[] { return text(""); }}); }, {}},
        {"Int32 array from a JSON array", int32Array, "[1,2,3]", good,
         [] { return variants({[] { return arrayOf<UA_Int32>({1, 2, 3}, UA_TYPES_INT32); }}); }, {}},
        {"Int32 array from a JSON object", int32Array, R"({"a":1})", bad,
         [] { return variants({[] { return arrayOf<UA_Int32>({}, UA_TYPES_INT32); }}); },
         {QStringLiteral(R"(Invalid JSON array from backend: no error occurred. Result: {"a":1})")}},
        {"Int32 array from text that is no JSON", int32Array, "oops", bad,
         [] { return variants({[] { return arrayOf<UA_Int32>({}, UA_TYPES_INT32); }}); },
         {QStringLiteral("Invalid JSON array from backend: illegal value. Result: oops")}},
        {"String array keeps empty elements", stringArray.constData(), R"(["a",""])", good,
         [] { return variants({[] { return arrayOf({chars("a"), chars("")}, UA_TYPES_STRING); }}); }, {}},
        {"status and message", statusOutputs, R"({"status":true,"message":"done"})", good,
         [] { return variants({[] { return scalar<UA_Boolean>(true, UA_TYPES_BOOLEAN); }, [] { return text("done"); }}); },
         {}},
        {"missing message gives a null String", statusOutputs, R"({"status":true})", good,
         [] { return variants({[] { return scalar<UA_Boolean>(true, UA_TYPES_BOOLEAN); }, [] { return text(nullptr); }}); },
         {}},
        {"result that is no JSON", statusOutputs, "not json", bad,
         [] {
             // Unparseable text leaves every output at its default, false and a null String, and
             // turns the status bad.
             return variants({[] { return scalar<UA_Boolean>(false, UA_TYPES_BOOLEAN); }, [] { return text(nullptr); }});
         },
         {QStringLiteral("Invalid JSON from backend: illegal value. Result: not json")}},
        {"JSON array instead of object", statusOutputs, "[1,2]", good,
         [] {
             // A JSON array where an object is expected gives the same defaults, but with no
             // warning and a good status.
             return variants({[] { return scalar<UA_Boolean>(false, UA_TYPES_BOOLEAN); }, [] { return text(nullptr); }});
         },
         {}},
        {"array member that is a string", arrayAndMessage, R"({"values":"abc","message":"m"})", bad,
         [] {
             // A string where an array belongs is the one member mismatch that warns and makes the
             // status bad; the message output is still filled.
             return variants({[] { return arrayOf<UA_Int32>({}, UA_TYPES_INT32); }, [] { return text("m"); }});
         },
         {QStringLiteral(R"(Expected JSON array for output values, got "abc")")}},
        {"null array member, empty message", arrayAndMessage, R"({"values":null,"message":""})", good,
         [] {
             return variants({[] { return arrayOf<UA_Int32>({}, UA_TYPES_INT32); }, [] { return text(""); }});
         },
         {}},
        {"members of the wrong kind take defaults", arrayAndMessage, R"({"values":[4,"x"],"message":7})", good,
         [] {
             // [4,"x"] gives 4 and 0, because a non-number element becomes 0, and the number 7 for
             // the String output gives a null String, both without a warning.
             return variants({[] { return arrayOf<UA_Int32>({4, 0}, UA_TYPES_INT32); }, [] { return text(nullptr); }});
         },
         {}},
        {"no outputs defined", "[]", "ignored", good, [] { return variants({}); }, {}},
        {"scalar Int32 from a bare number", singleInt32.constData(), "42", good,
         [] { return variants({[] { return scalar<UA_Int32>(42, UA_TYPES_INT32); }}); }, {}},
        {"scalar Int32 from text", singleInt32.constData(), "abc", good,
         [] { return variants({[] { return scalar<UA_Int32>(0, UA_TYPES_INT32); }}); }, {}},
        {"scalar Int32 from an array", singleInt32.constData(), "[1]", good,
         [] { return variants({[] { return scalar<UA_Int32>(0, UA_TYPES_INT32); }}); }, {}},
        {"scalar Int64 keeps every digit", singleInt64.constData(), "9007199254740993", good,
         [] { return variants({[] { return scalar<UA_Int64>(9007199254740993LL, UA_TYPES_INT64); }}); }, {}},
        {"scalar Boolean", singleBool.constData(), "true", good,
         [] { return variants({[] { return scalar<UA_Boolean>(true, UA_TYPES_BOOLEAN); }}); }, {}},
        {"scalar Double with spaces", singleDouble.constData(), " 2.5 ", good,
         [] { return variants({[] { return scalar<UA_Double>(2.5, UA_TYPES_DOUBLE); }}); }, {}},
        {"scalar DateTime from bare ISO text", singleDateTime.constData(), "2024-01-01T00:00:00.000Z", good,
         [] { return variants({[] { return scalar<UA_DateTime>(uaDateTimeFromUnixMs(1704067200000LL), UA_TYPES_DATETIME); }}); },
         {}},
        {"scalar DateTime from milliseconds", singleDateTime.constData(), "0", good,
         [] { return variants({[] { return scalar<UA_DateTime>(epochTicks, UA_TYPES_DATETIME); }}); }, {}},
        {"scalar ByteString takes the UTF-8 bytes", singleByteString.constData(), "hi", good,
         [] { return variants({[] { return scalar(chars("hi"), UA_TYPES_BYTESTRING); }}); }, {}},
        {"scalar Guid with braces", singleGuid.constData(), "{12345678-9abc-def0-0123-456789abcdef}", good,
         [&guid] { return variants({[&guid] { return scalar(guid, UA_TYPES_GUID); }}); }, {}},
    };
    // Logs and asked templates are cleared for each row; define replaces the lists and call makes
    // fresh slots, so no row sees another's outputs.
    for (const OutputCase& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        host.clearLogs();
        askedTemplates.clear();
        define("", testCase.outputs);
        resultText = QString::fromUtf8(testCase.result);

        // Even a bad status comes with filled slots, which are compared below.
        EXPECT_EQ(call(), testCase.status);

        EXPECT_EQ(host.logTexts(LogLevel::Warning), testCase.warnings);
        EXPECT_EQ(askedTemplates.size(), 1);
        const std::vector<UaVariant> expected = testCase.expected();
        // The slot count follows the definition; the row with no outputs defined gets zero slots.
        ASSERT_EQ(outputs->slots.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            expectSameVariant(output(i), *expected[i]);
    }
}

// With zero slots and a null output array, the callback still fetches the result but has nowhere
// to put the default String, and it still returns good.
TEST_F(MethodCallTest, NoOutputSlotLeavesSingleOutputAlone)
{
    define("", "");
    resultText = QStringLiteral("ignored");
    EXPECT_EQ(methodCallback(nullptr, nullptr, nullptr, nullptr, &record, nullptr, nullptr, 0, nullptr, 0, nullptr),
              UA_STATUSCODE_GOOD);
    EXPECT_EQ(askedTemplates.size(), 1);
}

// A null method context, or a record without a plug-in interface, returns BADINTERNALERROR before
// any log, write or template request, and leaves the output slot empty.
TEST_F(MethodCallTest, MissingContextIsInternalErrorWithoutHostCalls)
{
    define(exampleInputs, "");
    const UaVariant deviceId = text("dev-1");
    OutputSlots slots(1);

    EXPECT_EQ(methodCallback(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, deviceId.get(), 1,
                             slots.slots.data()),
              UA_STATUSCODE_BADINTERNALERROR);
    // The same record is reused with only pluginInterface nulled, so the lists and the item set by
    // define are still present.
    record.pluginInterface = nullptr;
    EXPECT_EQ(methodCallback(nullptr, nullptr, nullptr, nullptr, &record, nullptr, nullptr, 1, deviceId.get(), 1,
                             slots.slots.data()),
              UA_STATUSCODE_BADINTERNALERROR);

    EXPECT_TRUE(host.logs().isEmpty());
    EXPECT_TRUE(host.storedValues().isEmpty());
    EXPECT_TRUE(askedTemplates.isEmpty());
    EXPECT_TRUE(UA_Variant_isEmpty(&slots.slots[0]));
}

}  // namespace
