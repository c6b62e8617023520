#!/usr/bin/env bash
# Builds everything (scripts/build.sh) and runs the whole test suite; exits with ctest's code.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR="${BUILD_DIR:-build}"
[[ $BUILD_DIR == /* ]] || BUILD_DIR="$ROOT/$BUILD_DIR"
export BUILD_DIR

bash "$ROOT/scripts/build.sh"
cd "$BUILD_DIR"
rc=0
ctest --output-on-failure -j"$(nproc)" || rc=$?
exit "$rc"
