// Typed reading of one JSON object of the configuration file. A field of the
// wrong type, or a required field that is absent, is recorded as a fault
// with its path and the caller gets the fallback, so one pass finds every
// fault of the file.
#pragma once

#include "host/records.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

class ConfigFaults {
public:
    explicit ConfigFaults(const QString& fileLabel) : fileLabel_(fileLabel) {}

    void add(const QString& path, const QString& message);
    void addForFile(const QString& message);
    const QStringList& list() const { return faults_; }

private:
    QString fileLabel_;
    QStringList faults_;
};

// Where a field or element sits in the file, as text only when a fault names
// it: most of a large file is read without one.
struct ConfigPath {
    QString parent;  // the array's path for an element, else the whole path
    int index = -1;  // the element's index in parent; -1: none

    QString text() const;
    QString member(const QString& key) const;
};

class ConfigFields {
public:
    ConfigFields(const QJsonObject& object, const QString& path, ConfigFaults& faults)
        : object_(object), path_{path}, faults_(faults)
    {
    }
    ConfigFields(const QJsonObject& object, const ConfigPath& path, ConfigFaults& faults)
        : object_(object), path_(path), faults_(faults)
    {
    }

    const ConfigPath& path() const { return path_; }
    QString pathOf(const QString& key) const;
    bool has(const QString& key) const { return object_.contains(key); }
    void fault(const QString& key, const QString& message) const { faults_.add(pathOf(key), message); }

    std::optional<int> requiredInteger(const QString& key) const;
    int integer(const QString& key, int fallback) const;
    std::optional<QString> requiredText(const QString& key) const;
    QString text(const QString& key, const QString& fallback = QString()) const;
    bool flag(const QString& key, bool fallback) const;
    std::optional<double> number(const QString& key) const;
    // Texts or numbers; for values that are texts to the host but numbers to a writer.
    std::optional<QString> scalarText(const QString& key) const;
    QJsonArray array(const QString& key) const;     // absent: empty
    QJsonObject object(const QString& key) const;   // absent: empty
    SettingsMap textMap(const QString& key) const;  // an object whose members are texts

private:
    std::optional<QJsonValue> present(const QString& key) const;
    void wrongType(const QString& key, const QString& expected) const;

    QJsonObject object_;
    ConfigPath path_;
    ConfigFaults& faults_;
};

// The elements of an array that are objects, with their paths; every other
// element is recorded as a fault.
struct ConfigElement {
    QJsonObject object;
    ConfigPath path;
};
QVector<ConfigElement> objectElements(const QJsonArray& array, const QString& path, ConfigFaults& faults);
