#!/usr/bin/env bash
# The main job: installs missing packages, builds, and runs the app in its full-body scene
# against the robot peer on loopback with a scripted operator; prints what flowed and
# exits 0 only when every step happened. Extra arguments go to the app (--short,
# --no-camera, --log-stderr; see teleop-operator --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target teleop-operator
exec build/default/src/teleop-operator --demo "$@"
