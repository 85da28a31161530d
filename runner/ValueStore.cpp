/*
 * Holds the latest value per name and per plug-in, device and item key in memory under a mutex,
 * optionally mirrored to an SQLite file. open creates the tables and loads existing rows. The
 * setters store a value only when it differs, mark it unsaved when a file is in use, and bump a
 * change counter. flush copies the unsaved entries under the lock and writes them in one
 * transaction outside it. Without a file the store lives in memory only, and flush does nothing.
 */
#include "runner/ValueStore.h"

#include "host/Tools.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
// On failure, leaves the driver's message in *error and returns false, so callers can chain steps
// with && and stop at the first failure.
bool run(QSqlQuery& query, const QString& statement, QString* error)
{
    if (query.exec(statement))
        return true;
    *error = query.lastError().text();
    return false;
}

RecordValue storedValue(const QVariant& text, const QVariant& timeMs)
{
    // Times come back as UTC milliseconds, the unit write stores.
    return RecordValue::of({text.toString(), QDateTime::fromMSecsSinceEpoch(timeMs.toLongLong(), Qt::UTC)});
}

const QString& valueKey()
{
    // The one key under which a value's text sits in RecordValue::values.
    static const QString key = QStringLiteral("value");
    return key;
}

template <typename Map, typename Key>
std::optional<RecordValue> found(const Map& map, const Key& key)
{
    auto it = map.constFind(key);
    if (it == map.cend())
        return std::nullopt;
    return *it;
}

bool sameValue(const RecordValue& a, const RecordValue& b)
{
    // Time is compared as well as values, so equal text with a new time still counts as a change.
    return a.time == b.time && a.values == b.values;
}

// Stores value under key unless it is there already; says whether it changed.
template <typename Map, typename Key>
bool changed(Map& map, const Key& key, const RecordValue& value)
{
    auto it = map.find(key);
    if (it == map.end()) {
        map.insert(key, value);
        return true;
    }
    // An identical value leaves the map untouched and returns false, so the caller neither marks
    // it unsaved nor bumps the counter.
    if (sameValue(*it, value))
        return false;
    *it = value;
    return true;
}

std::optional<StoredValue> asStored(const std::optional<RecordValue>& value)
{
    if (!value)
        return std::nullopt;
    return StoredValue{value->text(), value->time};
}
}  // namespace

RecordValue RecordValue::of(const StoredValue& value)
{
    RecordValue record;
    record.values.insert(valueKey(), value.text);
    record.time = value.time;
    return record;
}

QString RecordValue::text() const
{
    return values.value(valueKey());
}

// The unique suffix gives each store its own Qt SQL connection name.
ValueStore::ValueStore() : connectionName_(QStringLiteral("zel_host_values_") + Tools::createUniqueID()) {}

ValueStore::~ValueStore()
{
    // Only a store that added a connection removes it; the inner block ends the QSqlDatabase
    // handle before removeDatabase, because Qt warns when a connection being removed is still in
    // use.
    if (!persistent_)
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

bool ValueStore::open(const QString& file, QString* error)
{
    file_ = file;
    // An empty file name gives a memory-only store: open succeeds and persistent_ stays false.
    if (file.isEmpty())
        return true;
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of %1").arg(file);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    db.setDatabaseName(file);
    // persistent_ is set before opening, so the destructor removes the connection even when
    // opening fails.
    persistent_ = true;
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    // The tables must exist before load selects from them.
    return createTables(error) && load(error);
}

bool ValueStore::createTables(QString* error)
{
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    // WAL lets the plug-in's own connections read while the host writes.
    return run(query, QStringLiteral("PRAGMA journal_mode=WAL"), error) &&
           run(query, QStringLiteral("PRAGMA synchronous=NORMAL"), error) &&
           run(query,
               QStringLiteral("CREATE TABLE IF NOT EXISTS value_by_name ("
                              "name TEXT PRIMARY KEY, value TEXT NOT NULL, time_ms INTEGER NOT NULL)"),
               error) &&
           run(query,
               QStringLiteral("CREATE TABLE IF NOT EXISTS value_by_ids ("
                              "plugin_id INTEGER NOT NULL, device_id INTEGER NOT NULL, item_id INTEGER NOT NULL, "
                              "value TEXT NOT NULL, time_ms INTEGER NOT NULL, "
                              "PRIMARY KEY (plugin_id, device_id, item_id))"),
               error);
}

bool ValueStore::load(QString* error)
{
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    if (!run(query, QStringLiteral("SELECT name, value, time_ms FROM value_by_name"), error))
        return false;
    // The lock is held from here through the second select, until both maps are filled.
    QMutexLocker lock(&mutex_);
    while (query.next())
        byName_.insert(query.value(0).toString(), storedValue(query.value(1), query.value(2)));
    if (!run(query, QStringLiteral("SELECT plugin_id, device_id, item_id, value, time_ms FROM value_by_ids"), error))
        return false;
    while (query.next()) {
        const ItemKey key{query.value(0).toInt(), query.value(1).toInt(), query.value(2).toInt()};
        byIds_.insert(key, storedValue(query.value(3), query.value(4)));
    }
    // The whole load counts as one change.
    changes_.fetch_add(1, std::memory_order_release);
    return true;
}

void ValueStore::setByName(const QString& name, const RecordValue& value)
{
    QMutexLocker lock(&mutex_);
    if (!changed(byName_, name, value))
        return;
    if (persistent_)
        unsavedNames_.insert(name);
    changes_.fetch_add(1, std::memory_order_release);
}

void ValueStore::setByIds(const ItemKey& key, const RecordValue& value)
{
    QMutexLocker lock(&mutex_);
    if (!changed(byIds_, key, value))
        return;
    if (persistent_)
        unsavedIds_.insert(key);
    changes_.fetch_add(1, std::memory_order_release);
}

std::optional<StoredValue> ValueStore::byName(const QString& name) const
{
    return asStored(recordByName(name));
}

std::optional<StoredValue> ValueStore::byIds(const ItemKey& key) const
{
    return asStored(recordByIds(key));
}

std::optional<RecordValue> ValueStore::recordByName(const QString& name) const
{
    QMutexLocker lock(&mutex_);
    return found(byName_, name);
}

std::optional<RecordValue> ValueStore::recordByIds(const ItemKey& key) const
{
    QMutexLocker lock(&mutex_);
    return found(byIds_, key);
}

void ValueStore::swap(ValueStore& other)
{
    QMutexLocker lock(&mutex_);
    QMutexLocker otherLock(&other.mutex_);
    // The connection name and file move with the data, so each store keeps flushing to the file
    // its values came from.
    std::swap(connectionName_, other.connectionName_);
    std::swap(file_, other.file_);
    std::swap(persistent_, other.persistent_);
    byName_.swap(other.byName_);
    byIds_.swap(other.byIds_);
    unsavedNames_.swap(other.unsavedNames_);
    unsavedIds_.swap(other.unsavedIds_);
    changes_.fetch_add(1, std::memory_order_release);
    other.changes_.fetch_add(1, std::memory_order_release);
}

bool ValueStore::flush(QString* error)
{
    if (!persistent_)
        return true;
    NamedValues names;
    KeyedValues ids;
    {
        // The unsaved sets are copied and emptied under one lock, so a value set after this point
        // is marked again and saved by a later flush.
        QMutexLocker lock(&mutex_);
        for (const QString& name : qAsConst(unsavedNames_))
            names.emplace_back(name, byName_.value(name));
        for (const ItemKey& key : unsavedIds_)
            ids.emplace_back(key, byIds_.value(key));
        unsavedNames_.clear();
        unsavedIds_.clear();
    }
    // With nothing unsaved, no transaction is opened.
    if (names.empty() && ids.empty())
        return true;
    if (write(names, ids, error))
        return true;
    // Keep them for the next flush; a value set meanwhile is newer and wins.
    QMutexLocker lock(&mutex_);
    for (const auto& entry : names)
        unsavedNames_.insert(entry.first);
    for (const auto& entry : ids)
        unsavedIds_.insert(entry.first);
    return false;
}

bool ValueStore::write(const NamedValues& names, const KeyedValues& ids, QString* error)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    // All rows go into one transaction, so a failure part-way is rolled back and the file stays as
    // it was before this flush.
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    QSqlQuery byName(db);
    // INSERT OR REPLACE overwrites the row with the same primary key, here the name and below the
    // id triple, so each key keeps one row.
    byName.prepare(QStringLiteral("INSERT OR REPLACE INTO value_by_name (name, value, time_ms) VALUES (?, ?, ?)"));
    for (const auto& [name, value] : names) {
        // The bind order must follow the placeholders: name, value text, then time in
        // milliseconds.
        byName.addBindValue(name);
        byName.addBindValue(value.text());
        byName.addBindValue(value.time.toMSecsSinceEpoch());
        if (!byName.exec()) {
            *error = byName.lastError().text();
            db.rollback();
            return false;
        }
    }
    QSqlQuery byIds(db);
    byIds.prepare(
        QStringLiteral("INSERT OR REPLACE INTO value_by_ids (plugin_id, device_id, item_id, value, time_ms) "
                       "VALUES (?, ?, ?, ?, ?)"));
    for (const auto& [key, value] : ids) {
        byIds.addBindValue(key.pluginId);
        byIds.addBindValue(key.deviceId);
        byIds.addBindValue(key.itemId);
        byIds.addBindValue(value.text());
        byIds.addBindValue(value.time.toMSecsSinceEpoch());
        if (!byIds.exec()) {
            *error = byIds.lastError().text();
            db.rollback();
            return false;
        }
    }
    // A failed commit is also rolled back; flush then marks the keys unsaved again.
    if (!db.commit()) {
        *error = db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}
