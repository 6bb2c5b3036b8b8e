#!/usr/bin/env bash
# Runs one fuzz target for a while over its corpus, or merges what a run found.
#   tools/fuzz.sh TARGET [DURATION] [libFuzzer options...]
#       DURATION in minutes (default 10), or in seconds with an "s" (e.g. 30s).
#       New corpus entries: build/fuzz/corpus/TARGET/
#       Findings (crash-*, leak-*, timeout-*, oom-*): build/fuzz/findings/TARGET/
#       The exit status is libFuzzer's: not 0 when something was found.
#   tools/fuzz.sh TARGET merge
#       Adds to the seeds (tests/fuzz/corpus/TARGET/) the found entries that reach new
#       code; commit them with the change that needs them.
# Builds the clang fuzz configuration (build/fuzz) first when the target is missing;
# PT_JOBS sets the build's parallel jobs. Any sanitizer report ends the run.
# tests/fuzz/TARGET.flags, when present, holds libFuzzer options of the target itself
# (one line, e.g. -max_len=512); options given here come after them and win.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: tools/fuzz.sh TARGET [MINUTES|SECONDSs|merge] [libFuzzer options...]" >&2
  echo "targets: $(cd tests/fuzz && ls ./*_fuzz.cpp | sed 's|./||; s|\.cpp||' | tr '\n' ' ')" >&2
  exit 2
}

target=${1:-}
[ -n "$target" ] && [ -f "tests/fuzz/$target.cpp" ] || usage
duration=${2:-10}
[ $# -ge 2 ] && shift 2 || shift $#

binary=build/fuzz/tests/$target
if [ ! -x "$binary" ]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPT_FUZZ=ON -DPT_BUILD_BENCH=OFF
  cmake --build build/fuzz -j "${PT_JOBS:-$(nproc)}" --target "$target"
fi

seeds=tests/fuzz/corpus/$target
found=build/fuzz/corpus/$target
findings=build/fuzz/findings/$target
mkdir -p "$seeds" "$found" "$findings"

own=()
if [ -f "tests/fuzz/$target.flags" ]; then
  read -r -a own < "tests/fuzz/$target.flags"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

if [ "$duration" = merge ]; then
  exec "$binary" -merge=1 "${own[@]}" "$@" "$seeds" "$found"
fi
case "$duration" in
  *s) seconds=${duration%s} ;;
  *) seconds=$((duration * 60)) ;;
esac
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || usage

echo "$target for ${seconds}s; new entries in $found, findings in $findings"
# The first folder takes new entries; the seeds are only read.
exec "$binary" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/" "${own[@]}" "$@" "$found" "$seeds"
