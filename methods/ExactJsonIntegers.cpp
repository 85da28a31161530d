/*
 * Carries integers too long for a double through Qt's JSON classes by turning them into tagged
 * strings before parsing, and back into bare numbers after serialising. tagLongIntegers scans the
 * raw text outside string literals and wraps each long integer lexeme in quotes with the tag, so
 * parseJsonKeepingIntegers hands QJsonDocument only strings it can hold exactly. exactIntegerJson
 * and exactIntegerDigits build and read those tagged strings inside a tree.
 * compactJsonWithIntegers removes the quotes and tag from serialised output. The tag and its
 * escaped form are built once, on first use, and shared by all four public functions.
 */
#include "methods/ExactJsonIntegers.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>

namespace {

const QString& tag()
{
    // Built on the first call and reused, so every tagged value made in this process carries the
    // same random part.
    static const QString value =
        QStringLiteral("\u0001exact-integer:") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char(':');
    return value;
}

// The tag as it appears inside a JSON string literal.
const QString& escapedTag()
{
    static const QString value = [] {
        // Serialises a one-element array holding the tag and cuts two characters at each end,
        // because the leading control character is written escaped and so differs in serialised
        // text from tag() itself.
        const QString array = QString::fromUtf8(QJsonDocument(QJsonArray{tag()}).toJson(QJsonDocument::Compact));
        return array.mid(2, array.size() - 4);  // without [" and "]
    }();
    return value;
}

// More significant digits than a double holds exactly.
bool beyondExactDouble(const QString& lexeme)
{
    // Counts digits without the minus sign. For example, -1234567890123456 has 16 digits and is
    // tagged, while any 15-digit value stays a plain number, since it is below 2^53.
    const int digits = lexeme.size() - (lexeme.startsWith(QLatin1Char('-')) ? 1 : 0);
    return digits > 15;
}

bool isNumberChar(QChar c)
{
    return c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('.') ||
           c == QLatin1Char('e') || c == QLatin1Char('E');
}

// Rewrites integer literals outside strings that a double would round.
QString tagLongIntegers(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool inString = false;
    // String literals are copied unchanged. An escaped character is copied together with its
    // backslash, so an escaped quote does not end the string.
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inString) {
            out.append(c);
            if (c == QLatin1Char('\\') && i + 1 < text.size())
                out.append(text.at(++i));
            else if (c == QLatin1Char('"'))
                inString = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            inString = true;
            out.append(c);
            continue;
        }
        // Only a digit or a minus sign can start a number; anything else, including the letters of
        // true, false and null, is copied as is.
        if (!c.isDigit() && c != QLatin1Char('-')) {
            out.append(c);
            continue;
        }
        int end = i;
        // Takes the longest run of number characters, so 1.5e3 or 12345678901234567.0 stays whole
        // and then fails the integer test below.
        while (end < text.size() && isNumberChar(text.at(end)))
            ++end;
        const QString lexeme = text.mid(i, end - i);
        static const QRegularExpression integer(QStringLiteral("^-?\\d+$"));
        if (integer.match(lexeme).hasMatch() && beyondExactDouble(lexeme))
            out += QLatin1Char('"') + escapedTag() + lexeme + QLatin1Char('"');
        else
            out += lexeme;
        // Resumes after the lexeme; the loop's ++i lands on end.
        i = end - 1;
    }
    return out;
}

}  // namespace

QJsonValue exactIntegerJson(const QString& digits)
{
    return tag() + digits;
}

std::optional<QString> exactIntegerDigits(const QJsonValue& json)
{
    if (!json.isString())
        return std::nullopt;
    const QString text = json.toString();
    if (!text.startsWith(tag()))
        return std::nullopt;
    // Returns everything after the tag; for example, the tag followed by 9007199254740993 gives
    // 9007199254740993.
    return text.mid(tag().size());
}

QJsonDocument parseJsonKeepingIntegers(const QByteArray& text, QJsonParseError* error)
{
    // Parse error offsets refer to the rewritten text, which is longer wherever an integer was
    // tagged.
    return QJsonDocument::fromJson(tagLongIntegers(QString::fromUtf8(text)).toUtf8(), error);
}

QString compactJsonWithIntegers(const QJsonDocument& document)
{
    QString text = QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    // Skips the regular expression pass when nothing was tagged.
    if (!text.contains(escapedTag()))
        return text;
    // Matches a quoted string made of the escaped tag, an optional minus and digits, and replaces
    // the whole quoted string with the digits alone.
    const QRegularExpression tagged(QLatin1Char('"') + QRegularExpression::escape(escapedTag()) +
                                    QStringLiteral("(-?\\d+)\""));
    return text.replace(tagged, QStringLiteral("\\1"));
}
