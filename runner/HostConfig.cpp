/*
 * Reads the host's JSON configuration into a HostConfig, recording faults as it goes instead of
 * giving up at the first one. loadHostConfig reads and parses the file, then hands the top-level
 * object to ConfigReader. ConfigReader::read walks the sections in a fixed order because later
 * sections look up what earlier ones stored. Each element is read through a ConfigFields bound to
 * its own path, so every fault names the exact field. A config is returned even when faults exist,
 * and only the fault list tells the caller whether it is usable.
 */
#include "runner/HostConfig.h"

#include "runner/ConfigFields.h"
#include "runner/PasswordHash.h"
#include "runner/SettingsPool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

// Linear search that returns the first plug-in with that name, or null. The pointer points into
// plugins, so it stays good only while that list is unchanged.
const PluginInstancePlugin* HostConfig::pluginByName(const QString& name) const
{
    for (const PluginInstancePlugin& plugin : plugins) {
        if (plugin.name == name)
            return &plugin;
    }
    return nullptr;
}

// Same first-match search, but by id. requireKnownPlugin and checkMappings call it once plugins is
// complete.
const PluginInstancePlugin* HostConfig::pluginById(int id) const
{
    for (const PluginInstancePlugin& plugin : plugins) {
        if (plugin.id == id)
            return &plugin;
    }
    return nullptr;
}

// Only finds devices appended so far. Its callers, readFiles and checkMappings, run after
// readDevices, so by then every device is there.
const DeviceInstancePlugin* HostConfig::deviceById(int id) const
{
    for (const DeviceInstancePlugin& device : devices) {
        if (device.id == id)
            return &device;
    }
    return nullptr;
}

namespace {
// Settings keys whose values readGeneral turns into absolute directories; readFiles later reads
// the plug-in directory back.
const QString zelDirectoryKey = QStringLiteral("zel_directory");
const QString pluginDirectoryKey = QStringLiteral("plugin_directory");

// Ids must be unique per kind of record: the host finds records by them.
class UniqueIds {
public:
    UniqueIds(ConfigFaults& faults) : faults_(faults) {}
    // The id of the element that fields reads.
    void claim(int id, const ConfigFields& fields)
    {
        // The first claim of an id records the element's path. Each later claim is a fault at its
        // own id field naming that first element. Example: plug-ins with id 7 at plugins[0] and
        // plugins[3] fault plugins[3].id and point at plugins[0].id.
        auto it = firstElement_.constFind(id);
        if (it != firstElement_.cend())
            faults_.add(fields.pathOf(idKey()),
                        QStringLiteral("duplicate id %1, also %2").arg(id).arg(it->member(idKey())));
        else
            firstElement_.insert(id, fields.path());
    }

private:
    static QString idKey() { return QStringLiteral("id"); }

    ConfigFaults& faults_;
    // Path of the first element per id. Duplicates leave it unchanged, so every duplicate names
    // the same first element.
    QHash<int, ConfigPath> firstElement_;
};

// Where a mapping sits, as indexes into devices, items and mappings, kept until checkMappings can
// resolve its sender. Indexes are used rather than pointers because the lists are still growing
// while these are recorded.
struct MappingRef {
    ConfigPath path;
    int deviceIndex = 0;
    int itemIndex = 0;
    int mappingIndex = 0;
};

QString resolvedPath(const QDir& base, const QString& path)
{
    // An empty path stays empty. Anything else is made absolute against the config file's folder
    // and cleaned; for example "../data/host.db" beside /srv/zel/host.json gives
    // /srv/data/host.db.
    return path.isEmpty() ? path : QDir::cleanPath(base.absoluteFilePath(path));
}

// Exact, case-sensitive match. nullopt lets readSimulation report the unknown name.
std::optional<SimulationSpec::Kind> simulationKind(const QString& name)
{
    if (name == QLatin1String("constant"))
        return SimulationSpec::Kind::Constant;
    if (name == QLatin1String("counter"))
        return SimulationSpec::Kind::Counter;
    if (name == QLatin1String("sine"))
        return SimulationSpec::Kind::Sine;
    if (name == QLatin1String("random"))
        return SimulationSpec::Kind::Random;
    return std::nullopt;
}

class ConfigReader {
public:
    // root_ has an empty path, so top-level faults name just the field. folder_ is the base for
    // every relative path.
    ConfigReader(const QJsonObject& root, const QString& filePath, ConfigFaults& faults)
        : root_(root, QString(), faults), faults_(faults), folder_(QFileInfo(filePath).absoluteDir())
    {
        config_.filePath = QFileInfo(filePath).absoluteFilePath();
    }

    HostConfig read()
    {
        // The order matters. readGeneral sets cycleMs, which each device copies, and the plug-in
        // directory that readFiles uses. Plug-ins come before devices and files, which check
        // plug-in ids. Devices come before checkMappings and readFiles, which look devices up.
        readGeneral();
        readPlugins();
        readUsers();
        readDevices();
        checkMappings();
        readFiles();
        readValues();
        readSimulation();
        readItemOptions();
        return config_;
    }

private:
    // A present but blank value (whitespace only) becomes a fault and nullopt, so callers treat it
    // like a missing one. Non-blank text is returned untrimmed.
    std::optional<QString> nonEmptyText(const ConfigFields& fields, const QString& key)
    {
        std::optional<QString> text = fields.requiredText(key);
        if (text && text->trimmed().isEmpty()) {
            fields.fault(key, QStringLiteral("must not be empty"));
            return std::nullopt;
        }
        return text;
    }

    // Nothing is checked when the id is absent, so a missing field gets no second fault from here.
    void requireKnownPlugin(const ConfigFields& fields, const QString& key, const std::optional<int>& id)
    {
        if (id && !config_.pluginById(*id))
            fields.fault(key, QStringLiteral("no plug-in with id %1").arg(*id));
    }

    void readGeneral()
    {
        // Defaults to 1000 when absent. A value of 0 or below is faulted but still stored; any
        // fault makes the whole result refused by the caller.
        config_.cycleMs = root_.integer(QStringLiteral("cycle_ms"), 1000);
        if (config_.cycleMs <= 0)
            root_.fault(QStringLiteral("cycle_ms"), QStringLiteral("must be greater than 0"));
        config_.databaseFile = resolvedPath(folder_, root_.text(QStringLiteral("database")));
        config_.settings = root_.textMap(QStringLiteral("settings"));
        // The plug-in joins these with further names, so they must not depend
        // on the host's working directory.
        const QString zelDirectory = config_.settings.value(zelDirectoryKey, QStringLiteral("."));
        // With the defaults, "." resolves to the config file's folder itself and "plugins" to a
        // folder named plugins beside the file.
        config_.settings.insert(zelDirectoryKey, resolvedPath(folder_, zelDirectory));
        const QString pluginDirectory = config_.settings.value(pluginDirectoryKey, QStringLiteral("plugins"));
        config_.settings.insert(pluginDirectoryKey, resolvedPath(folder_, pluginDirectory));
    }

    void readPlugins()
    {
        // Plug-in ids are checked in their own set, apart from device, item and mapping ids. Names
        // must be unique too; names maps each name to the path of its first use for the fault
        // text.
        UniqueIds ids(faults_);
        QMap<QString, QString> names;
        for (const ConfigElement& element :
             objectElements(root_.array(QStringLiteral("plugins")), root_.pathOf(QStringLiteral("plugins")), faults_)) {
            const ConfigFields fields(element.object, element.path, faults_);
            PluginInstancePlugin plugin;
            const std::optional<int> id = fields.requiredInteger(QStringLiteral("id"));
            const std::optional<QString> name = nonEmptyText(fields, QStringLiteral("name"));
            if (id)
                ids.claim(*id, fields);
            if (name && names.contains(*name))
                fields.fault(QStringLiteral("name"),
                             QStringLiteral("duplicate name \"%1\", also %2").arg(*name, names.value(*name)));
            else if (name)
                names.insert(*name, fields.pathOf(QStringLiteral("name")));
            // Elements with faults are still appended, with 0 or empty in place of bad fields, so
            // later sections can keep checking against them.
            plugin.id = id.value_or(0);
            plugin.name = name.value_or(QString());
            plugin.active = true;
            config_.plugins.append(plugin);
        }
    }

    void readUsers()
    {
        QMap<QString, QString> names;
        for (const ConfigElement& element :
             objectElements(root_.array(QStringLiteral("users")), root_.pathOf(QStringLiteral("users")), faults_)) {
            const ConfigFields fields(element.object, element.path, faults_);
            const std::optional<QString> name = nonEmptyText(fields, QStringLiteral("name"));
            const std::optional<QString> hash = fields.requiredText(QStringLiteral("password_hash"));
            if (name && names.contains(*name))
                fields.fault(QStringLiteral("name"),
                             QStringLiteral("duplicate user \"%1\", also %2").arg(*name, names.value(*name)));
            else if (name)
                names.insert(*name, fields.pathOf(QStringLiteral("name")));
            // The message must not repeat the field: it may hold a clear password.
            if (hash && !PasswordHash::isWellFormed(*hash))
                fields.fault(QStringLiteral("password_hash"),
                             QStringLiteral("is not a hash made by \"zel-host hash-password\""));
            // A user is kept whenever name and hash are both present, even if one was faulted as a
            // duplicate or malformed.
            if (name && hash)
                config_.users.append({*name, *hash});
        }
    }

    void readDevices()
    {
        for (const ConfigElement& element :
             objectElements(root_.array(QStringLiteral("devices")), root_.pathOf(QStringLiteral("devices")), faults_)) {
            const ConfigFields fields(element.object, element.path, faults_);
            DeviceInstancePlugin device;
            const std::optional<int> id = fields.requiredInteger(QStringLiteral("id"));
            const std::optional<int> pluginId = fields.requiredInteger(QStringLiteral("plugin_id"));
            // deviceIds_, itemIds_ and mappingIds_ belong to the reader. As a result, item and
            // mapping ids must be unique across all devices, not only within one.
            if (id)
                deviceIds_.claim(*id, fields);
            requireKnownPlugin(fields, QStringLiteral("plugin_id"), pluginId);
            device.id = id.value_or(0);
            device.pluginId = pluginId.value_or(0);
            device.name = fields.text(QStringLiteral("name"));
            device.description = fields.text(QStringLiteral("description"));
            device.settings = fields.textMap(QStringLiteral("settings"));
            device.active = true;
            // Every device gets the global cycle time, which is why readGeneral must run first.
            device.cycleTime = config_.cycleMs;
            readItems(fields, &device);
            config_.devices.append(device);
        }
    }

    void readItems(const ConfigFields& deviceFields, DeviceInstancePlugin* device)
    {
        const QVector<ConfigElement> elements = objectElements(deviceFields.array(QStringLiteral("items")),
                                                               deviceFields.pathOf(QStringLiteral("items")), faults_);
        device->items.reserve(elements.size());
        for (const ConfigElement& element : elements) {
            const ConfigFields fields(element.object, element.path, faults_);
            ItemInstancePlugin item;
            const std::optional<int> id = fields.requiredInteger(QStringLiteral("id"));
            if (id)
                itemIds_.claim(*id, fields);
            item.id = id.value_or(0);
            // Taken from the device, whose id is 0 when it was missing.
            item.deviceId = device->id;
            item.name = nonEmptyText(fields, QStringLiteral("name")).value_or(QString());
            item.description = fields.text(QStringLiteral("description"));
            item.enabled = fields.flag(QStringLiteral("enabled"), true);
            // Defaults to 0 when absent. Values outside 0..2 are faulted but kept.
            item.readWrite = fields.integer(QStringLiteral("read_write"), 0);
            if (item.readWrite < 0 || item.readWrite > 2)
                fields.fault(QStringLiteral("read_write"), QStringLiteral("must be 0, 1 or 2"));
            item.settings = fields.textMap(QStringLiteral("settings"));
            settingsPool_.share(item.settings);
            // The item is not yet appended, so readMappings can take its future index from the
            // current sizes.
            readMappings(fields, *device, &item);
            device->items.append(item);
        }
    }

    void readMappings(const ConfigFields& itemFields, const DeviceInstancePlugin& device, ItemInstancePlugin* item)
    {
        const QJsonArray mappings = itemFields.array(QStringLiteral("mappings"));
        // Most items have none: their path is not worth building.
        if (mappings.isEmpty())
            return;
        for (const ConfigElement& element :
             objectElements(mappings, itemFields.pathOf(QStringLiteral("mappings")), faults_)) {
            const ConfigFields fields(element.object, element.path, faults_);
            Mapping mapping;
            const std::optional<int> id = fields.requiredInteger(QStringLiteral("id"));
            if (id)
                mappingIds_.claim(*id, fields);
            mapping.id = id.value_or(0);
            mapping.senderPluginId = fields.requiredInteger(QStringLiteral("sender_plugin_id")).value_or(0);
            mapping.senderDeviceId = fields.requiredInteger(QStringLiteral("sender_device_id")).value_or(0);
            mapping.senderItemId = fields.requiredInteger(QStringLiteral("sender_item_id")).value_or(0);
            mapping.bidirectional = fields.flag(QStringLiteral("bidirectional"), false);
            // Receiver fields come from the enclosing item and device. The sender side is only ids
            // here; senderName is filled in by checkMappings.
            mapping.receiverItemId = item->id;
            mapping.receiverDeviceId = device.id;
            mapping.receiverPluginId = device.pluginId;
            mapping.receiverName = item->name;
            mapping.active = true;
            // Recorded before any append: devices.size() and items.size() are the indexes this
            // device and item will get, and mappings.size() is this mapping's. Example: the second
            // mapping of the first item of the third device records 2, 0, 1.
            mappingRefs_.append({element.path, config_.devices.size(), device.items.size(), item->mappings.size()});
            item->mappings.append(mapping);
        }
    }

    // Runs once every device is read: a mapping may name a device further down.
    void checkMappings()
    {
        // Checks the plug-in, then the device, then the item. The first check that fails is
        // reported and the rest are skipped, so each mapping yields at most one fault. senderName
        // is set only when all three resolve.
        for (const MappingRef& ref : qAsConst(mappingRefs_)) {
            Mapping& mapping = config_.devices[ref.deviceIndex].items[ref.itemIndex].mappings[ref.mappingIndex];
            const ConfigFaultPath at{ref.path};
            if (!config_.pluginById(mapping.senderPluginId)) {
                faults_.add(at("sender_plugin_id"),
                            QStringLiteral("no plug-in with id %1").arg(mapping.senderPluginId));
                continue;
            }
            const DeviceInstancePlugin* sender = config_.deviceById(mapping.senderDeviceId);
            // The device must exist and belong to the named plug-in. A device id that exists under
            // another plug-in is refused as well.
            if (!sender || sender->pluginId != mapping.senderPluginId) {
                faults_.add(at("sender_device_id"), QStringLiteral("no device with id %1 of plug-in %2")
                                                        .arg(mapping.senderDeviceId)
                                                        .arg(mapping.senderPluginId));
                continue;
            }
            const ItemInstancePlugin* senderItem = findItem(*sender, mapping.senderItemId);
            if (!senderItem) {
                faults_.add(at("sender_item_id"), QStringLiteral("device %1 has no item with id %2")
                                                      .arg(mapping.senderDeviceId)
                                                      .arg(mapping.senderItemId));
                continue;
            }
            mapping.senderName = senderItem->name;
        }
    }

    // Builds a member path below a mapping's element path, e.g.
    // "devices[1].items[0].mappings[0].sender_device_id".
    struct ConfigFaultPath {
        // Holds a reference, so it must not outlive the MappingRef it was built from.
        // checkMappings only uses it within one loop step.
        const ConfigPath& base;
        QString operator()(const char* key) const { return base.member(QLatin1String(key)); }
    };

    static const ItemInstancePlugin* findItem(const DeviceInstancePlugin& device, int itemId)
    {
        for (const ItemInstancePlugin& item : device.items) {
            if (item.id == itemId)
                return &item;
        }
        return nullptr;
    }

    void readFiles()
    {
        // File ids are checked in their own set.
        UniqueIds ids(faults_);
        const QString pluginDirectory = config_.settings.value(pluginDirectoryKey);
        for (const ConfigElement& element :
             objectElements(root_.array(QStringLiteral("files")), root_.pathOf(QStringLiteral("files")), faults_)) {
            const ConfigFields fields(element.object, element.path, faults_);
            PluginFile file;
            const std::optional<int> id = fields.requiredInteger(QStringLiteral("id"));
            const std::optional<int> pluginId = fields.requiredInteger(QStringLiteral("plugin_id"));
            if (id)
                ids.claim(*id, fields);
            requireKnownPlugin(fields, QStringLiteral("plugin_id"), pluginId);
            file.pluginId = pluginId.value_or(0);
            file.record.id = id.value_or(0);
            file.record.name = fields.text(QStringLiteral("name"));
            // -1, the default, means the file belongs to no device, and no device is looked up.
            file.record.deviceId = fields.integer(QStringLiteral("device_id"), -1);
            if (file.record.deviceId != -1 && !config_.deviceById(file.record.deviceId))
                fields.fault(QStringLiteral("device_id"),
                             QStringLiteral("no device with id %1").arg(file.record.deviceId));
            file.record.settings = fields.textMap(QStringLiteral("settings"));
            const QString fileName = nonEmptyText(fields, QStringLiteral("file_name")).value_or(QString());
            const PluginInstancePlugin* plugin = config_.pluginById(file.pluginId);
            // Files live under <plugin directory>/<plug-in name>/files. With an unknown plug-in
            // the name part is empty, and cleanPath folds the double slash. Example: plugin
            // directory /srv/zel/plugins, plug-in "demo" and file_name "a.csv" give
            // /srv/zel/plugins/demo/files/a.csv.
            const QDir filesDirectory(pluginDirectory + QLatin1Char('/') + (plugin ? plugin->name : QString()) +
                                      QStringLiteral("/files"));
            // An empty or blank file_name stays empty instead of becoming the files folder itself.
            file.record.fileName = fileName.isEmpty() ? fileName : QDir::cleanPath(filesDirectory.filePath(fileName));
            config_.files.append(file);
        }
    }

    void readValues()
    {
        const QVector<ConfigElement> elements =
            objectElements(root_.array(QStringLiteral("values")), root_.pathOf(QStringLiteral("values")), faults_);
        config_.values.reserve(elements.size());
        for (const ConfigElement& element : elements) {
            const ConfigFields fields(element.object, element.path, faults_);
            const std::optional<QString> key = nonEmptyText(fields, QStringLiteral("key"));
            std::optional<QString> value = fields.scalarText(QStringLiteral("value"));
            // Only an absent field is reported here. An entry is stored only when both key and
            // value came through.
            if (!value && !fields.has(QStringLiteral("value")))
                fields.fault(QStringLiteral("value"), QStringLiteral("missing"));
            if (key && value)
                config_.values.append({*key, *value});
        }
    }

    void readSimulation()
    {
        for (const ConfigElement& element : objectElements(root_.array(QStringLiteral("simulation")),
                                                           root_.pathOf(QStringLiteral("simulation")), faults_)) {
            const ConfigFields fields(element.object, element.path, faults_);
            SimulationSpec spec;
            const std::optional<QString> key = nonEmptyText(fields, QStringLiteral("key"));
            const std::optional<QString> kindName = fields.requiredText(QStringLiteral("kind"));
            // Without kind text there is no kind and no further fault here; only a present,
            // unknown name gets the fault below.
            const std::optional<SimulationSpec::Kind> kind = kindName ? simulationKind(*kindName) : std::nullopt;
            if (kindName && !kind)
                fields.fault(
                    QStringLiteral("kind"),
                    QStringLiteral("unknown kind \"%1\"; expected constant, counter, sine or random").arg(*kindName));
            // A spec without key or kind is skipped, since its parameters depend on the kind.
            if (!key || !kind)
                continue;
            spec.key = *key;
            spec.kind = *kind;
            if (readSimulationParameters(fields, &spec))
                config_.simulation.append(spec);
        }
    }

    bool readSimulationParameters(const ConfigFields& fields, SimulationSpec* spec)
    {
        // Counts faults before and after reading. The spec is dropped when reading any of its
        // parameters added a fault, whether from the checks below or from the field readers.
        const int faultsBefore = faults_.list().size();
        switch (spec->kind) {
            case SimulationSpec::Kind::Constant:
                spec->constantValue = fields.scalarText(QStringLiteral("value")).value_or(QString());
                break;
            case SimulationSpec::Kind::Counter:
                // Absent parameters fall back to the same values SimulationSpec's members start
                // with.
                spec->start = fields.number(QStringLiteral("start")).value_or(0);
                spec->step = fields.number(QStringLiteral("step")).value_or(1);
                // No max means the counter never wraps. A max equal to start is allowed.
                spec->max = fields.number(QStringLiteral("max"));
                if (spec->max && *spec->max < spec->start)
                    fields.fault(QStringLiteral("max"), QStringLiteral("must not be below start"));
                break;
            case SimulationSpec::Kind::Sine:
                spec->periodMs = fields.number(QStringLiteral("period_ms")).value_or(10000);
                spec->amplitude = fields.number(QStringLiteral("amplitude")).value_or(1);
                spec->offset = fields.number(QStringLiteral("offset")).value_or(0);
                if (spec->periodMs <= 0)
                    fields.fault(QStringLiteral("period_ms"), QStringLiteral("must be greater than 0"));
                break;
            case SimulationSpec::Kind::Random:
                // The config keys are min and max, stored as low and high. Equal bounds are
                // allowed.
                spec->low = fields.number(QStringLiteral("min")).value_or(0);
                spec->high = fields.number(QStringLiteral("max")).value_or(100);
                if (spec->high < spec->low)
                    fields.fault(QStringLiteral("max"), QStringLiteral("must not be below min"));
                break;
        }
        return faults_.list().size() == faultsBefore;
    }

    void readItemOptions()
    {
        // Each key of this object names a plug-in and holds an array of name/value rows.
        const QJsonObject options = root_.object(QStringLiteral("item_options"));
        const ConfigFields byPlugin(options, root_.pathOf(QStringLiteral("item_options")), faults_);
        for (auto it = options.begin(); it != options.end(); ++it) {
            // operator[] creates the entry, so a plug-in key whose array yields no rows still
            // appears, with an empty list.
            QList<ItemOption>& rows = config_.itemOptions[it.key()];
            for (const ConfigElement& element :
                 objectElements(byPlugin.array(it.key()), byPlugin.pathOf(it.key()), faults_)) {
                const ConfigFields fields(element.object, element.path, faults_);
                const std::optional<QString> name = fields.requiredText(QStringLiteral("name"));
                const std::optional<QString> value = fields.requiredText(QStringLiteral("value"));
                if (name && value)
                    rows.append({*name, *value});
            }
        }
    }

    ConfigFields root_;
    ConfigFaults& faults_;
    QDir folder_;
    HostConfig config_;
    UniqueIds deviceIds_{faults_};
    UniqueIds itemIds_{faults_};
    UniqueIds mappingIds_{faults_};
    SettingsPool settingsPool_;
    QList<MappingRef> mappingRefs_;
};

QString describeParseError(const QByteArray& text, const QJsonParseError& error)
{
    const QByteArray before = text.left(error.offset);
    const int line = before.count('\n') + 1;
    const int column = error.offset - (before.lastIndexOf('\n') + 1) + 1;
    return QStringLiteral("invalid JSON at line %1, column %2: %3").arg(line).arg(column).arg(error.errorString());
}
}  // namespace

HostConfigResult loadHostConfig(const QString& file)
{
    HostConfigResult result;
    ConfigFaults faults(file);
    QFile input(file);
    // An unreadable file ends loading at once, with a fault for the file itself and a default
    // config.
    if (!input.open(QIODevice::ReadOnly)) {
        faults.addForFile(QStringLiteral("cannot be read: %1").arg(input.errorString()));
        result.faults = faults.list();
        return result;
    }
    const QByteArray text = input.readAll();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    // A parse failure and a non-object top level are each one file-level fault. Only a JSON object
    // reaches the reader; otherwise config stays default-constructed.
    if (parseError.error != QJsonParseError::NoError) {
        faults.addForFile(describeParseError(text, parseError));
    } else if (!document.isObject()) {
        faults.addForFile(QStringLiteral("the top level must be a JSON object"));
    } else {
        result.config = ConfigReader(document.object(), file, faults).read();
    }
    result.faults = faults.list();
    return result;
}
