// Scale of the plug-in inside one host process, with the host program's own
// value store and cycle scheduler:
//
//   bench_scale cycles ITEMS MAPPINGS_PER_ITEM CYCLES
//     one write cycle plus one read cycle of the device, CYCLES times after
//     the first (which builds the server); the host cycle in whole and the
//     plug-in's share (writeData + readData), in CPU time of the host thread.
//   bench_scale build plugin|bare ITEMS FOLDERS
//     addVariables of the plant's items, or the bare stack adding the same
//     nodes: time and heap per node.
//   bench_scale config FILE ITEMS FOLDERS SIMULATED CYCLE_MS PORT
//     writes the plant as a zel-host configuration.
//   bench_scale port
//     prints a free loopback port.
// Prints key=value lines.
#include "bench/BareNodes.h"
#include "bench/BenchSupport.h"
#include "FreePort.h"
#include "plugin/OpcUAServer.h"
#include "runner/CycleScheduler.h"
#include "runner/HostRuntime.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times the plug-in's share of each cycle.
class TimedPlugin : public ZELInterface {
public:
    explicit TimedPlugin(ZELInterface& plugin) : plugin_(plugin) {}
    bool init() override { return plugin_.init(); }
    bool readData(LogList* list) override { return timed([&] { return plugin_.readData(list); }); }
    bool getEventData(LogList* list) override { return plugin_.getEventData(list); }
    bool logCallback(LogList* list) override { return plugin_.logCallback(list); }
    bool writeData(LogList* list) override { return timed([&] { return plugin_.writeData(list); }); }
    bool stopPlugin() override { return plugin_.stopPlugin(); }
    double seconds = 0;

private:
    template <typename Call>
    bool timed(Call call)
    {
        const double start = threadCpuSeconds();
        const bool result = call();
        seconds += threadCpuSeconds() - start;
        return result;
    }
    ZELInterface& plugin_;
};

// A host with the plant's configuration, serving as the process's backend.
struct BenchHost {
    QTemporaryDir dir;
    Logger logger{[](const QString&) {}};
    HostRuntime runtime{logger};

    bool adopt(const PlantShape& shape)
    {
        const QString file = dir.filePath(QStringLiteral("plant.json"));
        if (!writePlantConfig(file, shape))
            return false;
        const HostConfigResult loaded = loadHostConfig(file);
        for (const QString& fault : loaded.faults)
            std::fprintf(stderr, "%s\n", qPrintable(fault));
        QString error;
        HostBackend::install(&runtime);
        if (!loaded.faults.isEmpty() || !runtime.adopt(loaded.config, &error)) {
            std::fprintf(stderr, "bench_scale: %s\n", qPrintable(error));
            return false;
        }
        return true;
    }
    ~BenchHost() { HostBackend::install(nullptr); }
};

// Other load on the machine only ever adds time: the least is the truest.
double least(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

int runCycles(int items, int mappingsPerItem, int cycles)
{
    BenchHost host;
    PlantShape shape;
    shape.items = items;
    shape.folders = 100;
    shape.mappingsPerItem = mappingsPerItem;
    shape.port = freeTcpPort();
    if (!host.adopt(shape))
        return 1;
    OpcUAServer plugin;
    TimedPlugin timed(plugin);
    timed.init();
    CycleScheduler scheduler(host.runtime, timed);
    double start = threadCpuSeconds();
    scheduler.runCycle();
    const double firstCycle = threadCpuSeconds() - start;
    std::vector<double> cycleTimes;
    std::vector<double> pluginTimes;
    for (int c = 0; c < cycles; ++c) {
        timed.seconds = 0;
        start = threadCpuSeconds();
        scheduler.runCycle();
        cycleTimes.push_back(threadCpuSeconds() - start);
        pluginTimes.push_back(timed.seconds);
    }
    plugin.stopPlugin();
    const double nodes = static_cast<double>(items) * std::max(1, mappingsPerItem);
    std::printf("nodes=%.0f\nfirst_cycle_s=%.3f\n", nodes, firstCycle);
    std::printf("cycle_s=%.6f\ncycle_us_per_node=%.3f\n", least(cycleTimes), least(cycleTimes) * 1e6 / nodes);
    std::printf("plugin_s=%.6f\nplugin_us_per_node=%.3f\n", least(pluginTimes), least(pluginTimes) * 1e6 / nodes);
    return 0;
}

void printBuild(double seconds, std::size_t heapBefore, int nodes)
{
    const double heap = static_cast<double>(heapBytesInUse()) - static_cast<double>(heapBefore);
    std::printf("build_s=%.3f\nbytes_per_node=%.0f\n", seconds, heap / nodes);
}

int buildWithPlugin(int items, int folders)
{
    BenchHost host;
    PlantShape shape;
    shape.items = items;
    shape.folders = folders;
    shape.port = freeTcpPort();
    if (!host.adopt(shape))
        return 1;
    OpcUAServer plugin;
    plugin.init();
    const QList<DeviceInstancePlugin> devices = host.runtime.loadedPluginDevices();
    if (devices.isEmpty())
        return 1;
    PluginInterface pluginInterface;
    static_cast<PluginInstancePlugin&>(pluginInterface) = *host.runtime.loadedPlugin();
    auto worker = std::make_unique<OPC_UAWorker>(pluginInterface, devices.first());
    const std::size_t heapBefore = heapBytesInUse();
    const double start = monotonicSeconds();
    worker->addVariables(devices.first().items);
    printBuild(monotonicSeconds() - start, heapBefore, items);
    std::printf("records=%zu\n", worker->callbacks.size());
    return worker->callbacks.size() == static_cast<size_t>(items) ? 0 : 1;
}

int buildBare(int items, int folders)
{
    UA_Server* server = UA_Server_new();
    const std::size_t heapBefore = heapBytesInUse();
    const double start = monotonicSeconds();
    const UA_StatusCode status = addBareNodes(server, items, folders);
    printBuild(monotonicSeconds() - start, heapBefore, items);
    UA_Server_delete(server);
    return status == UA_STATUSCODE_GOOD ? 0 : 1;
}
}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "cycles" && argc == 5)
        return runCycles(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    if (mode == "build" && argc == 5) {
        const std::string side = argv[2];
        if (side == "plugin")
            return buildWithPlugin(std::atoi(argv[3]), std::atoi(argv[4]));
        if (side == "bare")
            return buildBare(std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if (mode == "config" && argc == 8) {
        PlantShape shape;
        shape.items = std::atoi(argv[3]);
        shape.folders = std::atoi(argv[4]);
        shape.simulated = std::atoi(argv[5]) != 0;
        shape.cycleMs = std::atoi(argv[6]);
        shape.port = static_cast<unsigned short>(std::atoi(argv[7]));
        return writePlantConfig(QString::fromLocal8Bit(argv[2]), shape) ? 0 : 1;
    }
    if (mode == "port" && argc == 2) {
        std::printf("%u\n", static_cast<unsigned>(freeTcpPort()));
        return 0;
    }
    std::fprintf(stderr, "usage: bench_scale cycles ITEMS MAPPINGS_PER_ITEM CYCLES\n"
                         "       bench_scale build plugin|bare ITEMS FOLDERS\n"
                         "       bench_scale config FILE ITEMS FOLDERS SIMULATED CYCLE_MS PORT\n"
                         "       bench_scale port\n");
    return 2;
}
