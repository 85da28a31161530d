/*
 * Drives the host process. start brings it up step by step, then Qt's event loop runs it: a timer
 * triggers each CycleScheduler cycle, and a socket notifier turns SIGINT, SIGTERM and SIGHUP into
 * a stop or a reload. Start-up returns 1 for system failures and 2 for configuration faults or a
 * failed plug-in init. HostBackend points at the runtime once it has adopted a config, and is
 * cleared again on failure and in the destructor. Stop and reload share the same shutdown steps:
 * stop the timer, run a final read cycle, stop the plug-in, then flush values.
 */
#include "runner/HostProcess.h"

#include "runner/PendingSignals.h"

#include <QCoreApplication>

#include <csignal>

namespace {
using Level = Logger::Level;

// Gives names for the log line; any other number is printed as "signal N".
QString signalName(int signalNumber)
{
    switch (signalNumber) {
        case SIGINT:
            return QStringLiteral("SIGINT");
        case SIGTERM:
            return QStringLiteral("SIGTERM");
        case SIGHUP:
            return QStringLiteral("SIGHUP");
        default:
            return QStringLiteral("signal %1").arg(signalNumber);
    }
}
}  // namespace

HostProcess::HostProcess(const HostOptions& options, Logger& logger) : options_(options), logger_(logger) {}

HostProcess::~HostProcess()
{
    HostBackend::install(nullptr);
}

// A failed start clears the backend before returning, since the event loop never runs. A
// successful one returns whatever code stop later passes to QCoreApplication::exit.
int HostProcess::run()
{
    const int status = start();
    if (status != 0) {
        HostBackend::install(nullptr);
        return status;
    }
    return QCoreApplication::exec();
}

int HostProcess::start()
{
    QString error;
    // First, so that a stop signal during start-up still ends the host orderly.
    if (!signals_.install({SIGINT, SIGTERM, SIGHUP}, &error)) {
        logger_.log(Level::Error, error);
        return 1;
    }
    // A config with any fault is refused whole, and every fault is logged first.
    HostConfigResult loaded = loadHostConfig(options_.configFile);
    if (!loaded.faults.isEmpty()) {
        logFaults(loaded.faults);
        return 2;
    }
    runtime_ = std::make_unique<HostRuntime>(logger_);
    // Handed over whole: the runtime completes the records where they lie.
    if (!runtime_->adopt(std::move(loaded.config), &error)) {
        logger_.log(Level::Error, error);
        return 1;
    }
    // Installed only after adopt succeeds, and before the plug-in is loaded and initialised.
    HostBackend::install(runtime_.get());
    if (!pluginHost_.load(options_.pluginPath, &error)) {
        logger_.log(Level::Error, error);
        return 1;
    }
    if (!pluginHost_.init(*runtime_, &error)) {
        logger_.log(Level::Error, error);
        return 2;
    }
    // The scheduler needs the initialised plug-in, so it is created only after init succeeds. No
    // cycle runs before restartCycles.
    scheduler_ = std::make_unique<CycleScheduler>(*runtime_, *pluginHost_.plugin());
    signalNotifier_ = std::make_unique<QSocketNotifier>(signals_.fd(), QSocketNotifier::Read);
    QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, [this] { handleSignals(); });
    QObject::connect(&cycleTimer_, &QTimer::timeout, [this] { scheduler_->runCycle(); });
    logger_.log(Level::Info, QStringLiteral("serving %1 device(s) of plug-in \"%2\" from %3, one cycle every %4 ms")
                                 .arg(runtime_->loadedPluginDevices().size())
                                 .arg(runtime_->registeredName(), runtime_->config().filePath)
                                 .arg(runtime_->config().cycleMs));
    restartCycles();
    return 0;
}

void HostProcess::restartCycles()
{
    // Read again on each call, so a reload picks up a new cycle_ms.
    cycleTimer_.setInterval(runtime_->config().cycleMs);
    cycleTimer_.start();
    // Servers come up with the first cycle; no need to wait a period for it.
    QTimer::singleShot(0, [this] {
        // A stop handled before this zero-delay call fires must not start a cycle on a stopped
        // plug-in.
        if (!stopping_)
            scheduler_->runCycle();
    });
}

// SIGHUPs that arrive during a reload wait in the pipe and make one more.
void HostProcess::handleSignals()
{
    // Signals are taken even while stopping, then ignored. A stop signal wins over a reload when
    // both are pending.
    const PendingSignals pending = takePendingSignals(signals_);
    if (stopping_)
        return;
    if (pending.stopSignal)
        stop(*pending.stopSignal);
    else if (pending.reload)
        reload();
}

void HostProcess::stop(int signalNumber)
{
    // Set first, so the pending zero-delay cycle and any later signals do nothing.
    stopping_ = true;
    logger_.log(Level::Info, QStringLiteral("%1 received, stopping").arg(signalName(signalNumber)));
    cycleTimer_.stop();
    scheduler_->runFinalReadCycle();
    pluginHost_.plugin()->stopPlugin();
    // Exit code 1 reports that the last values were not saved, even though the plug-in stopped.
    if (!runtime_->flushValues()) {
        logger_.log(Level::Error, QStringLiteral("stopped, but the last values could not be saved to the database"));
        QCoreApplication::exit(1);
        return;
    }
    logger_.log(Level::Info, QStringLiteral("stopped"));
    QCoreApplication::exit(0);
}

void HostProcess::reload()
{
    logger_.log(Level::Info, QStringLiteral("SIGHUP received, reloading %1").arg(options_.configFile));
    HostConfigResult loaded = loadHostConfig(options_.configFile);
    // A config that loads without faults is still refused if it lacks the name the running plug-in
    // registered under, because the plug-in itself stays loaded across the reload.
    if (loaded.faults.isEmpty() && !loaded.config.pluginByName(runtime_->registeredName()))
        loaded.faults.append(QStringLiteral("%1: plugins: no plug-in named \"%2\", the name the loaded plug-in "
                                            "registered under")
                                 .arg(options_.configFile, runtime_->registeredName()));
    // A refused config leaves everything running untouched; the timer is only stopped after this
    // point.
    if (!loaded.faults.isEmpty()) {
        logFaults(loaded.faults);
        logger_.log(Level::Warning, QStringLiteral("configuration not reloaded; the running one stays in use"));
        return;
    }
    cycleTimer_.stop();
    scheduler_->runFinalReadCycle();
    pluginHost_.plugin()->stopPlugin();
    runtime_->flushValues();
    QString error;
    // Whether or not adopt succeeds, the scheduler's errors are forgotten and the cycles restart
    // below.
    if (runtime_->adopt(std::move(loaded.config), &error)) {
        // Registers again: the plug-in's id and its file choices may have changed.
        pluginHost_.plugin()->init();
        logger_.log(Level::Info, QStringLiteral("configuration reloaded"));
    } else {
        logger_.log(Level::Error, error);
        logger_.log(Level::Warning, QStringLiteral("configuration not reloaded; the running one stays in use"));
    }
    scheduler_->forgetErrors();
    restartCycles();
}

void HostProcess::logFaults(const QStringList& faults)
{
    for (const QString& fault : faults)
        logger_.log(Level::Error, fault);
}
