// Any node identifier through the value look-up against the host program's
// own placeholder expansion, with a few stored values to hit.
#include "FuzzInput.h"
#include "runner/HostRuntime.h"
#include "values/HostValueLookup.h"

#include <QMutexLocker>

namespace {

// Built once per process. Its runtime is installed as the host backend and holds stored values
// that fuzzed identifiers can hit.
struct Host {
    Logger logger{[](const QString&) {}};
    HostRuntime runtime{logger};
    PluginInterface pluginInterface;

    Host()
    {
        HostBackend::install(&runtime);
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
        // The keys include a dot, a semicolon and a lone percent sign. Each one stores the text
        // "42;7" with the same fixed UTC time.
        for (const char* key : {"Tank", "Tank_Level", "a.b", "x;y", "%", "EPOCH_TIME_MS"})
            runtime.storeKeyValue(QString::fromLatin1(key), {QStringLiteral("42;7"), time});
    }
};

Host& host()
{
    static Host instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceQtMessages();
    // Builds the host before the first input, so every run finds the backend installed and the
    // values stored.
    host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    OPC_UAWorker::CallbackStruct binding;
    binding.pluginInterface = &host().pluginInterface;
    binding.deviceId = 1;
    binding.itemId = 1;
    binding.identifier = input.restAsText();
    long long timeMs = 0;
    // Holds OPC_UAWorker::mutexCallback for the whole look-up. The lock is released when the input
    // returns.
    QMutexLocker lock(&OPC_UAWorker::mutexCallback);
    getValueFromItem(&timeMs, &binding);
    return 0;
}
