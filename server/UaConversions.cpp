/*
 * Copies text, bytes, times and GUIDs between Qt types and open62541 stack types. Stack-bound
 * copies use UA_malloc, except toUAString, which uses std::malloc and adds a trailing zero. Empty
 * input yields the null string. Times pass through Unix milliseconds, using the 1601-to-1970
 * offset of 11644473600 seconds expressed in 100 ns ticks.
 */
#include "UaConversions.h"

#include <cstdlib>
#include <cstring>
#include <limits>

QString toQString(const UA_String& text)
{
    if (!text.data || text.length == 0)
        return QString();
    // The length bounds the read, so the stack string need not be zero-terminated. It is cast to
    // int for Qt's API.
    return QString::fromUtf8(reinterpret_cast<const char*>(text.data), static_cast<int>(text.length));
}

QByteArray toQByteArray(const UA_ByteString& bytes)
{
    if (!bytes.data || bytes.length == 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(bytes.data), static_cast<int>(bytes.length));
}

UA_String toUaStringCopy(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    UA_String out = UA_STRING_NULL;
    if (utf8.isEmpty())
        return out;
    out.data = static_cast<UA_Byte*>(UA_malloc(static_cast<size_t>(utf8.size())));
    if (!out.data)
        return out;
    std::memcpy(out.data, utf8.constData(), static_cast<size_t>(utf8.size()));
    out.length = static_cast<size_t>(utf8.size());
    return out;
}

UA_String toUAString(QByteArray& bytes)
{
    UA_String out = UA_STRING_NULL;
    if (bytes.isEmpty())
        return out;
    const size_t size = static_cast<size_t>(bytes.size());
    // One extra byte holds the zero terminator, which the length does not count.
    auto* data = static_cast<UA_Byte*>(std::malloc(size + 1));
    if (!data)
        return out;
    std::memcpy(data, bytes.constData(), size);
    data[size] = 0;
    out.data = data;
    out.length = size;
    return out;
}

long long unixMsFromUaDateTime(UA_DateTime ticks)
{
    constexpr long long epochTicks = 116444736000000000LL;
    // Far before 1601 the subtraction would overflow; there both terms are
    // negative, so dividing first truncates the same way.
    if (ticks < std::numeric_limits<long long>::min() + epochTicks)
        return ticks / 10000 - epochTicks / 10000;
    // Example: epochTicks gives 0, epochTicks + 10000 gives 1, and epochTicks - 1 also gives 0
    // because division truncates toward zero.
    return (ticks - epochTicks) / 10000;
}

UA_DateTime uaDateTimeFromQDateTime(const QDateTime& time)
{
    return uaDateTimeFromUnixMs(time.toMSecsSinceEpoch());
}

QDateTime toQDateTimeUtc(UA_DateTime ticks)
{
    return QDateTime::fromMSecsSinceEpoch(unixMsFromUaDateTime(ticks), Qt::UTC);
}

UA_String toUaStringCopyKeepingEmpty(const QString& text)
{
    if (!text.isEmpty())
        return toUaStringCopy(text);
    UA_String out = UA_STRING_NULL;
    // A sentinel pointer with length 0 is how the stack tells an empty string from the null one,
    // whose data is null.
    out.data = static_cast<UA_Byte*>(UA_EMPTY_ARRAY_SENTINEL);
    return out;
}

UA_ByteString toUaByteStringCopy(const QByteArray& bytes)
{
    UA_ByteString out = UA_BYTESTRING_NULL;
    if (bytes.isEmpty())
        return out;
    out.data = static_cast<UA_Byte*>(UA_malloc(static_cast<size_t>(bytes.size())));
    if (!out.data)
        return out;
    std::memcpy(out.data, bytes.constData(), static_cast<size_t>(bytes.size()));
    out.length = static_cast<size_t>(bytes.size());
    return out;
}

QUuid toQUuid(const UA_Guid& guid)
{
    const UA_Byte* d = guid.data4;
    // Fields map one to one and the data4 bytes keep their order, so toUaGuid undoes this exactly.
    return QUuid(guid.data1, guid.data2, guid.data3, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
}

UA_Guid toUaGuid(const QUuid& uuid)
{
    UA_Guid guid;
    guid.data1 = uuid.data1;
    guid.data2 = uuid.data2;
    guid.data3 = uuid.data3;
    std::memcpy(guid.data4, uuid.data4, sizeof guid.data4);
    return guid;
}
