// The host's plain value records, as the plug-in exchanges them with the host.
//
// Members keep the host's declaration order. Members the plug-in never reads
// still exist so that copies carry them. Every number and flag starts at zero
// so that copying a default-built record never reads an indeterminate value.
#pragma once

#include "DatabaseColumnStructure.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

using SettingsMap = QMap<QString, QString>;

struct FileInstancePlugin {
    int id = 0;
    QString name;
    QString uid;
    int deviceId = 0;       // -1: the file belongs to every device
    QString fileName;
    SettingsMap settings;   // category: 0 server certificate, 1 server key, 2 user certificate
};

struct Mapping {
    int id = 0;
    int reserved1 = 0;
    int reserved2 = 0;
    int reserved3 = 0;
    int receiverItemId = 0;
    int receiverPluginId = 0;
    int receiverDeviceId = 0;
    int senderItemId = 0;
    int senderPluginId = 0;
    int senderDeviceId = 0;
    QString senderName;
    QString receiverName;
    SettingsMap options;
    bool active = false;
    bool inverted = false;
    bool bidirectional = false;  // not set: the node of this mapping is read-only for clients
    bool triggered = false;
    bool logged = false;
    int priority = 0;
    qint64 created = 0;

    // Identity of a mapping: its id and the six endpoint keys, nothing else.
    bool operator==(const Mapping& other) const;
    bool operator!=(const Mapping& other) const { return !(*this == other); }
};

struct ItemInstancePlugin {
    int id = 0;
    QString uid;
    QString name;
    QString description;
    QString unit;
    bool enabled = false;
    int interval = 0;
    float scale = 0;
    bool logging = false;
    QString group;
    int precision = 0;
    bool alarm = false;
    float alarmLow = 0;
    int alarmDelay = 0;
    float alarmHigh = 0;
    QString alarmText;
    int reserved17 = 0;
    QVector<QString> tags;
    int deviceId = 0;
    int readWrite = 0;  // 0 read and write, 1 read only, 2 write only
    int reserved21 = 0;
    int reserved22 = 0;
    int reserved23 = 0;
    int reserved24 = 0;
    QString lastError;
    SettingsMap settings;
    QList<Mapping> mappings;

    // The item's unexpanded prescript (settings key item_prescript_orig).
    QString getInputTemplateOrig() const;
};

struct DeviceInstancePlugin {
    int id = 0;
    QString uid;
    QString name;
    QString description;
    int pluginId = 0;
    bool active = false;
    int cycleTime = 0;
    int timeout = 0;
    QString address;
    int retries = 0;
    QString lastError;
    bool connected = false;
    bool simulated = false;
    SettingsMap settings;
    QList<ItemInstancePlugin> items;
    QList<FileInstancePlugin> files;
};

struct PluginInstancePlugin {
    int id = 0;
    QString name;
    QString displayName;
    QString description;
    QString author;
    QString library;
    unsigned version = 0;
    bool active = false;
    QList<DatabaseColumnStructure> dataStructure;
    QList<DatabaseColumnStructure> itemStructure;
    QList<DatabaseColumnStructure> deviceStructure;
    QList<DatabaseColumnStructure> fileStructure;
    QList<DatabaseColumnStructure> reservedStructure1;
    QList<DatabaseColumnStructure> reservedStructure2;
    QList<DatabaseColumnStructure> reservedStructure3;
    QList<DatabaseColumnStructure> reservedStructure4;
    QList<DeviceInstancePlugin> devices;
    QList<ItemInstancePlugin> items;
    QList<FileInstancePlugin> files;
    qint64 loadedAt = 0;
};

// One value record of a read or write cycle.
struct DataItem {
    SettingsMap values;  // "value": the value as text
    QDateTime time;
    ItemInstancePlugin item;
    PluginInstancePlugin senderPlugin;
    ItemInstancePlugin senderItem;
    DeviceInstancePlugin senderDevice;
    int mappingId = -1;  // -1: the record belongs to no mapping
    qint16 receiverPluginId = 0;
    int quality = 0;
    qint64 sequence = 0;
};

// A value as the host stores it.
struct DataValue {
    PluginInstancePlugin plugin;
    DeviceInstancePlugin device;
    ItemInstancePlugin item;
    SettingsMap values;  // "value": the value as text
    QDateTime time;
};

// The argument of every cycle call.
struct LogList {
    DeviceInstancePlugin device;
    QString cycleText;
    int cycleNumber = 0;
    QList<DataItem> dataItems;
};
