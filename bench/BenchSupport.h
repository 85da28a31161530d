// Shared pieces of the benchmarks: the benchmark plant as a host
// configuration, free ports, and process CPU and heap figures.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

struct PlantShape {
    int items = 1000;
    int folders = 10;
    int mappingsPerItem = 0;   // 0: unmapped items with their own values
    bool simulated = false;    // host changes every value each cycle
    int cycleMs = 1000;
    unsigned short port = 0;
};

// Item names, so that clients and servers agree on NodeIds.
QString benchItemName(int index);    // Item000001 ..
QString benchSenderName(int index);  // Src000001 ..
QString benchFolderPath(int folder);
extern const char* const benchNamespaceUri;

// Writes a zel-host configuration: device 1 of the plug-in with the items,
// in the folders, each a Double with a host value; with mappings, device 5 of
// a sending plug-in holds the sending items.
bool writePlantConfig(const QString& file, const PlantShape& shape);


// CPU time (user + system) of a process, in seconds; -1 when unknown.
double processCpuSeconds(long pid);
double ownCpuSeconds();
// CPU time of the calling thread: robust against other load on the machine.
double threadCpuSeconds();
double monotonicSeconds();

// Bytes the heap holds in use right now.
std::size_t heapBytesInUse();
