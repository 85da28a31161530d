// The host's log: one line per entry, "<ISO-8601 UTC time> <level> <text>",
// on standard error unless a sink is given. Entries below the threshold are
// dropped. Thread-safe: server threads log while the host's thread does.
#pragma once

#include "host/HostBackend.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

class Logger {
public:
    using Level = HostBackend::LogLevel;
    using Sink = std::function<void(const QString& line)>;

    Logger();  // writes to standard error
    explicit Logger(Sink sink);

    void setThreshold(Level level);
    void log(Level level, const QString& text);
    // Whether an entry of this level would be written; lock-free, so callers
    // can skip building lines that would be dropped.
    bool wants(Level level) const;

    static QString levelName(Level level);
    static std::optional<Level> levelFromName(const QString& name);

private:
    QMutex mutex_;
    Sink sink_;
    std::atomic<int> threshold_{static_cast<int>(Level::Info)};
};
