/*
 * Routes the chosen signals into a non-blocking pipe whose read end the event loop watches. The
 * handler writes one byte holding the signal number, and take reads one byte per call. The pipe
 * ends are file-scope so the handler can reach them, which allows one instance per process. The
 * destructor resets the handlers to default before closing both ends.
 */
#include "runner/SignalPipe.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {
int pipeEnds[2] = {-1, -1};

extern "C" void forwardSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe drops the signal; the loop is then already behind by many.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    // write may change errno; restoring it keeps the interrupted code's errno as it was.
    errno = savedErrno;
}
}  // namespace

SignalPipe::~SignalPipe()
{
    if (!open_)
        return;
    for (int signalNumber : installed_)
        std::signal(signalNumber, SIG_DFL);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

bool SignalPipe::install(std::initializer_list<int> signalNumbers, QString* error)
{
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = QStringLiteral("cannot create the signal pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // open_ is set before any handler is installed, so the destructor closes the pipe even when a
    // later sigaction fails.
    open_ = true;
    installed_ = signalNumbers;
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls that the signal interrupts resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int signalNumber : signalNumbers) {
        if (::sigaction(signalNumber, &action, nullptr) != 0) {
            *error = QStringLiteral("cannot handle signal %1: %2")
                         .arg(signalNumber)
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    return true;
}

int SignalPipe::fd() const
{
    return pipeEnds[0];
}

std::optional<int> SignalPipe::take()
{
    unsigned char byte = 0;
    // The read end is non-blocking, so an empty pipe makes read return at once rather than wait.
    if (::read(pipeEnds[0], &byte, 1) != 1)
        return std::nullopt;
    return static_cast<int>(byte);
}
