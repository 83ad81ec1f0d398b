// quorvane-sensors: prints the Quorvane sensor library's four readings and
// the inputs they come from, once or every few seconds, for people, status
// bars and scripts.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "options.h"
#include "quorvane_ext.h"
#include "report.h"
#include "stop.h"

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

// How writing one step's output ended.
enum class Written { kAll, kPipeClosed, kFailed };

// Writes a step's output to standard output in one piece where the kernel
// allows it (a pipe takes up to PIPE_BUF bytes at once): a reader never sees
// half a step. An output that ran out of memory is not written at all; a
// stop signal gives up on what is left.
Written write_out(const Text &text)
{
    if (text.failed) {
        fprintf(stderr, "quorvane-sensors: out of memory\n");
        return Written::kFailed;
    }
    size_t done = 0;
    while (done < text.length) {
        ssize_t count = write(STDOUT_FILENO, text.data + done, text.length - done);
        // A signal that comes while the write waits on a full pipe cuts it
        // short, with what it took so far: the rest is given up, or the
        // next write would wait again with the signal already taken.
        if (count > 0) {
            done += static_cast<size_t>(count);
            if (stop_signal() != 0)
                return Written::kAll;
            continue;
        }
        if (count < 0 && errno == EINTR && stop_signal() == 0)
            continue;
        if (count < 0 && errno == EPIPE)
            return Written::kPipeClosed;
        if (stop_signal() != 0)
            return Written::kAll;
        fprintf(stderr, "quorvane-sensors: cannot write to standard output: %s\n",
                strerror(count < 0 ? errno : EIO));
        return Written::kFailed;
    }
    return Written::kAll;
}

// Brings the library up; a failure is told on standard error, with where
// to read more unless the description is what was asked for.
BringUp bring_library_up(bool describing)
{
    BringUp bring_up = {};
    bring_up.status = Quorvane_Initialize();
    snprintf(bring_up.reason, sizeof bring_up.reason, "%s", Quorvane_GetStatusText());
    if (bring_up.status != 0)
        fprintf(stderr, "quorvane-sensors: the sensor library could not come up (code %d): %s%s\n",
                static_cast<int>(bring_up.status), bring_up.reason,
                describing ? "" : "; quorvane-sensors --describe says more");
    return bring_up;
}

// The description of the machine on standard output.
int describe_machine(const BringUp &bring_up)
{
    if (Quorvane_DumpSensorsInfoTo(STDOUT_FILENO) != 0) {
        if (errno == EPIPE)
            return kSuccess;
        fprintf(stderr, "quorvane-sensors: cannot write the description to standard output: %s\n",
                strerror(errno));
        return kFailure;
    }
    return bring_up.status == 0 ? kSuccess : kFailure;
}

// One step: reads, prints in the form asked and says on standard error,
// when told to, which readings named as arguments have no value.
Written print_step(const Options &options, const BringUp &bring_up,
                   Sample samples[QUORVANE_READING_COUNT], bool tell_missing, bool *missing)
{
    take_values(options.wanted, samples);
    Text text = {}, absent = {};
    if (options.json)
        format_json(bring_up, options.wanted, samples, &text);
    else if (options.wanted.count > 0)
        format_values(options.wanted, samples, &text);
    else
        format_table(samples, &text);
    if (options.wanted.count > 0)
        list_missing(options.wanted, samples, &absent);
    append_bytes(&absent, "", 1);
    *missing = absent.failed || absent.data[0] != '\0';
    Written written = write_out(text);
    if (tell_missing && *missing && bring_up.status == 0 && written == Written::kAll)
        fprintf(stderr, "quorvane-sensors: no value for %s; quorvane-sensors --describe says why\n",
                absent.failed ? "some readings" : absent.data);
    release_text(&text);
    release_text(&absent);
    return written;
}

int status_of(Written written, bool missing, const BringUp &bring_up)
{
    if (written == Written::kFailed)
        return kFailure;
    if (written == Written::kPipeClosed)
        return kSuccess;
    return bring_up.status != 0 || missing ? kFailure : kSuccess;
}

int print_once(const Options &options, const BringUp &bring_up)
{
    Sample samples[QUORVANE_READING_COUNT];
    take_sources(samples);
    bool missing = false;
    Written written = print_step(options, bring_up, samples, true, &missing);
    return status_of(written, missing, bring_up);
}

// Steps start interval apart on the monotonic clock, counted from the
// first, so that the period does not drift; a step that overran its period
// is followed by the next one due. Sources stay those chosen at bring-up.
int print_repeatedly(const Options &options, const BringUp &bring_up)
{
    Sample samples[QUORVANE_READING_COUNT];
    take_sources(samples);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool missing = false;
    Written written = print_step(options, bring_up, samples, true, &missing);
    // Without a library nothing would ever change: once is enough.
    if (bring_up.status != 0 || written != Written::kAll)
        return status_of(written, missing, bring_up);
    for (long long step = 1; stop_signal() == 0; step++) {
        long long offset = step * options.interval_ns;
        struct timespec deadline = {
            static_cast<time_t>(start.tv_sec + (start.tv_nsec + offset) / 1000000000LL),
            static_cast<long>((start.tv_nsec + offset) % 1000000000LL)};
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec ||
            (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
            continue;
        sleep_until(deadline);
        if (stop_signal() != 0)
            break;
        written = print_step(options, bring_up, samples, false, &missing);
        if (written != Written::kAll)
            return status_of(written, missing, bring_up);
    }
    return kSuccess;
}

} // namespace

int main(int argc, char **argv)
{
    Options options = {};
    switch (parse_options(argc, argv, &options)) {
    case Parsed::kDone:
        release_options(&options);
        return kSuccess;
    case Parsed::kUsageError:
        release_options(&options);
        return kUsage;
    case Parsed::kRun:
        break;
    }
    catch_stop_signals();
    BringUp bring_up = bring_library_up(options.describe);
    int status;
    if (options.describe)
        status = describe_machine(bring_up);
    else if (options.interval_ns != 0)
        status = print_repeatedly(options, bring_up);
    else
        status = print_once(options, bring_up);
    Quorvane_Exitialize();
    release_options(&options);
    end_by_stop_signal();
    return status;
}
