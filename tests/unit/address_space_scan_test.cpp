// The item scan: which items and mappings become nodes, how they are named,
// what access they get and which records are kept for them.
#include "address_space_fixture.h"
#include "values/NodeBindings.h"

#include <gtest/gtest.h>

using namespace addrspace;

namespace {

// Device 20 of plug-in 7 sends; its items are added with addSender.
class ItemScanTest : public AddressSpaceTest {
protected:
    // Appends the item to senderDevice, which reaches the host only when publishSenderDevice runs,
    // so every test adds its senders first. The description gets a suffix so a test can tell the
    // sender's text from the receiving item's own.
    ItemInstancePlugin addSender(int id, const QString& name, int readWrite = 0)
    {
        ItemInstancePlugin item;
        item.id = id;
        item.name = name;
        item.description = name + QStringLiteral(" (sender)");
        item.readWrite = readWrite;
        item.deviceId = 20;
        senderDevice.items.append(item);
        return item;
    }

    // The device carries a file and its items so that the record test can see both left out of the
    // copy the record keeps.
    void publishSenderDevice()
    {
        senderDevice.id = 20;
        senderDevice.name = QStringLiteral("PLC");
        FileInstancePlugin file;
        file.name = QStringLiteral("cert.pem");
        senderDevice.files = {file};
        host.addDevice(7, senderDevice);
    }

    // Offsetting the mapping id by 1000 keeps it apart from the sender item id, and deviceId 99
    // names a device the host lacks.
    static Mapping mappingFrom(const ItemInstancePlugin& sender, bool bidirectional = true, int deviceId = 20)
    {
        Mapping mapping;
        mapping.id = 1000 + sender.id;
        mapping.senderPluginId = 7;
        mapping.senderDeviceId = deviceId;
        mapping.senderItemId = sender.id;
        mapping.receiverPluginId = 1;
        mapping.bidirectional = bidirectional;
        return mapping;
    }

    // node_identifier defaults to "0", the setting under which a single mapping keeps the item's
    // own name.
    static ItemInstancePlugin mappedItem(int id, const QString& name, const QList<Mapping>& mappings,
                                         const QString& nodeIdentifier = QStringLiteral("0"))
    {
        ItemInstancePlugin item = makeItem(id, name, {{QStringLiteral("node_identifier"), nodeIdentifier}});
        item.mappings = mappings;
        return item;
    }

    // One record per node, each found through the index by its identifier.
    void expectRecordsMatchNodes(const QStringList& identifiers)
    {
        // Records must follow the given order, each index lookup must return that very record's
        // address, and each identifier must exist on the server.
        ASSERT_EQ(worker->callbacks.size(), size_t(identifiers.size()));
        auto record = worker->callbacks.begin();
        for (const QString& identifier : identifiers) {
            EXPECT_EQ(record->identifier, identifier);
            EXPECT_EQ(worker->bindings->find(BindingLock(), identifier), &*record) << identifier.toStdString();
            EXPECT_EQ(inspect(identifier).status, UA_STATUSCODE_GOOD) << identifier.toStdString();
            ++record;
        }
    }

    DeviceInstancePlugin senderDevice;
};

// With one mapping and "0", the node takes the receiving item's name, display name and
// description, while its access follows the sender: readWrite 2 yields the write mask alone.
TEST_F(ItemScanTest, SingleMappingWithOwnNameTakesOwnNamesAndSenderAccess)
{
    const ItemInstancePlugin sender = addSender(100, QStringLiteral("PLC.Temp"), 2);
    publishSenderDevice();
    start({mappedItem(1, QStringLiteral("Temp"), {mappingFrom(sender)})});

    const NodeView node = inspect(QStringLiteral("Temp"));
    ASSERT_EQ(node.status, UA_STATUSCODE_GOOD);
    EXPECT_EQ(node.browseName, QStringLiteral("Temp"));
    EXPECT_EQ(node.displayName, QStringLiteral("Temp"));
    EXPECT_EQ(node.description, QStringLiteral("Temp description"));
    EXPECT_EQ(node.accessLevel, UA_ACCESSLEVELMASK_WRITE);
    expectRecordsMatchNodes({QStringLiteral("Temp")});
}

// Both has two mappings, so each mapping gets a node named after its sender and no node Both
// exists. Single takes its sender's name because node_identifier is "1". Display name and
// description come from the sender too.
TEST_F(ItemScanTest, SenderNamesTheNodeWhenAskedOrWhenSeveralMappings)
{
    const ItemInstancePlugin a = addSender(100, QStringLiteral("PLC.A"));
    const ItemInstancePlugin b = addSender(101, QStringLiteral("PLC.B"));
    const ItemInstancePlugin c = addSender(102, QStringLiteral("PLC.C"));
    publishSenderDevice();
    start({mappedItem(1, QStringLiteral("Both"), {mappingFrom(a), mappingFrom(b)}, QStringLiteral("0")),
           mappedItem(2, QStringLiteral("Single"), {mappingFrom(c)}, QStringLiteral("1"))});

    for (const ItemInstancePlugin& sender : {a, b, c}) {
        const NodeView node = inspect(sender.name);
        EXPECT_EQ(node.displayName, sender.name);
        EXPECT_EQ(node.description, sender.description);
    }
    EXPECT_EQ(inspect(QStringLiteral("Both")).status, UA_STATUSCODE_BADNODEIDUNKNOWN);
    expectRecordsMatchNodes({a.name, b.name, c.name});
}

// A mapping that is not bidirectional gives a read-only node. A client write is refused with
// BadNotWritable, leaves no desired value in the record and keeps the sender's readWrite at 0.
TEST_F(ItemScanTest, MappingThatIsNotBidirectionalIsReadOnly)
{
    const ItemInstancePlugin sender = addSender(100, QStringLiteral("PLC.Setpoint"), 0);
    publishSenderDevice();
    start({mappedItem(1, QStringLiteral("Setpoint"), {mappingFrom(sender, false)})});

    EXPECT_EQ(inspect(QStringLiteral("Setpoint")).accessLevel, UA_ACCESSLEVELMASK_READ);
    EXPECT_EQ(writeInt32(QStringLiteral("Setpoint"), 7), UA_STATUSCODE_BADNOTWRITABLE);
    EXPECT_TRUE(worker->callbacks.front().desiredValue.isEmpty());
    EXPECT_EQ(worker->callbacks.front().dataItem.senderItem().readWrite, 0);
}

// The record keeps the sender's plug-in, device and item, but its device copy holds neither items
// nor files. Quality 0, no values and an invalid time show that nothing has been received yet.
TEST_F(ItemScanTest, MappedRecordCarriesTheSendingEnd)
{
    const ItemInstancePlugin sender = addSender(100, QStringLiteral("PLC.Temp"));
    publishSenderDevice();
    Mapping mapping = mappingFrom(sender);
    mapping.receiverPluginId = 70000;  // kept in 16 bits
    const ItemInstancePlugin item = mappedItem(1, QStringLiteral("Temp"), {mapping});
    createWorker().addVariables({item});

    ASSERT_EQ(worker->callbacks.size(), 1u);
    const OPC_UAWorker::CallbackStruct& record = worker->callbacks.front();
    EXPECT_EQ(record.name, QStringLiteral("Temp"));
    EXPECT_EQ(record.deviceId, item.deviceId);
    EXPECT_EQ(record.itemId, item.id);
    EXPECT_EQ(record.pluginInterface, &services);
    const DataItem dataItem = record.dataItem.record();
    EXPECT_EQ(dataItem.mappingId, mapping.id);
    EXPECT_EQ(dataItem.senderPlugin.id, 7);
    EXPECT_EQ(dataItem.senderItem.id, sender.id);
    EXPECT_EQ(dataItem.senderItem.name, sender.name);
    EXPECT_EQ(dataItem.senderDevice.id, 20);
    EXPECT_EQ(dataItem.senderDevice.name, QStringLiteral("PLC"));
    EXPECT_TRUE(dataItem.senderDevice.items.isEmpty());
    EXPECT_TRUE(dataItem.senderDevice.files.isEmpty());
    EXPECT_EQ(dataItem.receiverPluginId, static_cast<qint16>(70000));
    EXPECT_EQ(dataItem.item.id, item.id);
    EXPECT_EQ(dataItem.item.mappings.size(), 1);
    EXPECT_EQ(dataItem.quality, 0);
    EXPECT_TRUE(dataItem.values.isEmpty());
    EXPECT_FALSE(dataItem.time.isValid());
}

// Four items make no node and no record: a disabled one, a mapping to device 99, a mapping to item
// 555 that device 20 lacks, and data_type 999. The two valid items keep scan order in the records.
TEST_F(ItemScanTest, ItemsAndMappingsWithoutNodeLeaveNoRecord)
{
    const ItemInstancePlugin sender = addSender(100, QStringLiteral("PLC.Temp"));
    publishSenderDevice();
    ItemInstancePlugin disabled = makeItem(1, QStringLiteral("Disabled"));
    disabled.enabled = false;
    const ItemInstancePlugin unknownDevice =
        mappedItem(2, QStringLiteral("UnknownDevice"), {mappingFrom(sender, true, 99)});
    ItemInstancePlugin notOnDevice;
    notOnDevice.id = 555;
    const ItemInstancePlugin missingSender = mappedItem(3, QStringLiteral("MissingSender"), {mappingFrom(notOnDevice)});
    const ItemInstancePlugin badType =
        makeItem(4, QStringLiteral("BadType"), {{QStringLiteral("data_type"), QStringLiteral("999")}});
    start({disabled, unknownDevice, missingSender, badType, makeItem(5, QStringLiteral("Plain")),
           mappedItem(6, QStringLiteral("Mapped"), {mappingFrom(sender)})});

    for (const char* name : {"Disabled", "UnknownDevice", "MissingSender", "BadType"})
        EXPECT_EQ(inspect(QLatin1String(name)).status, UA_STATUSCODE_BADNODEIDUNKNOWN) << name;
    expectRecordsMatchNodes({QStringLiteral("Plain"), QStringLiteral("Mapped")});
}

// There are 65537 mappings in all, and the last sits at index 65536, which only a count wider than
// 16 bits reaches; its record proves the loop got there.
TEST_F(ItemScanTest, EveryMappingOfAVeryLongListIsHandled)
{
    const ItemInstancePlugin first = addSender(100, QStringLiteral("PLC.First"));
    const ItemInstancePlugin last = addSender(101, QStringLiteral("PLC.Last"));
    publishSenderDevice();
    // Beyond a 16-bit count; the unknown devices in between cost no node.
    QList<Mapping> mappings;
    mappings.append(mappingFrom(first));
    for (int i = 0; i < 65535; ++i)
        mappings.append(mappingFrom(first, true, 99));
    mappings.append(mappingFrom(last));
    ASSERT_GT(mappings.size(), 65536);
    createWorker().addVariables({mappedItem(1, QStringLiteral("Many"), mappings)});

    ASSERT_EQ(worker->callbacks.size(), 2u);
    EXPECT_EQ(worker->callbacks.front().identifier, first.name);
    EXPECT_EQ(worker->callbacks.back().identifier, last.name);
}

}  // namespace
