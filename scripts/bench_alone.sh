#!/usr/bin/env bash
# Runs every case of a benchmark program twice: alone, each in a fresh process of its own (the
# figure of a user's first run: nothing of an earlier case has grown the heap), and all cases in
# one process (the full run). Usage: scripts/bench_alone.sh build/bench/plu_sheet_bench [regex]
# Further arguments after the regex go to every run (for example --benchmark_repetitions=3).
set -euo pipefail
bench="$1"
filter="${2:-.}"
shift $(( $# >= 2 ? 2 : 1 ))
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
echo "== each case alone"
"$bench" --benchmark_list_tests=true --benchmark_filter="$filter" | while read -r name; do
    "$bench" --benchmark_filter="^${name}\$" "$@" 2>/dev/null | grep -E "^${name}( |/)" || true
done
echo "== all cases in one run"
"$bench" --benchmark_filter="$filter" "$@" 2>/dev/null | grep -E "^BM_" || true
