#!/bin/sh
# Builds bench/reliability_bench.cpp in Release on this tree and on the
# commit the undo work started from (a worktree of it under build/), runs
# both and prints their rates side by side.
#   bench/compare_reliability.sh [base-commit]
set -eu
root=$(git rev-parse --show-toplevel)
base=${1:-920464b}
out="$root/build/bench-reliability"
jobs=${QUINTARAL_JOBS:-4}
mkdir -p "$out"

if [ ! -d "$out/base-src" ]; then
  git -C "$root" worktree add --detach "$out/base-src" "$base" >/dev/null
fi
cp "$root/bench/reliability_bench.cpp" "$out/base-src/bench/"

for side in base head; do
  if [ "$side" = base ]; then src="$out/base-src"; else src="$root"; fi
  cmake -S "$src" -B "$out/$side" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2" -DQUINTARAL_SANITIZE=OFF -DQUINTARAL_TESTS=OFF \
    -DQUINTARAL_BENCH=ON >/dev/null
  cmake --build "$out/$side" -j "$jobs" --target reliability_bench >/dev/null
done

"$out/base/bench/reliability_bench" >"$out/base.txt"
"$out/head/bench/reliability_bench" >"$out/head.txt"

printf '%-20s %14s %14s %8s\n' case "base rec/s" "head rec/s" "head/base"
join "$out/base.txt" "$out/head.txt" |
  awk '{ printf "%-20s %14.0f %14.0f %7.1f%%\n", $1, $2, $3, 100 * $3 / $2 }'
