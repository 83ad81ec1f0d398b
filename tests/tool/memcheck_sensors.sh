#!/bin/sh
# quorvane-sensors under valgrind's memcheck, each form once and --interval
# for a few steps ended by SIGTERM: no memory error, no leak, and no
# descriptor of its own left open at exit.
#   memcheck_sensors.sh SENSORS
# Run it on a fixture machine: quorvane-fixture FIXTURE sh memcheck_sensors.sh SENSORS
set -u
sensors=$1
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1

set -- --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --track-fds=yes --log-file=valgrind.log
options="$*"
memcheck() {
    # shellcheck disable=SC2086 # the options' words
    valgrind $options "$sensors" "$@" </dev/null >stdout 2>stderr
}
# The run's log says no error (leaks count as errors) and names no
# descriptor that the program opened itself.
check() {
    what=$1 status=$2 expected=$3
    if [ "$status" -ne "$expected" ] || ! grep -q 'ERROR SUMMARY: 0 errors' valgrind.log; then
        cat valgrind.log stderr
        echo "memcheck: '$what' ended with status $status (expected $expected), or with errors"
        exit 1
    fi
    leaked=$(awk -f "$here/../own_descriptors.awk" valgrind.log)
    if [ -n "$leaked" ]; then
        echo "memcheck: '$what' left descriptors open at exit:"
        echo "$leaked"
        exit 1
    fi
    echo "memcheck: '$what' clean"
}

memcheck
check "(table)" $? 0
memcheck --json cpu gpu mbd fan
check "--json cpu gpu mbd fan" $? 0
memcheck --describe
check --describe $? 0
# valgrind itself in the background, so that the signal goes to it. The
# previous run's output goes first: the background job may open its own
# later than the wait below first looks.
rm -f stdout
# shellcheck disable=SC2086
valgrind $options "$sensors" --interval 0.1 --json cpu </dev/null >stdout 2>stderr &
pid=$!
# Two steps printed, however slowly valgrind starts on a loaded machine.
tries=0
while [ "$(wc -l <stdout 2>/dev/null || echo 0)" -lt 2 ] && [ $tries -lt 600 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
kill -TERM $pid
wait $pid
check "--interval 0.1 --json cpu, then SIGTERM" $? 143
[ "$(wc -l <stdout)" -ge 2 ] || { cat stdout; echo "memcheck: --interval printed fewer than 2 lines"; exit 1; }
