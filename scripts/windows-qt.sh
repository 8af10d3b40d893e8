#!/usr/bin/env bash
# Builds Qt for Windows x86-64 with MinGW-w64 from Debian's own source packages of the Qt that the
# Linux build uses (same version: qt6-base, and qt6-svg where the archive serves it), once, into a cache folder; a later run finds it and returns at
# once. Prints the Qt prefix on its last line.
#
# The sources come through a private apt configuration (its own sources file and lists folder
# under the cache), so the machine's apt setup is left alone. The host tools (moc, rcc, uic) are
# the Linux Qt's.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cache="${TOLLGATE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tollgate}"
jobs="${TOLLGATE_JOBS:-$(nproc)}"

version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
upstream=${version%%[+-]*}
prefix="$cache/qt-$upstream-mingw-w64"
stamp="$prefix/.built-from-qt6-base-$version"
if [ -f "$stamp" ]; then
    echo "Windows Qt $upstream is cached: $prefix"
    echo "$prefix"
    exit 0
fi

apt_dir="$cache/apt"
src_dir="$cache/src"
mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$src_dir"
# deb-src entries for the archive that the machine's own packages come from.
cat > "$apt_dir/parts/debian-src.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/parts"
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
    -o APT::Sandbox::User=root)

start=$(date +%s)
cd "$src_dir"
if [ ! -d "qtbase-$version" ]; then
    apt-get "${apt_options[@]}" update
    apt-get "${apt_options[@]}" source --download-only "qt6-base=$version"
    rm -rf "qtbase-$version.partial"
    dpkg-source --skip-debianization -x "qt6-base_${version#*:}.dsc" "qtbase-$version.partial"
    mv "qtbase-$version.partial" "qtbase-$version"
fi

# MinGW-w64's netlistmgr.h lacks two property names of the Windows SDK's, which the network list
# manager plugin reads (whether a network sits behind a captive portal); they are given here.
events="qtbase-$version/src/plugins/networkinformation/networklistmanager/qnetworklistmanagerevents.h"
if ! grep -q NA_InternetConnectivityV4 "$events"; then
    sed -i 's|^#include <netlistmgr.h>$|#include <netlistmgr.h>\
#ifndef NA_InternetConnectivityV4\
#define NA_InternetConnectivityV4 L"NA_InternetConnectivityV4"\
#define NA_InternetConnectivityV6 L"NA_InternetConnectivityV6"\
#endif|' "$events"
fi

# Only what the app and its tests use: Core, Gui, Widgets, Network and Test; the windows and
# offscreen platforms, Schannel for TLS and the network-list-manager reachability backend.
# Debian's repack drops the bundled wintab.h, hence no tablet events. No OpenGL is said as
# INPUT_opengl=no with dynamic GL off: FEATURE_opengl=OFF alone leaves dynamic GL on, which the windows platform
# plugin of 6.4.2 does not compile without. Qt's configure test for the
# network list manager includes netlistmgr.h without objbase.h before it, which MinGW's headers
# need; the plugin itself includes both, so the test's answer is given.
build="$cache/build/qtbase-$version"
cmake -S "qtbase-$version" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DINPUT_opengl=no -DFEATURE_opengl_dynamic=OFF -DFEATURE_dynamicgl=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DFEATURE_openssl=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_sql_sqlite=OFF \
    -DFEATURE_schannel=ON -DTEST_networklistmanager=ON -DFEATURE_networklistmanager=ON -DFEATURE_testlib=ON
cmake --build "$build" --parallel "$jobs"
cmake --install "$build"

# Qt SVG, for the icons, when the archive serves its source; without it the app draws rasterised
# copies of its icons (app/asset/icons/png).
svg_version=$(dpkg-query -W -f='${Version}' qt6-svg-dev 2>/dev/null || true)
cd "$src_dir"
if [ -n "$svg_version" ] && [ ! -d "qtsvg-$svg_version" ] &&
    apt-get "${apt_options[@]}" source --download-only "qt6-svg=$svg_version"; then
    rm -rf "qtsvg-$svg_version.partial"
    dpkg-source --skip-debianization -x "qt6-svg_${svg_version#*:}.dsc" "qtsvg-$svg_version.partial"
    mv "qtsvg-$svg_version.partial" "qtsvg-$svg_version"
fi
if [ -d "qtsvg-$svg_version" ]; then
    cmake -S "qtsvg-$svg_version" -B "$cache/build/qtsvg-$svg_version" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    cmake --build "$cache/build/qtsvg-$svg_version" --parallel "$jobs"
    cmake --install "$cache/build/qtsvg-$svg_version"
else
    echo "Debian's archive does not serve the source of qt6-svg $svg_version: Qt SVG is left out"
fi
touch "$stamp"
echo "Windows Qt $upstream built in $(( $(date +%s) - start )) s: $prefix"
echo "$prefix"
