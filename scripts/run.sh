#!/usr/bin/env bash
# Installs, builds, and starts the local backend on 127.0.0.1:9000 (then the app, once built).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLLGATE_BUILD_TESTS=OFF -DTOLLGATE_BUILD_BENCH=OFF
cmake --build build
data="${TOLLGATE_DATA:-$HOME/.local/share/tollgate-emulator}"
config="build/bin/tollgate.json"
[ -f "$config" ] || cp config/tollgate.local.json "$config"
echo "Data folder: $data"
if [ -x build/bin/tollgate ]; then
    build/bin/tollgate-emulator --config "$config" --data "$data" &
    emulator=$!
    trap 'kill $emulator 2>/dev/null' EXIT
    sleep 1
    build/bin/tollgate
else
    exec build/bin/tollgate-emulator --config "$config" --data "$data"
fi
