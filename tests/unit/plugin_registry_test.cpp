/*
 * Tests the plug-in's static server registry (servers, portsInUse, devicesCreated) and its Qt
 * plug-in entry points. The Registry fixture calls readData, createServer and stopPlugin on
 * devices whose ports are set explicitly, and TearDown stops the plug-in so registry state does
 * not carry into the next test. The PluginEntry tests call the module's instance function
 * directly, query qt_metacast by name and interface id, and read the built module's metadata
 * through QPluginLoader.
 */
#include "FakeHost.h"
#include "FreePort.h"
#include "plugin/OpcUAServer.h"

#include <QPluginLoader>
#include <QJsonObject>
#include <QPointer>

#include <gtest/gtest.h>

// Declared here so the test can call the module's instance function directly without loading the
// library.
extern "C" QObject* qt_plugin_instance();

namespace {

using Level = HostBackend::LogLevel;

DeviceInstancePlugin device(int id, int port)
{
    DeviceInstancePlugin d;
    d.id = id;
    d.name = QStringLiteral("Device %1").arg(id);
    d.settings = {{"port", QString::number(port)},  {"certificate", "none"}, {"key", "none"},
                  {"security_policy_none", "1"},    {"anonymous_user", "1"}};
    return d;
}

// The one record's "as passed" value shows whether readData changed the records.
LogList cycleFor(const DeviceInstancePlugin& d)
{
    LogList list;
    list.device = d;
    DataItem record;
    record.item.name = QStringLiteral("untouched");
    record.values.insert(QStringLiteral("value"), QStringLiteral("as passed"));
    list.dataItems.append(record);
    return list;
}

class Registry : public ::testing::Test {
protected:
    void TearDown() override { plugin.stopPlugin(); }
    FakeHost host;
    OpcUAServer plugin;
};

// Device 2 asks for the port device 1 already holds. Every read still returns true and sets the
// device error naming the port, leaves the record as passed and creates no second server.
TEST_F(Registry, SecondDeviceOnATakenPortGetsTheConflictOnEveryCycleAndNoServer)
{
    const int port = freeTcpPort();
    LogList first = cycleFor(device(1, port));
    plugin.readData(&first);
    for (int cycle = 0; cycle < 2; ++cycle) {
        LogList second = cycleFor(device(2, port));
        EXPECT_TRUE(plugin.readData(&second));
        EXPECT_EQ(second.device.lastError,
                  QStringLiteral("Port %1 already in use by another OPC-UA server").arg(port));
        ASSERT_EQ(second.dataItems.size(), 1);
        EXPECT_EQ(second.dataItems.first().values.value(QStringLiteral("value")), QStringLiteral("as passed"));
    }
    EXPECT_EQ(OpcUAServer::servers.size(), 1u);
    EXPECT_EQ(OpcUAServer::devicesCreated, QList<int>({1}));
    EXPECT_EQ(OpcUAServer::portsInUse, QList<int>({port}));
}

// A second createServer for the same device changes nothing, even with a new port: the registry
// keeps one server and one port.
TEST_F(Registry, ADeviceGetsOneServerAndItsPortIsReadOnlyOnce)
{
    DeviceInstancePlugin d = device(3, freeTcpPort());
    plugin.createServer(&d);
    d.settings[QStringLiteral("port")] = QString::number(freeTcpPort());
    plugin.createServer(&d);
    EXPECT_EQ(OpcUAServer::servers.size(), 1u);
    EXPECT_EQ(OpcUAServer::portsInUse.size(), 1);
}

TEST_F(Registry, StopEmptiesTheRegistryAndServersComeBackOnCurrentSettings)
{
    const int port = freeTcpPort();
    DeviceInstancePlugin a = device(4, port);
    DeviceInstancePlugin b = device(5, port);
    // b conflicts with a on the same port. After the stop, b is created first on a new port and a
    // then gets the old one; portsInUse lists ports in the order they were taken.
    plugin.createServer(&a);
    plugin.createServer(&b);
    EXPECT_FALSE(b.lastError.isEmpty());

    EXPECT_TRUE(plugin.stopPlugin());
    EXPECT_TRUE(OpcUAServer::servers.empty());
    EXPECT_TRUE(OpcUAServer::portsInUse.isEmpty());
    EXPECT_TRUE(OpcUAServer::devicesCreated.isEmpty());

    const int newPort = freeTcpPort();
    b.settings[QStringLiteral("port")] = QString::number(newPort);
    b.lastError.clear();
    plugin.createServer(&b);
    plugin.createServer(&a);
    EXPECT_TRUE(b.lastError.isEmpty());
    EXPECT_TRUE(a.lastError.isEmpty());
    EXPECT_EQ(OpcUAServer::portsInUse, QList<int>({newPort, port}));
}

TEST_F(Registry, StopWithoutServersLogsBothLines)
{
    // With no servers, stopping logs only the start and end lines.
    EXPECT_TRUE(plugin.stopPlugin());
    EXPECT_EQ(host.logTexts(Level::Debug),
              QStringList({QStringLiteral("Stopping OPC servers"), QStringLiteral("OPC servers stopped")}));
}

// Port 1 is never opened, because neither callback starts a server.
TEST_F(Registry, EventAndLogCallbacksLeaveTheListAlone)
{
    LogList list = cycleFor(device(6, 1));
    EXPECT_TRUE(plugin.getEventData(&list));
    EXPECT_TRUE(plugin.logCallback(&list));
    EXPECT_EQ(list.dataItems.first().values.value(QStringLiteral("value")), QStringLiteral("as passed"));
    EXPECT_TRUE(OpcUAServer::servers.empty());
}

TEST(PluginEntry, InstanceFunctionReturnsOneObjectAndANewOneAfterDeletion)
{
    // The instance function returns the same object until it is deleted. The QPointer turns null
    // on deletion, and the next call makes a new OpcUAServer.
    QPointer<QObject> first = qt_plugin_instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(qt_plugin_instance(), first.data());
    delete first.data();
    QObject* second = qt_plugin_instance();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(qobject_cast<OpcUAServer*>(second), nullptr);
    delete second;
}

TEST(PluginEntry, AnswersInterfaceLookupsByName)
{
    FakeHost host;
    OpcUAServer plugin;
    // The interface answers to both its class name and ZELInterface_iid with the same pointer. An
    // unknown name gives nullptr.
    void* asInterface = plugin.qt_metacast("ZELInterface");
    EXPECT_EQ(asInterface, static_cast<ZELInterface*>(&plugin));
    EXPECT_EQ(plugin.qt_metacast(ZELInterface_iid), asInterface);
    EXPECT_EQ(plugin.qt_metacast("OpcUAServer"), static_cast<void*>(&plugin));
    EXPECT_EQ(plugin.qt_metacast("Unrelated"), nullptr);
}

TEST(PluginEntry, TheModuleDeclaresTheInterfaceAndClassName)
{
    // PLUGIN_PATH points at the built module; its declared metadata object must be empty.
    QPluginLoader loader(QStringLiteral(PLUGIN_PATH));
    const QJsonObject meta = loader.metaData();
    EXPECT_EQ(meta.value(QStringLiteral("IID")).toString(), QStringLiteral(ZELInterface_iid));
    EXPECT_EQ(meta.value(QStringLiteral("className")).toString(), QStringLiteral("OpcUAServer"));
    EXPECT_TRUE(meta.value(QStringLiteral("MetaData")).toObject().isEmpty());
}

}  // namespace
