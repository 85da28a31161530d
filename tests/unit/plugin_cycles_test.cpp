/*
 * Exercises the OPC UA server plug-in's read and write cycles against a fake host and a live
 * server on a free TCP port. The Cycles fixture builds a sending device with three items on
 * plug-in 2 and a device of plug-in 1 with an unmapped item "Setpoint" and an item "Mixed" mapped
 * to all three sender items. readCycle and writeCycle wrap records in a LogList and hand it to
 * readData or writeData. startServer runs an empty read cycle before a client connects. The tests
 * then check that a client write comes back from exactly one read cycle, survives write cycles and
 * is not lost while cycles run on another thread.
 */
#include "FakeHost.h"
#include "FreePort.h"
#include "UaTestClient.h"
#include "plugin/OpcUAServer.h"
#include "plugin/PluginIdentity.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Key under which a record's value is kept in DataItem::values, both for values passed in and for
// values a read cycle collects.
const QString valueKey = QStringLiteral("value");
// Mappings built by mappingTo point from plug-in senderPluginId, device senderDeviceId, to this
// receiving plug-in.
constexpr int devicePluginId = 1;
constexpr int senderPluginId = 2;
constexpr int senderDeviceId = 5;

// Every item made here belongs to device 1 and is enabled. Its settings ask for data type 5 and
// node type 0, which the schema test lists as Int32 and Variable. That is why clientWrites sends
// an Int32.
ItemInstancePlugin item(int id, const QString& name)
{
    ItemInstancePlugin i;
    i.id = id;
    i.deviceId = 1;
    i.name = name;
    i.enabled = true;
    i.settings = {{"data_type", "5"}, {"node_type", "0"}, {"namespace_orig", defaultNamespaceUri},
                  {"folder_path_orig", "/Cycles"}, {"node_identifier", "1"}};
    return i;
}

// readWrite is passed through as given; SetUp gives 1 only to PressLocked, whose mapping the
// mapped-items test expects to yield no record.
ItemInstancePlugin senderItem(int id, const QString& name, int readWrite)
{
    ItemInstancePlugin i;
    i.id = id;
    i.deviceId = senderDeviceId;
    i.name = name;
    i.readWrite = readWrite;
    return i;
}

// Each mapping is bidirectional and differs from the others only in its own id and in the sender
// item it names.
Mapping mappingTo(int id, int senderItemId)
{
    Mapping m;
    m.id = id;
    m.senderPluginId = senderPluginId;
    m.senderDeviceId = senderDeviceId;
    m.senderItemId = senderItemId;
    m.receiverPluginId = devicePluginId;
    m.bidirectional = true;
    return m;
}

// mappingId -1 ties the record to no mapping. A null value leaves the key out altogether, so a
// test can tell "nothing collected" apart from an empty text.
DataItem record(const ItemInstancePlugin& i, int mappingId = -1, const QString& value = QString())
{
    DataItem d;
    d.item = i;
    d.mappingId = mappingId;
    if (!value.isNull())
        d.values.insert(valueKey, value);
    return d;
}

// A device of the plug-in with unmapped and mapped items, served on a free
// port, driven through the plug-in's own cycle calls.
class Cycles : public ::testing::Test {
protected:
    // The fake host holds "5" for every key, so each node starts with a host value. The device
    // settings need no certificate or key and allow policy None and anonymous users, so the test
    // client can connect without credentials.
    void SetUp() override
    {
        DeviceInstancePlugin sender;
        sender.id = senderDeviceId;
        sender.items = {senderItem(50, "PressA", 0), senderItem(51, "PressB", 0), senderItem(52, "PressLocked", 1)};
        host.addDevice(senderPluginId, sender);
        for (const char* key : {"Setpoint", "PressA", "PressB", "PressLocked"})
            host.setValue(QString::fromUtf8(key), QStringLiteral("5"));

        setpoint = item(11, "Setpoint");
        mixed = item(12, "Mixed");
        // Mapping ids 100, 101 and 102 lead to PressA, PressB and PressLocked in that order.
        mixed.mappings = {mappingTo(100, 50), mappingTo(101, 51), mappingTo(102, 52)};
        device.id = 1;
        device.name = QStringLiteral("Cycle device");
        device.settings = {{"port", QString::number(port)}, {"certificate", "none"}, {"key", "none"},
                           {"security_policy_none", "1"}, {"anonymous_user", "1"}};
        device.items = {setpoint, mixed};
    }
    // stopPlugin empties the static server registry (see the registry tests), so each test starts
    // without a server from an earlier one.
    void TearDown() override { plugin.stopPlugin(); }

    // Returns the list as readData left it, because readData can expand, replace or keep records;
    // the EXPECT_TRUE is non-fatal, so a failing call still returns the list.
    QList<DataItem> readCycle(const QList<DataItem>& records)
    {
        LogList list;
        list.device = device;
        list.dataItems = records;
        EXPECT_TRUE(plugin.readData(&list));
        return list.dataItems;
    }
    void writeCycle(const QList<DataItem>& records)
    {
        LogList list;
        list.device = device;
        list.dataItems = records;
        EXPECT_TRUE(plugin.writeData(&list));
    }
    void startServer() { readCycle({}); }

    // The namespace index is looked up on the live server rather than assumed. Any failing status
    // is returned unchanged, so callers can assert on it.
    UA_StatusCode clientWrites(UaTestClient& client, const QString& node, UA_Int32 value)
    {
        UaString uri(toUaStringCopy(defaultNamespaceUri));
        UA_UInt16 namespaceIndex = 0;
        const UA_StatusCode found = UA_Client_NamespaceGetIndex(client.get(), uri.get(), &namespaceIndex);
        if (found != UA_STATUSCODE_GOOD)
            return found;
        // The string identifier is the item's name, which is how the tests address "Setpoint".
        UaNodeId id(UA_NODEID_STRING_ALLOC(namespaceIndex, node.toUtf8().constData()));
        UaVariant variant;
        // setScalarCopy copies the value into the variant, so the local value need not outlive the
        // write.
        UA_Variant_setScalarCopy(variant.get(), &value, &UA_TYPES[UA_TYPES_INT32]);
        return UA_Client_writeValueAttribute(client.get(), *id, variant.get());
    }

    FakeHost host;
    OpcUAServer plugin;
    // Picked once per fixture, before SetUp writes it into the device settings.
    unsigned short port = freeTcpPort();
    DeviceInstancePlugin device;
    ItemInstancePlugin setpoint;
    ItemInstancePlugin mixed;
};

TEST_F(Cycles, AClientWriteIsCollectedOnceAndThenCleared)
{
    startServer();
    UaTestClient client;
    ASSERT_EQ(client.connect(port), UA_STATUSCODE_GOOD);
    ASSERT_EQ(clientWrites(client, "Setpoint", 7), UA_STATUSCODE_GOOD);

    // The first read after the write returns "7" with no error. The second read has no value, so a
    // collected write is consumed and not reported again.
    const QList<DataItem> first = readCycle({record(setpoint)});
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first.first().values.value(valueKey), QStringLiteral("7"));
    EXPECT_TRUE(first.first().item.lastError.isEmpty());

    const QList<DataItem> second = readCycle({record(setpoint)});
    ASSERT_EQ(second.size(), 1);
    EXPECT_FALSE(second.first().values.contains(valueKey));
}

TEST_F(Cycles, AClientWriteSurvivesTheHostsWriteCycleBeforeItIsCollected)
{
    startServer();
    UaTestClient client;
    ASSERT_EQ(client.connect(port), UA_STATUSCODE_GOOD);
    ASSERT_EQ(clientWrites(client, "Setpoint", 7), UA_STATUSCODE_GOOD);
    // The host's write cycle pushes "5" to the node while the client's 7 is still pending. The
    // next read must still return 7, not the host's value.
    writeCycle({record(setpoint, -1, "5")});
    EXPECT_EQ(readCycle({record(setpoint)}).first().values.value(valueKey), QStringLiteral("7"));
}

TEST_F(Cycles, AClientWriteIsCollectedEvenWhileTheHostHasNoValueForTheNode)
{
    // With no host value for the node, the write is still collected as "9", but the record also
    // carries a non-empty error. The next read again has no value.
    host.removeValue(QStringLiteral("Setpoint"));
    startServer();
    UaTestClient client;
    ASSERT_EQ(client.connect(port), UA_STATUSCODE_GOOD);
    ASSERT_EQ(clientWrites(client, "Setpoint", 9), UA_STATUSCODE_GOOD);
    const QList<DataItem> collected = readCycle({record(setpoint)});
    EXPECT_EQ(collected.first().values.value(valueKey), QStringLiteral("9"));
    EXPECT_FALSE(collected.first().item.lastError.isEmpty());
    EXPECT_FALSE(readCycle({record(setpoint)}).first().values.contains(valueKey));
}

TEST_F(Cycles, AnItemWithoutNodeReportsUnknownIdentifier)
{
    // Item 99 is not among the device's items, so it has no node. The record keeps its passed
    // value and gets only the error text.
    const QList<DataItem> result = readCycle({record(item(99, "Ghost"), -1, "kept")});
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result.first().item.lastError, QStringLiteral("Unknown identifier Ghost"));
    EXPECT_EQ(result.first().values.value(valueKey), QStringLiteral("kept"));
}

TEST_F(Cycles, MappedItemsGiveOneRecordPerMappingExceptReadOnlySenders)
{
    // Mixed yields one record per mapping, in mapping order, filled with the sender item and
    // sender plug-in. The mapping to PressLocked, whose readWrite is 1, yields none, so two
    // records come back.
    const QList<DataItem> result = readCycle({record(mixed)});
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(result.at(0).mappingId, 100);
    EXPECT_EQ(result.at(0).senderItem.name, QStringLiteral("PressA"));
    EXPECT_EQ(result.at(1).mappingId, 101);
    EXPECT_EQ(result.at(1).senderPlugin.id, senderPluginId);
}

TEST_F(Cycles, AMappingWithoutNodeYieldsADefaultRecordWithTheError)
{
    // The orphan item has no node and maps to sender item 77, which the sender device lacks. It
    // comes back as one record with mappingId -1, and its error text ends in an empty identifier.
    ItemInstancePlugin orphan = item(13, "Orphan");
    orphan.mappings = {mappingTo(200, 77)};
    const QList<DataItem> result = readCycle({record(orphan)});
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result.first().mappingId, -1);
    EXPECT_EQ(result.first().item.lastError, QStringLiteral("Unknown identifier "));
}

TEST_F(Cycles, TheWriteCycleDeliversOnlyToTheRecordsOwnMapping)
{
    startServer();
    // Logs are cleared after the server starts, so only the write cycles below are checked. A
    // record for mapping 999, which Mixed lacks, writes nothing. Mapping 101 writes to PressB.
    host.clearLogs();
    writeCycle({record(mixed, 999, "1")});
    EXPECT_FALSE(host.hasLogContaining(HostBackend::LogLevel::Debug, QStringLiteral("Writing to")));
    writeCycle({record(mixed, 101, "1")});
    EXPECT_TRUE(host.hasLogContaining(HostBackend::LogLevel::Debug, QStringLiteral("Writing to PressB")));
}

TEST_F(Cycles, AnEmptyListStaysEmpty)
{
    EXPECT_TRUE(readCycle({}).isEmpty());
}

// The host cycles run back to back on their own thread, storing what they
// collect, while a client writes one value after another: each value the
// client wrote must come back from a read cycle.
TEST_F(Cycles, NoClientWriteIsLostWhileCyclesRun)
{
    startServer();
    UaTestClient client;
    ASSERT_EQ(client.connect(port), UA_STATUSCODE_GOOD);

    std::atomic<bool> running{true};
    // Standard primitives: ThreadSanitizer sees through a condition variable's wait.
    std::mutex collectedMutex;
    std::condition_variable valueCollected;
    QStringList collected;
    // The thread plays the host: it writes back the last stored value, then reads. Any collected
    // value is stored in the host and appended under the mutex.
    std::thread cycles([&] {
        while (running) {
            DataValue stored;
            host.getDataValue(QStringLiteral("Setpoint"), &stored);
            writeCycle({record(setpoint, -1, stored.values.value(valueKey))});
            const QString value = readCycle({record(setpoint)}).first().values.value(valueKey);
            // values.value returns an empty text when the key is missing, that is, when nothing
            // was collected this cycle.
            if (value.isEmpty())
                continue;
            // Storing the collected value makes the next write cycle push the newest value rather
            // than the old one, as a host would.
            host.setValue(QStringLiteral("Setpoint"), value);
            std::lock_guard<std::mutex> lock(collectedMutex);
            collected.append(value);
            valueCollected.notify_all();
        }
    });

    // Each write waits until a cycle has collected it, however slow the machine;
    // the bound only turns a lost write into a failure instead of a hang.
    constexpr int writes = 40;
    constexpr std::chrono::seconds lostAfter{60};
    int seen = 0;
    // Values 1000 to 1039 are all distinct, so contains() identifies each write.
    for (int value = 1000; value < 1000 + writes; ++value) {
        const UA_StatusCode written = clientWrites(client, "Setpoint", value);
        if (written != UA_STATUSCODE_GOOD) {
            ADD_FAILURE() << "write of " << value << ": " << UA_StatusCode_name(written);
            break;  // the cycle thread must still be joined
        }
        const QString text = QString::number(value);
        std::unique_lock<std::mutex> lock(collectedMutex);
        // wait_for with a predicate returns the predicate's result, so found is false only if the
        // value was still missing after 60 seconds.
        const bool found = valueCollected.wait_for(lock, lostAfter, [&] { return collected.contains(text); });
        seen += found ? 1 : 0;
    }
    // The thread captures locals by reference, so it must stop and be joined before they go out of
    // scope.
    running = false;
    cycles.join();
    EXPECT_EQ(seen, writes);
}

}  // namespace
