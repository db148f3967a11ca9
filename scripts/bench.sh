#!/usr/bin/env bash
# `make bench`: builds the release preset and runs the whole benchmark suite, which writes
# bench/results/latest.json and prints a table. Without a display it runs under Xvfb (when
# installed) so the windowed figures are measured too. Extra arguments go to bench_suite
# (e.g. --quick).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
cmake --preset release >/dev/null
cmake --build build/release --target bench_all -j "$jobs"
suite=build/release/bench/game/bench_suite
args=(--out bench/results/latest.json --log build/release/bench/suite.log "$@")
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$suite" "${args[@]}"
fi
exec "$suite" "${args[@]}"
