// The host's placeholder syntax: %KEY% stands for the current value stored
// under KEY, %KEY.EPOCH_TIME_MS% for that value's time in milliseconds since
// 1970-01-01 UTC, and %INSTANCE.NAME% for the name of a device the caller
// supplies. A placeholder that cannot be resolved stays in the text as it is.
#pragma once

#include "runner/ValueStore.h"

#include <QString>

#include <functional>
#include <optional>

namespace Placeholders {

using ValueLookup = std::function<std::optional<StoredValue>(const QString& key)>;

// Replaces every %KEY% and %KEY.EPOCH_TIME_MS%; when instanceName is given,
// also %INSTANCE.NAME%. *missing (if not null) receives the keys that lookup
// did not find, each once, separated by ", ".
QString expand(const QString& text, const ValueLookup& lookup, const std::optional<QString>& instanceName,
               QString* missing);

}  // namespace Placeholders
