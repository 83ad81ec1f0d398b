#!/bin/bash
# Installs this machine's own libquorvane1 and libquorvane-dev, from the
# linux-deb packages in WORK, beside the target's three packages that
# dpkg_install.sh installed: both are Multi-Arch: same. The program stays
# the target's alone. dpkg_purge.sh removes every architecture's. Needs root.
#
# Usage: dpkg_install_other_arch.sh WORK VERSION
# shellcheck source=tests/install/common.sh
. "$(dirname "$0")/common.sh"
require_real_library

work=$1 version=$2
[ "$(id -u)" -eq 0 ] || skip "dpkg -i needs root"
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
[ "$arch" != "$target_arch" ] || fail "the build's target is this machine's own architecture, $arch"
debs=("$work/libquorvane1_${version}_$arch.deb" "$work/libquorvane-dev_${version}_$arch.deb")
for deb in "${debs[@]}"; do
    [ -f "$deb" ] || fail "no package $deb"
done
dpkg -i "${debs[@]}" || fail "dpkg -i of $arch's libquorvane1 and libquorvane-dev beside $target_arch's failed"

for pkg in libquorvane1 libquorvane-dev; do
    for a in "$target_arch" "$arch"; do
        [ "$(dpkg-query -W -f '${db:Status-Status}' "$pkg:$a")" = installed ] || fail "$pkg:$a is not installed"
    done
done
[ "$(dpkg-query -W -f '${Architecture}' quorvane-demo)" = "$target_arch" ] ||
    fail "quorvane-demo is no longer $target_arch's"
# The files that are the same for every architecture belong to both.
for path in /usr/include/quorvane.h /usr/share/doc/libquorvane1/changelog.gz \
    /usr/share/doc/libquorvane-dev/copyright; do
    owners=$(dpkg-query -S "$path" 2>/dev/null | sed 's/: [^:]*$//')
    for a in "$target_arch" "$arch"; do
        printf '%s\n' "$owners" | tr ',' '\n' | sed 's/^ *//' | grep -qx "[^:]*:$a" ||
            fail "$path does not belong to a package of $a: '$owners'"
    done
    echo "$path: $owners"
done
# Each architecture's library in its own directory.
for m in "$target_multiarch" "$multiarch"; do
    [ -f "/usr/lib/$m/libquorvane.so.1" ] || fail "no /usr/lib/$m/libquorvane.so.1"
    [ -f "/usr/lib/$m/pkgconfig/quorvane.pc" ] || fail "no /usr/lib/$m/pkgconfig/quorvane.pc"
done
echo "installed: $(dpkg-query -W libquorvane1 libquorvane-dev quorvane-demo | tr '\n' ' ')"
