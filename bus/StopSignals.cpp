/*
 * Turns SIGINT and SIGTERM into a call of `then` from the event loop, through a self-pipe. The
 * handler writes the signal number to the pipe, and a QSocketNotifier on the read end calls
 * readable. Only the first signal is passed on.
 */
#include "bus/StopSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

int pipeEnds[2] = {-1, -1};

void handler(int signal) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
    errno = saved;
}

void install(void (*action)(int)) {
    struct sigaction what {};
    what.sa_handler = action;
    sigemptyset(&what.sa_mask);
    // System calls the signal interrupts resume instead of failing with EINTR.
    what.sa_flags = SA_RESTART;
    sigaction(SIGINT, &what, nullptr);
    sigaction(SIGTERM, &what, nullptr);
}

} // namespace

StopSignals::StopSignals(std::function<void(int)> then_, QObject* parent)
    : QObject(parent), then(std::move(then_)) {
    // Non-blocking ends mean the handler never blocks on a full pipe, and readable's loop stops
    // once the pipe is empty.
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the signals keep their default action
    notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignals::readable);
    install(handler);
}

StopSignals::~StopSignals() {
    // The default action comes back before the pipe closes, so the handler never writes to a
    // closed end.
    install(SIG_DFL);
    delete notifier;
    for (int& end : pipeEnds)
        if (end >= 0)
            ::close(std::exchange(end, -1));
}

void StopSignals::readable() {
    unsigned char number = 0;
    while (::read(pipeEnds[0], &number, 1) == 1) {
        // Later numbers are read and discarded so the pipe empties.
        if (received)
            continue;
        received = number;
        // A second signal is not waited for.
        install(SIG_DFL);
        if (then)
            then(received);
    }
}
