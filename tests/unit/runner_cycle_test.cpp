// The host's cycles driven by the real scheduler against the echo plug-in,
// which answers every read cycle with "collected:<item name>".
#include "runner_fixture.h"

namespace {

const QByteArray plant = R"({
  "cycle_ms": 100,
  "database": "data/host.sqlite",
  "plugins": [ { "id": 1, "name": "echo_plugin" }, { "id": 2, "name": "simulator" } ],
  "devices": [
    { "id": 5, "plugin_id": 2, "name": "Press", "items": [
        { "id": 50, "name": "Press.Force", "read_write": 0 },
        { "id": 51, "name": "Press.Mode", "read_write": 0 },
        { "id": 52, "name": "Press.Limit", "read_write": 1 } ] },
    { "id": 1, "plugin_id": 1, "name": "Line 1", "settings": { "greeting": "hi" }, "items": [
        { "id": 11, "name": "Speed", "settings": { "folder_path": "/Plant/%INSTANCE.NAME%" } },
        { "id": 12, "name": "Force", "mappings": [
            { "id": 100, "sender_plugin_id": 2, "sender_device_id": 5, "sender_item_id": 50, "bidirectional": true } ] },
        { "id": 13, "name": "Mode", "mappings": [
            { "id": 101, "sender_plugin_id": 2, "sender_device_id": 5, "sender_item_id": 51, "bidirectional": false } ] },
        { "id": 14, "name": "Limit", "mappings": [
            { "id": 102, "sender_plugin_id": 2, "sender_device_id": 5, "sender_item_id": 52, "bidirectional": true } ] },
        { "id": 15, "name": "Spare", "enabled": false },
        { "id": 16, "name": "Quiet", "settings": { "echo_mode": "silent" } } ] },
    { "id": 2, "plugin_id": 1, "name": "Line 2", "items": [ { "id": 21, "name": "Tension" } ] } ],
  "values": [ { "key": "Speed", "value": "1.5" }, { "key": "Tension", "value": "3" },
              { "key": "Press.Force", "value": "10" }, { "key": "Press.Mode", "value": "auto" },
              { "key": "Press.Limit", "value": "99" } ],
  "simulation": [ { "key": "Press.Strokes", "kind": "counter", "start": 0, "step": 1 },
                  { "key": "Press.State", "kind": "constant", "value": "running" } ]
})";

// Each test gets a fresh host built from this configuration, with the plug-in registered and a
// scheduler ready. Tests then drive cycles by calling runCycle themselves, not on a timer.
class HostCycles : public RunnerTest {
protected:
    void SetUp() override
    {
        // The path is kept in configFile because ValuesSurviveARestart starts a second host from
        // the same file, and so from the same "data/host.sqlite" database.
        configFile = writeFile(QStringLiteral("host.json"), plant);
        startHost(configFile);
    }

    QString configFile;
};

TEST_F(HostCycles, ValueCollectedInAReadCycleLandsInTheStore)
{
    scheduler->runCycle();

    EXPECT_EQ(valueOf(QStringLiteral("Speed")), QStringLiteral("collected:Speed"));
    DataValue byIds;
    ASSERT_TRUE(runtime->getDataValue(1, 1, 11, &byIds));
    EXPECT_EQ(byIds.values.value(QStringLiteral("value")), QStringLiteral("collected:Speed"));
}

TEST_F(HostCycles, ValueNotCollectedIsNotStoredAgain)
{
    // A fixed time stamp lets the test tell whether the cycle rewrote the record, since any new
    // store would replace the time.
    const QDateTime written = QDateTime::fromMSecsSinceEpoch(946684800000, Qt::UTC);
    // Quiet's echo_mode "silent" means the read cycle must leave this record untouched, so both
    // its value "7" and its time must survive.
    runtime->storeKeyValue(QStringLiteral("Quiet"), {QStringLiteral("7"), written});

    scheduler->runCycle();

    DataValue quiet;
    ASSERT_TRUE(runtime->getDataValue(1, 1, 16, &quiet));
    EXPECT_EQ(quiet.values.value(QStringLiteral("value")), QStringLiteral("7"));
    EXPECT_EQ(quiet.time, written);
    // Even so, the write cycle still hands Quiet's stored "7" to the plug-in exactly once.
    // "mapping -1" with an empty sender name is how an item without a mapping is logged, which
    // gives the two spaces.
    EXPECT_EQ(log.count(QStringLiteral("write Quiet mapping -1 sender  = 7")), 1);
}

TEST_F(HostCycles, MappedValueReachesTheSendingItemOnlyThroughABidirectionalMappingToAWritableItem)
{
    scheduler->runCycle();

    struct Case {
        const char* sender;
        const char* expected;
    };
    // Only mapping 100 lets Force's collected value reach its sender. Mapping 101 is not
    // bidirectional, so Press.Mode keeps its seeded "auto". Press.Limit's sender is read only, so
    // it keeps its seeded "99".
    const QList<Case> cases{
        {"Press.Force", "collected:Force"},  // bidirectional, sender writable
        {"Press.Mode", "auto"},              // not bidirectional
        {"Press.Limit", "99"},               // bidirectional, sender read only
    };
    for (const Case& c : cases) {
        // Tags any failure inside the loop with the sender's name.
        SCOPED_TRACE(c.sender);
        EXPECT_EQ(valueOf(QString::fromLatin1(c.sender)), QString::fromLatin1(c.expected));
    }
    // A mapped record's value belongs to the sender, never to the receiving item.
    EXPECT_EQ(valueOf(QStringLiteral("Force")), QStringLiteral("<none>"));
}

TEST_F(HostCycles, WriteCycleCarriesCurrentValuesAndTheSendersValuePerMapping)
{
    scheduler->runCycle();

    // A single cycle already logs Speed's seeded "1.5", not "collected:Speed". So the write cycle
    // carries values as they stood before this cycle's reads were stored.
    EXPECT_EQ(log.count(QStringLiteral("write Speed mapping -1 sender  = 1.5")), 1);
    // Force has no value of its own here; the record names mapping 100 and carries the sender
    // Press.Force's current value, "10".
    EXPECT_EQ(log.count(QStringLiteral("write Force mapping 100 sender Press.Force = 10")), 1);
    EXPECT_EQ(log.count(QStringLiteral("write Mode mapping 101 sender Press.Mode = auto")), 1);
    // Spare is configured with "enabled": false, so no write record at all may name it.
    EXPECT_EQ(log.count(QStringLiteral("write Spare")), 0);
}

// The host refills the records of one device's cycle in the next device's and
// in the next cycle: nothing the plug-in left in them may reach either.
TEST_F(HostCycles, NextCycleCarriesOnlyTheHostsRecords)
{
    scheduler->runCycle();
    scheduler->runCycle();

    // Tension belongs to the second device on the same plug-in. It is written with "3" in the
    // first cycle and with the collected value in the second, each exactly once.
    EXPECT_EQ(log.count(QStringLiteral("write Tension mapping -1 sender  = 3")), 1);
    EXPECT_EQ(log.count(QStringLiteral("write Tension mapping -1 sender  = collected:Tension")), 1);
    EXPECT_EQ(log.count(QStringLiteral("write Speed mapping -1 sender  = collected:Speed")), 1);
    // In the second cycle, Force carries what cycle one stored into Press.Force through the
    // bidirectional mapping.
    EXPECT_EQ(log.count(QStringLiteral("write Force mapping 100 sender Press.Force = collected:Force")), 1);
    // Press.Mode never changes because mapping 101 is one-way, so the identical line appears once
    // per cycle, giving 2.
    EXPECT_EQ(log.count(QStringLiteral("write Mode mapping 101 sender Press.Mode = auto")), 2);
    EXPECT_EQ(log.count(QStringLiteral("left by echo_plugin")), 0);
}

TEST_F(HostCycles, ValuesSurviveARestart)
{
    scheduler->runCycle();
    stopHost();

    // Starting again builds a new runtime and a new plug-in registration from the same file; the
    // store is the only thing carried over.
    startHost(configFile);

    // The stored values win over the file's initial values.
    EXPECT_EQ(valueOf(QStringLiteral("Speed")), QStringLiteral("collected:Speed"));
    EXPECT_EQ(valueOf(QStringLiteral("Press.Force")), QStringLiteral("collected:Force"));
    DataValue byIds;
    // The value that reached Press.Force through the mapping is kept under the sender's own ids:
    // plug-in 2, device 5, item 50.
    ASSERT_TRUE(runtime->getDataValue(2, 5, 50, &byIds));
    EXPECT_EQ(byIds.values.value(QStringLiteral("value")), QStringLiteral("collected:Force"));
}

TEST_F(HostCycles, SimulationAdvancesOncePerCycle)
{
    // The counter starts at 0 with step 1. Three cycles give 0, then 1, then 2, so the first cycle
    // must set the start value rather than advance past it.
    for (int cycle = 0; cycle < 3; ++cycle)
        scheduler->runCycle();

    EXPECT_EQ(valueOf(QStringLiteral("Press.Strokes")), QStringLiteral("2"));
    // A constant entry keeps its configured value whatever the number of cycles.
    EXPECT_EQ(valueOf(QStringLiteral("Press.State")), QStringLiteral("running"));
}

TEST_F(HostCycles, LoadedPluginsRecordsCarryColumnDefaultsAndUnexpandedTexts)
{
    // A second registration completes the records as configured again, not
    // the completed ones.
    for (int registration = 1; registration <= 2; ++registration) {
        SCOPED_TRACE(registration);
        // The second pass calls the plug-in's init again on the same loaded plug-in, which
        // registers it a second time.
        if (registration == 2)
            pluginHost.plugin()->init();
        DeviceInstancePlugin line;
        // Here the arguments are device id then plug-in id, the opposite order of getDataValue.
        ASSERT_TRUE(runtime->getDeviceById(1, 1, &line));
        EXPECT_EQ(line.settings.value(QStringLiteral("greeting")), QStringLiteral("hi"));
        // Items keep their configured order, so at(0) is Speed, item 11.
        const SettingsMap speed = line.items.at(0).settings;
        // Speed sets no echo_mode, so "plain" here is a default filled in for the echo plug-in's
        // items.
        EXPECT_EQ(speed.value(QStringLiteral("echo_mode")), QStringLiteral("plain"));
        EXPECT_EQ(speed.value(QStringLiteral("namespace")), QStringLiteral("urn:Line 1"));
        EXPECT_EQ(speed.value(QStringLiteral("namespace_orig")), QStringLiteral("urn:%INSTANCE.NAME%"));
        // A configured folder_path is expanded the same way, and its configured text is kept in
        // folder_path_orig.
        EXPECT_EQ(speed.value(QStringLiteral("folder_path")), QStringLiteral("/Plant/Line 1"));
        EXPECT_EQ(speed.value(QStringLiteral("folder_path_orig")), QStringLiteral("/Plant/%INSTANCE.NAME%"));
    }

    DeviceInstancePlugin press;
    ASSERT_TRUE(runtime->getDeviceById(5, 2, &press));
    // Press's items belong to the simulator plug-in, so the echo plug-in's defaults are not added
    // to them.
    EXPECT_FALSE(press.items.at(0).settings.contains(QStringLiteral("echo_mode")));
    // Device 5 belongs to plug-in 2, so looking it up under plug-in 1 must fail.
    EXPECT_FALSE(runtime->getDeviceById(5, 1, &press));
}

// No SetUp here: the test starts a host with its own configuration.
class HostErrors : public RunnerTest {};

TEST_F(HostErrors, LastErrorChangesAreLoggedOnceNamingDeviceAndItem)
{
    // The echo plug-in's settings carry the device and item error texts that the test expects in
    // the log.
    startHost(writeFile(QStringLiteral("host.json"), R"({
      "plugins": [ { "id": 1, "name": "echo_plugin" } ],
      "devices": [ { "id": 2, "plugin_id": 1, "name": "Line 2",
          "settings": { "echo_device_error": "Port 4840 already in use by another OPC-UA server" },
          "items": [ { "id": 21, "name": "Speed", "settings": { "echo_item_error": "No value set" } } ] } ] })"));

    scheduler->runCycle();
    // Two cycles report the same errors. Since only changes are logged, the second cycle must add
    // no line.
    scheduler->runCycle();

    EXPECT_EQ(
        log.count(QStringLiteral(" warning device \"Line 2\": Port 4840 already in use by another OPC-UA server")), 1);
    // Item errors name both the device and the item, each in quotes.
    EXPECT_EQ(log.count(QStringLiteral(" warning device \"Line 2\", item \"Speed\": No value set")), 1);
}

}  // namespace
