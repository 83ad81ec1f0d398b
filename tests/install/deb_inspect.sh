#!/bin/bash
# Inspects the three Debian packages with dpkg-deb -I and -c, and looks
# inside them: the split, the dependencies, the control files, the files
# with their modes, and the binaries (stripped, no RUNPATH).
#
# Usage: deb_inspect.sh WORK LIBDIR VERSION
#   LIBDIR   the library directory, e.g. usr/lib/x86_64-linux-gnu
#   VERSION  the project's version
# The packages are of the build's target (target_arch in common.sh).
# shellcheck source=tests/install/common.sh
. "$(dirname "$0")/common.sh"
require_real_library

work=$1 libdir=$2 version=$3
arch=$target_arch

# What each architecture's binaries are: readelf's class and machine, the
# ABI flag that tells armhf from armel, the loader the program asks for,
# and the package beside libc6 and libquorvane1 that the program needs.
case $arch in
amd64) class=ELF64 machine="Advanced Micro Devices X86-64" flags="" loader=/lib64/ld-linux-x86-64.so.2 runtime="" ;;
arm64) class=ELF64 machine=AArch64 flags="" loader=/lib/ld-linux-aarch64.so.1 runtime="" ;;
armhf) class=ELF32 machine=ARM flags="hard-float ABI" loader=/lib/ld-linux-armhf.so.3 runtime=libgcc-s1 ;;
i386) class=ELF32 machine="Intel 80386" flags="" loader=/lib/ld-linux.so.2 runtime="" ;;
*) fail "no facts for packages of architecture $arch" ;;
esac
lib_deb="$work/libquorvane1_${version}_$arch.deb"
dev_deb="$work/libquorvane-dev_${version}_$arch.deb"
prog_deb="$work/quorvane-demo_${version}_$arch.deb"
for deb in "$lib_deb" "$dev_deb" "$prog_deb"; do
    [ -f "$deb" ] || fail "no package $deb"
    echo "=== dpkg-deb -I $(basename "$deb")"
    dpkg-deb -I "$deb" || fail "dpkg-deb -I cannot read $deb"
    echo "=== dpkg-deb -c $(basename "$deb")"
    dpkg-deb -c "$deb" || fail "dpkg-deb -c cannot read $deb"
done

field() { dpkg-deb -f "$1" "$2"; }

# Control fields: name, version, architecture, section, and dependencies.
# Those of the binaries come from dpkg-shlibdeps.
check_field() {
    local deb=$1 name=$2 pattern=$3 value
    value=$(field "$deb" "$name")
    printf '%s\n' "$value" | grep -Eq -- "$pattern" ||
        fail "$(basename "$deb"): $name is '$value', expected to match '$pattern'"
}
for deb in "$lib_deb" "$dev_deb" "$prog_deb"; do
    check_field "$deb" Version "^$version\$"
    check_field "$deb" Architecture "^$arch\$"
    check_field "$deb" Maintainer '^[^<]+ <[^@ ]+@[^> ]+>$'
    check_field "$deb" Source '^quorvane-demo$'
    [ "$(field "$deb" Description | wc -l)" -ge 3 ] ||
        fail "$(basename "$deb"): the description has no extended text"
done
check_field "$lib_deb" Package '^libquorvane1$'
check_field "$lib_deb" Section '^libs$'
check_field "$lib_deb" Depends '(^|, )libc6( |,|$)'
check_field "$lib_deb" Depends '(^|, )libsensors5( |,|$)'
check_field "$dev_deb" Package '^libquorvane-dev$'
check_field "$dev_deb" Section '^libdevel$'
check_field "$dev_deb" Depends "^libquorvane1 \(= $version\)\$"
# The library and its development files install for several architectures
# at once (their files lie in the multiarch directory or are the same for
# every architecture); the program is one architecture's.
check_field "$lib_deb" Multi-Arch '^same$'
check_field "$dev_deb" Multi-Arch '^same$'
check_field "$prog_deb" Package '^quorvane-demo$'
check_field "$prog_deb" Section '^utils$'
check_field "$prog_deb" Depends '(^|, )libc6( |,|$)'
check_field "$prog_deb" Depends "(^|, )libquorvane1 \(>= $version\)(,|$)"
if [ -n "$runtime" ]; then
    # On ARM the program's exception tables need libgcc's unwinder (the
    # library is built without exceptions).
    check_field "$prog_deb" Depends "(^|, )$runtime( |,|$)"
fi
for deb in "$lib_deb" "$dev_deb" "$prog_deb"; do
    # A dependency on another architecture's package (name:arch) would
    # never be met on the target's own system.
    if field "$deb" Depends | tr ',|' '\n' | sed 's/^ *//' | grep -q '^[^ ]*:'; then
        fail "$(basename "$deb"): Depends names an architecture: $(field "$deb" Depends)"
    fi
done

# Control files: the library's shlibs line and its ldconfig trigger.
control() { dpkg-deb --ctrl-tarfile "$1" | tar -xOf - "./$2" 2>/dev/null; }
[ "$(control "$lib_deb" shlibs)" = "libquorvane 1 libquorvane1 (>= $version)" ] ||
    fail "libquorvane1's shlibs file is '$(control "$lib_deb" shlibs)'"
control "$lib_deb" triggers | grep -qx 'activate-noawait ldconfig' ||
    fail "libquorvane1 does not activate the ldconfig trigger"
for deb in "$dev_deb" "$prog_deb"; do
    [ -z "$(control "$deb" shlibs)" ] || fail "$(basename "$deb") has a shlibs file"
done
# dpkg-deb -f reads an absent Multi-Arch as "no": the file itself has none.
if control "$prog_deb" control | grep -q '^Multi-Arch:'; then
    fail "quorvane-demo has a Multi-Arch field: $(control "$prog_deb" control | grep '^Multi-Arch:')"
fi
# The control files too are root's (the Multi-Arch field is added after cpack).
for deb in "$lib_deb" "$dev_deb" "$prog_deb"; do
    if dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - | awk '{ print $2 }' | grep -v '^root/root$'; then
        fail "$(basename "$deb") has control files not owned by root"
    fi
done
# The configuration is the program's conffile, and no other package has one.
[ "$(control "$prog_deb" conffiles)" = /etc/quorvane.conf ] ||
    fail "quorvane-demo's conffiles is '$(control "$prog_deb" conffiles)', not /etc/quorvane.conf"
for deb in "$lib_deb" "$dev_deb"; do
    [ -z "$(control "$deb" conffiles)" ] || fail "$(basename "$deb") has conffiles"
done

# Contents: every file with its mode, nothing more. The library's real file
# may carry a full version (libquorvane.so.1.0.0) behind the soname link.
contents() {
    dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/ ->.*/, ""); print substr($1, 1, 10), $NF }' |
        sed -E "s|^(-rw-r--r--) \./$libdir/libquorvane\.so\.1\.[0-9.]+$|\1 ./$libdir/libquorvane.so.1.VERSION|" |
        sort
}
expect_contents() {
    local deb=$1
    shift
    printf '%s\n' "$@" | sort | diff -u - <(contents "$deb") ||
        fail "$(basename "$deb"): contents differ (- expected, + found)"
}
docs() {
    echo "-rw-r--r-- ./usr/share/doc/$1/changelog.gz"
    echo "-rw-r--r-- ./usr/share/doc/$1/copyright"
}
if dpkg-deb -c "$lib_deb" | grep -q "libquorvane\.so\.1 ->"; then
    lib_files=("lrwxrwxrwx ./$libdir/libquorvane.so.1" "-rw-r--r-- ./$libdir/libquorvane.so.1.VERSION")
else
    lib_files=("-rw-r--r-- ./$libdir/libquorvane.so.1")
fi
expect_contents "$lib_deb" "${lib_files[@]}" "$(docs libquorvane1)"
expect_contents "$dev_deb" \
    "-rw-r--r-- ./usr/include/quorvane.h" \
    "-rw-r--r-- ./usr/include/quorvane_ext.h" \
    "lrwxrwxrwx ./$libdir/libquorvane.so" \
    "-rw-r--r-- ./$libdir/pkgconfig/quorvane.pc" \
    "$(docs libquorvane-dev)"
readme=()
[ -f "$(dirname "$0")/../../README.md" ] && readme=("-rw-r--r-- ./usr/share/doc/quorvane-demo/README.md")
expect_contents "$prog_deb" \
    "-rwxr-xr-x ./usr/bin/quorvane-demo" \
    "-rwxr-xr-x ./usr/bin/quorvane-sensors" \
    "-rw-r--r-- ./etc/quorvane.conf" \
    "-rw-r--r-- ./usr/share/man/man1/quorvane-demo.1.gz" \
    "-rw-r--r-- ./usr/share/man/man1/quorvane-sensors.1.gz" \
    "-rw-r--r-- ./usr/share/man/man5/quorvane.conf.5.gz" \
    "${readme[@]}" \
    "$(docs quorvane-demo)"
for deb in "$lib_deb" "$dev_deb" "$prog_deb"; do
    if dpkg-deb -c "$deb" | awk '{ print $2 }' | grep -v '^root/root$'; then
        fail "$(basename "$deb") has files not owned by root"
    fi
done

# Inside: binaries stripped and without RUNPATH, valid compressed documents,
# a pkg-config file naming the system's directories.
tree="$work/inspect"
rm -rf "$tree"
for deb in "$lib_deb" "$dev_deb" "$prog_deb"; do
    dpkg-deb -x "$deb" "$tree" || fail "cannot unpack $deb"
done
for binary in "$tree/usr/bin/quorvane-demo" "$tree/usr/bin/quorvane-sensors" \
    "$(realpath "$tree/$libdir/libquorvane.so.1")"; do
    file "$binary" | grep -q ', stripped' || fail "$binary is not stripped"
    if readelf -d "$binary" | grep -E '\((RPATH|RUNPATH)\)'; then
        fail "$binary has a RUNPATH or RPATH"
    fi
done
for binary in "$tree/usr/bin/quorvane-demo" "$tree/usr/bin/quorvane-sensors" \
    "$(realpath "$tree/$libdir/libquorvane.so.1")"; do
    header=$(readelf -h "$binary") || fail "readelf cannot read $binary"
    printf '%s\n' "$header" | grep -Eq "^ *Class: +$class\$" || fail "$binary is not $class"
    printf '%s\n' "$header" | grep -Eq "^ *Machine: +$machine\$" ||
        fail "$binary is for $(printf '%s\n' "$header" | sed -n 's/^ *Machine: *//p'), not $machine"
    if [ -n "$flags" ]; then
        printf '%s\n' "$header" | grep -Eq "^ *Flags: .*$flags" || fail "$binary is not of the $flags"
    fi
done
for name in quorvane-demo quorvane-sensors; do
    interpreter=$(readelf -l "$tree/usr/bin/$name" | sed -n 's/.*\[Requesting program interpreter: \(.*\)\]$/\1/p')
    [ "$interpreter" = "$loader" ] || fail "$name asks for the loader '$interpreter', not $loader"
    readelf -d "$tree/usr/bin/$name" | grep -q 'NEEDED.*\[libquorvane\.so\.1\]' ||
        fail "$name does not need libquorvane.so.1"
done
# quorvane-sensors binds the extension's versioned symbols, which a library
# older than 1.1.0 lacks; the Depends above asks for this version or later.
readelf --dyn-syms -W "$tree/usr/bin/quorvane-sensors" | grep -q 'Quorvane_GetSensorSource@QUORVANE_1\.1' ||
    fail "quorvane-sensors does not bind Quorvane_GetSensorSource@QUORVANE_1.1"
# A status bar starts quorvane-sensors every few seconds: it loads no C++
# library, whose loading alone took about a third of a run.
if readelf -d "$tree/usr/bin/quorvane-sensors" | grep -E 'NEEDED.*\[lib(stdc\+\+|gcc_s)\.'; then
    fail "quorvane-sensors needs the C++ runtime above"
fi
[ "$(readelf -d "$tree/$libdir/libquorvane.so.1" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')" = libquorvane.so.1 ] ||
    fail "the library's SONAME is not libquorvane.so.1"
for gz in "$tree"/usr/share/doc/*/changelog.gz "$tree/usr/share/man/man1/quorvane-demo.1.gz" \
    "$tree/usr/share/man/man1/quorvane-sensors.1.gz" "$tree/usr/share/man/man5/quorvane.conf.5.gz"; do
    gzip -t "$gz" || fail "$gz is not valid gzip"
    # Byte 3 of a gzip header holds its flags (a name, a comment, ...) and
    # bytes 4 to 7 the time stamp: none of them when gzip -n made it, so that
    # every architecture's package holds the same bytes.
    [ "$(od -An -tx1 -j3 -N1 "$gz" | tr -d ' ')" = 00 ] || fail "$gz has a name or comment"
    [ "$(od -An -tx1 -j4 -N4 "$gz" | tr -d ' ')" = 00000000 ] || fail "$gz has a time stamp"
done
zcat "$tree/usr/share/doc/quorvane-demo/changelog.gz" | head -n 1 | grep -q "^quorvane-demo ($version) " ||
    fail "the changelog's latest entry is not version $version"
for pkg in libquorvane1 libquorvane-dev quorvane-demo; do
    head -n 1 "$tree/usr/share/doc/$pkg/copyright" |
        grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
        fail "$pkg's copyright file is not in the machine-readable format"
    grep -q '^License: Expat$' "$tree/usr/share/doc/$pkg/copyright" || fail "$pkg's copyright names no licence"
done
grep -qx 'prefix=/usr' "$tree/$libdir/pkgconfig/quorvane.pc" || fail "quorvane.pc does not name prefix /usr"
echo "all three packages are as expected"
