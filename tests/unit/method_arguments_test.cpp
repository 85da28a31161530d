/*
 * Checks that prepareInputArguments and prepareOutputArguments turn a JSON definition text into
 * UA_Argument records plus three parallel lists of data types, names and array flags. A table of
 * definition texts, each paired with the arguments it should yield in order, drives the main test.
 * Prepared runs the chosen function into vectors whose names and array flags already hold a stale
 * entry, and clears the produced arguments when it goes out of scope. Two smaller tests check the
 * description text of outputs and the literal namespace-0 node ids of two data types.
 */
#include "methods/ArgumentDefinitions.h"
#include "server/UaConversions.h"

#include <gtest/gtest.h>

namespace {

// Picks which of the two prepare functions Prepared calls.
enum class Direction { Input, Output };

// One argument a definition should yield: its name, an index into UA_TYPES, and whether it is an
// array, which maps to value rank 1 rather than -1.
struct ExpectedArgument {
    const char* name;
    int typeIndex;
    bool isArray;
};

// Owns the results of one prepare call. The UA_Argument entries carry stack-allocated strings and
// node ids, so the destructor clears each one, and copying is deleted so that clearing cannot run
// twice on the same content.
struct Prepared {
    std::vector<UA_Argument> arguments;
    std::vector<const UA_DataType*> types;
    std::vector<QString> names;
    std::vector<bool> isArray;

    Prepared(Direction direction, const QString& definition)
    {
        // Stale entries must be replaced, not appended to.
        isArray.push_back(true);
        names.push_back(QStringLiteral("stale"));
        // Both functions fill the same four containers in the same order; only names and isArray
        // start non-empty, so those are where an append would show.
        if (direction == Direction::Input)
            prepareInputArguments(definition, arguments, types, names, isArray);
        else
            prepareOutputArguments(definition, arguments, types, names, isArray);
    }
    // The vector releases only the structs, so the stack-owned content inside each argument has to
    // be cleared here.
    ~Prepared()
    {
        for (UA_Argument& argument : arguments)
            UA_Argument_clear(&argument);
    }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
};

// One table row: a label that SCOPED_TRACE prints on failure, the direction, the raw definition
// text, and the arguments expected in order.
struct DefinitionCase {
    const char* label;
    Direction direction;
    const char* definition;
    std::vector<ExpectedArgument> expected;
};

// The rows pin the edge rules. Empty output text yields one String output named result, but an
// empty array, invalid JSON, an object, white space or an array whose every entry is rejected
// yield none. Type names match in any case, a trailing [] marks an array, spaces around a scalar
// type reject it, and entries with blank, non-string or missing names or types, or non-object
// elements, are skipped while the rest keep their order, duplicates included.
const DefinitionCase definitionCases[] = {
    {"empty input text", Direction::Input, "", {}},
    {"empty output text gives the default", Direction::Output, "", {{"result", UA_TYPES_STRING, false}}},
    {"empty input array", Direction::Input, "[]", {}},
    {"empty output array: no default", Direction::Output, "[]", {}},
    {"invalid JSON input", Direction::Input, "[{\"name\":", {}},
    {"invalid JSON output: no default", Direction::Output, "not json", {}},
    {"object instead of array", Direction::Output, R"({"name":"a","type":"Int32"})", {}},
    {"white space only output: no default", Direction::Output, "   ", {}},
    {"every output rejected: no default", Direction::Output, R"([{"name":"","type":"Int32"},{"name":"x","type":"Decimal"}])", {}},
    {"schema example inputs", Direction::Input, R"([{"name":"deviceId","type":"String"},{"name":"targetPort","type":"Int32"}])",
     {{"deviceId", UA_TYPES_STRING, false}, {"targetPort", UA_TYPES_INT32, false}}},
    {"schema example outputs", Direction::Output, R"([{"name":"status","type":"Boolean"},{"name":"message","type":"String"}])",
     {{"status", UA_TYPES_BOOLEAN, false}, {"message", UA_TYPES_STRING, false}}},
    {"type names ignore case", Direction::Input, R"([{"name":"a","type":"INT32"},{"name":"b","type":"Int32"},{"name":"c","type":"int32"}])",
     {{"a", UA_TYPES_INT32, false}, {"b", UA_TYPES_INT32, false}, {"c", UA_TYPES_INT32, false}}},
    {"brackets with and without space", Direction::Output, R"([{"name":"a","type":"Int32[]"},{"name":"b","type":"Int32 []"}])",
     {{"a", UA_TYPES_INT32, true}, {"b", UA_TYPES_INT32, true}}},
    {"spaces around a scalar type reject it", Direction::Input, R"([{"name":"a","type":" Int32"},{"name":"b","type":"Int32 "}])", {}},
    {"leading space before brackets is accepted", Direction::Input, R"([{"name":"a","type":" Int32[]"}])",
     {{"a", UA_TYPES_INT32, true}}},
    {"two bracket pairs or brackets alone", Direction::Input, R"([{"name":"a","type":"Int32[][]"},{"name":"b","type":"[]"}])", {}},
    {"names are trimmed, keep case", Direction::Input, R"([{"name":"  Padded Name  ","type":"bool"}])",
     {{"Padded Name", UA_TYPES_BOOLEAN, false}}},
    {"blank, numeric and missing names skip", Direction::Input,
     R"([{"name":"   ","type":"Int32"},{"name":5,"type":"Int32"},{"type":"Int32"},{"name":"ok","type":"Int32"}])",
     {{"ok", UA_TYPES_INT32, false}}},
    {"missing or non-string type skips", Direction::Input, R"([{"name":"a"},{"name":"b","type":6},{"name":"c","type":"Guid"}])",
     {{"c", UA_TYPES_GUID, false}}},
    {"duplicate names are kept in order", Direction::Input, R"([{"name":"x","type":"Int16"},{"name":"x","type":"UInt16"}])",
     {{"x", UA_TYPES_INT16, false}, {"x", UA_TYPES_UINT16, false}}},
    {"non-object elements are skipped", Direction::Input, R"(["text", 3, null, [1], {"name":"after","type":"Double"}])",
     {{"after", UA_TYPES_DOUBLE, false}}},
    {"all fifteen type names", Direction::Input,
     R"([{"name":"a","type":"Boolean"},{"name":"b","type":"Bool"},{"name":"c","type":"SByte"},{"name":"d","type":"Byte"},
         {"name":"e","type":"Int16"},{"name":"f","type":"UInt16"},{"name":"g","type":"Int32"},{"name":"h","type":"UInt32"},
         {"name":"i","type":"Int64"},{"name":"j","type":"UInt64"},{"name":"k","type":"Float"},{"name":"l","type":"Double"},
         {"name":"m","type":"String"},{"name":"n","type":"DateTime"},{"name":"o","type":"Guid"},{"name":"p","type":"ByteString[]"}])",
     {{"a", UA_TYPES_BOOLEAN, false}, {"b", UA_TYPES_BOOLEAN, false}, {"c", UA_TYPES_SBYTE, false},
      {"d", UA_TYPES_BYTE, false}, {"e", UA_TYPES_INT16, false}, {"f", UA_TYPES_UINT16, false},
      {"g", UA_TYPES_INT32, false}, {"h", UA_TYPES_UINT32, false}, {"i", UA_TYPES_INT64, false},
      {"j", UA_TYPES_UINT64, false}, {"k", UA_TYPES_FLOAT, false}, {"l", UA_TYPES_DOUBLE, false},
      {"m", UA_TYPES_STRING, false}, {"n", UA_TYPES_DATETIME, false}, {"o", UA_TYPES_GUID, false},
      {"p", UA_TYPES_BYTESTRING, true}}},
};

// Every one of the four outputs must have exactly the expected count, so a stale seed left in
// names or isArray fails the size assertions. Each argument is then checked for its name, a
// namespace-0 data type node id, the value rank, no array dimensions and an en-US description
// locale, and the parallel lists must agree with it index by index.
TEST(MethodArguments, DefinitionTextsBecomeArgumentsAndParallelLists)
{
    for (const DefinitionCase& testCase : definitionCases) {
        SCOPED_TRACE(testCase.label);
        const Prepared prepared(testCase.direction, QString::fromUtf8(testCase.definition));
        const size_t count = testCase.expected.size();
        ASSERT_EQ(prepared.arguments.size(), count);
        ASSERT_EQ(prepared.types.size(), count);
        ASSERT_EQ(prepared.names.size(), count);
        ASSERT_EQ(prepared.isArray.size(), count);
        for (size_t i = 0; i < count; ++i) {
            const ExpectedArgument& expected = testCase.expected[i];
            const UA_Argument& argument = prepared.arguments[i];
            // The expected pointer is the UA_TYPES element itself, so types[i] is compared by
            // address.
            const UA_DataType* type = &UA_TYPES[expected.typeIndex];
            EXPECT_EQ(toQString(argument.name), QString::fromUtf8(expected.name));
            EXPECT_TRUE(UA_NodeId_equal(&argument.dataType, &type->typeId));
            EXPECT_EQ(argument.dataType.namespaceIndex, 0);
            // For example, "Int32[]" must give rank 1 and "Int32" rank -1.
            EXPECT_EQ(argument.valueRank, expected.isArray ? 1 : -1);
            EXPECT_EQ(argument.arrayDimensionsSize, 0u);
            EXPECT_EQ(toQString(argument.description.locale), QStringLiteral("en-US"));
            EXPECT_EQ(prepared.types[i], type);
            EXPECT_EQ(prepared.names[i], QString::fromUtf8(expected.name));
            EXPECT_EQ(prepared.isArray[i], expected.isArray);
        }
    }
}

// Only the output created from empty text carries the description text; an explicitly declared
// String output named result gets a text of length 0.
TEST(MethodArguments, OnlyTheDefaultOutputHasADescriptionText)
{
    const Prepared defaulted(Direction::Output, QString());
    ASSERT_EQ(defaulted.arguments.size(), 1u);
    EXPECT_EQ(toQString(defaulted.arguments[0].description.text), QStringLiteral("Method execution result"));

    const Prepared declared(Direction::Output, QStringLiteral(R"([{"name":"result","type":"String"}])"));
    ASSERT_EQ(declared.arguments.size(), 1u);
    EXPECT_EQ(declared.arguments[0].description.text.length, 0u);
}

TEST(MethodArguments, StandardDataTypeNodeIds)
{
    const Prepared prepared(Direction::Input,
                            QStringLiteral(R"([{"name":"a","type":"Boolean"},{"name":"b","type":"ByteString"}])"));
    ASSERT_EQ(prepared.arguments.size(), 2u);
    // Numeric ids 1 and 15 in namespace 0 are the standard Boolean and ByteString data type nodes;
    // they are written out literally here, independent of the UA_TYPES entries the table test
    // compares against.
    const UA_NodeId boolean = UA_NODEID_NUMERIC(0, 1);
    const UA_NodeId byteString = UA_NODEID_NUMERIC(0, 15);
    EXPECT_TRUE(UA_NodeId_equal(&prepared.arguments[0].dataType, &boolean));
    EXPECT_TRUE(UA_NodeId_equal(&prepared.arguments[1].dataType, &byteString));
}

}  // namespace
