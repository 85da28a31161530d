/*
 * Converts between the texts the host exchanges and open62541 scalars, chosen by an index into
 * UA_TYPES. A table holds one pair of plain functions per type, a writer from scalar to text and a
 * reader from text to scalar. scalarFromText allocates a default value of the type, lets the
 * reader fill it and hands it to the variant. textFromScalar runs the writer on the variant's
 * data. The worker's convertValue and convertToVariant wrap these two and put any failure text in
 * the record's lastError.
 */
#include "address_space/ValueConversion.h"

#include "server/OPC_UAWorker.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"

#include <QDebug>
#include <QRegularExpression>
#include <QUuid>

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace {

using ToText = QString (*)(const void* data);
using FromText = UA_StatusCode (*)(const QString& text, void* out);

// --- reading texts ---

// Qt reads "1e999" as not a number at all; the pattern tells an overflow
// from a text that is no number.
bool looksNumeric(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    return number.match(text).hasMatch();
}

// Checked before Qt parses the text, so "NaN", "+nan", "-Inf" and "Infinity" are accepted in any
// letter case, and every NaN spelling gives a quiet NaN.
std::optional<double> specialFloat(const QString& text)
{
    const QString lower = text.toLower();
    if (lower == QLatin1String("nan") || lower == QLatin1String("-nan") || lower == QLatin1String("+nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (lower == QLatin1String("inf") || lower == QLatin1String("+inf") || lower == QLatin1String("infinity"))
        return std::numeric_limits<double>::infinity();
    if (lower == QLatin1String("-inf") || lower == QLatin1String("-infinity"))
        return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

UA_StatusCode readDouble(const QString& raw, double* out)
{
    const QString text = raw.trimmed();
    if (const std::optional<double> special = specialFloat(text)) {
        *out = *special;
        return UA_STATUSCODE_GOOD;
    }
    bool ok = false;
    *out = text.toDouble(&ok);
    if (ok)
        return UA_STATUSCODE_GOOD;
    return looksNumeric(text) ? UA_STATUSCODE_BADOUTOFRANGE : UA_STATUSCODE_BADTYPEMISMATCH;
}

// Compares in long double so that both the limits of the target type and the value can be held
// before the cast; for Int16, 40000 is above 32767 and gives BadOutOfRange with out untouched.
template <typename T>
UA_StatusCode inRange(long double value, T* out)
{
    if (value < static_cast<long double>(std::numeric_limits<T>::min()) ||
        value > static_cast<long double>(std::numeric_limits<T>::max()))
        return UA_STATUSCODE_BADOUTOFRANGE;
    *out = static_cast<T>(value);
    return UA_STATUSCODE_GOOD;
}

// Decimal integers exactly; an integral number in other notation ("1e3")
// while a double holds it exactly.
template <typename T>
UA_StatusCode readInteger(const QString& raw, void* out)
{
    const QString text = raw.trimmed();
    bool ok = false;
    // Decimal parsing comes first so that integers beyond 2^53, such as Int64 values, are read
    // exactly rather than through a double.
    if constexpr (std::is_signed_v<T>) {
        const qlonglong value = text.toLongLong(&ok, 10);
        if (ok)
            return inRange<T>(value, static_cast<T*>(out));
    } else {
        const qulonglong value = text.toULongLong(&ok, 10);
        if (ok)
            return inRange<T>(value, static_cast<T*>(out));
    }
    double number = 0;
    const UA_StatusCode read = readDouble(text, &number);
    if (read != UA_STATUSCODE_GOOD)
        return read;
    // Above 2^53 a double can no longer hold every integer, so "1e17" could not be known to be
    // exact and is refused.
    constexpr double exactLimit = 9007199254740992.0;  // 2^53
    // A fraction counts as out of range rather than as a mismatch: "1.5" read into Int32 gives
    // BadOutOfRange, while "1e3" gives 1000.
    if (!std::isfinite(number) || number != std::trunc(number) || std::fabs(number) > exactLimit)
        return UA_STATUSCODE_BADOUTOFRANGE;
    return inRange<T>(number, static_cast<T*>(out));
}

UA_StatusCode readBoolean(const QString& raw, void* out)
{
    const QString text = raw.trimmed();
    auto* value = static_cast<UA_Boolean*>(out);
    // The text is trimmed first, so " TRUE " is true; any other word, such as "yes", fails the
    // integer parse and gives BadTypeMismatch, while "2" is true and "0" is false.
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
        text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        *value = text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        return UA_STATUSCODE_GOOD;
    }
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok, 10);
    if (!ok)
        return UA_STATUSCODE_BADTYPEMISMATCH;
    *value = number != 0;
    return UA_STATUSCODE_GOOD;
}

UA_StatusCode readFloat(const QString& text, void* out)
{
    double number = 0;
    const UA_StatusCode read = readDouble(text, &number);
    if (read != UA_STATUSCODE_GOOD)
        return read;
    // Only finite values are checked, so "1e39" is out of range for a Float while NaN and
    // infinities pass through; tiny magnitudes round toward zero in the cast instead of failing.
    if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max())
        return UA_STATUSCODE_BADOUTOFRANGE;
    *static_cast<UA_Float*>(out) = static_cast<float>(number);
    return UA_STATUSCODE_GOOD;
}

UA_StatusCode readDoubleInto(const QString& text, void* out)
{
    return readDouble(text, static_cast<UA_Double*>(out));
}

UA_StatusCode readString(const QString& text, void* out)
{
    UA_String value = toUaStringCopyKeepingEmpty(text);
    // A null data pointer is reported as BadOutOfMemory, so an empty text must come back from the
    // copy with non-null data to count as good.
    if (!value.data)
        return UA_STATUSCODE_BADOUTOFMEMORY;
    *static_cast<UA_String*>(out) = value;
    return UA_STATUSCODE_GOOD;
}

UA_StatusCode readDateTime(const QString& text, void* out)
{
    const std::optional<UA_DateTime> ticks = dateTimeFromText(text.trimmed());
    if (!ticks)
        return UA_STATUSCODE_BADTYPEMISMATCH;
    *static_cast<UA_DateTime*>(out) = *ticks;
    return UA_STATUSCODE_GOOD;
}

UA_StatusCode readGuid(const QString& text, void* out)
{
    const QString trimmed = text.trimmed();
    const QUuid uuid = QUuid::fromString(QStringView(trimmed));
    // QUuid gives a null value both for an unreadable text and for the nil GUID; counting 32 zeros
    // lets the written-out nil GUID through and refuses the rest.
    if (uuid.isNull() && trimmed.count(QLatin1Char('0')) != 32)
        return UA_STATUSCODE_BADTYPEMISMATCH;
    *static_cast<UA_Guid*>(out) = toUaGuid(uuid);
    return UA_STATUSCODE_GOOD;
}

UA_StatusCode readByteString(const QString& text, void* out)
{
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return UA_STATUSCODE_BADTYPEMISMATCH;
    UA_ByteString value = toUaByteStringCopy(*decoded);
    if (!decoded.decoded.isEmpty() && !value.data)
        return UA_STATUSCODE_BADOUTOFMEMORY;
    // An empty decoded text is stored with open62541's empty-array sentinel, so an empty
    // ByteString stays distinct from a null one.
    if (!value.data)
        value.data = static_cast<UA_Byte*>(UA_EMPTY_ARRAY_SENTINEL);
    *static_cast<UA_ByteString*>(out) = value;
    return UA_STATUSCODE_GOOD;
}

// --- writing texts ---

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

// Four decimals are what hosts have always received; they stay wherever they
// read back to the same value, and the shortest exact text serves the rest.
template <typename T>
QString floatingText(const void* data)
{
    const T value = *static_cast<const T*>(data);
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // For a value of 1.5, "1.5000" reads back as 1.5 and is kept; for 1.23456, "1.2346" differs,
    // so to_chars writes "1.23456"; for 1e-5, "0.0000" reads back as 0, so the text becomes
    // "1e-05".
    const QString fourDecimals = QString::number(static_cast<double>(value), 'F', 4);
    T readBack = 0;
    // A Float is read back through readFloat so that the comparison happens at float precision,
    // where "0.1000" does equal 0.1f.
    if constexpr (std::is_same_v<T, float>)
        readFloat(fourDecimals, &readBack);
    else
        readDouble(fourDecimals, &readBack);
    if (readBack == value)
        return fourDecimals;
    // The shortest round-trip text of a float or double fits well within 64 characters.
    char buffer[64];
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, static_cast<int>(written.ptr - buffer));
}

QString stringText(const void* data)
{
    return toQString(*static_cast<const UA_String*>(data));
}

QString dateTimeValueText(const void* data)
{
    return dateTimeText(*static_cast<const UA_DateTime*>(data));
}

QString guidText(const void* data)
{
    return toQUuid(*static_cast<const UA_Guid*>(data)).toString(QUuid::WithoutBraces);
}

QString byteStringText(const void* data)
{
    return QString::fromLatin1(toQByteArray(*static_cast<const UA_ByteString*>(data)).toBase64());
}

struct Conversion {
    ToText toText;
    FromText fromText;
};

// Indexed by dataTypeIndex; the order is UA_TYPES' order.
const Conversion conversions[] = {
    {booleanText, readBoolean},                         // Boolean
    {signedText<UA_SByte>, readInteger<UA_SByte>},      // SByte
    {unsignedText<UA_Byte>, readInteger<UA_Byte>},      // Byte
    {signedText<UA_Int16>, readInteger<UA_Int16>},      // Int16
    {unsignedText<UA_UInt16>, readInteger<UA_UInt16>},  // UInt16
    {signedText<UA_Int32>, readInteger<UA_Int32>},      // Int32
    {unsignedText<UA_UInt32>, readInteger<UA_UInt32>},  // UInt32
    {signedText<UA_Int64>, readInteger<UA_Int64>},      // Int64
    {unsignedText<UA_UInt64>, readInteger<UA_UInt64>},  // UInt64
    {floatingText<UA_Float>, readFloat},                // Float
    {floatingText<UA_Double>, readDoubleInto},          // Double
    {stringText, readString},                           // String
    {dateTimeValueText, readDateTime},                  // DateTime
    {guidText, readGuid},                               // Guid
    {byteStringText, readByteString},                   // ByteString
};
constexpr unsigned textTypeCount = sizeof(conversions) / sizeof(conversions[0]);
static_assert(textTypeCount == UA_TYPES_BYTESTRING + 1, "one row per type Boolean .. ByteString");
static_assert(UA_TYPES_BOOLEAN == 0 && UA_TYPES_DOUBLE == 10 && UA_TYPES_GUID == 13, "rows follow UA_TYPES");

const Conversion* conversionFor(unsigned short dataTypeIndex)
{
    // Any index past ByteString, such as that of a structure type, has no row and yields null,
    // which callers treat as BadNotSupported or as no text.
    return dataTypeIndex < textTypeCount ? &conversions[dataTypeIndex] : nullptr;
}

void warn(const QString& text)
{
    // The logger is built without file, line or function, so the warning carries only the text.
    QMessageLogger(nullptr, 0, nullptr).warning() << text;
}

QString typeName(unsigned short typeIndex)
{
    // An index outside UA_TYPES is shown as its number.
    return typeIndex < UA_TYPES_COUNT ? QString::fromUtf8(UA_TYPES[typeIndex].typeName) : QString::number(typeIndex);
}

// DateTime counts 100-nanosecond ticks, 10000 per millisecond.
constexpr long long ticksPerMs = 10000;

}  // namespace

bool hasTextForm(unsigned short typeIndex)
{
    return conversionFor(typeIndex) != nullptr;
}

UA_StatusCode scalarFromText(unsigned short typeIndex, const QString& text, UA_Variant* out)
{
    const Conversion* conversion = conversionFor(typeIndex);
    if (!conversion)
        return UA_STATUSCODE_BADNOTSUPPORTED;
    const UA_DataType* type = &UA_TYPES[typeIndex];
    // The value is owned here until the conversion succeeds: on failure it is deleted and out
    // stays as it was, and on success UA_Variant_setScalar takes it over without copying.
    void* value = UA_new(type);
    if (!value)
        return UA_STATUSCODE_BADOUTOFMEMORY;
    const UA_StatusCode status = conversion->fromText(text, value);
    if (status != UA_STATUSCODE_GOOD) {
        UA_delete(value, type);
        return status;
    }
    UA_Variant_setScalar(out, value, type);
    return UA_STATUSCODE_GOOD;
}

std::optional<QString> textFromScalar(unsigned short typeIndex, const void* data)
{
    const Conversion* conversion = conversionFor(typeIndex);
    // A null data pointer, as in an empty variant, gives no text, just like a type without a row.
    if (!conversion || !data)
        return std::nullopt;
    return conversion->toText(data);
}

QString conversionFailure(unsigned short typeIndex, const QString& text, UA_StatusCode status)
{
    // Texts over 64 characters are cut to 64 and followed by "..." so that a long input cannot
    // swell the error text.
    const QString shown = text.size() > 64 ? text.left(64) + QStringLiteral("...") : text;
    switch (status) {
        case UA_STATUSCODE_BADOUTOFRANGE:
            return QStringLiteral("Value \"%1\" is out of range for %2").arg(shown, typeName(typeIndex));
        case UA_STATUSCODE_BADTYPEMISMATCH:
            return QStringLiteral("Value \"%1\" is not a %2").arg(shown, typeName(typeIndex));
        case UA_STATUSCODE_BADNOTSUPPORTED:
            return QStringLiteral("Unsupported node data type (") + QString::number(typeIndex) + QStringLiteral(")");
        default:
            return QStringLiteral("Value \"%1\" cannot be shown as %2: %3")
                .arg(shown, typeName(typeIndex), QString::fromLatin1(UA_StatusCode_name(status)));
    }
}

QString dateTimeText(UA_DateTime ticks)
{
    const QDateTime time = toQDateTimeUtc(ticks);
    if (!time.isValid())
        return QString();
    // The remainder is made non-negative so that times before the epoch still give 0 to 9999:
    // ticks of -3 give 9997.
    const long long subMs = ((ticks % ticksPerMs) + ticksPerMs) % ticksPerMs;
    if (subMs == 0)
        return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
    // With 567 ms and 1234 leftover ticks the fraction is 5671234, printed as ".5671234Z"; padding
    // to seven digits keeps a fraction of 1234 as ".0001234Z".
    const long long fraction = static_cast<long long>(time.time().msec()) * ticksPerMs + subMs;
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.")) +
           QStringLiteral("%1Z").arg(fraction, 7, 10, QLatin1Char('0'));
}

std::optional<UA_DateTime> dateTimeFromText(const QString& text)
{
    // Only fractions of four to seven digits are read here, since Qt's ISO parsing keeps
    // milliseconds only; shorter fractions, or none, fall through to Qt below.
    static const QRegularExpression sevenDigits(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\\.(\\d{4,7})Z$"));
    const QRegularExpressionMatch match = sevenDigits.match(text);
    if (match.hasMatch()) {
        const QDateTime seconds = QDateTime::fromString(match.captured(1) + QLatin1Char('Z'), Qt::ISODate);
        if (!seconds.isValid())
            return std::nullopt;
        // The fraction is padded on the right to seven digits, i.e. to 100 ns ticks: ".1234"
        // becomes 1234000 ticks, 123.4 ms, added to the whole seconds.
        const long long fraction = match.captured(2).leftJustified(7, QLatin1Char('0')).toLongLong();
        return uaDateTimeFromUnixMs(seconds.toMSecsSinceEpoch()) + fraction;
    }
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return uaDateTimeFromQDateTime(time);
}

QString OPC_UAWorker::convertValue(CallbackStruct* record, const UA_Variant& value)
{
    // The text follows the record's data type index; the variant's own type is used only to name
    // it when there is no text form, and then the result is an empty text with lastError set.
    if (const std::optional<QString> text = textFromScalar(record->dataTypeIndex, value.data))
        return *text;
    const QString name = value.type ? QString::fromUtf8(value.type->typeName) : QString();
    record->lastError = QStringLiteral("Unsupported node data type (") + name + QStringLiteral(")");
    return QString();
}

UA_Variant OPC_UAWorker::convertToVariant(CallbackStruct& record, QString text)
{
    const unsigned short index = record.dataTypeIndex;
    UaVariant variant;
    const UA_StatusCode status = scalarFromText(index, text, variant.get());
    // A type without a text form is also written to the log, apart from the failure text that goes
    // to the record.
    if (status == UA_STATUSCODE_BADNOTSUPPORTED) {
        warn(QStringLiteral("Unsupported data type: ") + QString::number(index));
        warn(QStringLiteral("[") + QStringLiteral("opc_ua_server") +
             QStringLiteral("] Failed to set scalar value during write. Error code: ") +
             QString::number(UA_STATUSCODE_BADNOTIMPLEMENTED) + QStringLiteral(" Data type: ") +
             QString::number(index));
    }
    if (status != UA_STATUSCODE_GOOD) {
        record.lastError = conversionFailure(index, text, status);
        // On any failure the caller gets the released content of a new holder instead of a value,
        // and the reason is in lastError; a good conversion releases its own variant.
        return UaVariant().release();
    }
    return variant.release();
}
