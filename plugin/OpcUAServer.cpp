/*
 * Keeps one OPC UA server worker per device in static registries that all instances share, guarded
 * by serverMutex. createServer starts a device's worker the first time a cycle sees that device,
 * after checking its port setting. readData and writeData then look the worker up by device id.
 * stopPlugin hands each worker's uncollected client writes to the host and empties the registries,
 * so a later cycle creates the servers again. init registers this plug-in's column structures with
 * the host.
 */
#include "plugin/OpcUAServer.h"

#include "plugin/PluginIdentity.h"
#include "plugin/UncollectedWrites.h"
#include "server/ListenSockets.h"

// servers owns the workers. portsInUse and devicesCreated are appended together with servers, only
// after a start that did not fail on the port.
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
    // A device whose earlier attempt failed on its port was never registered, so it comes back
    // here and is tried again.
    if (devicesCreated.contains(device->id))
        return;
    // Not registered on failure: the next cycle tries again.
    const QString setting = device->settings.value(QStringLiteral("port"));
    const std::optional<unsigned short> port = portFromSetting(setting);
    if (!port) {
        device->lastError = invalidPortText(setting);
        return;
    }
    // portsInUse covers the ports of workers in this registry. portIsFree is asked as well for
    // every other holder of the port.
    if (portsInUse.contains(*port) || !portIsFree(*port)) {
        device->lastError = portInUseText(*port);
        return;
    }
    auto worker = std::make_unique<OPC_UAWorker>(pluginInterface, *device);
    worker->addVariables(device->items);
    const UA_StatusCode started = worker->doWork();
    // A failed start counts as a port conflict when the status is BADRESOURCEUNAVAILABLE, or when
    // the port is taken after the attempt. Returning here destroys the unique_ptr's worker, and
    // the device is retried on a later cycle.
    if (started == UA_STATUSCODE_BADRESOURCEUNAVAILABLE || (started != UA_STATUSCODE_GOOD && !portIsFree(*port))) {
        device->lastError = portInUseText(*port);
        return;
    }
    // Any other failed start is only logged. The worker is still registered below, so later cycles
    // use it and do not retry the device.
    if (started != UA_STATUSCODE_GOOD)
        pluginInterface.logError(QStringLiteral("OPC-UA server of device \"%1\" did not start: %2")
                                     .arg(device->name, QLatin1String(UA_StatusCode_name(started))));
    portsInUse.append(*port);
    servers.push_back(std::move(worker));
    devicesCreated.append(device->id);
}

OPC_UAWorker* OpcUAServer::findWorker(int deviceId)
{
    // This is a linear search, and the first worker with the id wins.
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
