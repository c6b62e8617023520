#!/usr/bin/env bash
# Fuzzes the upload form parsing and the Ogg Opus decoder with libFuzzer for a bounded time.
# Usage: scripts/fuzz.sh [seconds per target] [seed folder]   (defaults: 60, none)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
seeds=${2:-}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

flags=(-std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I.)
clang++ "${flags[@]}" pipeline/upload_form.cpp tests/fuzz/upload_form_fuzz.cpp -o "$out/upload_form_fuzz"
clang++ "${flags[@]}" $(pkg-config --cflags opus ogg) pipeline/ogg_opus.cpp tests/fuzz/ogg_opus_fuzz.cpp \
  $(pkg-config --libs opus ogg) -o "$out/ogg_opus_fuzz"

status=0
for target in upload_form ogg_opus; do
  work="$out/$target-corpus"
  mkdir -p "$work"
  cp tests/fuzz/corpus/$target/* "$work"/
  [ -n "$seeds" ] && [ -d "$seeds/$target" ] && cp "$seeds/$target"/* "$work"/
  echo "fuzzing $target for ${seconds}s"
  if ! (cd "$out" && ./"${target}_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
          -artifact_prefix="$out/$target-" "$work" >"$out/$target.log" 2>&1); then
    tail -n 40 "$out/$target.log"
    for crash in "$out/$target-"*; do
      [ -f "$crash" ] || continue
      cp "$crash" "tests/fuzz/corpus/$target/"
      echo "new crash kept in tests/fuzz/corpus/$target/$(basename "$crash")"
    done
    status=1
  else
    grep -E '^Done|#[0-9]+.*DONE' "$out/$target.log" | tail -n 1 || true
  fi
done
exit $status
