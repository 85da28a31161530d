#include "UaConversions.h"

#include <cstdlib>
#include <cstring>

QString toQString(const UA_String& text)
{
    if (!text.data || text.length == 0)
        return QString();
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
    return (ticks - 116444736000000000LL) / 10000;
}

UA_DateTime uaDateTimeFromQDateTime(const QDateTime& time)
{
    return uaDateTimeFromUnixMs(time.toMSecsSinceEpoch());
}
