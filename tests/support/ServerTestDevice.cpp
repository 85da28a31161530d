/*
 * Builds and adjusts device records for server tests: serverTestDevice fills a fresh record,
 * switchOn and useServerIdentity edit its settings map in place, and portOf reads back the port
 * the record was given.
 */
#include "ServerTestDevice.h"

#include "FreePort.h"
#include "TestCertificates.h"

DeviceInstancePlugin serverTestDevice(int id, const QString& name)
{
    DeviceInstancePlugin device;
    device.id = id;
    device.name = name;
    device.pluginId = 1;
    // Stored as text like every other setting; portOf parses it back.
    device.settings[QStringLiteral("port")] = QString::number(freeTcpPort());
    device.settings[QStringLiteral("certificate")] = QStringLiteral("none");
    device.settings[QStringLiteral("key")] = QStringLiteral("none");
    return device;
}

void switchOn(DeviceInstancePlugin& device, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        device.settings[QLatin1String(key)] = QStringLiteral("1");
}

void useServerIdentity(DeviceInstancePlugin& device, const TestIdentity& identity)
{
    device.settings[QStringLiteral("certificate")] = identity.certificateDer;
    device.settings[QStringLiteral("key")] = identity.keyPem;
}

unsigned short portOf(const DeviceInstancePlugin& device)
{
    // A missing or non-numeric port reads as 0.
    return static_cast<unsigned short>(device.settings.value(QStringLiteral("port")).toUInt());
}
