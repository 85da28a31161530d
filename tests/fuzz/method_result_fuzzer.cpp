// The host's answer text of a method call -> the call's output arguments,
// for one to three outputs of any of the fifteen argument types, scalar or
// array, through the method callback itself.
#include "FakeHost.h"
#include "FuzzInput.h"
#include "methods/MethodCall.h"

namespace {

// The fifteen built-in types a method argument may have: Boolean .. ByteString.
constexpr unsigned argumentTypeCount = UA_TYPES_BYTESTRING + 1;

struct Call {
    FakeHost host;
    PluginInterface pluginInterface;
    QString answer;

    Call()
    {
        pluginInterface.id = host.self.id;
        host.replaceOverride = [this](const QString&) { return answer; };
    }
};

Call& call()
{
    static Call instance;
    return instance;
}

OPC_UAWorker::CallbackStruct recordFor(FuzzInput& input, PluginInterface& pluginInterface)
{
    OPC_UAWorker::CallbackStruct record;
    record.pluginInterface = &pluginInterface;
    record.name = QStringLiteral("Fuzzed");
    ArgumentLists lists;
    const unsigned outputs = 1 + input.byte() % 3;
    for (unsigned i = 0; i < outputs; ++i) {
        const uint8_t choice = input.byte();
        lists.outputTypes.push_back(&UA_TYPES[choice % argumentTypeCount]);
        lists.outputIsArray.push_back((choice & 0x80) != 0);
        lists.outputNames.push_back(QString(QChar('a' + i)));
    }
    record.arguments = SharedArgumentLists(lists);
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceQtMessages();
    call();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    Call& fuzzCall = call();
    const OPC_UAWorker::CallbackStruct record = recordFor(input, fuzzCall.pluginInterface);
    fuzzCall.answer = input.restAsText();
    // The stack hands the callback a contiguous array of initialised variants.
    UA_Variant outputs[3];
    for (UA_Variant& output : outputs)
        UA_Variant_init(&output);
    methodCallback(nullptr, nullptr, nullptr, nullptr, const_cast<OPC_UAWorker::CallbackStruct*>(&record), nullptr,
                   nullptr, 0, nullptr, record.arguments->outputTypes.size(), outputs);
    for (UA_Variant& output : outputs)
        UA_Variant_clear(&output);
    fuzzCall.host.clearLogs();
    return 0;
}
