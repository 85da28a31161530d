/*
 * Converts between open62541 variant contents and Qt JSON values for the argument types of a
 * method. For inputs, holdsValuesOf checks the variant first, then valueToJson maps each element
 * by its UA_TYPES index, turning 64-bit integers beyond 2^53 into tagged digit strings. For
 * outputs, jsonToScalarVariant and jsonArrayToVariant allocate values of the type, jsonToValue
 * clears each value and storeElement writes it. Integers pass through scalarFromText as text, so
 * they follow the same range rule as host texts. Saturating helpers keep DateTime arithmetic
 * within 64 bits.
 */
#include "methods/VariantJson.h"

#include "address_space/ValueConversion.h"
#include "methods/ExactJsonIntegers.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"

#include <QDateTime>
#include <QUuid>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace {

constexpr long long int64Max = std::numeric_limits<long long>::max();
constexpr long long int64Min = std::numeric_limits<long long>::min();
constexpr UA_DateTime epochTicks = 116444736000000000LL;  // 1601-01-01 to 1970-01-01
// A DateTime tick is 100 ns, so one millisecond is 10000 ticks.
constexpr long long ticksPerMs = 10000;

// Index into UA_TYPES of the fifteen method argument types, or -1.
int argumentTypeIndex(const UA_DataType* type)
{
    // Relies on the method argument types having consecutive indexes from BOOLEAN to BYTESTRING;
    // any other pointer gives -1.
    for (int index = UA_TYPES_BOOLEAN; index <= UA_TYPES_BYTESTRING; ++index) {
        if (type == &UA_TYPES[index])
            return index;
    }
    return -1;
}

bool holdsValuesOf(const UA_Variant& variant, const UA_DataType* type)
{
    const auto data = reinterpret_cast<std::uintptr_t>(variant.data);
    // Data must lie above the empty-array sentinel. A null pointer, or the sentinel itself, means
    // no values, so an empty array counts as holding none.
    return type && variant.type == type && data > reinterpret_cast<std::uintptr_t>(UA_EMPTY_ARRAY_SENTINEL);
}

template <typename T>
T valueAt(const void* data)
{
    return *static_cast<const T*>(data);
}

QJsonValue nullUnlessText(const QString& text)
{
    // An empty String or ByteString is sent as JSON null.
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonValue dateTimeToJson(UA_DateTime ticks)
{
    const QDateTime time = toQDateTimeUtc(ticks);
    if (!time.isValid())
        return QJsonValue(QJsonValue::Null);
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

constexpr long long exactDoubleLimit = 1LL << 53;

// A double where it holds the integer exactly, else the tagged digits.
QJsonValue integerJson(qlonglong value)
{
    // Integers within ±2^53 are exact as doubles. For example, 2^53 + 1 = 9007199254740993 becomes
    // the tagged string of its digits.
    if (value <= exactDoubleLimit && value >= -exactDoubleLimit)
        return static_cast<double>(value);
    return exactIntegerJson(QString::number(value));
}

QJsonValue integerJson(qulonglong value)
{
    if (value <= static_cast<qulonglong>(exactDoubleLimit))
        return static_cast<double>(value);
    return exactIntegerJson(QString::number(value));
}

// One value of a method argument type as JSON.
QJsonValue valueToJson(const void* data, int typeIndex)
{
    switch (typeIndex) {
    case UA_TYPES_BOOLEAN: return valueAt<UA_Boolean>(data);
    case UA_TYPES_SBYTE: return valueAt<UA_SByte>(data);
    case UA_TYPES_BYTE: return valueAt<UA_Byte>(data);
    case UA_TYPES_INT16: return valueAt<UA_Int16>(data);
    case UA_TYPES_UINT16: return valueAt<UA_UInt16>(data);
    case UA_TYPES_INT32: return valueAt<UA_Int32>(data);
    // Sent as a double, which holds every UInt32 exactly.
    case UA_TYPES_UINT32: return static_cast<double>(valueAt<UA_UInt32>(data));
    case UA_TYPES_INT64:
        return integerJson(static_cast<qlonglong>(valueAt<UA_Int64>(data)));
    case UA_TYPES_UINT64:
        return integerJson(static_cast<qulonglong>(valueAt<UA_UInt64>(data)));
    case UA_TYPES_FLOAT: return static_cast<double>(valueAt<UA_Float>(data));
    case UA_TYPES_DOUBLE: return valueAt<UA_Double>(data);
    case UA_TYPES_STRING: return nullUnlessText(toQString(valueAt<UA_String>(data)));
    case UA_TYPES_BYTESTRING:
        // ByteString travels as base64, which is ASCII, so reading it as Latin-1 loses nothing.
        return nullUnlessText(QString::fromLatin1(toQByteArray(valueAt<UA_ByteString>(data)).toBase64()));
    case UA_TYPES_DATETIME: return dateTimeToJson(valueAt<UA_DateTime>(data));
    case UA_TYPES_GUID: return toQUuid(valueAt<UA_Guid>(data)).toString(QUuid::WithoutBraces);
    default: return QJsonValue(QJsonValue::Null);
    }
}

// --- the element rule ---

long long saturatingInt64(double number)
{
    // NaN gives 0 and values at or beyond ±2^63 clamp. The upper test uses >= because 2^63 itself
    // is one past int64Max, while -2^63 still casts exactly.
    if (std::isnan(number))
        return 0;
    if (number >= 9223372036854775808.0)  // 2^63
        return int64Max;
    if (number < -9223372036854775808.0)
        return int64Min;
    return static_cast<long long>(number);
}

long long saturatingAdd(long long a, long long b)
{
    long long sum = 0;
    // A sum can overflow only when both operands share a sign, so the sign of b tells which limit
    // was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? int64Max : int64Min;
    return sum;
}

// Ticks of a JSON number of milliseconds since 1970, truncated toward zero.
UA_DateTime ticksFromUnixMs(double ms)
{
    if (!std::isfinite(ms))
        return std::isnan(ms) ? epochTicks : (ms > 0 ? int64Max : int64Min);
    const double wholeMs = std::trunc(ms);
    long long ticks = 0;
    if (__builtin_mul_overflow(saturatingInt64(wholeMs), ticksPerMs, &ticks))
        return wholeMs > 0 ? int64Max : int64Min;
    // The fraction has the sign of the whole part, so truncating it alone
    // truncates the sum.
    const auto fractionTicks = static_cast<long long>(std::trunc((ms - wholeMs) * ticksPerMs));
    // Worked example: 1.5 ms gives 10000 whole ticks plus 5000 fraction ticks, plus epochTicks,
    // which is 116444736000015000. Likewise, -1.5 ms gives -15000 ticks before the epoch is added.
    return saturatingAdd(saturatingAdd(ticks, fractionTicks), epochTicks);
}

UA_DateTime jsonToDateTime(const QJsonValue& json)
{
    if (json.isDouble())
        return ticksFromUnixMs(json.toDouble());
    if (json.isString()) {
        // A string is read as ISO 8601 with milliseconds; anything that does not parse falls
        // through to the current time.
        const QDateTime time = QDateTime::fromString(json.toString(), Qt::ISODateWithMs);
        if (time.isValid())
            return uaDateTimeFromQDateTime(time);
    }
    return UA_DateTime_now();
}

UA_Guid jsonToGuid(const QJsonValue& json)
{
    if (!json.isString())
        return UA_GUID_NULL;
    const QString text = json.toString();
    // QUuid::fromString gives a null QUuid for text it cannot parse.
    return toUaGuid(QUuid::fromString(QStringView(text)));
}

UA_String jsonToString(const QJsonValue& json, EmptyJsonString emptyString)
{
    // A tagged integer written to a String keeps its exact digits as text.
    if (const std::optional<QString> digits = exactIntegerDigits(json))
        return toUaStringCopy(*digits);
    if (!json.isString())
        return UA_STRING_NULL;
    // Empty mode keeps an empty text as an empty, non-null string.
    return emptyString == EmptyJsonString::Empty ? toUaStringCopyKeepingEmpty(json.toString())
                                                 : toUaStringCopy(json.toString());
}

UA_ByteString jsonToByteString(const QJsonValue& json)
{
    if (!json.isString())
        return UA_BYTESTRING_NULL;
    return toUaByteStringCopy(QByteArray::fromBase64(json.toString().toUtf8()));
}

template <typename T>
void store(void* target, T value)
{
    *static_cast<T*>(target) = value;
}

double numberOrZero(const QJsonValue& json)
{
    // Tagged digits are read as a double, which can round them; this path only serves Float and
    // Double.
    if (const std::optional<QString> digits = exactIntegerDigits(json))
        return digits->toDouble();
    return json.isDouble() ? json.toDouble() : 0.0;
}

// A JSON number as an integer of the type, by the same reading as host
// texts: integral and within range, or refused (the type's default stays).
bool storeInteger(const QJsonValue& json, int typeIndex, void* target)
{
    QString text;
    // Tagged digits pass through exactly. A double is printed with 17 significant digits, which
    // round-trips it, so a fractional value such as 3.5 reaches scalarFromText visibly
    // non-integral.
    if (const std::optional<QString> digits = exactIntegerDigits(json))
        text = *digits;
    else if (json.isDouble())
        text = QString::number(json.toDouble(), 'g', 17);
    else
        return true;  // JSON of another kind gives the default
    UaVariant value;
    if (scalarFromText(static_cast<unsigned short>(typeIndex), text, value.get()) != UA_STATUSCODE_GOOD)
        return false;
    // A byte copy is complete here, because integer types own no memory.
    std::memcpy(target, value->data, UA_TYPES[typeIndex].memSize);
    return true;
}

bool storeFloat(const QJsonValue& json, void* target)
{
    const double number = numberOrZero(json);
    // A finite value beyond FLT_MAX is refused rather than becoming infinity; infinities
    // themselves are stored.
    if (std::isfinite(number) && std::fabs(number) > FLT_MAX)
        return false;
    store<UA_Float>(target, static_cast<float>(number));
    return true;
}

bool isInteger(int typeIndex)
{
    // Relies on the integer types having consecutive indexes from SBYTE to UINT64.
    return typeIndex >= UA_TYPES_SBYTE && typeIndex <= UA_TYPES_UINT64;
}

bool storeElement(const QJsonValue& json, int typeIndex, void* target, EmptyJsonString emptyString)
{
    if (isInteger(typeIndex))
        return storeInteger(json, typeIndex, target);
    switch (typeIndex) {
    // Only JSON true gives true; the string "true" or the number 1 gives false.
    case UA_TYPES_BOOLEAN: store<UA_Boolean>(target, json.isBool() && json.toBool()); break;
    case UA_TYPES_FLOAT:
        return storeFloat(json, target);
    // Double takes any number without a range check; non-numbers give 0.
    case UA_TYPES_DOUBLE: store<UA_Double>(target, numberOrZero(json)); break;
    case UA_TYPES_STRING: store<UA_String>(target, jsonToString(json, emptyString)); break;
    case UA_TYPES_BYTESTRING: store<UA_ByteString>(target, jsonToByteString(json)); break;
    case UA_TYPES_DATETIME: store<UA_DateTime>(target, jsonToDateTime(json)); break;
    case UA_TYPES_GUID: store<UA_Guid>(target, jsonToGuid(json)); break;
    default: break;
    }
    return true;
}

}  // namespace

QJsonValue inputVariantToJson(const UA_Variant& input, const UA_DataType* type)
{
    // An empty variant, or one of another type, gives null.
    if (!holdsValuesOf(input, type))
        return QJsonValue(QJsonValue::Null);
    return valueToJson(input.data, argumentTypeIndex(type));
}

QJsonArray inputVariantArrayToJson(const UA_Variant& input, const UA_DataType* type)
{
    QJsonArray out;
    const int typeIndex = argumentTypeIndex(type);
    if (!holdsValuesOf(input, type) || input.arrayLength == 0 || typeIndex < 0)
        return out;
    const auto* element = static_cast<const char*>(input.data);
    // Steps through the raw element storage by the type's memSize.
    for (size_t i = 0; i < input.arrayLength; ++i, element += type->memSize)
        out.append(valueToJson(element, typeIndex));
    return out;
}

bool jsonToValue(const QJsonValue& json, const UA_DataType* type, void* target, EmptyJsonString emptyString)
{
    const int typeIndex = argumentTypeIndex(type);
    if (typeIndex < 0 || !target)
        return false;
    // Clearing first frees any owned memory and leaves the type's default, which is why a refused
    // value ends up 0.
    UA_clear(target, type);
    return storeElement(json, typeIndex, target, emptyString);
}

bool jsonArrayToVariant(const QJsonArray& array, const UA_DataType* type, UA_Variant* output)
{
    if (!output || argumentTypeIndex(type) < 0)
        return false;
    const auto count = static_cast<size_t>(array.size());
    void* elements = UA_Array_new(count, type);
    if (!elements)
        return false;
    bool allFit = true;
    auto* element = static_cast<char*>(elements);
    for (const QJsonValue& json : array) {
        // Array elements always use Empty mode. The loop continues after a refusal, so every
        // element is set.
        allFit = jsonToValue(json, type, element, EmptyJsonString::Empty) && allFit;
        element += type->memSize;
    }
    // The variant takes the array over, elements' strings included.
    UA_Variant_setArray(output, elements, count, type);
    return allFit;
}

bool jsonToScalarVariant(const QJsonValue& json, const UA_DataType* type, UA_Variant* output,
                         EmptyJsonString emptyString)
{
    if (!output || argumentTypeIndex(type) < 0)
        return false;
    void* value = UA_new(type);
    if (!value)
        return false;
    const bool fits = jsonToValue(json, type, value, emptyString);
    // The variant takes the allocated value without copying, even when the value was refused.
    UA_Variant_setScalar(output, value, type);
    return fits;
}
