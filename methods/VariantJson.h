// Conversion between method-call variants and JSON, driven by an argument's
// declared type (one of the fifteen built-in types of a method argument).
// Nothing here logs, throws or keeps state; it runs on the server thread.
//
// Numbers out of range of the declared type (choices of this module):
// Int64 and UInt64 saturate at their limits, a negative number gives UInt64 0,
// Float saturates at the largest finite float of that sign, and a DateTime
// number whose tick count would overflow saturates at the DateTime limits.
#pragma once

#include "server/UaStack.h"

#include <QJsonArray>
#include <QJsonValue>

// What an empty JSON string becomes as a String value: a null string
// (scalar outputs) or an empty, non-null one (array elements).
enum class EmptyJsonString { Null, Empty };

// One scalar input as one JSON value; null when type is absent, the variant
// is empty or does not hold a value of type.
QJsonValue inputVariantToJson(const UA_Variant& input, const UA_DataType* type);

// An array input as a JSON array of the same length (null for empty strings
// and invalid date-times); empty when type is absent or the variant holds no
// array of type.
QJsonArray inputVariantArrayToJson(const UA_Variant& input, const UA_DataType* type);

// Sets output (initialised, empty) to an array of type holding each element
// by jsonToValue; the variant owns its copy. False when output or type is
// absent, type is not one of the fifteen, or memory runs out.
bool jsonArrayToVariant(const QJsonArray& array, const UA_DataType* type, UA_Variant* output);

// The element rule: writes the value of json as type into target, which must
// hold an initialised value of type; the caller owns (and clears) it. JSON of
// the wrong kind gives the type's default: false, 0, null string, null GUID,
// or the current time for DateTime. False only when type is not one of the
// fifteen, in which case target is untouched.
bool jsonToValue(const QJsonValue& json, const UA_DataType* type, void* target, EmptyJsonString emptyString);

// Sets output (initialised, empty) to a scalar of type holding json by the
// element rule. False when type is not one of the fifteen or memory runs out.
bool jsonToScalarVariant(const QJsonValue& json, const UA_DataType* type, UA_Variant* output,
                         EmptyJsonString emptyString);
