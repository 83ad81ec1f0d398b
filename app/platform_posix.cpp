#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "write_place.h"

namespace {

// The signals that end the run early and are then re-raised: those that a
// user or a script sends to end a program (Ctrl-C, Ctrl-\, termination,
// hang-up, the user's signals, a timer's), so that none loses the log or
// the console's buffered text. SIGQUIT dumps core, where the system makes
// one, after the shut-down. SIGPIPE stays ignored (prepare_process); the
// faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and the resource limits
// (SIGXCPU, SIGXFSZ) keep their default action: after them nothing can be
// trusted.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

volatile sig_atomic_t noted_signal;
sigset_t interrupt_set;

// The final wait on a terminal, for the job-control handlers: the user's
// mode, shown while the process is stopped, and the wait's key mode, set
// again when it continues while key_mode_wanted is set.
constexpr int kJobSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
struct termios user_mode, key_mode;
volatile sig_atomic_t key_mode_wanted;
struct sigaction job_previous[std::size(kJobSignals)];

// Only notes the signal; the run checks it between steps. A second interrupt
// while the first is being handled ends the process at once.
extern "C" void note_interrupt(int sig)
{
    if (noted_signal != 0) {
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    noted_signal = sig;
}

// Whether this process may set the terminal's modes: from the background,
// tcsetattr would stop it with SIGTTOU.
bool owns_terminal(void)
{
    return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// SIGCONT: the shell that had the terminal meanwhile set its own mode.
extern "C" void continue_with_key_mode(int)
{
    int saved_errno = errno;
    if (key_mode_wanted != 0 && owns_terminal())
        tcsetattr(STDIN_FILENO, TCSANOW, &key_mode);
    errno = saved_errno;
}

// SIGTSTP (Ctrl-Z), SIGTTIN, SIGTTOU: shows the user's mode, stops as the
// signal's default action does, and sets the key mode again once the
// process continues, or at once where the kernel does not stop it (an
// orphaned process group). Async-signal-safe calls only. The signal is
// blocked while this runs, so the one raised here waits for the unblock.
extern "C" void stop_with_user_mode(int sig)
{
    int saved_errno = errno;
    if (owns_terminal())
        tcsetattr(STDIN_FILENO, TCSANOW, &user_mode);
    struct sigaction stop = {}, ours = {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(sig, &stop, &ours);
    raise(sig);
    sigset_t only, blocked;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, &blocked); // stops here until SIGCONT
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    sigaction(sig, &ours, nullptr);
    continue_with_key_mode(SIGCONT);
    errno = saved_errno;
}

// For the final wait on a terminal: the job-control signals keep the
// terminal in the user's mode while the process is stopped. A stop signal
// ignored at start (a shell without job control) stays ignored. SA_RESTART:
// a stop must not fail the prompt's write or the key's read.
void handle_job_control(void)
{
    for (size_t i = 0; i < std::size(kJobSignals); i++) {
        sigaction(kJobSignals[i], nullptr, &job_previous[i]);
        if (job_previous[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler =
            kJobSignals[i] == SIGCONT ? continue_with_key_mode : stop_with_user_mode;
        sigemptyset(&action.sa_mask);
        for (int sig : kJobSignals)
            sigaddset(&action.sa_mask, sig);
        action.sa_flags = SA_RESTART;
        sigaction(kJobSignals[i], &action, nullptr);
    }
}

void release_job_control(void)
{
    for (size_t i = 0; i < std::size(kJobSignals); i++)
        sigaction(kJobSignals[i], &job_previous[i], nullptr);
}

void open_missing_standard_descriptors(void)
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open takes the lowest free descriptor, which is fd itself.
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

void watch_interrupts(void)
{
    sigemptyset(&interrupt_set);
    for (int sig : kInterrupts) {
        struct sigaction previous = {};
        sigaction(sig, nullptr, &previous);
        // A signal ignored at start (nohup, a background job) stays ignored.
        // It stays out of the set that the pauses block and wait for too:
        // the kernel queues a blocked signal even when it is ignored, and
        // sigtimedwait would take it.
        if (previous.sa_handler == SIG_IGN)
            continue;
        sigaddset(&interrupt_set, sig);
        struct sigaction action = {};
        action.sa_handler = note_interrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: a blocking read must return
        sigaction(sig, &action, nullptr);
    }
}

// Waits until fd is readable or an interrupt is noted. Interrupts stay
// blocked except inside ppoll, so none can slip in between the check and
// the wait.
void wait_for_input(int fd)
{
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &interrupt_set, &previous);
    struct pollfd poll_fd = {fd, POLLIN, 0};
    while (noted_signal == 0) {
        int ready = ppoll(&poll_fd, 1, nullptr, &previous);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            break;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

struct timespec time_left(const struct timespec &deadline)
{
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    struct timespec left = {deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
        left.tv_sec--;
        left.tv_nsec += 1000000000L;
    }
    return left;
}

// Holds a regular log file against other runs and empties it. Returns why
// it cannot, or NULL. A device such as /dev/null or /dev/full is left as it
// is: every program that writes to it shares it, it has no length, and it
// still takes the log.
const char *claim_log(int fd)
{
    struct stat info = {};
    if (fstat(fd, &info) != 0)
        return strerror(errno);
    if (!S_ISREG(info.st_mode))
        return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? "in use by another run" : strerror(errno);
    if (ftruncate(fd, 0) != 0)
        return strerror(errno);
    return nullptr;
}

// Opens the log at place for reading and writing, without truncating:
// another run's log is emptied only after the lock shows that no run holds
// it. A device or a pipe takes the log as it is: the node that was checked
// is the one opened. A file is opened by its name in the directory that was
// walked, never through a link, and judged again on the descriptor before
// claim_log may empty it: a file or a hard link planted since the walk is
// refused there.
int open_log_at(const WritePlace &place)
{
    if (place.file >= 0 && !S_ISREG(place.file_info.st_mode))
        return reopen_write_place_file(place, O_RDWR | O_NOCTTY);
    int fd = openat(place.directory, place.name,
                    O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    struct stat info = {};
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
                    !may_write_over(place.directory_info, info))) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// The log's descriptor, or -1 with errno set. A link or a file that another
// user planted in a shared sticky directory is refused (write_place.h).
int open_log_descriptor(const char *name)
{
    WritePlace place;
    if (!find_write_place(AT_FDCWD, name, &place))
        return -1;
    int fd = open_log_at(place);
    int error = errno;
    close_write_place(&place);
    errno = error;
    return fd;
}

} // namespace

void prepare_process(void)
{
    open_missing_standard_descriptors();
    // A console reader that went away makes writes fail, not the process.
    signal(SIGPIPE, SIG_IGN);
    watch_interrupts();
    // The pauses set the run's pace. The kernel's default timer slack lets
    // each wake-up come up to 50 us late to save power, which a program
    // that wakes twice a second does not need.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

bool is_terminal(FILE *stream)
{
    return isatty(fileno(stream)) == 1;
}

FILE *open_log_file(const char *name, char *why, size_t why_size)
{
    int fd = open_log_descriptor(name);
    if (fd < 0) {
        snprintf(why, why_size, "%s", strerror(errno));
        return nullptr;
    }
    const char *problem = claim_log(fd);
    FILE *log = problem == nullptr ? fdopen(fd, "w+") : nullptr;
    if (log == nullptr) {
        snprintf(why, why_size, "%s", problem != nullptr ? problem : strerror(errno));
        close(fd);
    }
    return log;
}

void write_log_text(FILE *log, const char *text, size_t length)
{
    const char *end = text + length;
    while (text < end) {
        auto line_end = static_cast<const char *>(memchr(text, '\n', end - text));
        size_t part = line_end != nullptr ? line_end - text : end - text;
        fwrite(text, 1, part, log);
        if (line_end == nullptr)
            break;
        fwrite("\r\n", 1, 2, log);
        text = line_end + 1;
    }
}

void pause_for(unsigned ms)
{
    // The interrupts are blocked and waited for, which ends the pause the
    // moment one arrives. sigtimedwait also keeps to the timer slack set at
    // start, where poll and select let a 500 ms wait run half a millisecond
    // late.
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &interrupt_set, &previous);
    struct timespec deadline = {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000L;
    }
    while (noted_signal == 0) {
        struct timespec left = time_left(deadline);
        if (left.tv_sec < 0)
            break;
        int sig = sigtimedwait(&interrupt_set, nullptr, &left);
        if (sig > 0)
            noted_signal = sig;
        else if (errno != EAGAIN && errno != EINTR)
            break;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

int interrupt_noted(void)
{
    return noted_signal;
}

void end_by_interrupt(void)
{
    int sig = noted_signal;
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig); // not reached unless the signal is blocked elsewhere
}

int wait_for_key(void)
{
    // On a terminal: one key, without echo and without Enter. ISIG stays on,
    // so Ctrl-C still interrupts. The mode is set before the prompt shows,
    // so a key pressed at once is not echoed either.
    // Ctrl-Z shows the user's mode while the process is stopped, and fg
    // brings the key mode back.
    bool raw = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &user_mode) == 0;
    if (raw) {
        key_mode = user_mode;
        key_mode.c_lflag &= ~(ICANON | ECHO);
        key_mode.c_cc[VMIN] = 1;
        key_mode.c_cc[VTIME] = 0;
        key_mode_wanted = 1;
        handle_job_control();
        tcsetattr(STDIN_FILENO, TCSANOW, &key_mode);
    }
    errno = 0;
    int write_error = 0;
    if (fputs("Press any key to continue . . . ", stdout) == EOF || fflush(stdout) != 0)
        write_error = errno != 0 ? errno : EIO;

    // Elsewhere: at most one byte; end of file or an error ends the wait.
    // A read that a signal cuts short, other than an interrupt, waits again.
    for (;;) {
        wait_for_input(STDIN_FILENO);
        char key;
        if (noted_signal != 0 || read(STDIN_FILENO, &key, 1) >= 0 || errno != EINTR)
            break;
    }

    // TCSAFLUSH drops the rest of a key that sends several bytes (arrows).
    // No continue sets the key mode after this; a stop meanwhile still
    // shows the user's.
    if (raw) {
        key_mode_wanted = 0;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &user_mode);
        release_job_control();
    }
    errno = 0;
    if ((fputs("\n", stdout) == EOF || fflush(stdout) != 0) && write_error == 0)
        write_error = errno != 0 ? errno : EIO;
    if (noted_signal != 0)
        end_by_interrupt();
    return write_error;
}
