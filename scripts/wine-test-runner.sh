#!/usr/bin/env bash
# Runs one test program of the Windows build under Wine; meant as CMAKE_CROSSCOMPILING_EMULATOR,
# which CTest puts before every test's command:
#
#   scripts/wine-test-runner.sh --linux-bin DIR --qt DIR --prefix DIR [--dll-dir DIR]... \
#       TEST.exe [ARGS...]
#
#   --linux-bin  a Linux build's bin folder with tollgate-emulator and tollgate-emulator-launcher:
#                the emulator is not built for Windows, so the tests use the Linux one, started
#                for them by the launcher (scripts/with-emulator-launcher.sh)
#   --qt         the Windows Qt's prefix; its bin folder holds the Qt DLLs
#   --prefix     the WINEPREFIX, made at the first run (several tests may start at once)
#   --dll-dir    more folders with DLLs the programs need; MinGW-w64's C++ runtime and
#                winpthread are found without it
#
# Each test gets a temporary folder of its own on Wine's drive Z:, so that the paths of the
# files the test makes (QTemporaryDir) are also paths of the Linux emulator; it is removed after.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
usage() {
    echo "usage: $0 --linux-bin DIR --qt DIR --prefix DIR [--dll-dir DIR]... TEST.exe [ARGS...]" >&2
    exit 2
}
linux_bin=
qt=
prefix=
dll_dirs=()
while [ $# -gt 0 ]; do
    case $1 in
    --linux-bin) linux_bin=$2; shift 2 ;;
    --qt) qt=$2; shift 2 ;;
    --prefix) prefix=$2; shift 2 ;;
    --dll-dir) dll_dirs+=("$2"); shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
    esac
done
if [ -z "$linux_bin" ] || [ -z "$qt" ] || [ -z "$prefix" ] || [ $# -lt 1 ]; then
    usage
fi

# "/a/b" as Wine names it: "Z:\a\b".
windows_path() {
    local path
    path=$(realpath -m "$1")
    printf 'Z:%s' "${path//\//\\}"
}

triple=x86_64-w64-mingw32
gcc_runtime=$(dirname "$("$triple-g++-posix" -print-libgcc-file-name)")
wine_path=$(windows_path "$qt/bin")
for dir in "${dll_dirs[@]}" "$gcc_runtime" "/usr/$triple/lib"; do
    wine_path+=";$(windows_path "$dir")"
done

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEPATH="$wine_path"
# No Mono or Gecko: they are not needed and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine takes TEMP and TMP from the prefix's registry, not from this environment; the prefix names
# TOLLGATE_WINE_TEMP there, which each run sets.
mkdir -p "$(dirname "$prefix")"
(
    flock 9
    if [ ! -f "$prefix/.tollgate-ready" ]; then
        for name in TEMP TMP; do
            wine reg add 'HKCU\Environment' /v "$name" /t REG_EXPAND_SZ \
                /d '%TOLLGATE_WINE_TEMP%' /f >/dev/null
        done
        wineserver -w
        touch "$prefix/.tollgate-ready"
    fi
) 9>"$prefix.lock"

temp=$(mktemp -d "${TMPDIR:-/tmp}/tollgate-wine.XXXXXX")
trap 'rm -rf "$temp"' EXIT
export TOLLGATE_WINE_TEMP
TOLLGATE_WINE_TEMP=$(windows_path "$temp")
# Qt's offscreen platform on Windows reads its fonts from a folder and ships none; without them
# every glyph is a box of another size, and no text measures as it would. The Linux DejaVu fonts
# stand in, as the Linux tests use them.
fonts=/usr/share/fonts/truetype/dejavu
if [ -z "${QT_QPA_FONTDIR:-}" ] && [ -d "$fonts" ]; then
    export QT_QPA_FONTDIR
    QT_QPA_FONTDIR=$(windows_path "$fonts")
fi
# Wine hands variables that begin with QT_ (QT_QPA_PLATFORM, ...) to Windows programs only when
# they are given with the prefix WINE.
while IFS= read -r name; do
    export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_' || true)

status=0
"$here/with-emulator-launcher.sh" "$linux_bin" wine "$@" || status=$?
exit "$status"
