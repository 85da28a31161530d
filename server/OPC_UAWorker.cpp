#include "server/OPC_UAWorker.h"

QMutex OPC_UAWorker::mutexCallback;

void OPC_UAWorker::Deleter::operator()(UA_Server* s) const { if (s) { UA_Server_run_shutdown(s); UA_Server_delete(s); } }
// Placeholder until the full configuration lands: a plain server on the device's port.
OPC_UAWorker::OPC_UAWorker(PluginInterface& host, const DeviceInstancePlugin& device) : deviceId(device.id), pluginInterface(host), server(UA_Server_new())
{
    UA_ServerConfig_setMinimal(UA_Server_getConfig(server.get()), static_cast<UA_UInt16>(device.settings.value(QStringLiteral("port")).toInt()), nullptr);
}
OPC_UAWorker::~OPC_UAWorker() { endProcess(); }
void OPC_UAWorker::doWork() { serverThread = std::thread([this] { UA_Server_run(server.get(), &keepRunning); }); }
bool OPC_UAWorker::isRunning() const { return keepRunning; }
void OPC_UAWorker::endProcess() { keepRunning = false; if (serverThread.joinable()) serverThread.join(); }
QString dottedConnectorVersion(unsigned int v) { return QString::number(v); }
