// The benchmark client: open62541's own client over loopback.
//
//   bench_client read PORT ITEMS NODES_PER_READ SECONDS SERVER_PID
//   bench_client subscribe PORT ITEMS SECONDS SERVER_PID
// Prints key=value lines: the client's rates and the server process's CPU
// time over the measured window.
#include "bench/BenchStack.h"
#include "bench/BenchSupport.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// Reads made during this first half second are counted separately and then discarded.
const double warmUpSeconds = 0.5;

// begin() records the wall clock and the server process's CPU time, and the accessors return how
// far each has advanced since. The share is their ratio: 0.5 s of CPU over 2 s of wall time gives
// 0.25.
struct Window {
    long serverPid;
    double startWall = 0;
    double startCpu = 0;
    void begin()
    {
        startWall = monotonicSeconds();
        startCpu = processCpuSeconds(serverPid);
    }
    double wallSeconds() const { return monotonicSeconds() - startWall; }
    double serverCpuSeconds() const { return processCpuSeconds(serverPid) - startCpu; }
};

UA_Client* connect(const char* port)
{
    UA_Client* client = UA_Client_new();
    UA_ClientConfig* config = UA_Client_getConfig(client);
    UA_ClientConfig_setDefault(config);
    // A 60-second timeout, given in milliseconds, so that large reads and monitored-item batches
    // can complete.
    config->timeout = 60000;
    const std::string url = std::string("opc.tcp://127.0.0.1:") + port;
    // The server is always reached over loopback; only the port comes from the command line.
    if (UA_Client_connect(client, url.c_str()) != UA_STATUSCODE_GOOD) {
        UA_Client_delete(client);
        return nullptr;
    }
    return client;
}

UA_UInt16 benchNamespace(UA_Client* client)
{
    UA_String uri = UA_STRING(const_cast<char*>(benchNamespaceUri));
    UA_UInt16 index = 0;
    // Falls back to namespace index 0 when the namespace URI cannot be resolved.
    if (UA_Client_NamespaceGetIndex(client, &uri, &index) != UA_STATUSCODE_GOOD)
        return 0;
    return index;
}

// NodeId texts of all items; the stack's NodeIds point into them.
std::vector<QByteArray> itemIdTexts(int items)
{
    std::vector<QByteArray> texts;
    texts.reserve(static_cast<size_t>(items));
    for (int i = 1; i <= items; ++i)
        texts.push_back(benchItemName(i).toUtf8());
    return texts;
}

struct ReadCount {
    long requests = 0;
    long values = 0;
    long bad = 0;
};

// One Read of `count` items starting at `first` (wrapping).
bool readOnce(UA_Client* client, UA_UInt16 ns, std::vector<QByteArray>& ids, int first, int count, ReadCount& total)
{
    // The request's arrays live in this vector, so only the response is cleared below, never the
    // request.
    std::vector<UA_ReadValueId> nodes(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n) {
        UA_ReadValueId_init(&nodes[static_cast<size_t>(n)]);
        // Indices wrap around the item list. With 1000 items, first 900 and count 300 read items
        // 900..999 and then 0..199.
        QByteArray& id = ids[static_cast<size_t>((first + n) % static_cast<int>(ids.size()))];
        nodes[static_cast<size_t>(n)].nodeId = UA_NODEID_STRING(ns, id.data());
        nodes[static_cast<size_t>(n)].attributeId = UA_ATTRIBUTEID_VALUE;
    }
    UA_ReadRequest request;
    UA_ReadRequest_init(&request);
    request.nodesToRead = nodes.data();
    request.nodesToReadSize = nodes.size();
    UA_ReadResponse response = UA_Client_Service_read(client, request);
    // A failed service counts nothing. After a good one, each result counts either as a value, if
    // it is a Double scalar, or as bad.
    const bool ok = response.responseHeader.serviceResult == UA_STATUSCODE_GOOD;
    if (ok) {
        ++total.requests;
        for (size_t r = 0; r < response.resultsSize; ++r) {
            const UA_DataValue& value = response.results[r];
            const bool good = value.hasValue && UA_Variant_hasScalarType(&value.value, &UA_TYPES[UA_TYPES_DOUBLE]);
            good ? ++total.values : ++total.bad;
        }
    }
    UA_ReadResponse_clear(&response);
    return ok;
}

int runReads(UA_Client* client, int items, int perRead, double seconds, long serverPid)
{
    const UA_UInt16 ns = benchNamespace(client);
    std::vector<QByteArray> ids = itemIdTexts(items);
    ReadCount warmUp;
    int next = 0;
    // Warm-up advances the start index, so the measurement continues where warm-up stopped.
    // Warm-up failures are ignored.
    for (const double end = monotonicSeconds() + warmUpSeconds; monotonicSeconds() < end; next += perRead)
        readOnce(client, ns, ids, next, perRead, warmUp);
    ReadCount total;
    Window window{serverPid};
    window.begin();
    while (window.wallSeconds() < seconds) {
        // A failed request ends the measurement early, and the rates are then taken over the time
        // actually spent.
        if (!readOnce(client, ns, ids, next, perRead, total))
            break;
        next += perRead;
    }
    const double wall = window.wallSeconds();
    const double cpu = window.serverCpuSeconds();
    std::printf("reads_per_s=%.1f\nvalues_per_s=%.1f\nbad_values=%ld\n", total.requests / wall, total.values / wall,
                total.bad);
    std::printf("server_cpu_us_per_value=%.3f\nserver_cpu_share=%.3f\n",
                total.values > 0 ? cpu * 1e6 / static_cast<double>(total.values) : 0.0, cpu / wall);
    // Exits with 1 when nothing was read or any value came back bad.
    return total.values > 0 && total.bad == 0 ? 0 : 1;
}

// Incremented by the callback below while UA_Client_run_iterate handles publish responses, and
// reset once the subscription has settled.
long notifications = 0;

void onDataChange(UA_Client*, UA_UInt32, void*, UA_UInt32, void*, UA_DataValue*)
{
    ++notifications;
}

bool monitorAll(UA_Client* client, UA_UInt32 subscriptionId, UA_UInt16 ns, std::vector<QByteArray>& ids)
{
    // Monitored items are created 1000 per request, so 2500 items take requests of 1000, 1000 and
    // 500.
    const size_t batch = 1000;
    for (size_t first = 0; first < ids.size(); first += batch) {
        const size_t count = std::min(batch, ids.size() - first);
        std::vector<UA_MonitoredItemCreateRequest> items(count);
        // Every item gets the same counting callback and a null context; both arrays have one
        // entry per item in the request.
        std::vector<UA_Client_DataChangeNotificationCallback> callbacks(count, onDataChange);
        std::vector<void*> contexts(count, nullptr);
        for (size_t i = 0; i < count; ++i) {
            items[i] = UA_MonitoredItemCreateRequest_default(UA_NODEID_STRING(ns, ids[first + i].data()));
            // Samples every 100 ms and keeps only the latest value.
            items[i].requestedParameters.samplingInterval = 100.0;
            items[i].requestedParameters.queueSize = 1;
        }
        UA_CreateMonitoredItemsRequest request;
        UA_CreateMonitoredItemsRequest_init(&request);
        request.subscriptionId = subscriptionId;
        request.timestampsToReturn = UA_TIMESTAMPSTORETURN_BOTH;
        request.itemsToCreate = items.data();
        request.itemsToCreateSize = count;
        UA_CreateMonitoredItemsResponse response =
            UA_Client_MonitoredItems_createDataChanges(client, request, contexts.data(), callbacks.data(), nullptr);
        // A batch fails when the service fails, when the result count differs, or when any single
        // item is refused. The first failing batch stops the remaining ones.
        bool ok = response.responseHeader.serviceResult == UA_STATUSCODE_GOOD && response.resultsSize == count;
        for (size_t r = 0; ok && r < response.resultsSize; ++r)
            ok = response.results[r].statusCode == UA_STATUSCODE_GOOD;
        UA_CreateMonitoredItemsResponse_clear(&response);
        if (!ok)
            return false;
    }
    return true;
}

int runSubscription(UA_Client* client, int items, double seconds, long serverPid)
{
    const UA_UInt16 ns = benchNamespace(client);
    std::vector<QByteArray> ids = itemIdTexts(items);
    UA_CreateSubscriptionRequest request = UA_CreateSubscriptionRequest_default();
    request.requestedPublishingInterval = 100.0;
    request.requestedMaxKeepAliveCount = 100;
    UA_CreateSubscriptionResponse created =
        UA_Client_Subscriptions_create(client, request, nullptr, nullptr, nullptr);
    // The id is taken before the response is cleared.
    const UA_UInt32 subscriptionId = created.subscriptionId;
    const bool subscribed = created.responseHeader.serviceResult == UA_STATUSCODE_GOOD;
    UA_CreateSubscriptionResponse_clear(&created);
    if (!subscribed || !monitorAll(client, subscriptionId, ns, ids)) {
        std::fprintf(stderr, "bench_client: cannot monitor the items\n");
        return 1;
    }
    // Two seconds of settling let the notifications that follow item creation arrive before
    // counting starts.
    for (const double end = monotonicSeconds() + 2.0; monotonicSeconds() < end;)
        UA_Client_run_iterate(client, 50);
    notifications = 0;
    Window window{serverPid};
    window.begin();
    while (window.wallSeconds() < seconds)
        UA_Client_run_iterate(client, 50);
    const double wall = window.wallSeconds();
    const double cpu = window.serverCpuSeconds();
    // Unlike read mode, this mode exits 0 once monitoring is set up, however few notifications
    // arrived.
    std::printf("notifications_per_s=%.1f\nserver_cpu_share=%.3f\n", notifications / wall, cpu / wall);
    return 0;
}
}  // namespace

int main(int argc, char* argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    // The mode and the argument count must both match; anything else prints the usage and exits
    // with 2.
    const bool read = mode == "read" && argc == 7;
    const bool subscribe = mode == "subscribe" && argc == 6;
    if (!read && !subscribe) {
        std::fprintf(stderr, "usage: bench_client read PORT ITEMS NODES_PER_READ SECONDS SERVER_PID\n"
                             "       bench_client subscribe PORT ITEMS SECONDS SERVER_PID\n");
        return 2;
    }
    UA_Client* client = connect(argv[2]);
    if (!client) {
        std::fprintf(stderr, "bench_client: cannot connect to port %s\n", argv[2]);
        return 1;
    }
    const int items = std::atoi(argv[3]);
    // argv[4] is the per-read node count in read mode but the duration in subscribe mode; the
    // server PID comes last in both.
    const int status = read ? runReads(client, items, std::atoi(argv[4]), std::atof(argv[5]), std::atol(argv[6]))
                            : runSubscription(client, items, std::atof(argv[4]), std::atol(argv[5]));
    UA_Client_disconnect(client);
    UA_Client_delete(client);
    return status;
}
