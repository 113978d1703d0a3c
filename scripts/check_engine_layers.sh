#!/usr/bin/env bash
# The engine's layers by what each file includes: a file of one layer may
# include its own layer and the layers below it, never one above or beside.
#
#   core <- expr <- cursor <- sql <- components
#                              sql <- server
#
# Each layer is a library that links only the ones below it; this check
# stops an upward include before it compiles. The engine's build runs it
# ahead of the first engine object (engine/CMakeLists.txt) and
# scripts/check_includes.sh runs it with the rest of the layer rules.
#
#   scripts/check_engine_layers.sh
#
# Prints each offending include as "file:line: include <header> (...)" and
# fails when there is one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# <layer>  <the engine layers it may include besides itself>
LAYERS=$(cat <<'TABLE'
core
expr        core
cursor      core expr
sql         core expr cursor
components  core expr cursor sql
server      core expr cursor sql
TABLE
)

fail=0
while read -r layer below; do
  [ -z "$layer" ] && continue
  [ -d "engine/$layer" ] || continue
  while IFS=: read -r file line header; do
    case "$header" in engine/*/*) ;; *) continue ;; esac
    to="${header#engine/}"
    to="${to%%/*}"
    [ "$to" = "$layer" ] && continue
    case " $below " in *" $to "*) continue ;; esac
    echo "$file:$line: include $header (engine/$layer may include only ${below:-itself}${below:+ and itself})"
    fail=1
  done < <(grep -rnoE --include='*.h' --include='*.cpp' \
             '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "engine/$layer" |
           sed -E 's/^([^:]+):([0-9]+):.*"([^"]+)"$/\1:\2:\3/')
done <<<"$LAYERS"

if [ $fail != 0 ]; then
  echo "check_engine_layers: an engine layer includes one above it (see above)" >&2
  exit 1
fi
echo "check_engine_layers: OK"
