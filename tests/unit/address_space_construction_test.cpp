// Node construction as a client sees it: names, data types, access levels,
// method arguments, and the records kept for the nodes.
#include "address_space_fixture.h"
#include "values/NodeBindings.h"

#include <gtest/gtest.h>

using namespace addrspace;

namespace {

class NodeConstructionTest : public AddressSpaceTest {};

// A single item with every default from makeItem yields a variable node. Its data_type "5" gives
// Int32, because index 5 maps to UA_NS0ID_INT32 in the table of the next test.
TEST_F(NodeConstructionTest, VariableNodeCarriesItemNamesTypeAndScalarRank)
{
    // start creates the worker, adds the items, runs doWork and then connects the client, so every
    // check below goes through the live server.
    start({makeItem(1, QStringLiteral("Temp"))});

    const NodeView node = inspect(QStringLiteral("Temp"));
    ASSERT_EQ(node.status, UA_STATUSCODE_GOOD);
    EXPECT_EQ(node.nodeClass, UA_NODECLASS_VARIABLE);
    EXPECT_EQ(node.browseName, QStringLiteral("Temp"));
    // The browse name lives in the namespace registered for defaultNamespaceUri, not in namespace
    // 0, so the index is looked up from the server's NamespaceArray.
    EXPECT_EQ(node.browseNamespace, namespaceIndex());
    EXPECT_EQ(node.displayName, QStringLiteral("Temp"));
    EXPECT_EQ(node.displayLocale, QStringLiteral("en-US"));
    // The expected text comes from makeItem, which sets the description to the name plus "
    // description".
    EXPECT_EQ(node.description, QStringLiteral("Temp description"));
    EXPECT_EQ(node.descriptionLocale, QStringLiteral("en-US"));
    EXPECT_EQ(node.dataType, static_cast<UA_UInt32>(UA_NS0ID_INT32));
    EXPECT_EQ(node.valueRank, UA_VALUERANK_SCALAR);

    // With an empty folder_path_orig the node hangs directly under the Objects folder, linked by
    // an Organizes reference. Its string NodeId equals the item name.
    const std::optional<ReferenceView> reference = childNamed(objectsChildren(), QStringLiteral("Temp"));
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->referenceType, static_cast<UA_UInt32>(UA_NS0ID_ORGANIZES));
    EXPECT_EQ(reference->stringId, QStringLiteral("Temp"));

    // The worker keeps one callback record for each node it creates. An item with no mappings
    // records -1 for both the mapping id and the sending plug-in id.
    ASSERT_EQ(worker->callbacks.size(), 1u);
    const OPC_UAWorker::CallbackStruct& record = worker->callbacks.front();
    EXPECT_EQ(record.identifier, QStringLiteral("Temp"));
    const DataItem dataItem = record.dataItem.record();
    EXPECT_EQ(dataItem.mappingId, -1);
    EXPECT_EQ(dataItem.senderPlugin.id, -1);
    EXPECT_EQ(dataItem.item.name, QStringLiteral("Temp"));
    // The arguments pointer is dereferenced here, so even a variable record must carry an
    // argument-lists object, with both type lists empty.
    EXPECT_TRUE(record.arguments->inputTypes.empty() && record.arguments->outputTypes.empty());
}

TEST_F(NodeConstructionTest, DataTypeSettingNamesTheStandardType)
{
    // Pairs of a data_type setting (0 to 14) and the namespace-0 type id the node must report. For
    // example, setting "10" must give UA_NS0ID_DOUBLE.
    const std::vector<std::pair<int, UA_UInt32>> cases = {
        {0, UA_NS0ID_BOOLEAN},   {1, UA_NS0ID_SBYTE}, {2, UA_NS0ID_BYTE},        {3, UA_NS0ID_INT16},
        {4, UA_NS0ID_UINT16},    {5, UA_NS0ID_INT32}, {6, UA_NS0ID_UINT32},      {7, UA_NS0ID_INT64},
        {8, UA_NS0ID_UINT64},    {9, UA_NS0ID_FLOAT}, {10, UA_NS0ID_DOUBLE},     {11, UA_NS0ID_STRING},
        {12, UA_NS0ID_DATETIME}, {13, UA_NS0ID_GUID}, {14, UA_NS0ID_BYTESTRING},
    };
    QList<ItemInstancePlugin> items;
    // Item ids run from 1 upward and names from T0 to T14, so every item is distinct and all
    // fifteen share one server started once.
    for (const auto& [index, typeId] : cases)
        items.append(makeItem(index + 1, QStringLiteral("T%1").arg(index),
                              {{QStringLiteral("data_type"), QString::number(index)}}));
    start(items);
    for (const auto& [index, typeId] : cases)
        EXPECT_EQ(inspect(QStringLiteral("T%1").arg(index)).dataType, typeId) << "data_type " << index;
}

TEST_F(NodeConstructionTest, DataTypeOutsideTheStandardTableIsRefused)
{
    // Each setting gets a fresh worker and cleared logs, so hasLog sees only the messages from
    // this setting.
    for (const char* setting : {"999", "394", "70000"}) {
        host.clearLogs();
        OPC_UAWorker& w = createWorker();
        // The refused item comes first, which shows that a refusal skips only that item: "Fine" is
        // still added after it.
        w.addVariables({makeItem(1, QStringLiteral("Odd"), {{QStringLiteral("data_type"), QLatin1String(setting)}}),
                        makeItem(2, QStringLiteral("Fine"))});
        // The cast to unsigned short wraps large settings. For example, "70000" becomes 70000 −
        // 65536 = 4464, which is the number the error message must carry.
        const unsigned short index = static_cast<unsigned short>(QString::fromLatin1(setting).toUInt());
        EXPECT_TRUE(host.hasLog(FakeHost::LogLevel::Error,
                                QStringLiteral("Unsupported data type index %1 for item Odd").arg(index)))
            << setting;
        ASSERT_EQ(w.callbacks.size(), 1u) << setting;
        EXPECT_EQ(w.callbacks.front().name, QStringLiteral("Fine"));
        // A refused item must leave no value binding behind, not just no callback record.
        EXPECT_EQ(w.bindings->find(BindingLock(), QStringLiteral("Odd")), nullptr);
    }
    // start reuses the worker from the last loop pass ("70000") and adds nothing, so the server
    // holds only that pass's nodes.
    start({});
    EXPECT_EQ(inspect(QStringLiteral("Odd")).status, UA_STATUSCODE_BADNODEIDUNKNOWN);
    EXPECT_EQ(inspect(QStringLiteral("Fine")).status, UA_STATUSCODE_GOOD);
}

TEST_F(NodeConstructionTest, ReadWriteDecidesAccessLevel)
{
    struct Case {
        int readWrite;
        UA_Byte accessLevel;
        UA_StatusCode readStatus;
        UA_StatusCode writeStatus;
    };
    // Readable nodes answer, but the host has no value for them yet.
    constexpr UA_StatusCode noValueYet = UA_STATUSCODE_BADWAITINGFORINITIALDATA;
    // readWrite 0 means read and write, 1 read only, 2 write only, 3 neither. Writes of an Int32
    // succeed wherever the write bit is set.
    const std::vector<Case> cases = {
        {0, UA_ACCESSLEVELMASK_READ | UA_ACCESSLEVELMASK_WRITE, noValueYet, UA_STATUSCODE_GOOD},
        {1, UA_ACCESSLEVELMASK_READ, noValueYet, UA_STATUSCODE_BADNOTWRITABLE},
        {2, UA_ACCESSLEVELMASK_WRITE, UA_STATUSCODE_BADNOTREADABLE, UA_STATUSCODE_GOOD},
        {3, 0, UA_STATUSCODE_BADNOTREADABLE, UA_STATUSCODE_BADNOTWRITABLE},
    };
    QList<ItemInstancePlugin> items;
    for (const Case& c : cases) {
        // Ids are readWrite + 1 so that the four items never share an id.
        ItemInstancePlugin item = makeItem(c.readWrite + 1, QStringLiteral("RW%1").arg(c.readWrite));
        item.readWrite = c.readWrite;
        items.append(item);
    }
    start(items);
    for (const Case& c : cases) {
        const QString name = QStringLiteral("RW%1").arg(c.readWrite);
        const NodeView node = inspect(name);
        EXPECT_EQ(node.accessLevel, c.accessLevel) << "readWrite " << c.readWrite;
        // The stack derives the user access level from the access level.
        EXPECT_EQ(node.userAccessLevel, c.accessLevel);
        EXPECT_EQ(readValueStatus(name), c.readStatus) << "readWrite " << c.readWrite;
        // Writing an Int32 matches the default data_type "5", so only the access level can make
        // the write fail.
        EXPECT_EQ(writeInt32(name, 7), c.writeStatus) << "readWrite " << c.readWrite;
    }
}

// Fixture for method nodes. methodItem sets node_type "1", the argument definitions as JSON text,
// and the folder "Machines".
class MethodNodeTest : public AddressSpaceTest {
protected:
    static ItemInstancePlugin methodItem(int id, const QString& name, const QString& inputs, const QString& outputs)
    {
        return makeItem(id, name,
                        {{QStringLiteral("node_type"), QStringLiteral("1")},
                         {QStringLiteral("method_inputs"), inputs},
                         {QStringLiteral("method_outputs"), outputs},
                         {QStringLiteral("folder_path_orig"), QStringLiteral("Machines")}});
    }

    // Method nodes are looked up by a string NodeId equal to the item name in the default
    // namespace, even though they sit inside a folder.
    UaNodeId methodId(const QString& name) { return stringNodeId(namespaceIndex(), name); }
};

TEST_F(MethodNodeTest, ClientSeesArgumentsAndRecordKeepsTheirLists)
{
    // The "[]" suffix on a type name marks an array argument: "Int32[]" must give Int32 with a
    // one-dimension value rank.
    start({methodItem(1, QStringLiteral("Configure"),
                      QStringLiteral(R"([{"name":"deviceId","type":"String"},{"name":"ports","type":"Int32[]"}])"),
                      QStringLiteral(R"([{"name":"status","type":"Boolean"},{"name":"message","type":"String"}])"))});

    const UaNodeId id = methodId(QStringLiteral("Configure"));
    const NodeView node = inspect(*id);
    ASSERT_EQ(node.status, UA_STATUSCODE_GOOD);
    EXPECT_EQ(node.nodeClass, UA_NODECLASS_METHOD);
    EXPECT_EQ(node.displayName, QStringLiteral("Configure"));
    EXPECT_EQ(node.description, QStringLiteral("Configure description"));

    // The folder itself is a string NodeId named after the folder path. It links the method by
    // HasComponent rather than Organizes.
    const UaNodeId folder = stringNodeId(namespaceIndex(), QStringLiteral("Machines"));
    const std::vector<ReferenceView> inFolder = children(*folder);
    const std::optional<ReferenceView> reference = childNamed(inFolder, QStringLiteral("Configure"));
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->referenceType, static_cast<UA_UInt32>(UA_NS0ID_HASCOMPONENT));

    // The arguments are read back through the HasProperty child named InputArguments or
    // OutputArguments, the same way a client finds them.
    const std::vector<ArgumentView> inputs = methodArguments(*id, "InputArguments");
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].name, QStringLiteral("deviceId"));
    EXPECT_EQ(inputs[0].dataType, static_cast<UA_UInt32>(UA_NS0ID_STRING));
    EXPECT_EQ(inputs[0].valueRank, UA_VALUERANK_SCALAR);
    EXPECT_EQ(inputs[1].name, QStringLiteral("ports"));
    EXPECT_EQ(inputs[1].dataType, static_cast<UA_UInt32>(UA_NS0ID_INT32));
    EXPECT_EQ(inputs[1].valueRank, UA_VALUERANK_ONE_DIMENSION);
    const std::vector<ArgumentView> outputs = methodArguments(*id, "OutputArguments");
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].name, QStringLiteral("status"));
    EXPECT_EQ(outputs[0].dataType, static_cast<UA_UInt32>(UA_NS0ID_BOOLEAN));
    EXPECT_EQ(outputs[1].name, QStringLiteral("message"));

    ASSERT_EQ(worker->callbacks.size(), 1u);
    const OPC_UAWorker::CallbackStruct& record = worker->callbacks.front();
    const ArgumentLists& arguments = *record.arguments;
    // The record keeps parallel vectors: position i of inputNames, inputIsArray and inputTypes all
    // describe the same argument.
    EXPECT_EQ(arguments.inputNames, (std::vector<QString>{QStringLiteral("deviceId"), QStringLiteral("ports")}));
    EXPECT_EQ(arguments.inputIsArray, (std::vector<bool>{false, true}));
    EXPECT_EQ(arguments.inputTypes,
              (std::vector<const UA_DataType*>{&UA_TYPES[UA_TYPES_STRING], &UA_TYPES[UA_TYPES_INT32]}));
    EXPECT_EQ(arguments.outputNames, (std::vector<QString>{QStringLiteral("status"), QStringLiteral("message")}));
    EXPECT_EQ(arguments.outputIsArray, (std::vector<bool>{false, false}));
    // Only the count of output types is checked here; the names and array flags above pin down
    // their order.
    EXPECT_EQ(arguments.outputTypes.size(), 2u);
}

TEST_F(MethodNodeTest, EmptyOutputDefinitionGivesDefaultResult)
{
    // Empty strings for both definitions yield no input arguments and one scalar String output
    // named "result".
    start({methodItem(1, QStringLiteral("Reset"), QString(), QString())});

    const UaNodeId id = methodId(QStringLiteral("Reset"));
    // methodArguments also returns empty when the property is absent, so this check holds whether
    // or not an empty InputArguments property exists.
    EXPECT_TRUE(methodArguments(*id, "InputArguments").empty());
    const std::vector<ArgumentView> outputs = methodArguments(*id, "OutputArguments");
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].name, QStringLiteral("result"));
    EXPECT_EQ(outputs[0].dataType, static_cast<UA_UInt32>(UA_NS0ID_STRING));
    EXPECT_EQ(outputs[0].valueRank, UA_VALUERANK_SCALAR);
    EXPECT_EQ(worker->callbacks.front().arguments->outputNames, std::vector<QString>{QStringLiteral("result")});
}

TEST_F(MethodNodeTest, FailedMethodNodeLeavesNoRecordAndNoLog)
{
    // The second item takes the folder-qualified NodeId, so the third finds both taken.
    OPC_UAWorker& w = createWorker();
    // The worker is created without start so that its records and logs can be checked before the
    // server runs. All three items share the name "Reset".
    w.addVariables(
        {methodItem(1, QStringLiteral("Reset"), QString(), QString()),
         makeItem(2, QStringLiteral("Reset"), {{QStringLiteral("folder_path_orig"), QStringLiteral("Machines")}}),
         methodItem(3, QStringLiteral("Reset"), QString(), QString())});
    // Items 1 and 2 each leave a record. The failed third method adds none and logs no error.
    ASSERT_EQ(w.callbacks.size(), 2u);
    EXPECT_EQ(w.callbacks.back().itemId, 2);
    EXPECT_TRUE(host.logTexts(FakeHost::LogLevel::Error).isEmpty());
    start({});
    // Folder "Machines" and name "Reset" give the string NodeId "/Machines/Reset", which the
    // second item, a variable, holds.
    EXPECT_EQ(inspect(QStringLiteral("/Machines/Reset")).nodeClass, UA_NODECLASS_VARIABLE);
}

}  // namespace
