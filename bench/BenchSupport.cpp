/*
 * Writes the benchmark plant as one compact JSON configuration and supplies the readings a
 * benchmark takes. The plant holds one server device whose Double items are spread over folders
 * and may each map several items of one simulated sending device; every key carrying a value
 * starts at 1.5 and can be given a counter. The item, sender and folder names are the same helpers
 * the bare address space uses. The readings are CPU time of another process from /proc, CPU time
 * of this process and thread, monotonic wall time and heap in use.
 */
#include "BenchSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

const char* const benchNamespaceUri = "urn:zel:bench";

QString benchItemName(int index)
{
    // Six digits padded with zeros, so item 7 is "Item000007" and names sort in number order up to
    // 999999.
    return QStringLiteral("Item%1").arg(index, 6, 10, QLatin1Char('0'));
}

QString benchSenderName(int index)
{
    return QStringLiteral("Src%1").arg(index, 6, 10, QLatin1Char('0'));
}

QString benchFolderPath(int folder)
{
    return QStringLiteral("/Bench/F%1").arg(folder, 3, 10, QLatin1Char('0'));
}

namespace {
const int plantDeviceId = 1;
const int senderDeviceId = 5;
const int senderPluginId = 2;
// Sender item ids start above this base so they cannot collide with the plant item ids 1 to items.
const int senderItemIdBase = 1000000;  // item ids are unique across devices

QJsonObject serverSettings(unsigned short port)
{
    return {{"port", QString::number(port)},
            {"certificate", "none"},
            {"key", "none"},
            {"anonymous_user", "1"},
            {"security_mode_none", "1"},
            {"security_mode_sign", "0"},
            {"security_mode_sign_and_encrypt", "0"},
            {"security_policy_none", "1"},
            {"security_policy_basic128rsa15", "0"},
            {"security_policy_basic256", "0"},
            {"security_policy_basic256sha256", "0"},
            {"security_policy_aes128_sha256_rsaoaep", "0"},
            {"security_policy_aes256_sha256_rsapss", "0"}};
}

QJsonObject plantItem(const PlantShape& shape, int index)
{
    // Folders are assigned in turn from index 1: with three folders, item 4 is in F000; with none,
    // the item's folder path is "/".
    const int folder = shape.folders > 0 ? (index - 1) % shape.folders : 0;
    // "10" is the UA_TYPES index of Double, the index the conversion table's static_assert pins.
    QJsonObject settings{{"data_type", "10"}, {"namespace", benchNamespaceUri}};
    settings.insert("folder_path", shape.folders > 0 ? benchFolderPath(folder) : QStringLiteral("/"));
    QJsonObject item{{"id", index}, {"name", benchItemName(index)}, {"read_write", 0}, {"settings", settings}};
    QJsonArray mappings;
    for (int m = 0; m < shape.mappingsPerItem; ++m) {
        // Sender numbers run on from item to item: with two mappings per item, item 3 maps senders
        // 5 and 6, whose item ids are 1000005 and 1000006.
        const int sender = (index - 1) * shape.mappingsPerItem + m + 1;
        mappings.append(QJsonObject{{"id", sender},
                                    {"sender_plugin_id", senderPluginId},
                                    {"sender_device_id", senderDeviceId},
                                    {"sender_item_id", senderItemIdBase + sender},
                                    {"bidirectional", true}});
    }
    if (!mappings.isEmpty())
        item.insert("mappings", mappings);
    return item;
}

QJsonObject senderDevice(int senders)
{
    QJsonArray items;
    for (int i = 1; i <= senders; ++i)
        items.append(QJsonObject{{"id", senderItemIdBase + i}, {"name", benchSenderName(i)}, {"read_write", 0}});
    return {{"id", senderDeviceId}, {"plugin_id", senderPluginId}, {"name", "Source"}, {"items", items}};
}

// The keys that carry values: the items' own, or the sending items'.
QStringList valueKeys(const PlantShape& shape)
{
    // With 10 items and 2 mappings each, the keys are Src000001 to Src000020; without mappings
    // they are Item000001 to Item000010.
    QStringList keys;
    const int senders = shape.items * shape.mappingsPerItem;
    for (int i = 1; i <= (senders > 0 ? senders : shape.items); ++i)
        keys.append(senders > 0 ? benchSenderName(i) : benchItemName(i));
    return keys;
}
}  // namespace

bool writePlantConfig(const QString& file, const PlantShape& shape)
{
    QJsonArray items;
    for (int i = 1; i <= shape.items; ++i)
        items.append(plantItem(shape, i));
    QJsonArray devices;
    // The sending device is only listed when there are mappings, and then before the server
    // device.
    if (shape.mappingsPerItem > 0)
        devices.append(senderDevice(shape.items * shape.mappingsPerItem));
    devices.append(QJsonObject{{"id", plantDeviceId},
                               {"plugin_id", 1},
                               {"name", "Bench"},
                               {"settings", serverSettings(shape.port)},
                               {"items", items}});
    QJsonArray values;
    QJsonArray simulation;
    for (const QString& key : valueKeys(shape)) {
        values.append(QJsonObject{{"key", key}, {"value", "1.5"}});
        if (shape.simulated)
            simulation.append(QJsonObject{{"key", key}, {"kind", "counter"}, {"start", 0}, {"step", 1}});
    }
    const QJsonObject root{{"cycle_ms", shape.cycleMs},
                           {"plugins", QJsonArray{QJsonObject{{"id", 1}, {"name", "opc_ua_server"}},
                                                  QJsonObject{{"id", senderPluginId}, {"name", "simulator"}}}},
                           {"devices", devices},
                           {"values", values},
                           {"simulation", simulation}};
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Fails when the file cannot be opened or when nothing was written.
    return out.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) > 0;
}

double processCpuSeconds(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // -1 tells an unreadable or vanished process from a real reading.
    if (!std::getline(stat, line))
        return -1;
    // Fields after the command name, which ends with the last ')'.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long userTicks = 0;
    unsigned long long systemTicks = 0;
    // Fields 14 and 15 are user and system time in clock ticks; 250 ticks in all at 100 ticks per
    // second gives 2.5 seconds.
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            userTicks = std::stoull(field);
        if (index == 15) {
            systemTicks = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(userTicks + systemTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ownCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double monotonicSeconds()
{
    // The monotonic clock does not move with changes to the wall clock, so differences between two
    // readings are real elapsed time.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::size_t heapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // The bytes in chunks handed out from the arena plus those in blocks mapped separately, as
    // glibc's mallinfo2 counts them.
    return info.uordblks + info.hblkhd;
}
