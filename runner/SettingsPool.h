// Items of one plant mostly carry equal settings (a device's items differ in
// name and id, rarely in settings): equal maps are kept once.
#pragma once

#include "host/records.h"

#include <QHash>
#include <QVector>

class SettingsPool {
public:
    // settings becomes a shared copy of an equal map met before.
    void share(SettingsMap& settings);

    static uint hashOf(const SettingsMap& settings);

private:
    QHash<uint, QVector<SettingsMap>> byHash_;
};
