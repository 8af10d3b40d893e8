#!/usr/bin/env bash
# Builds Tollgate for Windows x86-64 on Debian 12 and proves it under Wine:
#   1. Qt for Windows from Debian's source package, with MinGW-w64 (once; cached after);
#   2. the Linux pieces the Windows checks use: tollgate-emulator, the icon maker, the launcher
#      that starts emulators for tests under Wine, and the installer check;
#   3. the cross build of the app, the client library, the translations and their tests;
#   4. the installer, Tollgate-<version>-x64-setup.exe (NSIS);
#   5. the cross build's tests, run under Wine, the installer check among them.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
scripts/setup.sh g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 nsis wine wine64 fonts-dejavu-core \
    xvfb xauth xdotool

qt=$(scripts/windows-qt.sh | tail -n 1)

host=build-windows-host
cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLLGATE_BUILD_BENCH=OFF
cmake --build "$host" --target tollgate-emulator tollgate-emulator-launcher tollgate-iconset \
    test_wine_install

cross=build-windows
cmake -S . -B "$cross" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_PREFIX_PATH="$qt" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DTOLLGATE_BUILD_EMULATOR=OFF -DTOLLGATE_BUILD_BENCH=OFF \
    -DTOLLGATE_HOST_BIN_DIR="$repo/$host/bin"
cmake --build "$cross"
cmake --build "$cross" --target installer
ls -l "$cross"/Tollgate-*-x64-setup.exe
ctest --test-dir "$cross" --output-on-failure --timeout 900 -j2
