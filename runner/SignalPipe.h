// Brings process signals to the event loop: the handler only writes the
// signal number into a pipe (async-signal-safe); the loop reads it from fd().
// One per process.
#pragma once

#include <QString>

#include <initializer_list>
#include <optional>
#include <vector>

class SignalPipe {
public:
    SignalPipe() = default;
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    bool install(std::initializer_list<int> signalNumbers, QString* error);
    int fd() const;
    // The next signal received, if one is waiting.
    std::optional<int> take();

private:
    std::vector<int> installed_;
    bool open_ = false;
};
