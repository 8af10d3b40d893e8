#!/bin/sh
# Renders deploy/database.rules.json with the administrators of a tollgate.json and deploys it
# to that file's Firebase project with the Firebase CLI.
#   scripts/deploy-rules.sh path/to/tollgate.json
# TOLLGATE_EMULATOR names the tollgate-emulator program (default: build/bin/tollgate-emulator).
set -eu
config=${1:?usage: scripts/deploy-rules.sh path/to/tollgate.json}
root=$(cd "$(dirname "$0")/.." && pwd)
emulator=${TOLLGATE_EMULATOR:-$root/build/bin/tollgate-emulator}
project=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["firebase"]["projectId"])' "$config")
"$emulator" --config "$config" --rules "$root/deploy/database.rules.json" --render-rules \
    > "$root/deploy/database.rules.rendered.json"
cd "$root/deploy"
firebase deploy --only database --project "$project"
