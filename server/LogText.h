// Texts that a client chose, made safe for one log line: nothing in them can
// end the line, colour a terminal, close the quotes around them or fill the
// log.
#pragma once

#include <QString>

#include <cstdarg>
#include <cstddef>

// Longest client-supplied text that a log line carries; the rest is cut and
// marked with logTextCutMarker.
constexpr int maxLogTextLength = 256;
extern const QString logTextCutMarker;

// Backslash, double quote and every control or direction-changing character
// escaped, cut after maxLogTextLength characters.
QString escapedLogText(const QString& text);
// The same from UTF-8 bytes; only the bytes needed for the cut are decoded.
QString escapedLogText(const char* utf8, size_t length);
// escapedLogText in double quotes: the form for client texts in our own lines.
QString quotedLogText(const QString& text);

// printf formatting of a stack message whose string arguments are escaped
// and cut as above; the message's own quotes stay around them.
QString formatWithEscapedTexts(const char* format, va_list args);
