// The host's configuration file as typed records, and its loader.
//
// The loader checks the whole file and reports every fault it finds, each as
// "<file>: <field path>: <message>" (for example
// "demo.json: devices[0].items[2].id: duplicate id 12, also devices[0].items[0].id"),
// so that a refused file can be fixed in one pass. Relative paths are
// resolved against the file's folder.
#pragma once

#include "host/records.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

struct UserAccount {
    QString name;
    QString passwordHash;  // PasswordHash's encoded form; never logged
};

struct PluginFile {
    int pluginId = 0;
    FileInstancePlugin record;  // fileName already resolved to a path
};

struct InitialValue {
    QString key;
    QString value;
};

struct SimulationSpec {
    enum class Kind { Constant, Counter, Sine, Random };
    QString key;
    Kind kind = Kind::Constant;
    QString constantValue;      // constant
    double start = 0;           // counter
    double step = 1;            // counter
    std::optional<double> max;  // counter wraps to start beyond it
    double periodMs = 10000;    // sine
    double amplitude = 1;       // sine
    double offset = 0;          // sine
    double low = 0;             // random
    double high = 100;          // random
};

struct ItemOption {
    QString name;
    QString value;
};

struct HostConfig {
    QString filePath;  // absolute
    int cycleMs = 1000;
    QString databaseFile;  // absolute; empty: values in memory only
    SettingsMap settings;  // directories already absolute
    QList<PluginInstancePlugin> plugins;
    QList<UserAccount> users;
    QList<PluginFile> files;
    // Every configured device with its items and their mappings, in file order.
    QList<DeviceInstancePlugin> devices;
    QVector<InitialValue> values;
    QList<SimulationSpec> simulation;
    QMap<QString, QList<ItemOption>> itemOptions;  // by sending plug-in name

    const PluginInstancePlugin* pluginByName(const QString& name) const;
    const PluginInstancePlugin* pluginById(int id) const;
    const DeviceInstancePlugin* deviceById(int id) const;
};

struct HostConfigResult {
    HostConfig config;
    QStringList faults;  // empty: the configuration is usable
};

HostConfigResult loadHostConfig(const QString& file);
