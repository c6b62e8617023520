#!/usr/bin/env bash
# Builds everything (scripts/build.sh), runs the whole test suite, then fuzzes the parsers of
# outside input for a bounded time. Exits non-zero when anything failed.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR="${BUILD_DIR:-build}"
[[ $BUILD_DIR == /* ]] || BUILD_DIR="$ROOT/$BUILD_DIR"
export BUILD_DIR

bash "$ROOT/scripts/build.sh"
rc=0
(cd "$BUILD_DIR" && ctest --output-on-failure -j"$(nproc)") || rc=$?
bash "$ROOT/scripts/fuzz.sh" "${FUZZ_SECONDS:-15}" "$BUILD_DIR/tests/fuzz/seeds" || rc=1
exit "$rc"
