#!/bin/bash
# Compares the Multi-Arch: same packages, libquorvane1 and libquorvane-dev,
# of two architectures: the same files with the same modes, the multiarch
# library directory aside, and every file outside that directory the same
# bytes, as dpkg requires of the files that the instances of such a package
# share on one machine.
#
# Usage: deb_multiarch.sh WORK OTHER_WORK VERSION
#   WORK        the packages of the build's target (target_arch in common.sh)
#   OTHER_WORK  the same packages for this machine's own architecture
# shellcheck source=tests/install/common.sh
. "$(dirname "$0")/common.sh"
require_real_library

work=$1 other_work=$2 version=$3
other_arch=$(dpkg --print-architecture)
other_multiarch=$(dpkg-architecture -a"$other_arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
[ "$other_arch" != "$target_arch" ] || fail "the build's target is this machine's own architecture"

# Each file's mode and path (and a link's target), the multiarch directory
# written as usr/lib/MULTIARCH.
listing() {
    dpkg-deb -c "$1" | awk '{ line = $1; for (i = 6; i <= NF; i++) line = line " " $i; print line }' |
        sed "s|/usr/lib/$2/|/usr/lib/MULTIARCH/|" | sort
}
tree="$work/multiarch"
rm -rf "$tree"
for pkg in libquorvane1 libquorvane-dev; do
    deb="$work/${pkg}_${version}_$target_arch.deb"
    other="$other_work/${pkg}_${version}_$other_arch.deb"
    for d in "$deb" "$other"; do
        [ -f "$d" ] || fail "no package $d"
        [ "$(dpkg-deb -f "$d" Multi-Arch)" = same ] || fail "$(basename "$d") is not Multi-Arch: same"
    done
    diff -u <(listing "$deb" "$target_multiarch") <(listing "$other" "$other_multiarch") ||
        fail "$pkg holds other files for $target_arch than for $other_arch (- $target_arch, + $other_arch)"
    mkdir -p "$tree/$target_arch" "$tree/$other_arch" || fail "cannot make $tree"
    mkdir -p "$tree/$target_arch" "$tree/$other_arch" || fail "cannot make $tree"
    dpkg-deb -x "$deb" "$tree/$target_arch/$pkg" || fail "cannot unpack $deb"
    dpkg-deb -x "$other" "$tree/$other_arch/$pkg" || fail "cannot unpack $other"
    shared=$(cd "$tree/$target_arch/$pkg" && find . -type f ! -path "./usr/lib/$target_multiarch/*" | sort)
    [ -n "$shared" ] || fail "$pkg has no file outside the multiarch directory"
    while read -r path; do
        cmp "$tree/$target_arch/$pkg/$path" "$tree/$other_arch/$pkg/$path" ||
            fail "$pkg's $path differs between $target_arch and $other_arch"
        echo "$pkg: ${path#.} is the same for $target_arch and $other_arch"
    done <<<"$shared"
done
rm -rf "$tree"
