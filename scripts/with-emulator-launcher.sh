#!/usr/bin/env bash
# Runs a command with a tollgate-emulator-launcher serving it: starts the launcher for a Linux
# build's emulator, exports TOLLGATE_EMULATOR_LAUNCHER, runs the command and stops the launcher
# once the command ends. Tests run under it start their emulators through the launcher, as the
# Windows tests under Wine must (scripts/wine-test-runner.sh uses it for each test).
#
#   scripts/with-emulator-launcher.sh BIN_DIR COMMAND [ARGS...]
#
# BIN_DIR is a Linux build's bin folder, holding tollgate-emulator and tollgate-emulator-launcher.
# For instance, the client's tests on Linux the way the Windows build runs them:
#   scripts/with-emulator-launcher.sh build-test/bin ctest --test-dir build-test -R client
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 BIN_DIR COMMAND [ARGS...]" >&2
    exit 2
fi
bin=$1
shift
for program in tollgate-emulator tollgate-emulator-launcher; do
    if [ ! -x "$bin/$program" ]; then
        echo "$0: $bin/$program is missing (build it in the Linux build)" >&2
        exit 2
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tollgate-launcher.XXXXXX")
launcher=
stop() {
    if [ -n "$launcher" ]; then
        kill "$launcher" 2>/dev/null || true
        wait "$launcher" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The launcher ends with this script (it asks the kernel for a signal when its parent goes) and
# its emulators end with the launcher.
"$bin/tollgate-emulator-launcher" --emulator "$bin/tollgate-emulator" \
    --address-file "$work/address" &
launcher=$!
for _ in $(seq 300); do
    [ -s "$work/address" ] && break
    if ! kill -0 "$launcher" 2>/dev/null; then
        launcher=
        echo "$0: tollgate-emulator-launcher did not start" >&2
        exit 1
    fi
    sleep 0.1
done
if [ ! -s "$work/address" ]; then
    echo "$0: tollgate-emulator-launcher gave no address within 30 s" >&2
    exit 1
fi
TOLLGATE_EMULATOR_LAUNCHER=$(cat "$work/address")
export TOLLGATE_EMULATOR_LAUNCHER

status=0
"$@" || status=$?
exit "$status"
