// Values that the host changes on every cycle, per key, as the
// configuration's simulation entries describe them.
#pragma once

#include "runner/HostConfig.h"

#include <QList>
#include <QString>

#include <functional>

class Simulation {
public:
    explicit Simulation(const QList<SimulationSpec>& specs = {});

    using Writer = std::function<void(const QString& key, const QString& value)>;
    // Computes the next value of every entry; elapsedMs is the time since the
    // simulation started and drives the sine entries.
    void advance(qint64 elapsedMs, const Writer& write);

private:
    struct Entry {
        SimulationSpec spec;
        double counter = 0;
        bool started = false;
    };
    QString nextValue(Entry& entry, qint64 elapsedMs);

    QList<Entry> entries_;
};
