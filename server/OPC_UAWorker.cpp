#include "server/OPC_UAWorker.h"

QMutex OPC_UAWorker::mutexCallback;

void OPC_UAWorker::Deleter::operator()(UA_Server* s) const { if (s) { UA_Server_run_shutdown(s); UA_Server_delete(s); } }
OPC_UAWorker::OPC_UAWorker(PluginInterface& host, const DeviceInstancePlugin& device) : deviceId(device.id), pluginInterface(host), server(UA_Server_new()) {}
OPC_UAWorker::~OPC_UAWorker() { endProcess(); }
void OPC_UAWorker::doWork() { serverThread = std::thread([this] { UA_Server_run(server.get(), &keepRunning); }); }
bool OPC_UAWorker::isRunning() const { return keepRunning; }
void OPC_UAWorker::endProcess() { keepRunning = false; if (serverThread.joinable()) serverThread.join(); }
QString dottedConnectorVersion(unsigned int v) { return QString::number(v); }
