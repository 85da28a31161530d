/*
 * Expands placeholders by scanning the text with one regular expression, copying the stretches
 * between matches unchanged and passing each captured name to resolve. resolve handles
 * INSTANCE.NAME first, then strips an .EPOCH_TIME_MS suffix to choose the value's time over its
 * text. It adds each unfound key to the caller's list once. An unresolved placeholder is copied
 * back whole, percent signs included.
 */
#include "runner/Placeholders.h"

#include <QRegularExpression>
#include <QStringList>

namespace {
const QString instanceNameKey = QStringLiteral("INSTANCE.NAME");
const QString epochSuffix = QStringLiteral(".EPOCH_TIME_MS");

// A key neither begins nor ends with white space, so "50% to 60%" holds no
// placeholder.
const QRegularExpression& placeholderPattern()
{
    // A key is one non-space character, or non-space at both ends with anything but % and ;
    // between: "%a b%" yields key "a b", while "% a%" matches nothing.
    static const QRegularExpression pattern(QStringLiteral("%([^%;\\s](?:[^%;]*[^%;\\s])?)%"));
    return pattern;
}

std::optional<QString> resolve(const QString& name, const Placeholders::ValueLookup& lookup,
                               const std::optional<QString>& instanceName, QStringList* missingKeys)
{
    // Without an instanceName, INSTANCE.NAME is looked up like any other key.
    if (name == instanceNameKey && instanceName)
        return *instanceName;
    const bool wantsTime = name.endsWith(epochSuffix);
    // "temp.EPOCH_TIME_MS" looks up "temp" and yields its time; if "temp" is not found, the
    // missing list names "temp", not the full placeholder.
    const QString key = wantsTime ? name.left(name.size() - epochSuffix.size()) : name;
    const std::optional<StoredValue> value = lookup(key);
    if (!value) {
        if (!missingKeys->contains(key))
            missingKeys->append(key);
        return std::nullopt;
    }
    return wantsTime ? QString::number(value->time.toMSecsSinceEpoch()) : value->text;
}
}  // namespace

QString Placeholders::expand(const QString& text, const ValueLookup& lookup, const std::optional<QString>& instanceName,
                             QString* missing)
{
    // Most texts hold no placeholder: they come back shared, without a match.
    if (!text.contains(QLatin1Char('%'))) {
        if (missing)
            missing->clear();
        return text;
    }
    QString out;
    QStringList missingKeys;
    int last = 0;
    auto matches = placeholderPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // last moves to the end of each match, so the next copied gap starts right after this
        // placeholder; midRef copies no intermediate string.
        out += text.midRef(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const std::optional<QString> replacement = resolve(match.captured(1), lookup, instanceName, &missingKeys);
        out += replacement ? *replacement : match.captured(0);
    }
    out += text.midRef(last);
    if (missing)
        *missing = missingKeys.join(QStringLiteral(", "));
    return out;
}
