#!/usr/bin/env bash
# Builds everything (scripts/build.sh) and starts plenord on its default data folder.
# Extra arguments go to plenord (for instance --service, or another data folder).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR="${BUILD_DIR:-build}"
[[ $BUILD_DIR == /* ]] || BUILD_DIR="$ROOT/$BUILD_DIR"
export BUILD_DIR

bash "$ROOT/scripts/build.sh"
exec "$BUILD_DIR/bin/plenord" "$@"
