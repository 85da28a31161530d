#include "plugin/OpcUAServer.h"

#include "plugin/PluginIdentity.h"
#include "plugin/UncollectedWrites.h"

std::vector<std::unique_ptr<OPC_UAWorker>> OpcUAServer::servers;
QList<int> OpcUAServer::portsInUse;
QList<int> OpcUAServer::devicesCreated;
QMutex OpcUAServer::serverMutex;

bool OpcUAServer::init()
{
    const QList<DatabaseColumnStructure> files = fileStructure();
    const QList<DatabaseColumnStructure> devices = deviceStructure();
    const QList<DatabaseColumnStructure> items = itemStructure();
    const QList<DatabaseColumnStructure> data = dataStructure();
    pluginInterface.initPlugin(pluginName, pluginVersion, data, items, devices, files, true, false, true, 180);
    pluginInterface.logDebug(QStringLiteral("Done initializing"));
    return true;
}

bool OpcUAServer::getEventData(LogList*)
{
    return true;
}

bool OpcUAServer::logCallback(LogList*)
{
    return true;
}

void OpcUAServer::createServer(DeviceInstancePlugin* device)
{
    QMutexLocker lock(&serverMutex);
    if (devicesCreated.contains(device->id))
        return;
    const int port = device->settings.value(QStringLiteral("port")).toInt();
    if (portsInUse.contains(port)) {
        device->lastError = QStringLiteral("Port ") + QString::number(static_cast<unsigned>(port)) +
                            QStringLiteral(" already in use by another OPC-UA server");
        return;
    }
    portsInUse.append(port);
    servers.push_back(std::make_unique<OPC_UAWorker>(pluginInterface, *device));
    devicesCreated.append(device->id);
    OPC_UAWorker& worker = *servers.back();
    worker.addVariables(device->items);
    worker.doWork();
}

OPC_UAWorker* OpcUAServer::findWorker(int deviceId)
{
    for (const std::unique_ptr<OPC_UAWorker>& worker : servers) {
        if (worker->deviceId == deviceId)
            return worker.get();
    }
    return nullptr;
}

bool OpcUAServer::stopPlugin()
{
    pluginInterface.logDebug(QStringLiteral("Stopping OPC servers"));
    QMutexLocker lock(&serverMutex);
    // Writes are closed before the servers stop, so every write a client saw
    // acknowledged reaches the host: collected, or handed over here.
    for (const std::unique_ptr<OPC_UAWorker>& worker : servers)
        handOverUncollectedWrites(pluginInterface, worker->bindings->closeWrites());
    servers.clear();
    devicesCreated.clear();
    portsInUse.clear();
    pluginInterface.logDebug(QStringLiteral("OPC servers stopped"));
    return true;
}
