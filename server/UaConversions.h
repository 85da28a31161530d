// Conversions between Qt and stack types, all in one place.
#pragma once

#include "UaStack.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

// Text of a stack string, decoded as UTF-8 with exactly the string's length.
QString toQString(const UA_String& text);
QByteArray toQByteArray(const UA_ByteString& bytes);

// A freshly allocated stack string holding the UTF-8 bytes of text; the
// caller owns it (clear it, or hand it to the stack).
UA_String toUaStringCopy(const QString& text);

// A freshly malloc'ed stack string owning a copy of bytes, with one zero byte
// after the data that the length does not count; the null string when bytes
// is empty or memory runs out.
UA_String toUAString(QByteArray& bytes);

// Milliseconds since 1970-01-01 UTC <-> the stack's 100 ns ticks since 1601.
// Saturates at the DateTime limits instead of overflowing for far-off times.
constexpr UA_DateTime uaDateTimeFromUnixMs(long long ms)
{
    constexpr long long epochTicks = 116444736000000000LL;
    long long ticks = 0;
    if (__builtin_mul_overflow(ms, 10000LL, &ticks) || __builtin_add_overflow(ticks, epochTicks, &ticks))
        return ms > 0 ? UA_INT64_MAX : UA_INT64_MIN;
    return ticks;
}
// Truncates toward zero: one tick before 1970 is still millisecond 0.
long long unixMsFromUaDateTime(UA_DateTime ticks);
UA_DateTime uaDateTimeFromQDateTime(const QDateTime& time);
// The instant in UTC; invalid when Qt cannot represent it.
QDateTime toQDateTimeUtc(UA_DateTime ticks);

// Like toUaStringCopy, but an empty text gives an empty (not null) string.
UA_String toUaStringCopyKeepingEmpty(const QString& text);
// A freshly allocated stack byte string holding bytes; the null byte string
// when bytes is empty or memory runs out. The caller owns it.
UA_ByteString toUaByteStringCopy(const QByteArray& bytes);

QUuid toQUuid(const UA_Guid& guid);
UA_Guid toUaGuid(const QUuid& uuid);
