/*
 * Sends every message to standard output and, when it could be opened, to the run log, keeping the
 * first write error of each channel. open_transcript must run first. close_transcript writes the
 * log out, reports an incomplete log and sets logged_whole, which tell_console_error then uses to
 * point the user at the log when standard output lost text. Each channel's loss is reported on
 * standard error at most once.
 */
#include "transcript.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace {

constexpr char kProgram[] = "quorvane-demo";
constexpr char kLogName[] = "demo_log.txt";
constexpr size_t kBufferSize = 4096;

// Static buffers: the channels never allocate.
char console_buffer[kBufferSize];
char log_buffer[kBufferSize];

FILE *run_log; // NULL when this run is not logged
bool console_line_open;
int log_write_error;     // the first errno seen while writing the log
bool logged_whole;       // the log was opened, written out and closed without error
int console_write_error; // the first errno seen while writing standard output
bool console_error_told;

void note_log_error(void)
{
    if (log_write_error == 0)
        log_write_error = errno != 0 ? errno : EIO;
}

// Call with errno cleared before the write.
void note_console_result(void)
{
    if (console_write_error == 0 && ferror(stdout))
        console_write_error = errno != 0 ? errno : EIO;
}

} // namespace

void open_transcript(void)
{
    if (is_terminal(stdout))
        setvbuf(stdout, nullptr, _IONBF, 0);
    else
        setvbuf(stdout, console_buffer, _IOFBF, sizeof console_buffer);

    char why[128];
    run_log = open_log_file(kLogName, why, sizeof why);
    if (run_log == nullptr) {
        fprintf(stderr, "%s: cannot write %s (%s); this run is not logged\n", kProgram, kLogName,
                why);
        return;
    }
    setvbuf(run_log, log_buffer, _IOFBF, sizeof log_buffer);
}

void emit(const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the full length even when it truncates: a 300-byte message gives formatted
    // 300, cut to 255 bytes because the buffer's last byte holds the terminator.
    int formatted = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (formatted <= 0)
        return;
    size_t length = static_cast<size_t>(formatted);
    if (length >= sizeof text)
        length = sizeof text - 1;

    errno = 0;
    fwrite(text, 1, length, stdout);
    note_console_result();
    // length is at least 1 here, since formatted <= 0 returned early. A message without a trailing
    // newline, or one cut at 255 bytes, leaves the line open for end_console_line.
    console_line_open = text[length - 1] != '\n';
    if (run_log != nullptr) {
        errno = 0;
        write_log_text(run_log, text, length);
        if (ferror(run_log))
            note_log_error();
    }
}

void end_console_line(void)
{
    errno = 0;
    if (console_line_open)
        fputc('\n', stdout);
    note_console_result();
    console_line_open = false;
}

void close_transcript(void)
{
    if (run_log != nullptr) {
        errno = 0;
        if (fflush(run_log) != 0)
            note_log_error();
        errno = 0;
        if (fclose(run_log) != 0)
            note_log_error();
        run_log = nullptr;
        // Stays false when the log was never opened, so tell_console_error then names no log.
        logged_whole = log_write_error == 0;
        if (log_write_error != 0)
            fprintf(stderr, "%s: %s is incomplete (%s); the console shows the whole run\n",
                    kProgram, kLogName, strerror(log_write_error));
    }
    // Standard output is flushed after the log has been closed, so a console loss found by this
    // flush is counted even after end_console_line's write.
    errno = 0;
    if (fflush(stdout) != 0)
        note_console_result();
    tell_console_error(console_write_error);
}

void tell_console_error(int error)
{
    if (error == 0 || error == EPIPE || console_error_told)
        return;
    console_error_told = true;
    if (logged_whole)
        fprintf(stderr, "%s: standard output is incomplete (%s); %s holds the whole run\n",
                kProgram, strerror(error), kLogName);
    else
        fprintf(stderr, "%s: standard output is incomplete (%s)\n", kProgram, strerror(error));
}
