#!/usr/bin/env bash
# Builds and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target teleop-operator
exec build/default/src/teleop-operator "$@"
