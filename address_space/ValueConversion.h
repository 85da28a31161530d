// Host texts <-> node scalars by data-type index (an index into UA_TYPES).
// One table holds the text form of every type a node can have:
//   Boolean      "1"/"0" written; read: any integer (non-zero is true), "true"/"false" in any case
//   integers     decimal; read also from an integral number such as "1e3"
//   Float/Double four decimals where they read back exactly, else the shortest
//                text that does; "nan", "inf", "-inf"
//   String       the text itself
//   DateTime     ISO 8601 UTC, "2024-01-01T00:00:00.000Z" (seven fraction
//                digits when the value has sub-millisecond ticks)
//   Guid         canonical text without braces
//   ByteString   base64
// Nothing here locks, logs or keeps state.
#pragma once

#include "server/UaStack.h"

#include <QString>

#include <optional>

// Whether the type has a text form.
bool hasTextForm(unsigned short typeIndex);

// Reads text as a scalar of UA_TYPES[typeIndex] into out (initialised, empty).
// Good; BadOutOfRange for a number the type cannot hold; BadTypeMismatch for
// a text that is not of the type's form; BadNotSupported for a type without a
// text form; BadOutOfMemory.
UA_StatusCode scalarFromText(unsigned short typeIndex, const QString& text, UA_Variant* out);

// The text of a value of UA_TYPES[typeIndex]; none for a type without a text form.
std::optional<QString> textFromScalar(unsigned short typeIndex, const void* data);

// What a failed scalarFromText means, for an item's lastError.
QString conversionFailure(unsigned short typeIndex, const QString& text, UA_StatusCode status);

// Time conversions shared with the method arguments.
QString dateTimeText(UA_DateTime ticks);
std::optional<UA_DateTime> dateTimeFromText(const QString& text);
