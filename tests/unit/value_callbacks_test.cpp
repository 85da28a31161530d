// Value callbacks and node state through a real client over loopback: a
// worker with hand-made variable nodes bound to records, as node creation
// would bind them.
#include "values/ValueCallbacks.h"

#include "values/NodeBindings.h"

#include "FakeHost.h"
#include "FreePort.h"
#include "UaTestClient.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"

#include <gtest/gtest.h>

#include <QMutexLocker>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Level = HostBackend::LogLevel;
using Record = OPC_UAWorker::CallbackStruct;
using UaReadResponse = UaHolder<UA_ReadResponse, UA_TYPES_READRESPONSE>;

// A fixed host timestamp in milliseconds since the Unix epoch; source timestamps are compared
// against uaDateTimeFromUnixMs of this value, plus 60000 for one minute later.
constexpr long long hostMs = 1700000000000LL;
const QDateTime hostTime = QDateTime::fromMSecsSinceEpoch(hostMs, Qt::UTC);
constexpr int mapped = 5;  // mappingId of a node built for a mapping
// A mappingId of -1 marks a node not built for a mapping; node-state look-ups also report -1 for
// unknown identifiers.
constexpr int unmapped = -1;

// Filled by brace initialisation, so the field order matters: name, identifier, dataTypeIndex,
// mappingId, nodeDataType, valueRank. dataTypeIndex is the record's own type, used when the
// callbacks convert values, while nodeDataType and valueRank are what the stack checks a write
// against before the data source sees it.
struct NodeSpec {
    QString name;
    QString identifier;
    unsigned short dataTypeIndex = UA_TYPES_INT32;
    int mappingId = unmapped;
    // What the stack accepts in the node; a permissive node lets every write reach writeFunction.
    UA_UInt32 nodeDataType = UA_NS0ID_INT32;
    UA_Int32 valueRank = UA_VALUERANK_SCALAR;
};

// What a client read returns.
struct Shown {
    // Starts as a bad status, so a read whose service fails, or that returns other than one
    // result, never looks like a success.
    UA_StatusCode status = UA_STATUSCODE_BADUNEXPECTEDERROR;
    QString text;  // "<empty>" for a read without value
    bool hasSourceTime = false;
    UA_DateTime sourceTime = 0;
};

// Renders only Int32 and String scalars; any other type shows as '<other>', which no test expects,
// so an unexpected type fails the comparison.
QString textOf(const UA_Variant& value)
{
    if (UA_Variant_isEmpty(&value))
        return QStringLiteral("<empty>");
    if (UA_Variant_hasScalarType(&value, &UA_TYPES[UA_TYPES_INT32]))
        return QString::number(*static_cast<const UA_Int32*>(value.data));
    if (UA_Variant_hasScalarType(&value, &UA_TYPES[UA_TYPES_STRING]))
        return toQString(*static_cast<const UA_String*>(value.data));
    return QStringLiteral("<other>");
}

class ValueCallbacksTest : public ::testing::Test {
protected:
    // Each test gets a new worker on a free port, with only the None policy and anonymous login,
    // and with certificate and key set to 'none'. Nodes have to be added before start(), which
    // launches the server and connects the client.
    ValueCallbacksTest()
    {
        // services takes the fake host's own id, so setValueByIds(host.self.id, ...) addresses the
        // same values the records look up.
        services.id = host.self.id;
        port = freeTcpPort();
        DeviceInstancePlugin device;
        device.id = 3;
        device.name = QStringLiteral("Values");
        device.settings = {{QStringLiteral("port"), QString::number(port)},
                           {QStringLiteral("security_policy_none"), QStringLiteral("1")},
                           {QStringLiteral("anonymous_user"), QStringLiteral("1")},
                           {QStringLiteral("certificate"), QStringLiteral("none")},
                           {QStringLiteral("key"), QStringLiteral("none")}};
        worker = std::make_unique<OPC_UAWorker>(services, device);
    }

    ~ValueCallbacksTest() override
    {
        // The client is dropped first so it disconnects while the server is still up; only then
        // does destroying the worker end the server thread.
        client.reset();
        worker.reset();
    }

    // Appends a record and binds a new variable node under Objects to it.
    Record& addNode(const NodeSpec& spec)
    {
        Record record;
        record.pluginInterface = &services;
        record.identifier = spec.identifier;
        record.name = spec.name;
        record.timestamp = QDateTime::currentDateTimeUtc();
        record.dataTypeIndex = spec.dataTypeIndex;
        record.deviceId = 3;
        // Item ids start at 10 and go up by one per record, so the first node gets 10 and the
        // second 11; tests use these numbers with setValueByIds to reach nodes that have no
        // identifier.
        record.itemId = static_cast<int>(worker->callbacks.size()) + 10;
        DataItem dataItem;
        dataItem.mappingId = spec.mappingId;
        record.dataItem = NodeDataItem(dataItem);
        // append needs a BindingLock and returns a reference to the stored record; that address
        // becomes the node's context, so it has to stay valid while the server runs.
        Record& bound = worker->bindings->append(BindingLock(), record);

        const QByteArray name = spec.name.toUtf8();
        UA_VariableAttributes attributes = UA_VariableAttributes_default;
        attributes.displayName = UA_LOCALIZEDTEXT(const_cast<char*>("en-US"), const_cast<char*>(name.constData()));
        attributes.dataType = UA_NODEID_NUMERIC(0, spec.nodeDataType);
        attributes.valueRank = spec.valueRank;
        attributes.accessLevel = UA_ACCESSLEVELMASK_READ | UA_ACCESSLEVELMASK_WRITE;
        // The browse name and the node id both use namespace 1 and the spec's name, so read() and
        // write() find a node by its name alone.
        UaQualifiedName browseName(UA_QUALIFIEDNAME_ALLOC(1, name.constData()));
        EXPECT_EQ(UA_Server_addVariableNode(
                      worker->server.get(), *nodeId(spec.name), UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER),
                      UA_NODEID_NUMERIC(0, UA_NS0ID_ORGANIZES), *browseName,
                      UA_NODEID_NUMERIC(0, UA_NS0ID_BASEDATAVARIABLETYPE), attributes, &bound, nullptr),
                  UA_STATUSCODE_GOOD);
        // Puts the data source under test in place of a stored value, so every client read and
        // write on this node goes through the value callbacks.
        EXPECT_EQ(UA_Server_setVariableNode_dataSource(worker->server.get(), *nodeId(spec.name), valueDataSource(true)),
                  UA_STATUSCODE_GOOD);
        return bound;
    }

    void start()
    {
        // Call once, after every addNode, because the client connects to a server that is already
        // serving all the nodes.
        worker->doWork();
        client = std::make_unique<UaTestClient>();
        ASSERT_EQ(client->connect(port), UA_STATUSCODE_GOOD);
    }

    static UaNodeId nodeId(const QString& name)
    {
        // Each call allocates a new string node id in namespace 1, owned by the returned UaNodeId.
        return UaNodeId(UA_NODEID_STRING_ALLOC(1, name.toUtf8().constData()));
    }

    // Sends a raw read that asks for both timestamps, so the source timestamp set by the data
    // source comes back. On a service failure or a wrong result count it returns with empty text;
    // otherwise a result without status counts as good, and one without a value shows '<empty>'.
    Shown read(const QString& name)
    {
        UaNodeId id = nodeId(name);
        UA_ReadValueId toRead;
        UA_ReadValueId_init(&toRead);
        toRead.nodeId = *id;
        toRead.attributeId = UA_ATTRIBUTEID_VALUE;
        UA_ReadRequest request;
        UA_ReadRequest_init(&request);
        request.nodesToRead = &toRead;
        request.nodesToReadSize = 1;
        request.timestampsToReturn = UA_TIMESTAMPSTORETURN_BOTH;
        UaReadResponse response(UA_Client_Service_read(client->get(), request));
        Shown shown;
        shown.status = response->responseHeader.serviceResult;
        if (shown.status != UA_STATUSCODE_GOOD || response->resultsSize != 1)
            return shown;
        const UA_DataValue& result = response->results[0];
        shown.status = result.hasStatus ? result.status : UA_STATUSCODE_GOOD;
        shown.text = result.hasValue ? textOf(result.value) : QStringLiteral("<empty>");
        shown.hasSourceTime = result.hasSourceTimestamp;
        shown.sourceTime = result.sourceTimestamp;
        return shown;
    }

    template <typename T>
    UA_StatusCode write(const QString& name, T value, unsigned typeIndex)
    {
        UaVariant variant;
        // The variant borrows the caller's value without copying it; release() below detaches it
        // before UaVariant's destructor runs.
        UA_Variant_setScalar(variant.get(), &value, &UA_TYPES[typeIndex]);
        const UA_StatusCode status = UA_Client_writeValueAttribute(client->get(), *nodeId(name), variant.get());
        variant.release();  // the data lives on this stack frame
        return status;
    }

    UA_StatusCode writeInt(const QString& name, UA_Int32 value) { return write(name, value, UA_TYPES_INT32); }

    // A copy of a record's members, taken under the lock the server thread uses.
    Record snapshot(const Record& record)
    {
        // Holds the same static mutex the server thread takes in the callbacks, so the copied
        // fields form one consistent state.
        QMutexLocker lock(&OPC_UAWorker::mutexCallback);
        return record;
    }

    FakeHost host;
    PluginInterface services;
    unsigned short port = 0;
    std::unique_ptr<OPC_UAWorker> worker;
    std::unique_ptr<UaTestClient> client;
};

TEST_F(ValueCallbacksTest, ReadShowsTheHostValueWithTheHostTimeAsSourceTime)
{
    addNode({"Speed", "Line1.Speed"});
    // This node has no identifier; as the second record it has item id 11, which setValueByIds
    // targets below.
    addNode({"Pump", "", UA_TYPES_INT32});
    host.setValue("Line1.Speed", "42", hostTime);
    // Item id 11 is Pump, and its value is stamped one minute after hostTime.
    host.setValueByIds(host.self.id, 3, 11, "3", hostTime.addSecs(60));
    start();

    const Shown speed = read("Speed");
    EXPECT_EQ(speed.status, UA_STATUSCODE_GOOD);
    EXPECT_EQ(speed.text, "42");
    EXPECT_TRUE(speed.hasSourceTime);
    // The source time is the host value's time converted to OPC UA time, not the moment of the
    // read.
    EXPECT_EQ(speed.sourceTime, uaDateTimeFromUnixMs(hostMs));

    const Shown pump = read("Pump");  // no identifier: found by the item's numbers
    EXPECT_EQ(pump.text, "3");
    EXPECT_EQ(pump.sourceTime, uaDateTimeFromUnixMs(hostMs + 60000));

    // A new host value shows on the next read without any change to the node.
    host.setValue("Line1.Speed", "43", hostTime);
    EXPECT_EQ(read("Speed").text, "43");
    // Reads never leave pending values.
    EXPECT_FALSE(worker->getNodeState("Line1.Speed").hasDesiredValue);
    EXPECT_FALSE(worker->getNodeState("Pump").hasDesiredValue);
    EXPECT_TRUE(host.logTexts(Level::Error).isEmpty());
}

TEST_F(ValueCallbacksTest, FailedLookUpShowsThePreviousValueAsUncertain)
{
    addNode({"Speed", "Line1.Speed"});
    host.setValue("Line1.Speed", "42", hostTime);
    start();
    ASSERT_EQ(read("Speed").text, "42");

    // With the value gone the look-up fails; the read returns the last good value and its original
    // time with an uncertain status, logs the failure at debug level, and keeps the error in the
    // node state.
    host.removeValue("Line1.Speed");
    const Shown shown = read("Speed");
    EXPECT_EQ(shown.status, UA_STATUSCODE_UNCERTAINLASTUSABLEVALUE);
    EXPECT_EQ(shown.text, "42");
    EXPECT_EQ(shown.sourceTime, uaDateTimeFromUnixMs(hostMs));
    EXPECT_TRUE(host.hasLogContaining(Level::Debug, "Error getting value from node Line1.Speed. Error: Line1.Speed"));

    const OPC_UAWorker::NodeState state = worker->getNodeState("Line1.Speed");
    EXPECT_FALSE(state.error.isEmpty());
    EXPECT_TRUE(state.error.contains("Line1.Speed"));
}

TEST_F(ValueCallbacksTest, ClientWriteIsPendingAndShownUntilCleared)
{
    const Record& record = addNode({"Speed", "Line1.Speed", UA_TYPES_INT32, mapped});
    host.setValue("Line1.Speed", "42", hostTime);
    start();

    // On a mapped node the client's value becomes the pending desired value; reads show it until
    // it is cleared, while the record's value stays the host's 42.
    ASSERT_EQ(writeInt("Speed", 7), UA_STATUSCODE_GOOD);
    EXPECT_TRUE(host.hasLog(Level::Debug, "Writing to Line1.Speed. Value: 7 Length: 1"));
    EXPECT_TRUE(host.hasLog(Level::Debug, "Writing to Line1.Speed done. Res: 1. Value: 7 Length: 1"));
    EXPECT_EQ(read("Speed").text, "7");
    EXPECT_EQ(read("Speed").text, "7");

    const OPC_UAWorker::NodeState state = worker->getNodeState("Line1.Speed");
    EXPECT_EQ(state.desiredValue, "7");
    EXPECT_EQ(state.error, "");
    EXPECT_EQ(state.dataItem.mappingId, mapped);
    EXPECT_EQ(snapshot(record).value, "42");  // a mapped node's value stays the host's

    // Once cleared, reads fall back to the host value 42.
    worker->clearNodeDesiredValue("Line1.Speed");
    EXPECT_EQ(worker->getNodeState("Line1.Speed").desiredValue, "");
    EXPECT_EQ(read("Speed").text, "42");
}

TEST_F(ValueCallbacksTest, ClientWriteToUnmappedNodeBecomesItsValueAndPendingValue)
{
    const Record& record = addNode({"Pump", "", UA_TYPES_INT32});
    // Item id 10 is the only node in this test, Pump.
    host.setValueByIds(host.self.id, 3, 10, "3", hostTime);
    start();
    ASSERT_EQ(read("Pump").text, "3");

    // On an unmapped node the write sets both the record's value and its pending desired value.
    ASSERT_EQ(writeInt("Pump", 9), UA_STATUSCODE_GOOD);
    const Record after = snapshot(record);
    EXPECT_EQ(after.value, "9");
    EXPECT_EQ(after.desiredValue, "9");

    // takeNodeState hands over the pending value and clears it, but the record's value stays 9.
    const OPC_UAWorker::NodeState taken = worker->takeNodeState("Pump");
    EXPECT_EQ(taken.desiredValue, "9");
    EXPECT_EQ(worker->getNodeState("Pump").desiredValue, "");
    EXPECT_EQ(read("Pump").text, "9");  // the written value is now the node's cached value
}

TEST_F(ValueCallbacksTest, WritesTheHostCannotTakeAreRefusedAndLeaveTheRecordUnchanged)
{
    // The node takes anything, so each write reaches the data source.
    const Record& open =
        addNode({"Open", "Line1.Open", UA_TYPES_INT32, mapped, UA_NS0ID_BASEDATATYPE, UA_VALUERANK_ANY});
    const Record& strict = addNode({"Strict", "Line1.Strict", UA_TYPES_INT32, mapped});
    host.setValue("Line1.Open", "1", hostTime);
    host.setValue("Line1.Strict", "1", hostTime);
    start();

    // Each write differs from the record's Int32 in type or in shape, so the data source answers
    // with a type mismatch and leaves neither a pending value nor an error.
    EXPECT_EQ(write<UA_Double>("Open", 7.5, UA_TYPES_DOUBLE), UA_STATUSCODE_BADTYPEMISMATCH);
    EXPECT_EQ(write<UA_Int64>("Open", 7, UA_TYPES_INT64), UA_STATUSCODE_BADTYPEMISMATCH);
    UA_Int32 pair[] = {1, 2};
    UaVariant array;
    // An Int32 array sent to a scalar record is a type mismatch as well; release() then detaches
    // the stack array from the variant.
    UA_Variant_setArray(array.get(), pair, 2, &UA_TYPES[UA_TYPES_INT32]);
    EXPECT_EQ(UA_Client_writeValueAttribute(client->get(), *nodeId("Open"), array.get()),
              UA_STATUSCODE_BADTYPEMISMATCH);
    array.release();
    EXPECT_FALSE(snapshot(open).desiredPending);
    EXPECT_EQ(snapshot(open).lastError, "");

    // Here the node's own Int32 type and scalar rank stop the write before it reaches the data
    // source.
    EXPECT_NE(write<UA_Double>("Strict", 7.5, UA_TYPES_DOUBLE), UA_STATUSCODE_GOOD);  // the stack refuses it
    EXPECT_FALSE(snapshot(strict).desiredPending);

    // A matching Int32 still gets through afterwards, so the refused writes left no state behind.
    ASSERT_EQ(writeInt("Open", 8), UA_STATUSCODE_GOOD);
    EXPECT_EQ(snapshot(open).desiredValue, "8");
}

TEST_F(ValueCallbacksTest, TypesWithATextFormTakeWritesOthersRefuseThem)
{
    const Record& bytes = addNode({"Bytes", "Line1.Bytes", UA_TYPES_BYTESTRING, mapped, UA_NS0ID_BYTESTRING});
    // A type index beyond the stack's table must not be looked up there.
    const Record& odd = addNode({"Odd", "Line1.Odd", 60000, mapped, UA_NS0ID_BASEDATATYPE});
    start();

    UA_ByteString payload = UA_STRING_STATIC("\x01\x02");
    EXPECT_EQ(write<UA_ByteString>("Bytes", payload, UA_TYPES_BYTESTRING), UA_STATUSCODE_GOOD);
    // A byte string write is stored in the desired value as text.
    EXPECT_EQ(snapshot(bytes).desiredValue, "AQI=");

    // An index outside the stack's type table is answered as not supported, and nothing becomes
    // pending.
    EXPECT_EQ(writeInt("Odd", 4), UA_STATUSCODE_BADNOTSUPPORTED);
    EXPECT_FALSE(snapshot(odd).desiredPending);
}

TEST_F(ValueCallbacksTest, HostWriteToUnmappedNodeIsItsValueButNeverAPendingOne)
{
    const Record& plain = addNode({"Plain", ""});
    const Record& viaMapping = addNode({"Mapped", "Line1.Mapped", UA_TYPES_INT32, mapped});
    host.setValue("Line1.Mapped", "2", hostTime);
    start();
    // An unmapped node with no identifier and no host value reads as waiting for initial data
    // until something is written to it.
    EXPECT_EQ(read("Plain").status, UA_STATUSCODE_BADWAITINGFORINITIALDATA);

    // This node has no identifier and is found by its name; the host write sets its value and
    // never marks it pending.
    EXPECT_TRUE(worker->writeDeviceValueToNode("9", "Plain"));
    EXPECT_EQ(snapshot(plain).value, "9");
    EXPECT_FALSE(worker->getNodeState("Plain").hasDesiredValue);
    EXPECT_EQ(read("Plain").text, "9");
    // The log lines use the record's identifier, which is empty for this node.
    EXPECT_TRUE(host.hasLog(Level::Debug, "Writing to . Value: 9 Length: 1"));
    EXPECT_TRUE(host.hasLog(Level::Debug, "Writing to  done. Res: 1. Value: 9 Length: 1"));

    // An unchanged value keeps the time of its change.
    const QDateTime changedAt = snapshot(plain).timestamp;
    QThread::msleep(5);
    EXPECT_TRUE(worker->writeDeviceValueToNode("9", "Plain"));
    EXPECT_EQ(snapshot(plain).timestamp, changedAt);

    host.clearLogs();
    // On a mapped node the host write is ignored: the value stays empty, nothing becomes pending,
    // and only the two write log lines appear.
    EXPECT_TRUE(worker->writeDeviceValueToNode("9", "Line1.Mapped"));
    EXPECT_EQ(snapshot(viaMapping).value, "");
    EXPECT_FALSE(snapshot(viaMapping).desiredPending);
    EXPECT_EQ(host.logTexts(Level::Debug).size(), 2);
    EXPECT_EQ(read("Mapped").text, "2");

    // An identifier that matches no node returns false.
    EXPECT_FALSE(worker->writeDeviceValueToNode("9", "Line1.Nothing"));
}

TEST_F(ValueCallbacksTest, NodeStateOperationsOnKnownAndUnknownNodes)
{
    Record& first = addNode({"First", "Dup", UA_TYPES_INT32, mapped});
    Record& second = addNode({"Second", "Dup", UA_TYPES_INT32, 6});
    Record& readOnly = addNode({"ReadOnly", "Line1.ReadOnly", UA_TYPES_INT32, 7});
    // Sets readWrite to 1 on the ReadOnly node's sender item; the checks further down show the
    // read cycle leaves such a node's value in place.
    DataItem readOnlySender = readOnly.dataItem.record();
    readOnlySender.senderItem.readWrite = 1;
    readOnly.dataItem = NodeDataItem(readOnlySender);
    host.setValue("Dup", "1", hostTime);
    host.setValue("Line1.ReadOnly", "1", hostTime);
    start();

    // Both an unknown and an empty identifier give an error naming the identifier, no desired
    // value and mappingId -1, from get and from take alike.
    for (const QString& unknown : {QStringLiteral("Nope"), QString()}) {
        for (const OPC_UAWorker::NodeState& state : {worker->getNodeState(unknown), worker->takeNodeState(unknown)}) {
            EXPECT_EQ(state.error, "Unknown identifier " + unknown);
            EXPECT_EQ(state.desiredValue, "");
            EXPECT_EQ(state.dataItem.mappingId, -1);
        }
    }

    // Duplicates: every operation reaches the record created first.
    ASSERT_EQ(writeInt("First", 4), UA_STATUSCODE_GOOD);
    ASSERT_EQ(writeInt("Second", 5), UA_STATUSCODE_GOOD);
    // Both nodes carry the identifier Dup; get, clear and take all act on First, so Second's
    // pending 5 is never touched.
    EXPECT_EQ(worker->getNodeState("Dup").dataItem.mappingId, mapped);
    EXPECT_EQ(worker->getNodeState("Dup").desiredValue, "4");
    worker->clearNodeDesiredValue("Nope");
    EXPECT_EQ(snapshot(first).desiredValue, "4");
    worker->clearNodeDesiredValue("Dup");
    EXPECT_EQ(snapshot(first).desiredValue, "");
    EXPECT_EQ(snapshot(second).desiredValue, "5");

    // takeNodeState leaves what the read cycle will not collect.
    ASSERT_EQ(writeInt("ReadOnly", 6), UA_STATUSCODE_GOOD);
    // takeNodeState returns the value but, for this node, leaves it on the record.
    EXPECT_EQ(worker->takeNodeState("Line1.ReadOnly").desiredValue, "6");
    EXPECT_EQ(snapshot(readOnly).desiredValue, "6");

    // A node error does not hold a client's value back: it is taken with the error.
    ASSERT_EQ(writeInt("First", 8), UA_STATUSCODE_GOOD);
    host.removeValue("Dup");
    const OPC_UAWorker::NodeState failing = worker->takeNodeState("Dup");
    EXPECT_FALSE(failing.error.isEmpty());
    // The error and the pending 8 come back together, and the record's desired value is then
    // empty.
    EXPECT_EQ(failing.desiredValue, "8");
    EXPECT_EQ(snapshot(first).desiredValue, "");
}

// Between the read cycle's collection and the host storing the value, a read
// must not fall back to the host's older value.
TEST_F(ValueCallbacksTest, ACollectedValueIsShownUntilTheHostHasStoredIt)
{
    addNode({"Setpoint", "Line1.Setpoint", UA_TYPES_INT32, mapped});
    host.setValue("Line1.Setpoint", "1", hostTime);
    start();

    ASSERT_EQ(writeInt("Setpoint", 5), UA_STATUSCODE_GOOD);
    ASSERT_EQ(read("Setpoint").text, "5");
    // After the take the record keeps showing 5 while the host still holds 1, so the host's older
    // value must not win.
    const OPC_UAWorker::NodeState taken = worker->takeNodeState("Line1.Setpoint");
    ASSERT_TRUE(taken.hasDesiredValue);
    EXPECT_EQ(read("Setpoint").text, "5");  // the host still holds 1

    // Once the host stores 5, and later a newer 6, host values are shown again.
    host.setValue("Line1.Setpoint", "5", QDateTime::currentDateTimeUtc());
    EXPECT_EQ(read("Setpoint").text, "5");
    host.setValue("Line1.Setpoint", "6", QDateTime::currentDateTimeUtc().addSecs(1));
    EXPECT_EQ(read("Setpoint").text, "6");  // newer host values win again
}

TEST_F(ValueCallbacksTest, ClosingWritesHandsOverWhatNoCycleCollectedAndRefusesTheRest)
{
    addNode({"Setpoint", "Line1.Setpoint", UA_TYPES_INT32, mapped});
    host.setValue("Line1.Setpoint", "1", hostTime);
    start();

    ASSERT_EQ(writeInt("Setpoint", 5), UA_STATUSCODE_GOOD);
    // closeWrites returns each pending write no cycle took and clears it; after that, writes are
    // refused with BADSHUTDOWN and nothing becomes pending.
    const std::vector<UncollectedWrite> uncollected = worker->bindings->closeWrites();
    ASSERT_EQ(uncollected.size(), 1u);
    EXPECT_EQ(uncollected.front().value, "5");
    EXPECT_FALSE(worker->getNodeState("Line1.Setpoint").hasDesiredValue);

    EXPECT_EQ(writeInt("Setpoint", 6), UA_STATUSCODE_BADSHUTDOWN);
    EXPECT_FALSE(worker->getNodeState("Line1.Setpoint").hasDesiredValue);
}

// Client reads and writes on the server thread race the host cycle's node
// operations; run under ThreadSanitizer to check the locking.
using ValueCallbacksConcurrency = ValueCallbacksTest;

TEST_F(ValueCallbacksConcurrency, CycleOperationsRaceClientReadsAndWrites)
{
    addNode({"A", "Line1.A", UA_TYPES_INT32, mapped});
    addNode({"B", "Line1.B"});
    addNode({"C", ""});
    host.setValue("Line1.A", "1", hostTime);
    host.setValue("Line1.B", "2", hostTime);
    start();

    // This thread acts as the host cycle, running every node operation on all three nodes while
    // the main thread reads and writes through the client; any status other than good counts as a
    // failure.
    std::thread cycles([this] {
        for (int i = 0; i < 300; ++i) {
            const QString text = QString::number(i);
            worker->getNodeState("Line1.A");
            worker->takeNodeState("Line1.B");
            worker->clearNodeDesiredValue("Line1.A");
            worker->writeDeviceValueToNode(text, "Line1.B");
            worker->writeDeviceValueToNode(text, "C");
            worker->takeNodeState("C");
            host.setValue("Line1.A", text, hostTime);
        }
    });
    int failures = 0;
    for (int i = 0; i < 100; ++i) {
        failures += writeInt("A", i) != UA_STATUSCODE_GOOD;
        failures += read("A").status != UA_STATUSCODE_GOOD;
        failures += writeInt("B", i) != UA_STATUSCODE_GOOD;
        failures += read("B").status != UA_STATUSCODE_GOOD;
        failures += writeInt("C", i) != UA_STATUSCODE_GOOD;
        failures += read("C").status != UA_STATUSCODE_GOOD;
    }
    cycles.join();
    EXPECT_EQ(failures, 0);

    // Once both threads have finished, a new write still has to be collected whole.
    ASSERT_EQ(writeInt("A", 1000), UA_STATUSCODE_GOOD);
    EXPECT_EQ(worker->takeNodeState("Line1.A").desiredValue, "1000");
}

TEST_F(ValueCallbacksConcurrency, TakingNeverLosesTheLastWriteNorCollectsTwice)
{
    addNode({"A", "Line1.A", UA_TYPES_INT32, mapped});
    host.setValue("Line1.A", "0", hostTime);
    start();

    constexpr int writes = 150;
    std::vector<int> collected;
    // The read cycle keeps taking the pending value while writes 1 to 150 arrive in order, and
    // records each value it took.
    std::thread readCycle([&] {
        for (int i = 0; i < 600; ++i) {
            const OPC_UAWorker::NodeState taken = worker->takeNodeState("Line1.A");
            if (taken.hasDesiredValue)
                collected.push_back(taken.desiredValue.toInt());
        }
    });
    int failures = 0;
    for (int i = 1; i <= writes; ++i)
        failures += writeInt("A", i) != UA_STATUSCODE_GOOD;
    readCycle.join();
    // A last take collects a write that arrived after the thread's final take.
    const OPC_UAWorker::NodeState last = worker->takeNodeState("Line1.A");
    if (last.hasDesiredValue)
        collected.push_back(last.desiredValue.toInt());

    EXPECT_EQ(failures, 0);
    ASSERT_FALSE(collected.empty());
    // The last value collected has to be the last write, and the values have to rise strictly, so
    // no write is collected twice and none comes back out of order.
    EXPECT_EQ(collected.back(), writes);
    for (size_t i = 1; i < collected.size(); ++i)
        EXPECT_LT(collected[i - 1], collected[i]);
}

}  // namespace
