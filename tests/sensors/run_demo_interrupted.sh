#!/bin/bash
# Runs the whole program on a fixture machine whose NVIDIA library starts a
# thread of its own, and sends SIGINT (what Ctrl-C sends) two seconds after
# that thread started at bring-up (the output to a file shows only at the
# end; under an emulator on a busy machine bring-up alone may take seconds):
# the program must end by SIGINT before its twentieth sample, and the
# library's thread must have had the interrupts blocked.
#
# run_demo_interrupted.sh TOOL DEMO FIXTURE
set -u
tool=$1 demo=$2 fixture=$3

. "$(dirname "$0")/run_common.sh"

# A job started with & in a script ignores SIGINT; env gives it back the
# default disposition, as a terminal's foreground job has.
env -u LD_LIBRARY_PATH "$tool" "$fixture" sh -c '
    env --default-signal=INT "$1" </dev/null >stdout 2>stderr &
    pid=$!
    tries=0
    while [ ! -s /sys/class/fixture-nvml/thread-signals ] && [ $tries -lt 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    sleep 2
    kill -INT $pid
    wait $pid
    echo $? >status
    cp /sys/class/fixture-nvml/thread-signals thread-signals' sh "$demo"
rc=$?
[ $rc -eq 77 ] && exit 77
[ $rc -eq 0 ] || fail "the fixture ended with status $rc"
[ "$(cat status)" = 130 ] || fail "the program ended with status $(cat status), not by SIGINT"
grep -q '^\[20\]' stdout && fail "all twenty samples ran"
[ "$(cat thread-signals)" = blocked ] || fail "the library's thread could take interrupts"
grep -q 'GPU=57' stdout || fail "GPU not read"
echo "ok: ended by SIGINT after $(grep -c '^\[' stdout) samples"
