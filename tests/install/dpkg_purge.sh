#!/bin/bash
# Purges the three packages, whether or not they are installed, and checks
# that the system holds no trace of the library. The clean-up step of the
# dpkg tests, and the setup of tests that need the library absent.
# shellcheck source=tests/install/common.sh
. "$(dirname "$0")/common.sh"

[ "$(id -u)" -eq 0 ] || skip "dpkg --purge needs root"
# Every instance of every architecture, by name:arch: libquorvane1 and
# libquorvane-dev may be installed for several architectures at once, and
# then their name alone names none. The program first, the library last.
instances() {
    local pkg
    for pkg in quorvane-demo libquorvane-dev libquorvane1; do
        dpkg-query -W -f '${db:Status-Status} ${Package}:${Architecture}\n' "$pkg" 2>/dev/null
    done | awk '$1 != "not-installed" { print $2 }'
}
purged=$(instances)
if [ -n "$purged" ]; then
    echo "purging: $(printf '%s\n' "$purged" | tr '\n' ' ')"
    # shellcheck disable=SC2086 # one word each
    dpkg --purge $purged || fail "dpkg --purge failed"
fi
left=$(instances)
[ -z "$left" ] || fail "still known to dpkg after the purge: $(printf '%s\n' "$left" | tr '\n' ' ')"
for path in /usr/bin/quorvane-demo /usr/bin/quorvane-sensors /usr/include/quorvane.h \
    /usr/include/quorvane_ext.h /usr/share/man/man1/quorvane-demo.1.gz \
    /usr/share/man/man1/quorvane-sensors.1.gz \
    /etc/quorvane.conf /usr/share/man/man5/quorvane.conf.5.gz \
    /usr/share/doc/quorvane-demo /usr/share/doc/libquorvane1 /usr/share/doc/libquorvane-dev; do
    [ ! -e "$path" ] || fail "$path is left after the purge"
done
if ls /usr/lib/*/libquorvane.so* /usr/lib/*/pkgconfig/quorvane.pc 2>/dev/null; then
    fail "library files are left after the purge"
fi
if ldconfig -p | grep 'libquorvane\.so'; then
    fail "the loader's cache still lists the library"
fi
echo "no quorvane package and no library on the system"
