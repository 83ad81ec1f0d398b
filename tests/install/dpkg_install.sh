#!/bin/bash
# Installs the three packages on this machine with dpkg -i. dpkg_purge.sh
# removes them again. Needs root.
#
# Usage: dpkg_install.sh WORK
# shellcheck source=tests/install/common.sh
. "$(dirname "$0")/common.sh"
require_real_library

work=$1
[ "$(id -u)" -eq 0 ] || skip "dpkg -i needs root"
debs=("$work"/*.deb)
{ [ "${#debs[@]}" -eq 3 ] && [ -f "${debs[0]}" ]; } || fail "expected three packages in $work"
dpkg -i "${debs[@]}" || fail "dpkg -i failed"
# By name:arch: another architecture's libquorvane1 may stand beside it.
for pkg in libquorvane1 libquorvane-dev quorvane-demo; do
    [ "$(dpkg-query -W -f '${db:Status-Status}' "$pkg:$target_arch")" = installed ] ||
        fail "$pkg:$target_arch is not installed"
done
[ "$(dpkg-query -W -f '${Architecture}' quorvane-demo)" = "$target_arch" ] ||
    fail "quorvane-demo is installed for $(dpkg-query -W -f '${Architecture}' quorvane-demo), not $target_arch"
# One cache serves the loaders of the architectures that this machine's
# ldconfig knows (amd64 and i386 on an amd64 machine): the library must be
# listed there, in the target's own directory. Another architecture's loader
# (armhf, arm64 here) searches that directory without the cache; dpkg_run.sh
# asks it.
cached() { ldconfig -p | grep -Eq "^[[:space:]]$1 \(.*\) => (/usr)?/lib/$target_multiarch/$1\$"; }
if cached 'libc\.so\.6'; then
    cached 'libquorvane\.so\.1' ||
        fail "the loader's cache does not list libquorvane.so.1 in /usr/lib/$target_multiarch"
else
    echo "this machine's ldconfig does not cache $target_arch libraries"
fi
echo "installed: $(dpkg-query -W libquorvane1 libquorvane-dev quorvane-demo | tr '\n' ' ')"
