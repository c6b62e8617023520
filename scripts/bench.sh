#!/usr/bin/env bash
# Builds the project and runs every benchmark under bench/, then prints one table: stage, input,
# our time, the bare engine's time on the same input, and their ratio (medians of the repetitions).
#   BENCH_REPETITIONS (default 5)   repetitions of each benchmark
#   BENCH_LONG_REPETITIONS (default 1)  repetitions of the speaker separation benchmarks (about
#                                       ten minutes for one, with the stand-in models)
#   BENCH_FILTER (default all)      a Google Benchmark filter, for instance 'Decode|Whisper'
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR="${BUILD_DIR:-build}"
[[ $BUILD_DIR == /* ]] || BUILD_DIR="$ROOT/$BUILD_DIR"
REPETITIONS="${BENCH_REPETITIONS:-5}"
LONG_REPETITIONS="${BENCH_LONG_REPETITIONS:-1}"
FILTER="${BENCH_FILTER:-.}"

bash "$ROOT/scripts/build.sh" >&2

programs=(
  pipeline/decode_bench
  pipeline/transcription_bench
  server/plenord_bench
  pipeline/separation_bench
  language/language_bench
  language/llm_answer_bench
  language/ner_bench
  language/local_model_bench
  documents/documents_benchmark
  desktop/dashboard_bench
)

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
for program in "${programs[@]}"; do
  name=$(basename "$program")
  repetitions=$REPETITIONS
  [[ $name == separation_bench || $name == plenord_bench ]] && repetitions=$LONG_REPETITIONS
  echo "bench: $name" >&2
  "$BUILD_DIR/bench/$program" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_filter="$FILTER" --benchmark_out="$reports/$name.json" --benchmark_out_format=json >&2
done
echo
reports_made=()
for report in "$reports"/*.json; do
  [[ -s $report ]] && reports_made+=("$report")
done
"$BUILD_DIR/bench/table/bench_table" "${reports_made[@]}"
