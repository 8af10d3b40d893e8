#!/usr/bin/env bash
# Gathers what the Windows installer ships into STAGE:
#   stage.sh EXE STAGE QT_PREFIX "RUNTIME_DIRS" EXAMPLE_JSON TRANSLATIONS_DIR
# (RUNTIME_DIRS separated by semicolons or blanks)
# The plugins are those of the kinds the app loads; the DLLs are what the program and those
# plugins import, followed recursively and found in Qt's bin folder or MinGW's runtime folders.
# A DLL found in none of them is the system's (KERNEL32, USER32, …) and is not shipped.
set -euo pipefail
exe=$1 stage=$2 qt=$3 runtime_dirs=$4 example=$5 translations=$6
objdump=x86_64-w64-mingw32-objdump

mkdir -p "$stage"
cp "$exe" "$stage/"
# Plugin kinds: the window system (only Windows' own), the native widget style, TLS for https,
# reachability, and SVG support where this Qt has it (PNG, the logo's format, is built into Qt).
for kind in platforms styles tls networkinformation iconengines imageformats; do
    [ -d "$qt/plugins/$kind" ] || continue
    for plugin in "$qt/plugins/$kind"/*.dll; do
        [ -e "$plugin" ] || continue
        name=$(basename "$plugin")
        case $kind in
            platforms) [ "$name" = qwindows.dll ] || continue ;;
            iconengines | imageformats) [[ $name == *svg* ]] || continue ;;
        esac
        mkdir -p "$stage/$kind"
        cp "$plugin" "$stage/$kind/"
    done
done

search_dirs=("$qt/bin")
IFS=';' read -ra runtime <<< "${runtime_dirs// /;}"
for dir in "${runtime[@]}"; do [ -n "$dir" ] && search_dirs+=("$dir"); done

# Finds a DLL by name, in any letter case, in the search folders.
find_dll() {
    local dir found
    for dir in "${search_dirs[@]}"; do
        found=$(find "$dir" -maxdepth 1 -iname "$1" -print -quit 2>/dev/null)
        if [ -n "$found" ]; then
            echo "$found"
            return 0
        fi
    done
    return 1
}

declare -A shipped=()
queue=()
while IFS= read -r -d '' binary; do queue+=("$binary"); done \
    < <(find "$stage" -iname '*.exe' -print0 -o -iname '*.dll' -print0)
while [ ${#queue[@]} -gt 0 ]; do
    binary=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r name; do
        key=${name,,}
        [ -n "${shipped[$key]:-}" ] && continue
        shipped[$key]=system
        if path=$(find_dll "$name"); then
            cp "$path" "$stage/"
            shipped[$key]=$path
            queue+=("$stage/$(basename "$path")")
        fi
    done < <("$objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p')
done

# Qt's own texts (context menus, dialogs) in each language the app has, from the Linux Qt.
mkdir -p "$stage/translations"
for ts in "$translations"/tollgate_*.ts; do
    language=$(basename "$ts" .ts)
    language=${language#tollgate_}
    qm=/usr/share/qt6/translations/qtbase_$language.qm
    [ -f "$qm" ] && cp "$qm" "$stage/translations/"
done

mkdir -p "$stage/examples"
cp "$example" "$stage/examples/tollgate.json"

# The installer's and the uninstaller's file lists, so that uninstalling removes exactly what was
# installed and nothing an administrator put beside it (such as a tollgate.json).
install_list="$stage.install.nsh"
uninstall_list="$stage.uninstall.nsh"
: > "$install_list"
: > "$uninstall_list"
(cd "$stage" && find . -type d | sort) | while read -r dir; do
    rel=${dir#.}
    rel=${rel#/}
    echo "SetOutPath \"\$INSTDIR${rel:+\\}${rel//\//\\}\"" >> "$install_list"
    (cd "$stage/$rel" && find . -maxdepth 1 -type f | sort) | while read -r file; do
        file=${file#./}
        echo "File \"$stage/${rel:+$rel/}$file\"" >> "$install_list"
        echo "Delete \"\$INSTDIR${rel:+\\}${rel//\//\\}\\$file\"" >> "$uninstall_list"
    done
done
# Folders from the deepest up, each removed only when empty.
(cd "$stage" && find . -mindepth 1 -type d | sort -r) | while read -r dir; do
    rel=${dir#./}
    echo "RMDir \"\$INSTDIR\\${rel//\//\\}\"" >> "$uninstall_list"
done

echo "Shipped DLLs:"
for key in "${!shipped[@]}"; do
    [ "${shipped[$key]}" = system ] || echo "  $(basename "${shipped[$key]}")"
done | sort
