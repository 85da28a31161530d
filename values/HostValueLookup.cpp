/*
 * Fills a binding's value, timestamp and lastError from the host, choosing among three ways. A
 * binding without identifier uses its cached text or asks by plug-in, device and item numbers. A
 * binding with an identifier first skips the host while the host's change count is unchanged. It
 * then asks by key and, if that fails, decodes a placeholder expression that returns the value and
 * its time together.
 */
#include "values/HostValueLookup.h"

#include <QRegularExpression>

namespace {

const QString valueKey = QStringLiteral("value");

void takeHostValue(const DataValue& hostValue, long long* timeMs, OPC_UAWorker::CallbackStruct* binding)
{
    // A host value without a "value" entry yields an empty text, which still marks the value
    // known.
    const auto entry = hostValue.values.constFind(valueKey);
    const QString text = entry != hostValue.values.cend() ? *entry : QString();
    // Mostly the host's unchanged text: leave the shared copy alone.
    if (!binding->value.isSharedWith(text))
        binding->value = text;
    binding->timestamp = hostValue.time;
    binding->valueKnown = true;
    *timeMs = hostValue.time.toMSecsSinceEpoch();
}

// A node without identifier answers from its cached value, else asks the host
// by the plug-in's, the device's and the item's numbers.
bool lookUpByIds(long long* timeMs, OPC_UAWorker::CallbackStruct* binding)
{
    // An empty text means nothing was taken yet, so a binding whose host text is empty asks the
    // host on every call.
    if (!binding->value.isEmpty()) {
        *timeMs = binding->timestamp.toMSecsSinceEpoch();
        return true;
    }
    PluginInterface& host = *binding->pluginInterface;
    DataValue hostValue{};
    if (!host.getDataValue(host.id, binding->deviceId, binding->itemId, &hostValue)) {
        binding->lastError = QStringLiteral("No value set");
        return false;
    }
    takeHostValue(hostValue, timeMs, binding);
    return true;
}

// %NAME% (or a bare NAME) -> %NAME%;%NAME.EPOCH_TIME_MS%: the value and its time in one answer.
QString placeholderExpression(const QString& identifier)
{
    static const QRegularExpression placeholder(QStringLiteral("%([\\w.]+)%"));
    QString expression = identifier;
    if (!expression.startsWith(QLatin1Char('%')))
        expression.prepend(QLatin1Char('%'));
    if (!expression.endsWith(QLatin1Char('%')))
        expression.append(QLatin1Char('%'));
    expression.replace(QLatin1Char(' '), QLatin1Char('_'));
    // Example: identifier "Tank level" becomes "%Tank_level%", then
    // "%Tank_level%;%Tank_level.EPOCH_TIME_MS%".
    expression.replace(placeholder, QStringLiteral("%\\1%;%\\1.EPOCH_TIME_MS%"));
    return expression;
}

bool lookUpByPlaceholders(long long* timeMs, OPC_UAWorker::CallbackStruct* binding)
{
    PluginInterface& host = *binding->pluginInterface;
    const QString expression = placeholderExpression(binding->identifier);
    QString missing;
    const QString decoded = host.decodeUidVariables(expression, &missing, true);
    if (!missing.isEmpty()) {
        host.logDebug(QStringLiteral("Could not find key \"%1\" in the database").arg(expression));
        binding->lastError = missing.remove(QStringLiteral(".epoch_time_ms"));
        return false;
    }
    // An empty decode leaves the binding and *timeMs untouched yet reports success.
    if (decoded.isEmpty())
        return true;
    // The time is the last part: a value may hold ";" itself.
    const int split = decoded.lastIndexOf(QLatin1Char(';'));
    if (split < 0) {
        const QString message = QStringLiteral("Failed to split values when using: %1").arg(decoded);
        host.logDebug(message);
        binding->lastError = message;
        return false;
    }
    const QString value = decoded.left(split);
    const QString time = decoded.mid(split + 1);
    *timeMs = time.toLongLong();
    host.logDebug(QStringLiteral("Setting values %1 and %2 to %3").arg(value, time, expression));
    binding->value = value;
    binding->valueKnown = true;
    return true;
}

}  // namespace

bool getValueFromItem(long long* timeMs, OPC_UAWorker::CallbackStruct* binding)
{
    binding->lastError.clear();
    if (binding->identifier.isEmpty())
        return lookUpByIds(timeMs, binding);
    // Read before asking: a change after this makes the next count differ.
    PluginInterface& host = *binding->pluginInterface;
    const quint64 changeCount = host.getDataValueChangeCount();
    // A count of 0 never matches, so a host that reports 0 is asked on every call.
    if (changeCount != 0 && changeCount == binding->hostChangeCount) {
        *timeMs = binding->timestamp.toMSecsSinceEpoch();
        return true;
    }
    // Cleared first, so that after a failed key lookup or the placeholder path no stale count
    // skips later lookups.
    binding->hostChangeCount = 0;
    DataValue hostValue{};
    if (host.getDataValue(QString(binding->identifier).remove(QLatin1Char('%')), &hostValue)) {
        takeHostValue(hostValue, timeMs, binding);
        binding->hostChangeCount = changeCount;
        return true;
    }
    return lookUpByPlaceholders(timeMs, binding);
}
