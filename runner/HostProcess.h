// The running host: loads the configuration and the plug-in, drives the
// cycles on a timer and answers signals: SIGINT and SIGTERM end the host
// after one last read cycle and stopPlugin; SIGHUP reloads the configuration.
#pragma once

#include "runner/CycleScheduler.h"
#include "runner/HostRuntime.h"
#include "runner/Logger.h"
#include "runner/PluginHost.h"
#include "runner/SignalPipe.h"

#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <memory>

struct HostOptions {
    QString configFile;
    QString pluginPath;
};

class HostProcess {
public:
    HostProcess(const HostOptions& options, Logger& logger);
    ~HostProcess();

    // Runs until a stop signal, in the running QCoreApplication's event loop.
    // Returns the exit status: 0 after a stop signal, 2 for an unusable
    // configuration, 1 for any other failure to start or when the last
    // values could not be saved at the stop.
    int run();

private:
    int start();
    void handleSignals();
    void stop(int signalNumber);
    void reload();
    void logFaults(const QStringList& faults);
    void restartCycles();

    HostOptions options_;
    Logger& logger_;
    SignalPipe signals_;
    std::unique_ptr<HostRuntime> runtime_;
    PluginHost pluginHost_;
    std::unique_ptr<CycleScheduler> scheduler_;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
    QTimer cycleTimer_;
    bool stopping_ = false;
};
