/*
 * Keeps one entry per simulation spec and on each advance passes every key's next value, as text,
 * to the writer. Only counters carry state between calls. Sine values depend only on elapsed time,
 * random values only on the generator, and constants on nothing.
 */
#include "runner/Simulation.h"

#include <QRandomGenerator>

#include <cmath>

namespace {
constexpr double pi = 3.14159265358979323846;

// Twelve significant digits make accumulated steps print cleanly: 0.1 added three times gives
// "0.3", not 0.30000000000000004.
QString numberText(double value)
{
    return QString::number(value, 'g', 12);
}
}  // namespace

Simulation::Simulation(const QList<SimulationSpec>& specs)
{
    for (const SimulationSpec& spec : specs)
        entries_.append({spec, spec.start, false});
}

void Simulation::advance(qint64 elapsedMs, const Writer& write)
{
    for (Entry& entry : entries_)
        write(entry.spec.key, nextValue(entry, elapsedMs));
}

QString Simulation::nextValue(Entry& entry, qint64 elapsedMs)
{
    const SimulationSpec& spec = entry.spec;
    switch (spec.kind) {
        case SimulationSpec::Kind::Constant:
            return spec.constantValue;
        case SimulationSpec::Kind::Counter:
            // The first call yields start itself, later calls add step, and passing max wraps back
            // to start: start 0, step 5 and max 12 give 0, 5, 10, 0.
            if (entry.started)
                entry.counter += spec.step;
            entry.started = true;
            if (spec.max && entry.counter > *spec.max)
                entry.counter = spec.start;
            return numberText(entry.counter);
        case SimulationSpec::Kind::Sine:
            // With periodMs 4000 and elapsedMs 1000 the angle is a quarter turn, so the value is
            // offset plus amplitude.
            return numberText(spec.offset +
                              spec.amplitude * std::sin(2 * pi * static_cast<double>(elapsedMs) / spec.periodMs));
        case SimulationSpec::Kind::Random:
            return numberText(spec.low + QRandomGenerator::global()->generateDouble() * (spec.high - spec.low));
    }
    return QString();
}
