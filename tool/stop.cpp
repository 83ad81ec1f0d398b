#include "stop.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t stop_signal_number;
// A pipe that the handler writes a byte into, so that a wait on its other
// end ends at once, even for a signal that arrived just before the wait
// began: no signal mask changes hands at each step. Its ends are -1 when
// the pipe could not be made; waits then end only at their deadline.
int wake_pipe[2] = {-1, -1};

void note_stop(int signal_number)
{
    int saved = errno;
    stop_signal_number = signal_number;
    if (wake_pipe[1] >= 0)
        (void)!write(wake_pipe[1], "", 1);
    errno = saved;
}

} // namespace

void catch_stop_signals(void)
{
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_pipe[0] = wake_pipe[1] = -1;
    struct sigaction action = {};
    // No SA_RESTART: a write blocked on a full pipe returns, so that a stop
    // signal ends the program even then. A caught signal is also unblocked:
    // a mask inherited from the parent would otherwise keep it out for good.
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    sigset_t caught;
    sigemptyset(&caught);
    for (int signal_number : kStopSignals) {
        struct sigaction old = {};
        if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler != SIG_IGN &&
            sigaction(signal_number, &action, nullptr) == 0)
            sigaddset(&caught, signal_number);
    }
    sigprocmask(SIG_UNBLOCK, &caught, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int stop_signal(void)
{
    return stop_signal_number;
}

void sleep_until(const struct timespec &deadline)
{
    while (stop_signal_number == 0) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long left =
            (deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
        if (left <= 0)
            break;
        struct timespec wait = {static_cast<time_t>(left / 1000000000LL),
                                static_cast<long>(left % 1000000000LL)};
        struct pollfd wake = {wake_pipe[0], POLLIN, 0};
        ppoll(&wake, wake_pipe[0] >= 0 ? 1 : 0, &wait, nullptr);
    }
}

void end_by_stop_signal(void)
{
    // A signal now finds the pipe's ends at -1 before they are closed.
    int ends[2] = {wake_pipe[0], wake_pipe[1]};
    wake_pipe[0] = wake_pipe[1] = -1;
    for (int end : ends)
        if (end >= 0)
            close(end);
    int signal_number = stop_signal_number;
    if (signal_number == 0)
        return;
    signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}
