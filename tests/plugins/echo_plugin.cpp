// A plug-in for the host's tests: it answers every read cycle with a value
// for each record ("collected:<item name>", one record per mapping of a
// mapped item, as a real plug-in does), logs every read cycle and every
// record of a write cycle, and reports the texts of the device setting
// "echo_device_error" and the item setting "echo_item_error" as lastError.
// Items whose "echo_mode" is "silent" come back from a read cycle untouched;
// other unmapped records come back with a sending item named
// "left by echo_plugin".
#include "host/PluginInterface.h"
#include "host/ZELInterface.h"

#include <QObject>

class EchoPlugin : public QObject, public ZELInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZELInterface_iid)
    Q_INTERFACES(ZELInterface)

public:
    bool init() override
    {
        const QList<DatabaseColumnStructure> items{
            {QStringLiteral("echo_mode"), DatabaseColumnStructure::String, 0, QStringLiteral("plain"), QString()},
            {QStringLiteral("namespace"), DatabaseColumnStructure::Text, 1024, QStringLiteral("urn:%INSTANCE.NAME%"),
             QString()},
        };
        const QList<DatabaseColumnStructure> devices{
            {QStringLiteral("greeting"), DatabaseColumnStructure::String, 0, QStringLiteral("hello"), QString()},
        };
        const QList<DatabaseColumnStructure> files{
            {QStringLiteral("category"), DatabaseColumnStructure::Integer, 4, QStringLiteral("0"), QString()},
        };
        host.initPlugin(QStringLiteral("echo_plugin"), 1, {}, items, devices, files, true, false, true, 180);
        host.logInfo(QStringLiteral("echo_plugin initialized"));
        return true;
    }

    bool readData(LogList* list) override
    {
        host.logDebug(QStringLiteral("readData ") + list->device.name);
        list->device.lastError = list->device.settings.value(QStringLiteral("echo_device_error"));
        QList<DataItem> collected;
        for (const DataItem& record : qAsConst(list->dataItems)) {
            if (record.item.settings.value(QStringLiteral("echo_mode")) == QLatin1String("silent")) {
                collected.append(record);
                continue;
            }
            if (record.item.mappings.isEmpty()) {
                // Marks the returned record where the host must not look, so a
                // host that refills records proves it resets them.
                DataItem echoed = withValue(record);
                echoed.senderItem.name = QStringLiteral("left by echo_plugin");
                collected.append(echoed);
                continue;
            }
            for (const Mapping& mapping : record.item.mappings) {
                DataItem mapped;
                mapped.item = record.item;
                mapped.mappingId = mapping.id;
                mapped.senderPlugin.id = mapping.senderPluginId;
                collected.append(withValue(mapped));
            }
        }
        list->dataItems = collected;
        return true;
    }

    bool getEventData(LogList*) override { return true; }
    bool logCallback(LogList*) override { return true; }

    bool writeData(LogList* list) override
    {
        for (const DataItem& record : qAsConst(list->dataItems)) {
            host.logInfo(QStringLiteral("write %1 mapping %2 sender %3 = %4")
                             .arg(record.item.name)
                             .arg(record.mappingId)
                             .arg(record.senderItem.name, record.values.value(QStringLiteral("value"))));
        }
        return true;
    }

    bool stopPlugin() override
    {
        host.logInfo(QStringLiteral("stopPlugin called"));
        return true;
    }

private:
    static DataItem withValue(DataItem record)
    {
        record.values.insert(QStringLiteral("value"), QStringLiteral("collected:") + record.item.name);
        record.item.lastError = record.item.settings.value(QStringLiteral("echo_item_error"));
        return record;
    }

    PluginInterface host;
};

#include "echo_plugin.moc"
