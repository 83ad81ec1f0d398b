#include "stop.h"

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t stop_signal_number;

void note_stop(int signal_number)
{
    stop_signal_number = signal_number;
}

sigset_t stop_set(void)
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : kStopSignals)
        sigaddset(&set, signal_number);
    return set;
}

} // namespace

void catch_stop_signals(void)
{
    struct sigaction action = {};
    // No SA_RESTART: a write blocked on a full pipe returns, so that a stop
    // signal ends the program even then.
    // A caught signal is also unblocked: a mask inherited from the parent
    // would otherwise keep it out for good.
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
    // The stop signals are blocked between the check of the flag and the
    // wait, and ppoll lets them in only while it waits: one that arrives in
    // between still ends the wait.
    sigset_t stops = stop_set(), before, during_wait;
    sigprocmask(SIG_BLOCK, &stops, &before);
    during_wait = before;
    for (int signal_number : kStopSignals)
        sigdelset(&during_wait, signal_number);
    while (stop_signal_number == 0) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long left = (deadline.tv_sec - now.tv_sec) * 1000000000LL +
                         (deadline.tv_nsec - now.tv_nsec);
        if (left <= 0)
            break;
        struct timespec wait = {static_cast<time_t>(left / 1000000000LL),
                                static_cast<long>(left % 1000000000LL)};
        ppoll(nullptr, 0, &wait, &during_wait);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void end_by_stop_signal(void)
{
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
