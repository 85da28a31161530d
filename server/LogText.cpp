/*
 * Escapes and cuts client texts for log lines, and reimplements printf for stack messages so that
 * every %s argument passes through the same escaping. formatWithEscapedTexts walks the format and
 * has parseConversion split each conversion into flags, stars, precision, length and letter. The
 * format helpers then pull the matching type from the va_list and hand that single spec to
 * snprintf. String arguments go through formatText to escapedLogText, which decodes only the bytes
 * the cut keeps and then calls escapeAndCut.
 */
#include "server/LogText.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

const QString logTextCutMarker = QStringLiteral("...[cut]");

namespace {

bool changesDirection(char16_t c)
{
    // Bidirectional embeddings and overrides, isolates, and the left-to-right and right-to-left
    // marks, which reorder the text that follows them on display.
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F;
}

bool needsEscape(char16_t c)
{
    // C0 controls, DEL, C1 controls and the line and paragraph separators; every other unit,
    // surrogate halves of non-BMP characters included, passes unchanged.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || changesDirection(c);
}

void appendEscaped(QString& out, QChar qc)
{
    const char16_t c = qc.unicode();
    switch (c) {
        case '\\':
            out += QLatin1String("\\\\");
            return;
        case '"':
            out += QLatin1String("\\\"");
            return;
        case '\n':
            out += QLatin1String("\\n");
            return;
        case '\r':
            out += QLatin1String("\\r");
            return;
        case '\t':
            out += QLatin1String("\\t");
            return;
        default:
            break;
    }
    if (!needsEscape(c)) {
        out += qc;
        return;
    }
    if (c < 0x100)
        out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(c), 2, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\u%1").arg(static_cast<unsigned>(c), 4, 16, QLatin1Char('0'));
}

QString escapeAndCut(const QString& text, bool longer)
{
    QString out;
    // The limit counts input UTF-16 units, not output, so escapes can lengthen the line: 256
    // control characters give 1024 characters.
    const int kept = std::min(text.size(), maxLogTextLength);
    out.reserve(kept + 16);
    for (int i = 0; i < kept; ++i)
        appendEscaped(out, text.at(i));
    // longer marks bytes that the UTF-8 overload left undecoded, so the marker appears even when
    // the decoded part is short.
    if (longer || text.size() > maxLogTextLength)
        out += logTextCutMarker;
    return out;
}

// One conversion of a printf format, as far as its arguments are concerned.
struct Conversion {
    std::string spec;  // "%...c", stars included
    bool starWidth = false;
    bool starPrecision = false;
    // -1 when no precision was written; a point with no digits gives 0, as printf reads it.
    int precision = -1;  // from digits after the point
    std::string length;
    char conversion = 0;
};

// Example: "%-*.3lld" gives starWidth, precision 3, length "ll", conversion 'd', and the whole
// text as spec. At the end of the format, conversion stays 0 and p stays on the terminating NUL.
const char* parseConversion(const char* p, Conversion& c)
{
    const char* start = p++;  // at '%'
    while (*p && std::strchr("-+ #0'", *p))
        ++p;
    if (*p == '*') {
        c.starWidth = true;
        ++p;
    } else {
        while (*p >= '0' && *p <= '9')
            ++p;
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            c.starPrecision = true;
            ++p;
        } else {
            c.precision = 0;
            while (*p >= '0' && *p <= '9')
                c.precision = c.precision * 10 + (*p++ - '0');
        }
    }
    const char* lengthStart = p;
    while (*p && std::strchr("hljztLq", *p))
        ++p;
    c.length.assign(lengthStart, p);
    c.conversion = *p;
    if (*p)
        ++p;
    c.spec.assign(start, p);
    return p;
}

template <typename T>
QString formatOne(const Conversion& c, int width, int precision, T value)
{
    char buffer[128];
    int n;
    // Star values are passed before the value, in the order printf reads them.
    if (c.starWidth && c.starPrecision)
        n = std::snprintf(buffer, sizeof buffer, c.spec.c_str(), width, precision, value);
    else if (c.starWidth)
        n = std::snprintf(buffer, sizeof buffer, c.spec.c_str(), width, value);
    else if (c.starPrecision)
        n = std::snprintf(buffer, sizeof buffer, c.spec.c_str(), precision, value);
    else
        n = std::snprintf(buffer, sizeof buffer, c.spec.c_str(), value);
    if (n < 0)
        return {};
    // snprintf returns the untruncated length, so n is clamped to the 127 bytes the buffer
    // actually holds.
    return QString::fromUtf8(buffer, std::min(n, static_cast<int>(sizeof buffer) - 1));
}

QString formatSigned(const Conversion& c, int width, int precision, va_list& args)
{
    if (c.length == "l")
        return formatOne(c, width, precision, va_arg(args, long));
    if (c.length == "ll" || c.length == "q" || c.length == "j")
        return formatOne(c, width, precision, va_arg(args, long long));
    if (c.length == "z" || c.length == "t")
        return formatOne(c, width, precision, va_arg(args, std::ptrdiff_t));
    // No length, or h or hh: those arguments arrive promoted to int.
    return formatOne(c, width, precision, va_arg(args, int));
}

QString formatUnsigned(const Conversion& c, int width, int precision, va_list& args)
{
    if (c.length == "l")
        return formatOne(c, width, precision, va_arg(args, unsigned long));
    if (c.length == "ll" || c.length == "q" || c.length == "j")
        return formatOne(c, width, precision, va_arg(args, unsigned long long));
    if (c.length == "z" || c.length == "t")
        return formatOne(c, width, precision, va_arg(args, size_t));
    return formatOne(c, width, precision, va_arg(args, unsigned int));
}

QString formatText(int precision, va_list& args)
{
    const char* text = va_arg(args, const char*);
    if (!text)
        return QStringLiteral("(null)");
    // A precision bounds the read with strnlen, so with "%.3s" at most 3 bytes are examined.
    const size_t length = precision >= 0 ? strnlen(text, static_cast<size_t>(precision)) : std::strlen(text);
    return escapedLogText(text, length);
}

}  // namespace

QString escapedLogText(const QString& text)
{
    return escapeAndCut(text, false);
}

QString escapedLogText(const char* utf8, size_t length)
{
    // Four bytes per character at most: enough to decode the kept part.
    const size_t decoded = std::min(length, static_cast<size_t>(maxLogTextLength) * 4);
    const QString text = QString::fromUtf8(utf8, static_cast<int>(decoded));
    return escapeAndCut(text, decoded < length);
}

QString quotedLogText(const QString& text)
{
    return QLatin1Char('"') + escapedLogText(text) + QLatin1Char('"');
}

QString formatWithEscapedTexts(const char* format, va_list args)
{
    va_list rest;
    // Works on a copy, so the caller's va_list is left as it was; the helpers take rest by
    // reference so that each va_arg advances it.
    va_copy(rest, args);
    QString out;
    const char* p = format;
    while (*p) {
        const char* literal = p;
        while (*p && *p != '%')
            ++p;
        out += QString::fromUtf8(literal, static_cast<int>(p - literal));
        if (!*p)
            break;
        // "%%" prints one percent sign and consumes no argument.
        if (p[1] == '%') {
            out += QLatin1Char('%');
            p += 2;
            continue;
        }
        Conversion c;
        p = parseConversion(p, c);
        // Star arguments come before the value in the list, so they are read first.
        const int width = c.starWidth ? va_arg(rest, int) : 0;
        const int precision = c.starPrecision ? va_arg(rest, int) : c.precision;
        switch (c.conversion) {
            case 'd':
            case 'i':
                out += formatSigned(c, width, precision, rest);
                break;
            case 'u':
            case 'o':
            case 'x':
            case 'X':
                out += formatUnsigned(c, width, precision, rest);
                break;
            case 'c':
                out += formatOne(c, width, precision, va_arg(rest, int));
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                if (c.length == "L")
                    out += formatOne(c, width, precision, va_arg(rest, long double));
                else
                    out += formatOne(c, width, precision, va_arg(rest, double));
                break;
            case 'p':
                out += formatOne(c, width, precision, va_arg(rest, void*));
                break;
            case 's':
                out += formatText(precision, rest);
                break;
            default:
                // Unknown conversion: its arguments cannot be told, so the
                // rest of the message is kept as written.
                out += QString::fromUtf8(c.spec.c_str()) + QString::fromUtf8(p);
                // Also reached for a format ending right after '%' or its digits (conversion 0): p
                // is then on the NUL, so only the spec, such as "%5", is appended.
                va_end(rest);
                return out;
        }
    }
    va_end(rest);
    return out;
}
