#include "server/OPC_UAWorker.h"

#include <QByteArray>

#include <cstdio>

namespace {

// Indexed by UA_LogCategory.
const char* const logCategoryNames[] = {"[network]",  "[channel]",        "[session]",   "[server]", "[client]",
                                        "[userland]", "[securitypolicy]", "[eventloop]", "[pubsub]", "[discovery]"};
constexpr int logCategoryCount = static_cast<int>(sizeof(logCategoryNames) / sizeof(logCategoryNames[0]));

// printf-style formatting without a length limit. The stack logs several
// lines per request: a usual line is written in one pass into a stack buffer,
// a longer one is measured on a copy of the arguments and written again.
QString formatMessage(const char* msg, va_list args)
{
    char buffer[512];
    va_list first;
    va_copy(first, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, msg, first);
    va_end(first);
    if (length < 0)
        return QString::fromUtf8(msg);
    if (length < static_cast<int>(sizeof buffer))
        return QString::fromUtf8(buffer, length);
    QByteArray text(length, '\0');  // QByteArray keeps a terminating zero beyond size()
    std::vsnprintf(text.data(), static_cast<size_t>(length) + 1, msg, args);
    return QString::fromUtf8(text);
}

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
            worker->pluginInterface.logDebug(prefixed(category, formatMessage(msg, args)));
            break;
        case UA_LOGLEVEL_WARNING:
            worker->pluginInterface.logWarning(prefixed(category, formatMessage(msg, args)));
            break;
        case UA_LOGLEVEL_ERROR:
        case UA_LOGLEVEL_FATAL:
            worker->pluginInterface.logError(prefixed(category, formatMessage(msg, args)));
            break;
        default:  // trace and unknown levels are dropped
            break;
    }
}
