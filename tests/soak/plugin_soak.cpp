// Soak: the host program's runtime and cycle scheduler drive the real plug-in
// library at a short cycle period over two devices, while clients on loopback
// write unique values, read, subscribe and call methods, and the plug-in is
// stopped and started again between rounds, as a reload does.
//
// Checks: no crash; no deadlock (a watchdog aborts when a phase overruns its
// bound); every value a client wrote outside a stop is collected by a read
// cycle exactly once, no value is collected twice, and each collected value
// lands in the host's store; the resident memory after the last round stays
// within a small bound of the first. Leaks are LeakSanitizer's part (ASan build).
//
// SOAK_ROUNDS (default 30) and SOAK_ROUND_MS (default 5000: a round runs that
// many milliseconds' worth of cycles at the nominal period) set the length.
#include "FreePort.h"
#include "UaTestClient.h"

#include "plugin/PluginIdentity.h"
#include "runner/CycleScheduler.h"
#include "runner/HostConfig.h"
#include "runner/HostRuntime.h"
#include "runner/Logger.h"
#include "runner/PluginHost.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"

#include <gtest/gtest.h>
#include <open62541/client_subscriptions.h>

#include <QFile>
#include <QHash>
#include <QSet>
#include <QMutex>
#include <QTemporaryDir>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int clientCount = 4;  // clients 0 and 2 on the first device, 1 and 3 on the second
constexpr int cycleMs = 20;
constexpr int fieldPluginId = 2;
constexpr int fieldDeviceId = 9;
constexpr long long memoryBoundBytes = 24LL * 1024 * 1024;

int envOr(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

long long residentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// Live heap bytes where a sanitizer owns the allocator (its quarantine and
// shadow memory would swamp the resident size), else the resident size.
long long memoryInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    return residentBytes();
#endif
}

// Aborts the process, naming the phase, when a phase outlasts its bound: a
// deadlock shows as a failed run instead of a hang.
class Watchdog {
public:
    Watchdog() : thread_([this] { watch(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void arm(const char* phase, std::chrono::seconds bound)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        phase_ = phase;
        deadline_ = Clock::now() + bound;
    }
    void disarm() { arm(nullptr, 0s); }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_) {
            wake_.wait_for(lock, 200ms);
            if (phase_ && Clock::now() > deadline_) {
                std::fprintf(stderr, "soak: phase \"%s\" overran its bound: deadlock?\n", phase_);
                std::abort();
            }
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    const char* phase_ = nullptr;
    Clock::time_point deadline_;
    bool done_ = false;
    std::thread thread_;
};

// Forwards to the loaded plug-in and remembers each value a read cycle
// collected for a mapping, so the test can count them.
class CountingPlugin : public ZELInterface {
public:
    explicit CountingPlugin(ZELInterface& plugin) : plugin_(plugin) {}
    bool init() override { return plugin_.init(); }
    bool readData(LogList* list) override
    {
        const bool result = plugin_.readData(list);
        QMutexLocker lock(&mutex_);
        for (const DataItem& record : list->dataItems) {
            if (record.mappingId != -1 && record.values.contains(QStringLiteral("value")))
                cycleValues_.append({record.mappingId, record.values.value(QStringLiteral("value"))});
        }
        return result;
    }
    bool getEventData(LogList* list) override { return plugin_.getEventData(list); }
    bool logCallback(LogList* list) override { return plugin_.logCallback(list); }
    bool writeData(LogList* list) override { return plugin_.writeData(list); }
    bool stopPlugin() override { return plugin_.stopPlugin(); }

    // What the read cycles collected since the last call: {mapping id, value}.
    QList<QPair<int, QString>> takeCollected()
    {
        QMutexLocker lock(&mutex_);
        return std::exchange(cycleValues_, {});
    }

private:
    ZELInterface& plugin_;
    QMutex mutex_;
    QList<QPair<int, QString>> cycleValues_;
};

// Stop windows: a write whose whole round trip, from the request to the
// server's acknowledgement, fell outside every window (from the final read
// cycle before a stop until the stop's end) must be collected; one that
// overlapped a window may be lost with its session.
struct StopWindows {
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
};

// The values read cycles have collected so far: a client writes its next
// value only once its last one is in, since a node holds one pending value.
class CollectedValues {
public:
    void add(const QString& value)
    {
        QMutexLocker lock(&mutex_);
        values_.insert(value);
    }
    bool contains(const QString& value) const
    {
        QMutexLocker lock(&mutex_);
        return values_.contains(value);
    }

private:
    mutable QMutex mutex_;
    QSet<QString> values_;
};

struct ClientFigures {
    long long acknowledged = 0;
    long long mustCollect = 0;
    long long reads = 0;
    long long calls = 0;
    long long notifications = 0;
    long long connects = 0;
    QStringList mustCollectValues;
};

QByteArray soakConfig(unsigned short firstPort, unsigned short secondPort)
{
    QByteArray fieldItems;
    for (int c = 0; c < clientCount; ++c) {
        fieldItems += QStringLiteral(R"({ "id": %1, "name": "Field.W%2", "read_write": 0 }%3)")
                          .arg(90 + c).arg(c).arg(c + 1 < clientCount ? "," : "").toUtf8();
    }
    auto device = [](int id, unsigned short port) {
        QString items;
        for (int c = id - 1; c < clientCount; c += 2) {
            items += QStringLiteral(R"({ "id": %1, "name": "W%2", "read_write": 1,
                "settings": { "data_type": "11", "node_identifier": "1" },
                "mappings": [ { "id": %3, "sender_plugin_id": 2, "sender_device_id": 9, "sender_item_id": %4,
                                "bidirectional": true } ] },)")
                         .arg(10 * id + c).arg(c).arg(100 + c).arg(90 + c);
        }
        items += QStringLiteral(R"({ "id": %1, "name": "Level%2", "read_write": 1, "settings": { "data_type": "5" } },
            { "id": %3, "name": "Ask%2", "read_write": 1,
              "settings": { "node_type": "1", "folder_path": "", "method_inputs": "[{\"name\":\"x\",\"type\":\"Int32\"}]",
                            "method_outputs": "[{\"name\":\"y\",\"type\":\"Int32\"}]",
                            "item_prescript": "%Level%2%" } })")
                     .arg(10 * id + 8).arg(id).arg(10 * id + 9);
        return QStringLiteral(R"({ "id": %1, "plugin_id": 1, "name": "Soak %1",
            "settings": { "port": "%2", "certificate": "none", "key": "none", "security_policy_none": "1",
                          "anonymous_user": "1" },
            "items": [ %3 ] })")
            .arg(id).arg(port).arg(items)
            .toUtf8();
    };
    return QByteArray(R"({ "cycle_ms": 20, "database": "soak.sqlite",
      "plugins": [ { "id": 1, "name": "opc_ua_server" }, { "id": 2, "name": "field" } ],
      "devices": [ { "id": 9, "plugin_id": 2, "name": "Field", "items": [ )") +
        fieldItems + "] }, " + device(1, firstPort) + ", " + device(2, secondPort) +
        R"( ], "values": [ { "key": "Level1", "value": "11" }, { "key": "Level2", "value": "22" },
          { "key": "Ask1", "value": "1" }, { "key": "Ask2", "value": "2" }, { "key": "Field.W0", "value": "-" },
          { "key": "Field.W1", "value": "-" }, { "key": "Field.W2", "value": "-" }, { "key": "Field.W3", "value": "-" } ] })";
}

class SoakClient {
public:
    SoakClient(int index, unsigned short port, StopWindows& windows, const CollectedValues& collected,
               std::atomic<bool>& running)
        : index_(index), device_(index % 2 + 1), port_(port), windows_(windows), collected_(collected),
          running_(running)
    {
    }
    void run()
    {
        while (running_) {
            UaTestClient client;
            if (client.connect(port_) != UA_STATUSCODE_GOOD) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            ++figures.connects;
            serve(client);
        }
    }
    ClientFigures figures;

private:
    UA_NodeId node(UA_UInt16 ns, const QString& name) { return UA_NODEID_STRING_ALLOC(ns, name.toUtf8().constData()); }

    void serve(UaTestClient& client)
    {
        UaString uri(toUaStringCopy(defaultNamespaceUri));
        UA_UInt16 ns = 0;
        if (UA_Client_NamespaceGetIndex(client.get(), uri.get(), &ns) != UA_STATUSCODE_GOOD)
            return;
        UaNodeId writeNode(node(ns, QStringLiteral("Field.W%1").arg(index_)));
        UaNodeId levelNode(node(ns, QStringLiteral("Level%1").arg(device_)));
        UaNodeId methodNode(node(ns, QStringLiteral("Ask%1").arg(device_)));
        subscribe(client, *levelNode.get());
        for (int step = 0; running_; ++step) {
            if (pending_.isEmpty() && !write(client, *writeNode.get()))
                return;
            if (!pending_.isEmpty() && (collected_.contains(pending_) || windows_.closed.load() != pendingSince_))
                pending_.clear();
            UaVariant level;
            const UA_StatusCode readStatus = client.read(*levelNode.get(), level.get());
            if (readStatus == UA_STATUSCODE_GOOD)
                ++figures.reads;
            if (step % 5 == 0 && call(client, *methodNode.get()))
                ++figures.calls;
            if (UA_Client_run_iterate(client.get(), 1) != UA_STATUSCODE_GOOD)
                return;
        }
    }

    bool write(UaTestClient& client, const UA_NodeId& target)
    {
        const QString value = QStringLiteral("c%1-%2").arg(index_).arg(++sequence_);
        UaString text(toUaStringCopy(value));
        UaVariant variant;
        UA_Variant_setScalarCopy(variant.get(), text.get(), &UA_TYPES[UA_TYPES_STRING]);
        // Closed before opened: equal counts then mean that no stop was under way
        // when the request left, and an unchanged opened count at the answer
        // means that none began before the server acknowledged the write.
        const int closedBefore = windows_.closed.load();
        const int openedBefore = windows_.opened.load();
        const UA_StatusCode status = UA_Client_writeValueAttribute(client.get(), target, variant.get());
        if (status != UA_STATUSCODE_GOOD)
            return false;
        ++figures.acknowledged;
        pending_ = value;
        pendingSince_ = windows_.closed.load();
        if (closedBefore == openedBefore && windows_.opened.load() == openedBefore) {
            ++figures.mustCollect;
            figures.mustCollectValues.append(value);
        }
        return true;
    }

    bool call(UaTestClient& client, const UA_NodeId& method)
    {
        UA_Int32 x = index_;
        UaVariant input;
        UA_Variant_setScalarCopy(input.get(), &x, &UA_TYPES[UA_TYPES_INT32]);
        size_t outputSize = 0;
        UA_Variant* output = nullptr;
        const UA_StatusCode status = UA_Client_call(client.get(), UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER),
                                                    method, 1, input.get(), &outputSize, &output);
        UA_Array_delete(output, outputSize, &UA_TYPES[UA_TYPES_VARIANT]);
        return status == UA_STATUSCODE_GOOD;
    }

    static void onChange(UA_Client*, UA_UInt32, void*, UA_UInt32, void* context, UA_DataValue*)
    {
        ++static_cast<ClientFigures*>(context)->notifications;
    }

    void subscribe(UaTestClient& client, const UA_NodeId& target)
    {
        UA_CreateSubscriptionRequest request = UA_CreateSubscriptionRequest_default();
        request.requestedPublishingInterval = cycleMs;
        UA_CreateSubscriptionResponse response =
            UA_Client_Subscriptions_create(client.get(), request, nullptr, nullptr, nullptr);
        const UA_UInt32 subscriptionId = response.subscriptionId;
        const bool created = response.responseHeader.serviceResult == UA_STATUSCODE_GOOD;
        UA_CreateSubscriptionResponse_clear(&response);
        if (!created)
            return;
        UA_MonitoredItemCreateRequest item = UA_MonitoredItemCreateRequest_default(target);
        UA_MonitoredItemCreateResult result = UA_Client_MonitoredItems_createDataChange(
            client.get(), subscriptionId, UA_TIMESTAMPSTORETURN_BOTH, item, &figures, onChange, nullptr);
        UA_MonitoredItemCreateResult_clear(&result);
    }

    int index_;
    int device_;
    unsigned short port_;
    StopWindows& windows_;
    const CollectedValues& collected_;
    std::atomic<bool>& running_;
    long long sequence_ = 0;
    QString pending_;  // written, not yet collected
    int pendingSince_ = 0;
};

class Soak : public ::testing::Test {
protected:
    void SetUp() override
    {
        logger.setThreshold(Logger::Level::Warning);
        ports = {freeTcpPort(), freeTcpPort()};
        const QString configFile = folder.filePath(QStringLiteral("soak.json"));
        QFile file(configFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(soakConfig(ports[0], ports[1]));
        file.close();
        const HostConfigResult loaded = loadHostConfig(configFile);
        ASSERT_EQ(loaded.faults, QStringList());
        runtime = std::make_unique<HostRuntime>(logger);
        QString error;
        ASSERT_TRUE(runtime->adopt(loaded.config, &error)) << error.toStdString();
        HostBackend::install(runtime.get());
        ASSERT_TRUE(pluginHost.load(QStringLiteral(PLUGIN_PATH), &error)) << error.toStdString();
        ASSERT_TRUE(pluginHost.init(*runtime, &error)) << error.toStdString();
        counting = std::make_unique<CountingPlugin>(*pluginHost.plugin());
        scheduler = std::make_unique<CycleScheduler>(*runtime, *counting);
    }
    void TearDown() override
    {
        if (counting)
            counting->stopPlugin();
        scheduler.reset();
        HostBackend::install(nullptr);
        runtime.reset();
    }

    // Counts what the last cycle collected and checks it reached the store.
    void account()
    {
        for (const auto& [mappingId, value] : counting->takeCollected()) {
            ++collectedCount[value];
            collected.add(value);
            lastCollected[mappingId - 100] = value;
        }
        for (auto last = lastCollected.cbegin(); last != lastCollected.cend(); ++last) {
            DataValue stored;
            runtime->getDataValue(fieldPluginId, fieldDeviceId, 90 + last.key(), &stored);
            ASSERT_EQ(stored.values.value(QStringLiteral("value")), last.value()) << "collected value not stored";
        }
    }

    // A round is a number of cycles, not a time: a loaded machine makes it
    // longer, never shorter in work.
    void runRound(int roundMs)
    {
        const int roundCycles = std::max(1, roundMs / cycleMs);
        for (int cycle = 0; cycle < roundCycles; ++cycle) {
            watchdog.arm("cycle", 20s);
            scheduler->runCycle();
            ++cycles;
            account();
            watchdog.disarm();
            std::this_thread::sleep_for(std::chrono::milliseconds(cycleMs));
        }
        ++windows.opened;
        watchdog.arm("final read cycle", 20s);
        scheduler->runFinalReadCycle();
        account();
        watchdog.arm("stopPlugin", 30s);
        counting->stopPlugin();
        watchdog.disarm();
        ++windows.closed;
    }

    QTemporaryDir folder;
    Logger logger{[](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); }};
    std::vector<unsigned short> ports;
    std::unique_ptr<HostRuntime> runtime;
    PluginHost pluginHost;
    std::unique_ptr<CountingPlugin> counting;
    std::unique_ptr<CycleScheduler> scheduler;
    Watchdog watchdog;
    StopWindows windows;
    CollectedValues collected;
    QHash<QString, int> collectedCount;
    QHash<int, QString> lastCollected;  // by client
    long long cycles = 0;
};

TEST_F(Soak, ClientsCyclesAndRestartsLoseNothingAndLeakNothing)
{
    const int rounds = envOr("SOAK_ROUNDS", 30);
    const int roundMs = envOr("SOAK_ROUND_MS", 5000);
    std::atomic<bool> running{true};
    std::vector<std::unique_ptr<SoakClient>> clients;
    std::vector<std::thread> threads;
    clients.reserve(clientCount);
    for (int c = 0; c < clientCount; ++c)
        clients.push_back(std::make_unique<SoakClient>(c, ports[c % 2], windows, collected, running));

    long long firstMemory = 0;
    for (int round = 1; round <= rounds; ++round) {
        runRound(roundMs);
        if (round == 1) {
            // Clients start after the first restart, so the first figure includes their share.
            for (auto& client : clients)
                threads.emplace_back([&client] { client->run(); });
        }
        if (round == 2)
            firstMemory = memoryInUse();
    }
    running = false;
    watchdog.arm("clients end", 30s);
    for (std::thread& thread : threads)
        thread.join();
    // The clients may have written after the last stop: one more start collects it.
    runRound(cycleMs * 5);
    watchdog.disarm();
    const long long lastMemory = memoryInUse();

    ClientFigures total;
    QStringList mustCollect;
    for (const auto& client : clients) {
        total.acknowledged += client->figures.acknowledged;
        total.mustCollect += client->figures.mustCollect;
        total.reads += client->figures.reads;
        total.calls += client->figures.calls;
        total.notifications += client->figures.notifications;
        total.connects += client->figures.connects;
        mustCollect += client->figures.mustCollectValues;
    }
    int lost = 0;
    for (const QString& value : mustCollect)
        lost += collectedCount.value(value) == 0 ? 1 : 0;
    int twice = 0;
    for (auto count = collectedCount.cbegin(); count != collectedCount.cend(); ++count)
        twice += count.value() > 1 ? 1 : 0;

    std::printf("soak: rounds %d (plug-in restarts %d), cycles %lld, sessions %lld\n", rounds, rounds, cycles,
                total.connects);
    std::printf("soak: values written %lld (outside stops %lld), collected %d, lost %d, collected twice %d\n",
                total.acknowledged, total.mustCollect, static_cast<int>(collectedCount.size()), lost, twice);
    std::printf("soak: reads %lld, method calls %lld, data-change notifications %lld\n", total.reads, total.calls,
                total.notifications);
    std::printf("soak: memory in use after round 2 %lld KiB, after the last round %lld KiB (resident %lld KiB)\n",
                firstMemory / 1024, lastMemory / 1024, residentBytes() / 1024);

    EXPECT_GT(total.mustCollect, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(twice, 0);
    EXPECT_LE(lastMemory, firstMemory + memoryBoundBytes);
}

}  // namespace
