// Micro-benchmarks of the read path's pieces: text <-> variant conversions,
// the host value look-up and the node index.
#include "address_space/NodeIndex.h"
#include "bench/BenchSupport.h"
#include "runner/HostRuntime.h"
#include "server/OPC_UAWorker.h"
#include "values/HostValueLookup.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <list>
#include <memory>

namespace {

OPC_UAWorker::CallbackStruct recordOfType(unsigned short typeIndex)
{
    // Only the data type is set; the conversion benchmarks need no other field of the record.
    OPC_UAWorker::CallbackStruct record;
    record.dataTypeIndex = typeIndex;
    return record;
}

void textToVariant(benchmark::State& state, unsigned short typeIndex, const QString& text)
{
    OPC_UAWorker::CallbackStruct record = recordOfType(typeIndex);
    // Each iteration converts and then clears, so both allocating and freeing the variant's data
    // are timed.
    for (auto _ : state) {
        UA_Variant variant = OPC_UAWorker::convertToVariant(record, text);
        benchmark::DoNotOptimize(variant.data);
        UA_Variant_clear(&variant);
    }
}
BENCHMARK_CAPTURE(textToVariant, Double, UA_TYPES_DOUBLE, QStringLiteral("1234.5678"));
BENCHMARK_CAPTURE(textToVariant, Int32, UA_TYPES_INT32, QStringLiteral("-123456"));
BENCHMARK_CAPTURE(textToVariant, String, UA_TYPES_STRING, QStringLiteral("Running at full speed"));

void variantToText(benchmark::State& state, unsigned short typeIndex, const void* scalar)
{
    OPC_UAWorker::CallbackStruct record = recordOfType(typeIndex);
    UA_Variant variant;
    // The variant is built once, outside the timed loop, so only convertValue is measured.
    UA_Variant_setScalarCopy(&variant, scalar, &UA_TYPES[typeIndex]);
    for (auto _ : state)
        benchmark::DoNotOptimize(OPC_UAWorker::convertValue(&record, variant));
    UA_Variant_clear(&variant);
}
const UA_Double doubleScalar = 1234.5678;
const UA_Int32 int32Scalar = -123456;
// Non-const because UA_STRING takes a char pointer; its address is passed as the scalar to copy.
UA_String stringScalar = UA_STRING(const_cast<char*>("Running at full speed"));
BENCHMARK_CAPTURE(variantToText, Double, UA_TYPES_DOUBLE, &doubleScalar);
BENCHMARK_CAPTURE(variantToText, Int32, UA_TYPES_INT32, &int32Scalar);
BENCHMARK_CAPTURE(variantToText, String, UA_TYPES_STRING, &stringScalar);

// The host program's value store with 100,000 named values behind the
// plug-in's look-up, as a read callback makes it.
struct LookupHost {
    Logger logger{[](const QString&) {}};
    HostRuntime runtime{logger};
    PluginInterface pluginInterface;
    LookupHost()
    {
        // Installs this runtime as the process's host backend before the values are stored; the
        // destructor removes it again.
        HostBackend::install(&runtime);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // 100,000 values, all "1.5", named like the plant's items, so each look-up searches a
        // store of that size.
        for (int i = 1; i <= 100000; ++i)
            runtime.storeKeyValue(benchItemName(i), {QStringLiteral("1.5"), now});
    }
    ~LookupHost() { HostBackend::install(nullptr); }
};

// A read's host look-up: /0 while the host's values stay as they are (the
// usual case between cycles), /1 when the host's store changed since the
// node last asked, so the value is asked for again.
void hostValueLookup(benchmark::State& state)
{
    // Static, so the 100,000 values are stored once and shared by the runs for both arguments.
    static LookupHost host;
    OPC_UAWorker::CallbackStruct record = recordOfType(UA_TYPES_DOUBLE);
    record.pluginInterface = &host.pluginInterface;
    record.identifier = benchItemName(4711);
    const bool changed = state.range(0) != 0;
    // The callback mutex is taken once around the whole loop, so the cost of locking is not in the
    // timings.
    QMutexLocker lock(&OPC_UAWorker::mutexCallback);
    for (auto _ : state) {
        if (changed)
            record.hostChangeCount = 0;
        long long timeMs = 0;
        benchmark::DoNotOptimize(getValueFromItem(&timeMs, &record));
    }
    // The label tells whether the last look-up left an error on the record.
    state.SetLabel(record.lastError.isEmpty() ? "found" : "missing");
}
BENCHMARK(hostValueLookup)->Arg(0)->Arg(1);

struct IndexedRecord {
    QString identifier;
    QString name;
};

void nodeIndexFind(benchmark::State& state)
{
    // A list rather than a vector: the index keeps pointers to the records, and list elements
    // never move as more are appended.
    std::list<IndexedRecord> records;
    BasicNodeIndex<IndexedRecord> index;
    for (int i = 1; i <= 100000; ++i) {
        records.push_back({benchItemName(i), benchItemName(i)});
        index.add(&records.back());
    }
    const QString wanted = benchItemName(54321);
    // Only the find is timed; the 100,000 entries are built before the loop.
    for (auto _ : state)
        benchmark::DoNotOptimize(index.find(wanted));
}
BENCHMARK(nodeIndexFind);
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Arguments that the benchmark library did not consume end the program with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
