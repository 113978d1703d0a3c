#!/usr/bin/env bash
# Checks the layers by what each file includes: a file under a folder on the
# left of a rule may not include a header under the folder on its right.
# Every rule is one line of RULES; the line after "#" says why.
#
#   scripts/check_includes.sh
#
# Prints each offending include as "file:line: include <header> (<rule>)"
# and fails when there is one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# <folder> <may not include folder>  # why
RULES=$(cat <<'TABLE'
app               engine/core         # the program reaches the engine through engine/components
app               engine/cursor       # idem
app               engine/sql          # idem
repair            engine/core         # Repara too
repair            engine/cursor       # idem
repair            engine/sql          # idem
repair            app                 # Repara takes nothing of the program (shared code is in platform/ and tools/)
platform          app                 # the platform serves the program, never the other way
platform          engine              # and stands below the engine (platform/db is its bottom layer)
platform          tools               # and below the file tools, which use it
tools             app                 # the file tools serve both programs
tools             repair              # idem
tools             engine/core         # and reach the engine through engine/components
tools             engine/cursor       # idem
tools             engine/sql          # idem
engine            app                 # the engine knows nothing of the program
engine            tools               # nor of the file tools
engine            platform/ui         # nor of windows
engine            platform/report     # nor of reports
app/data          app/common          # the data module sits under the windows' shared chrome
app/data          app/main            # and under the main window
app/common        app/main            # the shared chrome too
app/schemas       app/data            # the table structures sit under the data module
app/schemas       app/common          # idem
TABLE
)

# The feature folders of app/ talk to each other only through common, data
# and schemas (below them); nothing includes app/main, which registers them
# all. The sideways includes that remain are listed here and, with their
# reason, in docs/HACKING.md.
SHARED_APP="common data schemas"
SIDEWAYS_ALLOWED=$(cat <<'TABLE'
app/main          *                   # the main window and the registry open every feature's windows
TABLE
)

fail=0
report() { echo "$1"; fail=1; }

# Lines "file:line:header" for every quoted include under a folder.
includes() {
  [ -d "$1" ] || return 0
  grep -rnoE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$1" |
    sed -E 's/^([^:]+):([0-9]+):.*"([^"]+)"$/\1:\2:\3/'
}

while read -r from to _; do
  [ -z "$from" ] && continue
  while IFS=: read -r file line header; do
    case "$header" in
      "$to"/*) report "$file:$line: include $header ($from may not include $to)" ;;
    esac
  done < <(includes "$from")
done <<<"$(sed 's/#.*//' <<<"$RULES")"

sideways_allowed() {  # from-feature to-feature
  while read -r f t _; do
    [ -z "$f" ] && continue
    if [ "$f" = "$1" ] && { [ "$t" = "*" ] || [ "$t" = "$2" ]; }; then return 0; fi
  done <<<"$(sed 's/#.*//' <<<"$SIDEWAYS_ALLOWED")"
  return 1
}

# app/<feature>; the areas of app/books and of app/taxes count as one
# feature each, so that an area may use another's rule classes.
feature_of() {
  local rest="${1#app/}"
  echo "app/${rest%%/*}"
}

while IFS=: read -r file line header; do
  case "$header" in app/*) ;; *) continue ;; esac
  from=$(feature_of "$file")
  to=$(feature_of "$header")
  [ "$from" = "$to" ] && continue
  shared=0
  for s in $SHARED_APP; do [ "$to" = "app/$s" ] && shared=1; done
  [ $shared = 1 ] && continue
  sideways_allowed "$from" "$to" && continue
  report "$file:$line: include $header (app feature folders include one another only through common, data or schemas)"
done < <(includes app)

# The engine's own layers, one above the other.
"$root/scripts/check_engine_layers.sh" >/dev/null || fail=1

if [ $fail != 0 ]; then
  echo "check_includes: layer rules broken (see above)" >&2
  exit 1
fi
echo "check_includes: OK"
