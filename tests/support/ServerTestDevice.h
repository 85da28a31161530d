// Device records for tests of the OPC UA server: a device of the plug-in on a
// free port with every server switch off and no certificate or key; tests
// switch on what they exercise.
#pragma once

#include "host/records.h"

#include <initializer_list>

struct TestIdentity;

DeviceInstancePlugin serverTestDevice(int id, const QString& name = QStringLiteral("Test Device"));
void switchOn(DeviceInstancePlugin& device, std::initializer_list<const char*> keys);
// The identity's DER certificate and PEM key, by absolute path.
void useServerIdentity(DeviceInstancePlugin& device, const TestIdentity& identity);
unsigned short portOf(const DeviceInstancePlugin& device);
