/*
 * Reads typed fields from a QJsonObject. Each accessor looks the key up through present(), which
 * treats absent and JSON null alike, then checks the type. On a mismatch it adds a fault of the
 * form "label: path: message" to the shared ConfigFaults and returns the fallback or nullopt, so
 * reading goes on. Paths are held as parent and index and turned into text only when a fault needs
 * them. objectElements splits an array into its object elements with their paths, ready for nested
 * ConfigFields.
 */
#include "runner/ConfigFields.h"

#include <QLocale>

#include <cmath>
#include <limits>

void ConfigFaults::add(const QString& path, const QString& message)
{
    // For example, label "cfg.json", path "devices[2].port" and message "missing" give "cfg.json:
    // devices[2].port: missing".
    faults_.append(fileLabel_ + QStringLiteral(": ") + path + QStringLiteral(": ") + message);
}

void ConfigFaults::addForFile(const QString& message)
{
    faults_.append(fileLabel_ + QStringLiteral(": ") + message);
}

QString ConfigPath::text() const
{
    // An index of -1 gives the parent alone; parent "devices" with index 2 gives "devices[2]".
    return index < 0 ? parent : parent + QStringLiteral("[%1]").arg(index);
}

QString ConfigPath::member(const QString& key) const
{
    const QString base = text();
    // At the top level the base is empty and the path is the bare key. Otherwise the key is joined
    // with a dot, as in "devices[2].port".
    return base.isEmpty() ? key : base + QLatin1Char('.') + key;
}

QString ConfigFields::pathOf(const QString& key) const
{
    return path_.member(key);
}

std::optional<QJsonValue> ConfigFields::present(const QString& key) const
{
    const QJsonValue value = object_.value(key);
    // Null counts as absent, so optional accessors return their fallback and required ones report
    // "missing".
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

void ConfigFields::wrongType(const QString& key, const QString& expected) const
{
    fault(key, QStringLiteral("must be %1").arg(expected));
}

std::optional<int> ConfigFields::requiredInteger(const QString& key) const
{
    const std::optional<QJsonValue> value = present(key);
    if (!value) {
        fault(key, QStringLiteral("missing"));
        return std::nullopt;
    }
    // 3.5 fails the floor test, and 3e9 fails the range test. A non-number fails isDouble, and its
    // NaN would also fail the floor test.
    const double number = value->toDouble(std::numeric_limits<double>::quiet_NaN());
    if (!value->isDouble() || std::floor(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max()) {
        wrongType(key, QStringLiteral("an integer"));
        return std::nullopt;
    }
    return static_cast<int>(number);
}

int ConfigFields::integer(const QString& key, int fallback) const
{
    // This check keeps an absent optional key from being reported as "missing" by requiredInteger.
    // A present value of the wrong type still records a fault, and the fallback is returned.
    if (!present(key))
        return fallback;
    return requiredInteger(key).value_or(fallback);
}

std::optional<QString> ConfigFields::requiredText(const QString& key) const
{
    const std::optional<QJsonValue> value = present(key);
    if (!value) {
        fault(key, QStringLiteral("missing"));
        return std::nullopt;
    }
    if (!value->isString()) {
        wrongType(key, QStringLiteral("a text"));
        return std::nullopt;
    }
    return value->toString();
}

QString ConfigFields::text(const QString& key, const QString& fallback) const
{
    if (!present(key))
        return fallback;
    return requiredText(key).value_or(fallback);
}

bool ConfigFields::flag(const QString& key, bool fallback) const
{
    const std::optional<QJsonValue> value = present(key);
    if (!value)
        return fallback;
    // There is no required form of a flag. A wrong type is recorded, and the fallback is still
    // used.
    if (!value->isBool()) {
        wrongType(key, QStringLiteral("true or false"));
        return fallback;
    }
    return value->toBool();
}

std::optional<double> ConfigFields::number(const QString& key) const
{
    const std::optional<QJsonValue> value = present(key);
    if (!value)
        return std::nullopt;
    if (!value->isDouble()) {
        wrongType(key, QStringLiteral("a number"));
        return std::nullopt;
    }
    return value->toDouble();
}

std::optional<QString> ConfigFields::scalarText(const QString& key) const
{
    const std::optional<QJsonValue> value = present(key);
    if (!value)
        return std::nullopt;
    if (value->isString())
        return value->toString();
    if (value->isDouble())
        return QString::number(value->toDouble(), 'g', QLocale::FloatingPointShortest);
    wrongType(key, QStringLiteral("a text or a number"));
    return std::nullopt;
}

QJsonArray ConfigFields::array(const QString& key) const
{
    const std::optional<QJsonValue> value = present(key);
    if (!value)
        return {};
    if (!value->isArray()) {
        wrongType(key, QStringLiteral("an array"));
        return {};
    }
    return value->toArray();
}

QJsonObject ConfigFields::object(const QString& key) const
{
    const std::optional<QJsonValue> value = present(key);
    if (!value)
        return {};
    if (!value->isObject()) {
        wrongType(key, QStringLiteral("an object"));
        return {};
    }
    return value->toObject();
}

SettingsMap ConfigFields::textMap(const QString& key) const
{
    SettingsMap map;
    // When the key is no object, object() has already recorded the fault and returns an empty
    // object, so the loop does nothing.
    const QJsonObject members = object(key);
    for (auto it = members.begin(); it != members.end(); ++it) {
        const QJsonValue value = it.value();
        if (value.isString())
            map.insert(it.key(), value.toString());
        else
            ConfigFields(members, pathOf(key), faults_).wrongType(it.key(), QStringLiteral("a text"));
    }
    return map;
}

QVector<ConfigElement> objectElements(const QJsonArray& array, const QString& path, ConfigFaults& faults)
{
    QVector<ConfigElement> elements;
    elements.reserve(array.size());
    for (int index = 0; index < array.size(); ++index) {
        const QJsonValue element = array.at(index);
        if (!element.isObject()) {
            // A non-object element is reported by its index and skipped. The result can be shorter
            // than the array, so each element's position comes from its path, not from its place
            // in the vector.
            faults.add(ConfigPath{path, index}.text(), QStringLiteral("must be an object"));
            continue;
        }
        elements.append({element.toObject(), ConfigPath{path, index}});
    }
    return elements;
}
