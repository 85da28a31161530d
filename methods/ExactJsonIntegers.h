// Qt 5 keeps every JSON number as a double, which cannot hold every 64-bit
// integer (2^53 + 1 becomes 2^53). Integers beyond a double's exact range
// travel inside the JSON tree as tagged strings that hold their digits; the
// tag carries a random part made at start-up, so no text from a client or
// the host can pass for one.
#pragma once

#include <QJsonDocument>
#include <QJsonValue>
#include <QString>

#include <optional>

// The tagged form of an integer's decimal digits.
QJsonValue exactIntegerJson(const QString& digits);
// The digits of a tagged integer; none for any other JSON value.
std::optional<QString> exactIntegerDigits(const QJsonValue& json);

// Parses JSON text; integer literals beyond a double's exact range become tagged.
QJsonDocument parseJsonKeepingIntegers(const QByteArray& text, QJsonParseError* error);
// Compact JSON text in which tagged integers are plain numbers again.
QString compactJsonWithIntegers(const QJsonDocument& document);
