// Conversion between method-call variants and JSON, driven by an argument's
// declared type (one of the fifteen built-in types of a method argument).
// Nothing here logs, throws or keeps state; it runs on the server thread.
//
// Numbers are read by the same rule as host texts (address_space/
// ValueConversion): an integer type takes an integral number within its
// range, Float a number within its range; any other number is refused and
// the type's default (0) stays. A DateTime number whose tick count would
// overflow saturates at the DateTime limits.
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
// absent, type is not one of the fifteen, memory runs out, or an element's
// number was refused (the array is set all the same).
bool jsonArrayToVariant(const QJsonArray& array, const UA_DataType* type, UA_Variant* output);

// The element rule: writes the value of json as type into target, which must
// hold an initialised value of type; the caller owns (and clears) it. JSON of
// the wrong kind gives the type's default: false, 0, null string, null GUID,
// or the current time for DateTime. False when type is not one of the
// fifteen (target untouched) or when a number was refused (target holds the
// default).
bool jsonToValue(const QJsonValue& json, const UA_DataType* type, void* target, EmptyJsonString emptyString);

// Sets output (initialised, empty) to a scalar of type holding json by the
// element rule. False when type is not one of the fifteen, memory runs out,
// or the number was refused (the scalar holds the default).
bool jsonToScalarVariant(const QJsonValue& json, const UA_DataType* type, UA_Variant* output,
                         EmptyJsonString emptyString);
