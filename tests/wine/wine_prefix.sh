#!/bin/sh
# The Wine prefix that the Windows tests share, as a CTest fixture.
#   wine_prefix.sh setup    creates the prefix, starts a persistent wine
#                           server and runs a probe of this build's
#                           architecture; writes the answer to
#                           $QUORVANE_WINE_STATUS ("ready" or a reason) and
#                           fails when the probe does not run
#   wine_prefix.sh cleanup  stops the server and every program in the prefix
# Environment: WINEPREFIX, QUORVANE_WINE, QUORVANE_WINESERVER,
# QUORVANE_PROBE_EXE, QUORVANE_ARCH, QUORVANE_WINE_STATUS.
set -u

# Wine's background programs keep the output they were given open as long
# as the server lives: they get a file, never the test's pipes.
log="$WINEPREFIX.log"

fail() {
    tail -n 5 "$log" >&2
    echo "$1" >"$QUORVANE_WINE_STATUS"
    echo "wine_prefix.sh: $1" >&2
    exit 1
}

# The 32-bit Wine is an i386 Linux program: a kernel without 32-bit support
# needs the emulator that tools/enable-foreign registers.
cannot_run() {
    hint=""
    [ "$QUORVANE_ARCH" = x86 ] && hint="; install wine32:i386 and run tools/enable-foreign as root"
    fail "$QUORVANE_WINE cannot run $QUORVANE_ARCH Windows programs on this machine$hint"
}

case "${1:-}" in
setup)
    "$QUORVANE_WINESERVER" -k >/dev/null 2>&1
    rm -rf "$WINEPREFIX" "$QUORVANE_WINE_STATUS" "$log"
    mkdir -p "$WINEPREFIX"
    # A persistent server, started first, so that no test's wine command
    # starts one that inherits its pipes.
    "$QUORVANE_WINESERVER" -p </dev/null >>"$log" 2>&1 ||
        fail "the wine server does not start; see $log"
    "$QUORVANE_WINE" wineboot --init </dev/null >>"$log" 2>&1 ||
        cannot_run
    probe=$("$QUORVANE_WINE" "$QUORVANE_PROBE_EXE" </dev/null 2>>"$log")
    case "$probe" in
    probe-ran*) echo ready >"$QUORVANE_WINE_STATUS" ;;
    *) cannot_run ;;
    esac
    ;;
cleanup)
    "$QUORVANE_WINESERVER" -k >/dev/null 2>&1
    exit 0
    ;;
*)
    echo "usage: wine_prefix.sh setup|cleanup" >&2
    exit 2
    ;;
esac
