#!/usr/bin/env bash
# Builds the Debian packages of a build folder and checks what a user gets from them: the
# app's binary, menu entry, icons and AppStream metadata; the emulator in a package of its own;
# and that the installed app starts and reads tollgate.json from the user's configuration folder.
#     check_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
app_id=org.tollgate.Tollgate

work=$(mktemp -d)
app_pid=""
cleanup() {
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
need() { [ -e "$1" ] || fail "missing $1"; }

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
shopt -s nullglob
debs=("$work"/out/tollgate_*.deb)
emulator_debs=("$work"/out/tollgate-emulator_*.deb)
shopt -u nullglob
[ ${#debs[@]} -eq 1 ] || { ls "$work/out" >&2; echo "FAIL: expected one tollgate_*.deb" >&2; exit 1; }
[ ${#emulator_debs[@]} -eq 1 ] || fail "expected one tollgate-emulator_*.deb"
deb=${debs[0]}

# The control data apt reads.
[ "$(dpkg-deb -f "$deb" Package)" = tollgate ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6network6 libqt6svg6 qt6-qpa-plugins; do
    [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
[ -x "$root/usr/bin/tollgate" ] || fail "usr/bin/tollgate is not an executable"
[ ! -e "$root/usr/bin/tollgate-emulator" ] || fail "the app's package holds the emulator"
need "$root/usr/share/doc/tollgate/examples/tollgate.json"

desktop=$root/usr/share/applications/$app_id.desktop
need "$desktop"
if [ -e "$desktop" ]; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
    grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry names another icon"
    grep -qx "Exec=tollgate" "$desktop" || fail "the desktop entry starts another program"
fi

# Each icon is a PNG of the size its folder names.
for size in 16 22 24 32 48 64 128 256; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
    if [ ! -e "$icon" ]; then fail "missing $icon"; continue; fi
    read -r -a header <<<"$(od -An -tu1 -w24 -N24 "$icon")"
    [ "${header[1]} ${header[2]} ${header[3]}" = "80 78 71" ] || fail "$icon is not a PNG"
    width=$(((header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19]))
    height=$(((header[20] << 24) | (header[21] << 16) | (header[22] << 8) | header[23]))
    [ "$width $height" = "$size $size" ] || fail "$icon is ${width}x${height}"
done

metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
need "$metainfo"
if [ -e "$metainfo" ]; then
    if command -v appstreamcli >/dev/null; then
        appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli validate"
    else
        fail "appstreamcli is not installed (apt-get install appstream): the metadata is unchecked"
    fi
    # Its screenshots are the README's.
    shots=$(grep -o '<image[^>]*>[^<]*</image>' "$metainfo" | sed 's/<[^>]*>//g')
    [ -n "$shots" ] || fail "the metadata shows no screenshot"
    for url in $shots; do
        name=${url##*/}
        need "$source/docs/screenshots/$name"
        grep -q "docs/screenshots/$name" "$source/README.md" || fail "$name is not in the README"
    done
fi

if [ ${#emulator_debs[@]} -eq 1 ]; then
    emulator_root=$work/emulator-root
    dpkg-deb -x "${emulator_debs[0]}" "$emulator_root"
    [ -x "$emulator_root/usr/bin/tollgate-emulator" ] || fail "usr/bin/tollgate-emulator"
    [ ! -e "$emulator_root/usr/bin/tollgate" ] || fail "the emulator's package holds the app"
    [[ $(dpkg-deb -f "${emulator_debs[0]}" Depends) == *libqt6sql6-sqlite* ]] ||
        fail "the emulator's package does not bring Qt's SQLite driver"
fi

# Starts the installed app in a clean environment, the user's home in the temporary folder,
# and waits (up to a ceiling that only catches a hang) for a screen named in its trace.
home=$work/home
mkdir -p "$home"
run_until_screen() { # SCREEN LOG [VAR=VALUE...]
    local screen=$1 log=$2
    shift 2
    env -i HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$work" \
        PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 \
        QT_LOGGING_RULES="tollgate.trace.debug=true" "$@" \
        "$root/usr/bin/tollgate" >"$log" 2>&1 &
    app_pid=$!
    local deadline=$((SECONDS + 90)) found=1
    while [ $SECONDS -lt $deadline ]; do
        if grep -q "screen $screen" "$log"; then found=0; break; fi
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    return $found
}

if ! run_until_screen ConfigProblem "$work/no-config.log"; then
    cat "$work/no-config.log" >&2
    fail "without tollgate.json the installed app did not show the configuration problem"
elif ! grep -q "$home/.config/tollgate" "$work/no-config.log"; then
    cat "$work/no-config.log" >&2
    fail "the app did not look in the user's configuration folder"
fi

mkdir -p "$home/.config/tollgate"
cp "$root/usr/share/doc/tollgate/examples/tollgate.json" "$home/.config/tollgate/"
if ! run_until_screen Login "$work/config.log"; then
    cat "$work/config.log" >&2
    fail "with ~/.config/tollgate/tollgate.json the installed app did not reach the login"
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package checks passed: $(basename "$deb") $(basename "${emulator_debs[0]}")"
