#!/usr/bin/env bash
# Installs the dependencies, configures the project into ${BUILD_DIR:-build} and builds it.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR="${BUILD_DIR:-build}"
[[ $BUILD_DIR == /* ]] || BUILD_DIR="$ROOT/$BUILD_DIR"

if [[ $(id -u) -eq 0 ]]; then
  bash "$ROOT/scripts/setup.sh"
elif command -v sudo >/dev/null 2>&1; then
  sudo --preserve-env=PLENORA_DEPS bash "$ROOT/scripts/setup.sh"
else
  echo "build: not root and no sudo: skipping scripts/setup.sh" >&2
fi

generator=()
if [[ ! -f $BUILD_DIR/CMakeCache.txt ]] && command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
cmake -S "$ROOT" -B "$BUILD_DIR" "${generator[@]}" \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$BUILD_DIR" -j"$(nproc)"
