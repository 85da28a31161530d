#include "server/LogText.h"
#include "server/OPC_UAWorker.h"

namespace {

// Indexed by UA_LogCategory.
const char* const logCategoryNames[] = {"[network]",  "[channel]",        "[session]",   "[server]", "[client]",
                                        "[userland]", "[securitypolicy]", "[eventloop]", "[pubsub]", "[discovery]"};
constexpr int logCategoryCount = static_cast<int>(sizeof(logCategoryNames) / sizeof(logCategoryNames[0]));

QString prefixed(UA_LogCategory category, const QString& text)
{
    const int index = static_cast<int>(category);
    if (index < 0 || index >= logCategoryCount)
        return text;
    return QLatin1String(logCategoryNames[index]) + QLatin1Char(' ') + text;
}

}  // namespace

void OPC_UAWorker::loggerMethod(void* context, UA_LogLevel level, UA_LogCategory category, const char* msg,
                                va_list args)
{
    // A null context means the worker has been detached while its server is freed.
    auto* worker = static_cast<OPC_UAWorker*>(context);
    if (!worker || !msg)
        return;
    switch (level) {
        case UA_LOGLEVEL_DEBUG:
        case UA_LOGLEVEL_INFO:
            // Several per request: format them only for a host that keeps them.
            if (worker->pluginInterface.isDebugLogged())
                worker->pluginInterface.logDebug(prefixed(category, formatWithEscapedTexts(msg, args)));
            break;
        case UA_LOGLEVEL_WARNING:
            worker->pluginInterface.logWarning(prefixed(category, formatWithEscapedTexts(msg, args)));
            break;
        case UA_LOGLEVEL_ERROR:
        case UA_LOGLEVEL_FATAL:
            worker->pluginInterface.logError(prefixed(category, formatWithEscapedTexts(msg, args)));
            break;
        default:  // trace and unknown levels are dropped
            break;
    }
}
