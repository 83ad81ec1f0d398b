#!/bin/bash
# quorvane-sensors on fixture machines: each form's output, its exit
# statuses, JSON read back by jq, quorvane.conf, hwmon numbers shuffled,
# and --interval ended by a signal and by a closed pipe.
#
# check_sensors.sh CASE TOOL SENSORS DEMO FIXTURES
#   CASE      forms | no-gpu | failure | hostile | usage | config | shuffled | interval
#   TOOL      the quorvane-fixture program
#   SENSORS   the quorvane-sensors program
#   DEMO      the quorvane-demo program
#   FIXTURES  the folder of fixture machines
set -u
case_name=$1 tool=$2 sensors=$3 demo=$4 fixtures=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-sensors-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

fail() {
    echo "FAIL: $*"
    for file in stdout stderr; do
        [ -f $file ] && { echo "--- $file"; cat -A $file; }
    done
    exit 1
}
command -v jq >/dev/null || {
    [ "${CI:-}" = true ] && fail "jq is missing (apt-get install jq)"
    echo "skip: jq is missing"
    exit 77
}

# Runs COMMAND on FIXTURE: stdout, stderr and status in files of those
# names.
run_on() {
    local fixture=$1
    shift
    "$tool" "$fixture" "$@" </dev/null >stdout 2>stderr
    echo $? >status
    [ "$(cat status)" -ne 77 ] || { cat stderr; exit 77; }
}
# Runs quorvane-sensors with ARGS on FIXTURE.
on() {
    local fixture=$1
    shift
    run_on "$fixture" "$sensors" "$@"
}
expect_status() {
    [ "$(cat status)" = "$1" ] || fail "exit status $(cat status), expected $1"
}
expect_stdout() {
    [ "$(cat stdout)" = "$1" ] || fail "standard output differs; expected:
$1"
}
expect_quiet() {
    [ ! -s stderr ] || fail "standard error is not empty"
}
# Waits until the file holds at least COUNT lines, however slowly an
# emulated program starts (at most a minute).
wait_for_lines() {
    local count=$1 file=$2
    for _ in $(seq 600); do
        [ "$(wc -l <"$file")" -ge "$count" ] && return 0
        sleep 0.1
    done
    fail "fewer than $count lines in $file after a minute"
}
# The four values of the demo's first sample on FIXTURE, "CPU=46 GPU=0 ...".
demo_sample() {
    (mkdir -p demo && cd demo && "$tool" "$1" "$demo" </dev/null >stdout 2>&1)
    sed -n '2s/^\[01\] //; 2s/,//gp' demo/stdout
}

amd=$fixtures/amd-desktop.hwmon
intel=$fixtures/intel-desktop.hwmon

case $case_name in
forms)
    # Every reading has a source: the values equal the demo's.
    [ "$(demo_sample "$amd")" = "CPU=53 GPU=41 MBD=36 FAN=1450" ] ||
        fail "the demo's sample is '$(demo_sample "$amd")'"
    on "$amd"
    expect_status 0
    expect_quiet
    expect_stdout "CPU  53 °C       k10temp-pci-00c3 temp1 (Tctl)
GPU  41 °C       amdgpu-pci-0300 temp1 (edge)
MBD  36 °C       it8689-isa-0a30 temp1 (Motherboard)
FAN  1450 RPM    it8689-isa-0a30 fan1 (CPU Fan)"
    on "$amd" fan CPU Mbd gpu cpu
    expect_status 0
    expect_quiet
    expect_stdout $'1450\n53\n36\n41\n53'
    on "$amd" --json
    expect_status 0
    jq -e '.status == 0 and .reason == null and
        .cpu == {"value": 53, "unit": "°C", "chip": "k10temp-pci-00c3", "input": "temp1", "label": "Tctl"} and
        .gpu.value == 41 and .mbd.value == 36 and
        .fan == {"value": 1450, "unit": "RPM", "chip": "it8689-isa-0a30", "input": "fan1", "label": "CPU Fan"} and
        (keys_unsorted == ["status", "reason", "cpu", "gpu", "mbd", "fan"])' stdout >/dev/null ||
        fail "the JSON is not the machine's"
    # Reading names: only those, each once, in the order first named.
    on "$amd" --json fan cpu fan
    expect_status 0
    jq -e 'keys_unsorted == ["status", "reason", "fan", "cpu"]' stdout >/dev/null ||
        fail "the JSON with reading names holds other keys"
    # The description goes to standard output, a pipe included, and no
    # file is written.
    "$tool" "$amd" "$sensors" --describe </dev/null 2>stderr | cat >stdout
    [ "${PIPESTATUS[0]}" = 0 ] || fail "--describe into a pipe failed"
    grep -q '^Quorvane sensor library .* for Linux' stdout || fail "--describe printed no description"
    grep -qF 'CPU: k10temp-pci-00c3 "Tctl" (temp1)' stdout || fail "the description names another CPU source"
    [ ! -e sensorinfo.txt ] || fail "--describe wrote sensorinfo.txt"
    ;;
no-gpu)
    [ "$(demo_sample "$intel")" = "CPU=46 GPU=0 MBD=33 FAN=1251" ] ||
        fail "the demo's sample is '$(demo_sample "$intel")'"
    # Without reading names a missing reading is no error: it is told.
    on "$intel"
    expect_status 0
    expect_quiet
    grep -qx 'GPU  no source; quorvane-sensors --describe says why' stdout || fail "the table shows a GPU"
    grep -qx 'CPU  46 °C       coretemp-isa-0000 temp1 (Package id 0)' stdout || fail "the CPU line differs"
    on "$intel" --json
    expect_status 0
    jq -e '.gpu == null and .cpu.value == 46 and .mbd.value == 33 and .fan.value == 1251' stdout \
        >/dev/null || fail "the JSON differs"
    # Named, it prints an empty line in its place, the rest after it, and
    # ends with 1 and one line on standard error.
    on "$intel" gpu cpu
    expect_status 1
    expect_stdout $'\n46'
    [ "$(wc -l <stderr)" = 1 ] && grep -q 'gpu (no source).*--describe' stderr ||
        fail "standard error does not say which reading has no value"
    on "$intel" --json gpu
    expect_status 1
    jq -e '. == {"status": 0, "reason": null, "gpu": null}' stdout >/dev/null || fail "the JSON differs"
    ;;
failure)
    # The library does not come up: every form still prints whole, the
    # status is 1, and standard error says why in one line.
    on "$fixtures/virtual-machine.hwmon" --json
    expect_status 1
    jq -e '.status == 2 and (.reason | test("no sensor chip")) and
        .cpu == null and .gpu == null and .mbd == null and .fan == null' stdout >/dev/null ||
        fail "the failure's JSON differs"
    [ "$(wc -l <stderr)" = 1 ] && grep -q 'could not come up (code 2)' stderr ||
        fail "standard error does not say that the library failed"
    on "$fixtures/virtual-machine.hwmon" cpu fan
    expect_status 1
    printf '\n\n' | cmp -s - stdout || fail "not two empty lines"
    on "$fixtures/virtual-machine.hwmon" --describe
    expect_status 1
    grep -q 'Bring-up failed (code 2)' stdout || fail "--describe does not explain the failure"
    ;;
hostile)
    # A label that a driver or a configuration may give: a quote, a
    # backslash, an escape sequence, a byte that is not UTF-8, U+2028. The
    # user's quorvane.conf names the input, whatever its label says.
    label=$'Tc"t\\l\e[31m\xff\xe2\x80\xa8'
    { echo 'chip k10temp pci 0000:00:18.3'
      printf '  temp1_label %s\n  temp1_input 50000\n' "$label"
      echo 'quorvane-conf user'
      echo 'cpu = k10temp-pci-00c3 temp1'
      echo 'end'; } >hostile.hwmon
    on hostile.hwmon --json
    expect_status 0
    jq -e '.cpu.label == "Tc\"t\\l\u001b[31m\ufffd\u2028" and .cpu.value == 50' stdout >/dev/null ||
        fail "jq does not read the label back as escaped and replaced"
    LC_ALL=C grep -q $'\e' stdout && fail "an escape character reached the JSON as it stands"
    on hostile.hwmon
    expect_status 0
    LC_ALL=C grep -q $'\e\|\xff' stdout && fail "an escape character or a stray byte reached the table"
    grep -qF 'k10temp-pci-00c3 temp1 (Tc"t\l�[31m��)' stdout || fail "the table's label differs"
    ;;
usage)
    # Each usage error: status 2, the usage on standard error, nothing on
    # standard output. Each good form: status 0.
    while read -r expected args; do
        # shellcheck disable=SC2086 # the words of args
        "$sensors" $args </dev/null >stdout 2>stderr
        status=$?
        [ $status = "$expected" ] || fail "'$args': exit status $status, expected $expected"
        if [ "$expected" = 2 ]; then
            [ ! -s stdout ] && grep -q '^Usage: quorvane-sensors' stderr ||
                fail "'$args': no usage on standard error alone"
        fi
    done <<'CASES'
2 cpu tmp
2 --interval
2 --interval 0.05
2 --interval 1e3
2 --interval 1,5
2 --interval -1
2 --interval 86401
2 -i inf
2 --describe cpu
2 --describe --json
2 --frobnicate
2 -x
2 --json -xj
2 --json=1
0 --help
0 --version
CASES
    # Each error names its word.
    while read -r word args; do
        # shellcheck disable=SC2086
        "$sensors" $args </dev/null >/dev/null 2>stderr
        head -n 1 stderr | grep -qF -- "'$word'" || fail "'$args' does not name '$word'"
    done <<'CASES'
-x --json -xj
--json=1 --json=1
--frob --frob cpu
tmp cpu tmp
0.05 --interval 0.05
CASES
    "$sensors" --help | grep -q 'READING is cpu, gpu, mbd or fan' || fail "--help does not explain READING"
    "$sensors" --version | grep -qx 'quorvane-sensors (quorvane-demo) [0-9.]*' ||
        fail "--version printed '$("$sensors" --version)'"
    # A period is read with '.' whatever the locale.
    LC_ALL=de_DE.UTF-8 LC_NUMERIC=de_DE.UTF-8 "$tool" "$amd" "$sensors" --interval 0.25 cpu </dev/null 2>stderr |
        head -n 1 >stdout
    expect_stdout 53
    ;;
config)
    # A user's quorvane.conf line changes the pick, here as everywhere.
    run_on "$amd" sh -c 'printf "cpu = k10temp-pci-00c3 Tccd1\ngpu = none\n" >"$XDG_CONFIG_HOME/quorvane.conf" &&
        exec "$0" --json' "$sensors"
    expect_status 0
    jq -e '.cpu.input == "temp3" and .cpu.label == "Tccd1" and .cpu.value == 48 and .gpu == null' \
        stdout >/dev/null || fail "the configuration's picks are not shown"
    ;;
shuffled)
    # The same machine with its chips in the opposite order, so that every
    # hwmonN number changes: the same output, sources included.
    awk '/^(config|quorvane-conf|nvidia|nvml|dmi) / { in_rest = 1 }
         /^chip / && !in_rest { n++ }
         { if (in_rest) rest = rest $0 "\n"; else if (n == 0) head = head $0 "\n"; else block[n] = block[n] $0 "\n" }
         END { printf "%s", head; for (i = n; i >= 1; i--) printf "%s", block[i]; printf "%s", rest }' \
        "$amd" >shuffled.hwmon
    [ "$(grep -c '^chip [^"]' shuffled.hwmon)" = 10 ] && [ "$(grep '^chip ' shuffled.hwmon | head -n 1)" != \
        "$(grep '^chip ' "$amd" | head -n 1)" ] || fail "the shuffled fixture is not the machine reversed"
    for form in "" --json; do
        # shellcheck disable=SC2086 # no argument or one
        on "$amd" $form
        mv stdout first
        # shellcheck disable=SC2086
        on shuffled.hwmon $form
        diff -u first stdout || fail "the output changes with the hwmon numbers"
    done
    ;;
interval)
    # JSON lines every 0.1 s until SIGTERM: whole lines, each one object,
    # at most one per period, and the process ends by SIGTERM.
    : >stdout
    start=$(date +%s%N)
    env --default-signal=TERM "$tool" "$amd" "$sensors" --json --interval 0.1 cpu </dev/null \
        >stdout 2>stderr &
    pid=$!
    wait_for_lines 3 stdout
    kill -TERM $pid
    wait $pid
    status=$?
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    [ $status = 143 ] || fail "ended with status $status, not by SIGTERM"
    lines=$(wc -l <stdout)
    [ "$lines" -ge 3 ] || fail "only $lines lines in $elapsed_ms ms"
    [ "$lines" -le $((elapsed_ms / 100 + 1)) ] || fail "$lines lines in $elapsed_ms ms: steps less than 0.1 s apart"
    [ -z "$(tail -c 1 stdout)" ] || fail "the last line is cut"
    jq -e -s 'all(.[]; .cpu.value == 53)' stdout >/dev/null || fail "a line is not a whole object"
    expect_quiet
    # A signal ignored at start stays ignored (nohup, a shell's background
    # job): SIGTERM then does nothing, and SIGHUP still ends it.
    : >stdout
    env --ignore-signal=TERM "$tool" "$amd" "$sensors" --interval 0.1 cpu </dev/null >stdout 2>stderr &
    pid=$!
    wait_for_lines 2 stdout
    kill -TERM $pid
    sleep 0.5
    kill -0 $pid 2>/dev/null || fail "SIGTERM, ignored at start, ended the program"
    kill -HUP $pid
    wait $pid
    status=$?
    [ $status = 129 ] || fail "ended with status $status, not by SIGHUP"
    # A signal that comes while a write waits on a full pipe (a reader that
    # stopped reading) ends the program all the same. A label of 1000
    # control characters makes each JSON line 6 KB, so the pipe is full
    # within a dozen steps.
    { echo 'chip k10temp pci 0000:00:18.3'
      printf '  temp1_label %s\n  temp1_input 50000\n' "$(head -c 1000 /dev/zero | tr '\0' '\1')"
      printf 'quorvane-conf user\ncpu = k10temp-pci-00c3 temp1\nend\n'; } >long-label.hwmon
    mkfifo full
    exec 3<>full # holds the pipe open and never reads it
    "$tool" long-label.hwmon "$sensors" --json --interval 0.1 cpu </dev/null >full 2>stderr &
    pid=$!
    sleep 4
    kill -0 $pid 2>/dev/null || fail "ended before the pipe was full: $(cat stderr)"
    kill -TERM $pid
    for _ in $(seq 100); do
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    kill -0 $pid 2>/dev/null && { kill -KILL $pid; fail "a write on a full pipe held off SIGTERM"; }
    wait $pid
    status=$?
    held=$(timeout 2 cat <&3 | wc -c)
    exec 3<&-
    [ $status = 143 ] || fail "ended with status $status, not by SIGTERM"
    [ "$held" -ge 60000 ] || fail "the pipe held only $held bytes: no write was waiting"
    # A closed pipe ends it quietly, with status 0.
    "$tool" "$amd" "$sensors" --interval 0.1 </dev/null 2>stderr | head -n 1 >stdout
    status=${PIPESTATUS[0]}
    [ "$status" = 0 ] || fail "ended with status $status after the pipe closed"
    expect_quiet
    expect_stdout "CPU  53 °C       k10temp-pci-00c3 temp1 (Tctl)"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
