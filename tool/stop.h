// The signals that end the program: SIGINT, SIGTERM and SIGHUP are caught,
// so that the library is shut down before the process ends by the signal;
// SIGPIPE is ignored, so that a closed pipe is a write error (EPIPE) that
// ends the output quietly.
#ifndef QUORVANE_SENSORS_STOP_H
#define QUORVANE_SENSORS_STOP_H

#include <ctime>

// Installs the handlers. A signal that was ignored when the program started
// (nohup, a shell's background job) stays ignored.
void catch_stop_signals(void);

// The signal that asked the program to stop; 0 while none has.
int stop_signal(void);

// Sleeps until the monotonic clock reaches deadline, or until a stop signal
// arrives, whichever comes first; a signal that arrived before the call
// ends it at once.
void sleep_until(const struct timespec &deadline);

// After the clean-up: closes what catch_stop_signals opened; when a stop
// signal arrived, ends the process by that signal, with its default action;
// returns otherwise.
void end_by_stop_signal(void);

#endif
