#!/bin/bash
# Runs quorvane-demo as installed by dpkg, found through PATH, end to end,
# and quorvane-sensors beside it.
#
# Usage: dpkg_run.sh WORK [TOOL FIXTURE FIRST SAMPLE]
#   TOOL     quorvane-fixture, to run on the fixture machine FIXTURE, where
#            the first line and every sample are known: FIRST is the first
#            line, SAMPLE every sample line after its number. Without them
#            the run is on this machine, with whatever sensors it has.
# shellcheck source=tests/install/common.sh
. "$(dirname "$0")/common.sh"
require_real_library

work=$1
[ "$(id -u)" -eq 0 ] || skip "the packages are installed only as root"
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
unset LD_LIBRARY_PATH
[ "$(command -v quorvane-demo)" = /usr/bin/quorvane-demo ] ||
    fail "quorvane-demo on PATH is '$(command -v quorvane-demo)', not /usr/bin/quorvane-demo"
[ "$(command -v quorvane-sensors)" = /usr/bin/quorvane-sensors ] ||
    fail "quorvane-sensors on PATH is '$(command -v quorvane-sensors)', not /usr/bin/quorvane-sensors"
for program in quorvane-demo quorvane-sensors; do
    library=$(loaded_libraries /usr/bin/$program | sed -n 's/^[[:space:]]*libquorvane\.so\.1 => \([^ ]*\) .*/\1/p')
    case $library in
    "/usr/lib/$target_multiarch/libquorvane.so.1" | "/lib/$target_multiarch/libquorvane.so.1")
        echo "$program: libquorvane.so.1 => $library"
        ;;
    *) fail "the installed $program loads libquorvane.so.1 from '$library'" ;;
    esac
done
if command -v man >/dev/null; then
    for program in quorvane-demo quorvane-sensors; do
        [ "$(man -w $program)" = /usr/share/man/man1/$program.1.gz ] ||
            fail "man does not find $program(1)"
    done
    [ "$(man -w 5 quorvane.conf)" = /usr/share/man/man5/quorvane.conf.5.gz ] ||
        fail "man does not find quorvane.conf(5)"
fi
dpkg-query -W -f '${Conffiles}\n' quorvane-demo | grep -q '^ /etc/quorvane.conf [0-9a-f]\{32\}$' ||
    fail "dpkg does not hold /etc/quorvane.conf as a conffile of quorvane-demo"
if [ $# -ge 5 ]; then
    # The fixture tool starts quorvane-demo through PATH as well (execvp).
    echo "on the fixture machine $3"
    check_run "$work/run" "$4" "$5" "$2" "$3" quorvane-demo
    # Without the fixture's override the library reads the package's own
    # /etc/quorvane.conf, which changes nothing; this user's file stays out.
    echo "with the package's /etc/quorvane.conf"
    check_run "$work/run-conf" "$4" "$5" "$2" "$3" env -u QUORVANE_SYSTEM_CONFIG \
        XDG_CONFIG_HOME="$work/run-conf/config" quorvane-demo
    grep -qF "system: /etc/quorvane.conf: read, 0 lines" "$work/run-conf/sensorinfo.txt" ||
        fail "sensorinfo.txt does not say that /etc/quorvane.conf was read"
    # quorvane-sensors reads what the demo's samples show (where the sample
    # shows 0 for a reading without a source, it prints an empty line).
    values=$("$2" "$3" quorvane-sensors cpu mbd fan | tr '\n' ' ')
    expected=$(printf '%s\n' "$5" | sed -E 's/.*CPU=([0-9-]+).*MBD=([0-9-]+), FAN=([0-9-]+)/\1 \2 \3 /')
    [ "$values" = "$expected" ] ||
        fail "quorvane-sensors cpu mbd fan printed '$values', expected '$expected'"
else
    echo "on this machine"
    check_run "$work/run" "" "" quorvane-demo
fi
