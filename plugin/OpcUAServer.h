// The plug-in object the host loads: registration with the host, the
// process-wide registry of running servers (one per device) and the host's
// read and write cycles.
//
// Threads: host threads call the interface operations. serverMutex
// serialises createServer, the cycles after their prologue and stopPlugin;
// server threads never take it.
#pragma once

#include "host/PluginInterface.h"
#include "host/ZELInterface.h"
#include "server/OPC_UAWorker.h"

#include <QList>
#include <QMutex>
#include <QObject>

#include <memory>
#include <vector>

class OpcUAServer : public QObject, public ZELInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZELInterface_iid)
    Q_INTERFACES(ZELInterface)

public:
    OpcUAServer() = default;
    ~OpcUAServer() override = default;

    bool init() override;
    bool readData(LogList* list) override;
    bool getEventData(LogList* list) override;
    bool logCallback(LogList* list) override;
    bool writeData(LogList* list) override;
    bool stopPlugin() override;

    // Makes sure the device has a running server. A device whose port
    // setting is no TCP port, or whose port another server or program holds
    // (on any address family), gets the reason in lastError instead and is
    // tried again on its next cycle.
    void createServer(DeviceInstancePlugin* device);

    QList<DatabaseColumnStructure> deviceStructure();
    QList<DatabaseColumnStructure> itemStructure() const;
    QList<DatabaseColumnStructure> fileStructure() const;
    QList<DatabaseColumnStructure> dataStructure() const;

    static std::vector<std::unique_ptr<OPC_UAWorker>> servers;
    static QList<int> portsInUse;
    static QList<int> devicesCreated;
    static QMutex serverMutex;

private:
    // The worker of a device, or null; the caller holds serverMutex.
    static OPC_UAWorker* findWorker(int deviceId);

    PluginInterface pluginInterface;
};
