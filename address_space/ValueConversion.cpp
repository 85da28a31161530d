// Host texts <-> node scalars, by the binding record's data type. One table
// row per supported type (Boolean .. String, the first twelve UA_TYPES).
#include "server/OPC_UAWorker.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"

#include <QDebug>

namespace {

using ToText = QString (*)(const void* data);
using ToVariant = UA_StatusCode (*)(UA_Variant* out, const QString& text, const UA_DataType* type);

template <typename T>
QString signedText(const void* data)
{
    return QString::number(static_cast<qlonglong>(*static_cast<const T*>(data)));
}

template <typename T>
QString unsignedText(const void* data)
{
    return QString::number(static_cast<qulonglong>(*static_cast<const T*>(data)));
}

QString booleanText(const void* data)
{
    return *static_cast<const UA_Boolean*>(data) ? QStringLiteral("1") : QStringLiteral("0");
}

template <typename T>
QString fixedPointText(const void* data)
{
    return QString::number(static_cast<double>(*static_cast<const T*>(data)), 'F', 4);
}

QString stringText(const void* data)
{
    return toQString(*static_cast<const UA_String*>(data));
}

template <typename T>
UA_StatusCode setScalar(UA_Variant* out, T value, const UA_DataType* type)
{
    return UA_Variant_setScalarCopy(out, &value, type);
}

// Texts that are not numbers in range read as 0: Qt's readings return 0 then.
UA_StatusCode booleanVariant(UA_Variant* out, const QString& text, const UA_DataType* type)
{
    return setScalar<UA_Boolean>(out, text.toInt() != 0, type);
}

// Narrow types keep the low bits of the 32-bit reading (two's complement).
template <typename T>
UA_StatusCode fromInt(UA_Variant* out, const QString& text, const UA_DataType* type)
{
    return setScalar(out, static_cast<T>(text.toInt()), type);
}

template <typename T>
UA_StatusCode fromUInt(UA_Variant* out, const QString& text, const UA_DataType* type)
{
    return setScalar(out, static_cast<T>(text.toUInt()), type);
}

UA_StatusCode int64Variant(UA_Variant* out, const QString& text, const UA_DataType* type)
{
    return setScalar<UA_Int64>(out, text.toLongLong(), type);
}

UA_StatusCode uint64Variant(UA_Variant* out, const QString& text, const UA_DataType* type)
{
    return setScalar<UA_UInt64>(out, text.toULongLong(), type);
}

UA_StatusCode floatVariant(UA_Variant* out, const QString& text, const UA_DataType* type)
{
    return setScalar<UA_Float>(out, text.toFloat(), type);
}

UA_StatusCode doubleVariant(UA_Variant* out, const QString& text, const UA_DataType* type)
{
    return setScalar<UA_Double>(out, text.toDouble(), type);
}

// The stack string ends at the first zero byte of the UTF-8 text.
UA_StatusCode stringVariant(UA_Variant* out, const QString& text, const UA_DataType* type)
{
    const QByteArray utf8 = text.toUtf8();
    UaString value(UA_String_fromChars(utf8.constData()));
    if (!value->data)  // the stack marks even an empty string with a sentinel
        return UA_STATUSCODE_BADOUTOFMEMORY;
    return UA_Variant_setScalarCopy(out, value.get(), type);
}

struct Conversion {
    ToText toText;
    ToVariant toVariant;
};

// Indexed by dataTypeIndex; the order is UA_TYPES' order.
const Conversion conversions[] = {
    {booleanText, booleanVariant},                   // Boolean
    {signedText<UA_SByte>, fromInt<UA_SByte>},       // SByte
    {unsignedText<UA_Byte>, fromInt<UA_Byte>},       // Byte
    {signedText<UA_Int16>, fromInt<UA_Int16>},       // Int16
    {unsignedText<UA_UInt16>, fromUInt<UA_UInt16>},  // UInt16
    {signedText<UA_Int32>, fromInt<UA_Int32>},       // Int32
    {unsignedText<UA_UInt32>, fromUInt<UA_UInt32>},  // UInt32
    {signedText<UA_Int64>, int64Variant},            // Int64
    {unsignedText<UA_UInt64>, uint64Variant},        // UInt64
    {fixedPointText<UA_Float>, floatVariant},        // Float
    {fixedPointText<UA_Double>, doubleVariant},      // Double
    {stringText, stringVariant},                     // String
};
constexpr unsigned supportedTypeCount = sizeof(conversions) / sizeof(conversions[0]);
static_assert(supportedTypeCount == UA_TYPES_STRING + 1, "one row per type Boolean .. String");
static_assert(UA_TYPES_BOOLEAN == 0 && UA_TYPES_DOUBLE == 10, "rows follow UA_TYPES");

const Conversion* conversionFor(unsigned short dataTypeIndex)
{
    return dataTypeIndex < supportedTypeCount ? &conversions[dataTypeIndex] : nullptr;
}

void warn(const QString& text)
{
    QMessageLogger(nullptr, 0, nullptr).warning() << text;
}

}  // namespace

QString OPC_UAWorker::convertValue(CallbackStruct* record, const UA_Variant& value)
{
    if (const Conversion* conversion = conversionFor(record->dataTypeIndex))
        return conversion->toText(value.data);
    const QString typeName = value.type ? QString::fromUtf8(value.type->typeName) : QString();
    record->lastError = QStringLiteral("Unsupported node data type (") + typeName + QStringLiteral(")");
    return QString();
}

UA_Variant OPC_UAWorker::convertToVariant(CallbackStruct& record, QString text)
{
    const unsigned short index = record.dataTypeIndex;
    UaVariant variant;
    UA_StatusCode status = UA_STATUSCODE_BADNOTIMPLEMENTED;
    if (const Conversion* conversion = conversionFor(index)) {
        status = conversion->toVariant(variant.get(), text, &UA_TYPES[index]);
    } else {
        warn(QStringLiteral("Unsupported data type: ") + QString::number(index));
        record.lastError =
            QStringLiteral("Unsupported node data type (") + QString::number(index) + QStringLiteral(")");
    }
    if (status != UA_STATUSCODE_GOOD) {
        warn(QStringLiteral("[") + QStringLiteral("opc_ua_server") +
             QStringLiteral("] Failed to set scalar value during write. Error code: ") + QString::number(status) +
             QStringLiteral(" Data type: ") + QString::number(index));
        return UaVariant().release();
    }
    return variant.release();
}
