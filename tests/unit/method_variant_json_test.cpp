/*
 * Tests the two-way conversion between OPC UA variants and JSON for method arguments.
 * inputVariantToJson and inputVariantArrayToJson turn a variant of a declared type into JSON, and
 * jsonToScalarVariant and jsonArrayToVariant fill a variant from JSON. Cases are rows of labelled
 * lambdas, and each row builds a fresh UaVariant. Integers beyond a double's exact range are
 * carried as exact-integer JSON values, which ExactJsonIntegers writes and parses. Mismatched or
 * missing types, empty texts and numbers out of range are shown to give null, zero elements or a
 * false result, and never a wrapped value.
 */
#include "methods/VariantJson.h"

#include "methods/ExactJsonIntegers.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"
#include "support/VariantTestHelpers.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <initializer_list>
#include <limits>

namespace {

// UA_DateTime counts 100 ns ticks from 1601-01-01, so this is the tick count at
// 1970-01-01T00:00:00Z.
constexpr UA_DateTime epochTicks = 116444736000000000LL;
constexpr long long jan2024Ms = 1704067200000LL;  // 2024-01-01T00:00:00Z

// The tests expect this GUID to read "12345678-9abc-def0-0123-456789abcdef" as text.
const UA_Guid sampleGuid = {0x12345678, 0x9abc, 0xdef0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};

// Returns a view over the characters without copying them, so a row can tell a null string apart
// from an empty one. A null pointer gives UA_STRING_NULL.
UA_String text(const char* chars)
{
    return chars ? UA_STRING(const_cast<char*>(chars)) : UA_String(UA_STRING_NULL);
}

// The result borrows the initializer list's storage, so it has to be copied before the temporary
// list ends with its full expression. scalarOf does this with a copy.
UA_ByteString bytes(std::initializer_list<UA_Byte> content)
{
    UA_ByteString out = UA_BYTESTRING_NULL;
    out.length = content.size();
    // An empty list gives a null data pointer, so bytes({}) is a null ByteString.
    out.data = content.size() ? const_cast<UA_Byte*>(content.begin()) : nullptr;
    return out;
}

// Deep-copies the value into a new variant of UA_TYPES[typeIndex]; if the copy fails, the row is
// flagged.
template <typename T>
UaVariant scalarOf(T value, int typeIndex)
{
    UaVariant variant;
    EXPECT_EQ(UA_Variant_setScalarCopy(variant.get(), &value, &UA_TYPES[typeIndex]), UA_STATUSCODE_GOOD);
    return variant;
}


// A QJsonDocument holds only an object or an array, so the value is wrapped in a one-element array
// before printing. For example, 2.5 prints as "[2.5]".
QString jsonText(const QJsonValue& value)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

// --- variant -> JSON ---

struct ToJsonCase {
    const char* label;
    // Called once per row, so each row gets its own variant.
    std::function<UaVariant()> input;
    int typeIndex;  // -1: type absent
    // When true, the row is checked with inputVariantArrayToJson, whose result is always a
    // QJsonArray.
    bool asArray;
    QJsonValue expected;
};

// Index -1 becomes a null type pointer, which is the "type absent" case.
const UA_DataType* typeOf(int typeIndex)
{
    return typeIndex < 0 ? nullptr : &UA_TYPES[typeIndex];
}

// Each row states the exact JSON value expected for a variant read as a declared type.
TEST(MethodVariantJson, VariantsBecomeJsonByDeclaredType)
{
    const QJsonValue null(QJsonValue::Null);
    // UInt32 max comes out as a double. Int64 values beyond 2^53 keep their digits through
    // exactIntegerJson. Float 0.1f is widened to double, not rounded back to 0.1. Empty strings
    // and empty byte strings become null. DateTime drops sub-millisecond ticks toward zero:
    // epochTicks - 1 still gives 1970 and not 1969-12-31T23:59:59.999. A missing or mismatched
    // type gives null for a scalar and an empty array for an array.
    const ToJsonCase cases[] = {
        {"Boolean", [] { return scalarOf<UA_Boolean>(true, UA_TYPES_BOOLEAN); }, UA_TYPES_BOOLEAN, false, true},
        {"SByte", [] { return scalarOf<UA_SByte>(-5, UA_TYPES_SBYTE); }, UA_TYPES_SBYTE, false, -5},
        {"Byte", [] { return scalarOf<UA_Byte>(200, UA_TYPES_BYTE); }, UA_TYPES_BYTE, false, 200},
        {"Int16", [] { return scalarOf<UA_Int16>(-300, UA_TYPES_INT16); }, UA_TYPES_INT16, false, -300},
        {"UInt16", [] { return scalarOf<UA_UInt16>(65535, UA_TYPES_UINT16); }, UA_TYPES_UINT16, false, 65535},
        {"Int32", [] { return scalarOf<UA_Int32>(-7, UA_TYPES_INT32); }, UA_TYPES_INT32, false, -7},
        {"UInt32 max", [] { return scalarOf<UA_UInt32>(4294967295u, UA_TYPES_UINT32); }, UA_TYPES_UINT32, false,
         4294967295.0},
        {"Int64 within 2^53 is a number", [] { return scalarOf<UA_Int64>(-9007199254740992LL, UA_TYPES_INT64); },
         UA_TYPES_INT64, false, -9007199254740992.0},
        {"Int64 beyond 2^53 keeps its digits", [] { return scalarOf<UA_Int64>(9007199254740993LL, UA_TYPES_INT64); },
         UA_TYPES_INT64, false, exactIntegerJson("9007199254740993")},
        {"UInt64 max keeps its digits", [] { return scalarOf<UA_UInt64>(18446744073709551615ULL, UA_TYPES_UINT64); },
         UA_TYPES_UINT64, false, exactIntegerJson("18446744073709551615")},
        {"Float widened, not 0.1", [] { return scalarOf<UA_Float>(0.1f, UA_TYPES_FLOAT); }, UA_TYPES_FLOAT, false,
         static_cast<double>(0.1f)},
        {"Double", [] { return scalarOf<UA_Double>(2.5, UA_TYPES_DOUBLE); }, UA_TYPES_DOUBLE, false, 2.5},
        {"String UTF-8", [] { return scalarOf(text("h\xc3\xa9llo"), UA_TYPES_STRING); }, UA_TYPES_STRING, false,
         QStringLiteral("h\u00e9llo")},
        {"String of length 0 is null", [] { return scalarOf(text(""), UA_TYPES_STRING); }, UA_TYPES_STRING, false,
         null},
        {"null String is null", [] { return scalarOf(text(nullptr), UA_TYPES_STRING); }, UA_TYPES_STRING, false,
         null},
        {"ByteString as Base64", [] { return scalarOf(bytes({0x00, 0x01, 0x02, 0xff}), UA_TYPES_BYTESTRING); },
         UA_TYPES_BYTESTRING, false, QStringLiteral("AAEC/w==")},
        {"empty ByteString is null", [] { return scalarOf(bytes({}), UA_TYPES_BYTESTRING); }, UA_TYPES_BYTESTRING,
         false, null},
        {"DateTime 0 is 1601", [] { return scalarOf<UA_DateTime>(0, UA_TYPES_DATETIME); }, UA_TYPES_DATETIME, false,
         QStringLiteral("1601-01-01T00:00:00.000Z")},
        {"DateTime at 1970", [] { return scalarOf<UA_DateTime>(epochTicks, UA_TYPES_DATETIME); }, UA_TYPES_DATETIME,
         false, QStringLiteral("1970-01-01T00:00:00.000Z")},
        {"one tick before 1970 truncates toward zero",
         [] { return scalarOf<UA_DateTime>(epochTicks - 1, UA_TYPES_DATETIME); }, UA_TYPES_DATETIME, false,
         QStringLiteral("1970-01-01T00:00:00.000Z")},
        {"DateTime with milliseconds",
         [] { return scalarOf<UA_DateTime>(uaDateTimeFromUnixMs(jan2024Ms + 123) + 4567, UA_TYPES_DATETIME); },
         UA_TYPES_DATETIME, false, QStringLiteral("2024-01-01T00:00:00.123Z")},
        {"lowest DateTime does not overflow",
         [] { return scalarOf<UA_DateTime>(std::numeric_limits<UA_DateTime>::min(), UA_TYPES_DATETIME); },
         UA_TYPES_DATETIME, false, QStringLiteral("-27628-04-19T21:11:54.523Z")},
        {"Guid lower case without braces", [] { return scalarOf(sampleGuid, UA_TYPES_GUID); }, UA_TYPES_GUID, false,
         QStringLiteral("12345678-9abc-def0-0123-456789abcdef")},
        {"empty variant", [] { return UaVariant(); }, UA_TYPES_INT32, false, null},
        {"type absent", [] { return scalarOf<UA_Int32>(1, UA_TYPES_INT32); }, -1, false, null},
        {"variant of another type", [] { return scalarOf<UA_Int16>(1, UA_TYPES_INT16); }, UA_TYPES_INT32, false,
         null},
        {"String array keeps length, empty is null",
         [] { return arrayOf({text("a"), text(""), text("c")}, UA_TYPES_STRING); }, UA_TYPES_STRING, true,
         QJsonArray{QStringLiteral("a"), QJsonValue(QJsonValue::Null), QStringLiteral("c")}},
        {"Int32 array", [] { return arrayOf<UA_Int32>({1, -2, 3}, UA_TYPES_INT32); }, UA_TYPES_INT32, true,
         QJsonArray{1, -2, 3}},
        {"Boolean array", [] { return arrayOf<UA_Boolean>({true, false}, UA_TYPES_BOOLEAN); }, UA_TYPES_BOOLEAN, true,
         QJsonArray{true, false}},
        {"DateTime array", [] { return arrayOf<UA_DateTime>({0, epochTicks}, UA_TYPES_DATETIME); },
         UA_TYPES_DATETIME, true,
         QJsonArray{QStringLiteral("1601-01-01T00:00:00.000Z"), QStringLiteral("1970-01-01T00:00:00.000Z")}},
        {"empty array", [] { return arrayOf<UA_Int32>({}, UA_TYPES_INT32); }, UA_TYPES_INT32, true, QJsonArray()},
        {"array with type absent", [] { return arrayOf<UA_Int32>({1}, UA_TYPES_INT32); }, -1, true, QJsonArray()},
        {"scalar given as array", [] { return scalarOf<UA_Int32>(1, UA_TYPES_INT32); }, UA_TYPES_INT32, true,
         QJsonArray()},
        {"array of another type", [] { return arrayOf<UA_Int16>({1}, UA_TYPES_INT16); }, UA_TYPES_INT32, true,
         QJsonArray()},
    };
    for (const ToJsonCase& testCase : cases) {
        // Labels any failure with the row's name.
        SCOPED_TRACE(testCase.label);
        const UaVariant input = testCase.input();
        // The array result is wrapped in a QJsonValue so that both paths can be compared with one
        // EXPECT_EQ.
        const QJsonValue actual = testCase.asArray
            ? QJsonValue(inputVariantArrayToJson(*input, typeOf(testCase.typeIndex)))
            : inputVariantToJson(*input, typeOf(testCase.typeIndex));
        EXPECT_EQ(actual, testCase.expected) << jsonText(actual).toStdString();
    }
}

// 9007199254740993 cannot be held exactly in a double, which would give 9007199254740992.
// compactJsonWithIntegers must still print every digit.
TEST(MethodVariantJson, Int64TextIsExactFloatTextShowsDoublePrecision)
{
    const UaVariant int64 = scalarOf<UA_Int64>(9007199254740993LL, UA_TYPES_INT64);
    const QJsonArray payload{inputVariantToJson(*int64, &UA_TYPES[UA_TYPES_INT64])};
    EXPECT_EQ(compactJsonWithIntegers(QJsonDocument(payload)), QStringLiteral("[9007199254740993]"));
    const UaVariant single = scalarOf<UA_Float>(0.1f, UA_TYPES_FLOAT);
    // Widened to double, 0.1f prints with the double's 17 significant digits.
    EXPECT_EQ(jsonText(inputVariantToJson(*single, &UA_TYPES[UA_TYPES_FLOAT])),
              QStringLiteral("[0.10000000149011612]"));
}

// Result texts from the host: long integer literals keep their digits, the
// rest of the JSON reads as before.
TEST(MethodVariantJson, LongIntegerLiteralsReadExactly)
{
    QJsonParseError error;
    // "big" and "neg" both lie beyond 2^53, so a plain double parse would change their digits.
    const QJsonDocument document = parseJsonKeepingIntegers(
        R"({"big":18446744073709551615,"neg":-9007199254740993,"small":42,"text":"9007199254740993 in a string"})",
        &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    const QJsonObject object = document.object();
    UaVariant big;
    ASSERT_TRUE(jsonToScalarVariant(object.value("big"), &UA_TYPES[UA_TYPES_UINT64], big.get(), EmptyJsonString::Null));
    EXPECT_EQ(*static_cast<UA_UInt64*>(big->data), 18446744073709551615ULL);
    UaVariant negative;
    ASSERT_TRUE(jsonToScalarVariant(object.value("neg"), &UA_TYPES[UA_TYPES_INT64], negative.get(), EmptyJsonString::Null));
    EXPECT_EQ(*static_cast<UA_Int64*>(negative->data), -9007199254740993LL);
    // Small integers and digits inside strings read as they would without this parser.
    EXPECT_EQ(object.value("small"), QJsonValue(42));
    EXPECT_EQ(object.value("text"), QJsonValue(QStringLiteral("9007199254740993 in a string")));
    UaVariant asDouble;
    // The same exact literal, asked for as a Double, becomes the nearest double, 2^64.
    ASSERT_TRUE(jsonToScalarVariant(object.value("big"), &UA_TYPES[UA_TYPES_DOUBLE], asDouble.get(), EmptyJsonString::Null));
    EXPECT_EQ(*static_cast<UA_Double*>(asDouble->data), 18446744073709551615.0);
}

// --- JSON -> variant ---

struct FromJsonCase {
    const char* label;
    const char* json;
    int typeIndex;
    // Builds the expected array afresh for each row.
    std::function<UaVariant()> expected;
    bool allFit = true;  // false: some number did not fit the type and was refused
};

// An element that cannot convert becomes the type's zero value. The call returns false only when a
// number does not fit the type. Wrong kinds of element, such as a boolean for Int32 or digits in a
// string, become zero but the call still returns true. For example, 1e19 is beyond Int64's largest
// value near 9.22e18, so it is refused, and 1e39 is beyond the largest Float near 3.4e38.
TEST(MethodVariantJson, JsonArraysBecomeArraysOfDeclaredType)
{
    const UA_Guid nullGuid = UA_GUID_NULL;
    const FromJsonCase cases[] = {
        {"a boolean is no number", "[2, true]", UA_TYPES_INT32, [] { return arrayOf<UA_Int32>({2, 0}, UA_TYPES_INT32); }},
        {"a fraction is refused", "[1.5, 2]", UA_TYPES_INT32, [] { return arrayOf<UA_Int32>({0, 2}, UA_TYPES_INT32); },
         false},
        {"Byte 300 is refused, not wrapped", "[300, 255]", UA_TYPES_BYTE,
         [] { return arrayOf<UA_Byte>({0, 255}, UA_TYPES_BYTE); }, false},
        {"SByte -129 is refused", "[-129, 127]", UA_TYPES_SBYTE,
         [] { return arrayOf<UA_SByte>({0, 127}, UA_TYPES_SBYTE); }, false},
        {"UInt16 within range", "[40000]", UA_TYPES_UINT16, [] { return arrayOf<UA_UInt16>({40000}, UA_TYPES_UINT16); }},
        {"UInt32 -1 is refused as in host texts", "[-1, 2147483648, 4294967295]", UA_TYPES_UINT32,
         [] { return arrayOf<UA_UInt32>({0, 2147483648u, 4294967295u}, UA_TYPES_UINT32); }, false},
        {"digits in a string are no number", R"(["5", null, {}])", UA_TYPES_INT32,
         [] { return arrayOf<UA_Int32>({0, 0, 0}, UA_TYPES_INT32); }},
        {"Int64 beyond a double's exact range in exponent form is refused", "[-2, 1e19, \"1\"]", UA_TYPES_INT64,
         [] { return arrayOf<UA_Int64>({-2, 0, 0}, UA_TYPES_INT64); }, false},
        {"UInt64: a negative number is refused", "[3, -1]", UA_TYPES_UINT64,
         [] { return arrayOf<UA_UInt64>({3, 0}, UA_TYPES_UINT64); }, false},
        {"Float beyond its range is refused", "[0.1, 1e39, false]", UA_TYPES_FLOAT,
         [] { return arrayOf<UA_Float>({0.1f, 0.0f, 0.0f}, UA_TYPES_FLOAT); }, false},
        {"Double", "[2.5, \"x\"]", UA_TYPES_DOUBLE, [] { return arrayOf<UA_Double>({2.5, 0.0}, UA_TYPES_DOUBLE); }},
        {"Boolean only from JSON booleans", "[true, false, 1, \"true\"]", UA_TYPES_BOOLEAN,
         [] { return arrayOf<UA_Boolean>({true, false, false, false}, UA_TYPES_BOOLEAN); }},
        {"String: empty stays empty, non-string is null", R"(["abc", "", 5])", UA_TYPES_STRING,
         [] { return arrayOf({text("abc"), text(""), text(nullptr)}, UA_TYPES_STRING); }},
        {"ByteString decodes Base64, skipping foreign characters", R"(["AAEC/w==", "AA!EC/w==", "", 5])",
         UA_TYPES_BYTESTRING,
         [] {
             // The '!' is skipped, so "AA!EC/w==" decodes like the valid text. The empty string
             // and the number 5 both give an empty ByteString.
             return arrayOf({bytes({0x00, 0x01, 0x02, 0xff}), bytes({0x00, 0x01, 0x02, 0xff}), bytes({}), bytes({})},
                            UA_TYPES_BYTESTRING);
         }},
        {"DateTime from ISO text and from milliseconds",
         R"(["2024-01-01T00:00:00.000Z", "2024-01-01T00:00:00Z", "2024-01-01T01:00:00.250+01:00", 0, 1.5, -0.00005])",
         UA_TYPES_DATETIME,
         [] {
             // The +01:00 offset is removed, so 01:00:00.250+01:00 is jan2024Ms + 250. A number of
             // 1.5 ms is 15000 ticks. A number of -0.00005 ms is half a tick, which truncates to
             // epochTicks.
             return arrayOf<UA_DateTime>({uaDateTimeFromUnixMs(jan2024Ms), uaDateTimeFromUnixMs(jan2024Ms),
                                          uaDateTimeFromUnixMs(jan2024Ms + 250), epochTicks, epochTicks + 15000,
                                          epochTicks},
                                         UA_TYPES_DATETIME);
         }},
        {"DateTime numbers beyond range saturate", "[1e300, -1e300]", UA_TYPES_DATETIME,
         [] {
             // Out-of-range DateTime numbers clamp to the Int64 limits instead of being refused,
             // so this row keeps allFit true.
             return arrayOf<UA_DateTime>(
                 {std::numeric_limits<UA_DateTime>::max(), std::numeric_limits<UA_DateTime>::min()}, UA_TYPES_DATETIME);
         }},
        {"Guid with and without braces, unparsable and non-string",
         R"(["{12345678-9ABC-DEF0-0123-456789ABCDEF}", "12345678-9abc-def0-0123-456789abcdef", "nope", 7])",
         UA_TYPES_GUID, [nullGuid] { return arrayOf({sampleGuid, sampleGuid, nullGuid, nullGuid}, UA_TYPES_GUID); }},
        {"empty array", "[]", UA_TYPES_STRING, [] { return arrayOf<UA_String>({}, UA_TYPES_STRING); }},
    };
    for (const FromJsonCase& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        // Parsed with the plain Qt parser, since no row needs integers beyond 2^53.
        const QJsonArray array = QJsonDocument::fromJson(testCase.json).array();
        UaVariant output;
        EXPECT_EQ(jsonArrayToVariant(array, &UA_TYPES[testCase.typeIndex], output.get()), testCase.allFit);
        const UaVariant expected = testCase.expected();
        // Even when some elements are refused, the output is typed as declared and is an array.
        EXPECT_EQ(output->type, &UA_TYPES[testCase.typeIndex]);
        EXPECT_FALSE(UA_Variant_isScalar(output.get()));
        // UA_order on the Variant type compares type, dimensions and every element in depth.
        EXPECT_EQ(UA_order(output.get(), expected.get(), &UA_TYPES[UA_TYPES_VARIANT]), UA_ORDER_EQ)
            << "got " << printed(*output).toStdString() << "\nwant " << printed(*expected).toStdString();
    }
}

// Inside an array, an empty JSON string gives an empty but non-null UA_String. This differs from a
// scalar with EmptyJsonString::Null, which gives null data.
TEST(MethodVariantJson, EmptyJsonStringElementIsEmptyNotNull)
{
    UaVariant output;
    ASSERT_TRUE(jsonArrayToVariant(QJsonArray{QString()}, &UA_TYPES[UA_TYPES_STRING], output.get()));
    ASSERT_EQ(output->arrayLength, 1u);
    const UA_String& element = static_cast<const UA_String*>(output->data)[0];
    EXPECT_EQ(element.length, 0u);
    EXPECT_NE(element.data, nullptr);
}

TEST(MethodVariantJson, EmptyJsonArrayGivesEmptyArrayVariant)
{
    UaVariant output;
    ASSERT_TRUE(jsonArrayToVariant(QJsonArray(), &UA_TYPES[UA_TYPES_INT32], output.get()));
    EXPECT_EQ(output->type, &UA_TYPES[UA_TYPES_INT32]);
    EXPECT_EQ(output->arrayLength, 0u);
    // open62541 marks a zero-length array that is not null with this sentinel pointer.
    EXPECT_EQ(output->data, UA_EMPTY_ARRAY_SENTINEL);
}

// A missing output, a missing type, or a type with no JSON rule such as NodeId each return false
// and leave the variant empty.
TEST(MethodVariantJson, ArrayConversionRefusesMissingOrForeignTarget)
{
    UaVariant output;
    const QJsonArray array{1};
    EXPECT_FALSE(jsonArrayToVariant(array, &UA_TYPES[UA_TYPES_INT32], nullptr));
    EXPECT_FALSE(jsonArrayToVariant(array, nullptr, output.get()));
    EXPECT_FALSE(jsonArrayToVariant(array, &UA_TYPES[UA_TYPES_NODEID], output.get()));
    EXPECT_TRUE(UA_Variant_isEmpty(output.get()));
}

// For DateTime, a boolean, unparsable text, null or an object still succeeds and yields the
// current time. The current time is bracketed by the before and after reads.
TEST(MethodVariantJson, DateTimeFallsBackToNow)
{
    const QJsonValue cases[] = {true, QStringLiteral("not a date"), QJsonValue(QJsonValue::Null), QJsonObject()};
    for (const QJsonValue& json : cases) {
        SCOPED_TRACE(jsonText(json).toStdString());
        const UA_DateTime before = UA_DateTime_now();
        UaVariant output;
        ASSERT_TRUE(jsonToScalarVariant(json, &UA_TYPES[UA_TYPES_DATETIME], output.get(), EmptyJsonString::Null));
        const UA_DateTime after = UA_DateTime_now();
        const UA_DateTime value = *static_cast<const UA_DateTime*>(output->data);
        EXPECT_GE(value, before);
        EXPECT_LE(value, after);
    }
}

// Round trips at millisecond precision, including the 1601 zero point. A GUID round trips to lower
// case without braces.
TEST(MethodVariantJson, IsoTextAndGuidRoundTrip)
{
    const QJsonValue texts[] = {QStringLiteral("2024-01-01T00:00:00.000Z"), QStringLiteral("1999-12-31T23:59:59.999Z"),
                                QStringLiteral("1601-01-01T00:00:00.000Z")};
    for (const QJsonValue& json : texts) {
        SCOPED_TRACE(json.toString().toStdString());
        UaVariant value;
        ASSERT_TRUE(jsonToScalarVariant(json, &UA_TYPES[UA_TYPES_DATETIME], value.get(), EmptyJsonString::Null));
        EXPECT_EQ(inputVariantToJson(*value, &UA_TYPES[UA_TYPES_DATETIME]), json);
    }
    const QJsonValue guidText = QStringLiteral("12345678-9abc-def0-0123-456789abcdef");
    UaVariant guid;
    ASSERT_TRUE(jsonToScalarVariant(guidText, &UA_TYPES[UA_TYPES_GUID], guid.get(), EmptyJsonString::Null));
    EXPECT_EQ(inputVariantToJson(*guid, &UA_TYPES[UA_TYPES_GUID]), guidText);
}

TEST(MethodVariantJson, ScalarElementRule)
{
    UaVariant string;
    // With EmptyJsonString::Null, empty text becomes a UA_String whose data is null.
    ASSERT_TRUE(jsonToScalarVariant(QString(), &UA_TYPES[UA_TYPES_STRING], string.get(), EmptyJsonString::Null));
    EXPECT_EQ(static_cast<const UA_String*>(string->data)->data, nullptr);

    UaVariant number;
    ASSERT_TRUE(jsonToScalarVariant(-3, &UA_TYPES[UA_TYPES_INT16], number.get(), EmptyJsonString::Null));
    EXPECT_TRUE(UA_Variant_hasScalarType(number.get(), &UA_TYPES[UA_TYPES_INT16]));
    EXPECT_EQ(*static_cast<const UA_Int16*>(number->data), -3);

    UaVariant untouched;
    // NodeId has no JSON rule, so the call fails and leaves the variant empty.
    EXPECT_FALSE(jsonToScalarVariant(1, &UA_TYPES[UA_TYPES_NODEID], untouched.get(), EmptyJsonString::Null));
    EXPECT_TRUE(UA_Variant_isEmpty(untouched.get()));
}

}  // namespace
