// The host's current values: one text and UTC time per key, where a key is
// an item's name or its (plug-in, device, item) ids.
//
// Any thread may read and set values. The SQLite file, when there is one, is
// written only by flush(), which must run on the thread that called open():
// a Qt SQL connection belongs to the thread that created it. Values set in
// between are held in memory and reach the file with the next flush.
#pragma once

#include "host/records.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>

#include <atomic>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

struct StoredValue {
    QString text;
    QDateTime time;  // UTC
};

// A value as host records carry it: values with the one entry "value", and
// the time. The store keeps values in this form, so that a record gets a
// shared copy of the map instead of a new one at every look-up.
struct RecordValue {
    SettingsMap values;
    QDateTime time;  // UTC

    static RecordValue of(const StoredValue& value);
    QString text() const;
};

struct ItemKey {
    int pluginId = 0;
    int deviceId = 0;
    int itemId = 0;
    bool operator<(const ItemKey& o) const
    {
        return std::tie(pluginId, deviceId, itemId) < std::tie(o.pluginId, o.deviceId, o.itemId);
    }
    bool operator==(const ItemKey& o) const
    {
        return pluginId == o.pluginId && deviceId == o.deviceId && itemId == o.itemId;
    }
};

inline uint qHash(const ItemKey& key, uint seed = 0)
{
    return qHash(key.itemId, seed) ^ qHash(key.deviceId, seed + 1) ^ (qHash(key.pluginId, seed + 2) << 1);
}

class ValueStore {
public:
    ValueStore();
    ~ValueStore();
    ValueStore(const ValueStore&) = delete;
    ValueStore& operator=(const ValueStore&) = delete;

    // Opens (and creates) the SQLite file and loads the values it keeps; an
    // empty file name keeps the values in memory only.
    bool open(const QString& file, QString* error);
    QString file() const { return file_; }

    void setByName(const QString& name, const RecordValue& value);
    void setByIds(const ItemKey& key, const RecordValue& value);
    std::optional<StoredValue> byName(const QString& name) const;
    std::optional<StoredValue> byIds(const ItemKey& key) const;
    std::optional<RecordValue> recordByName(const QString& name) const;
    std::optional<RecordValue> recordByIds(const ItemKey& key) const;
    // Grows with every change of any value (never 0); while it stays the
    // same, every look-up answers as before.
    quint64 changeCount() const { return changes_.load(std::memory_order_acquire); }

    // Exchanges everything, file and connection included, with other, which
    // no other thread may use meanwhile. Lets the owner keep one store object
    // that readers reach without a lock of the owner's.
    void swap(ValueStore& other);

    // Writes every value set since the last flush, in one transaction.
    bool flush(QString* error);

private:
    using NamedValues = std::vector<std::pair<QString, RecordValue>>;
    using KeyedValues = std::vector<std::pair<ItemKey, RecordValue>>;

    bool createTables(QString* error);
    bool load(QString* error);
    bool write(const NamedValues& names, const KeyedValues& ids, QString* error);

    QString connectionName_;
    QString file_;
    bool persistent_ = false;

    mutable QMutex mutex_;
    QHash<QString, RecordValue> byName_;
    QHash<ItemKey, RecordValue> byIds_;  // a hash: the look-up must not grow with the plant
    QSet<QString> unsavedNames_;
    std::set<ItemKey> unsavedIds_;
    // Raised under mutex_ after the change, so a reader that sees the new
    // count and then looks up finds the new value.
    std::atomic<quint64> changes_{1};
};
