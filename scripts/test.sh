#!/usr/bin/env bash
# Builds and runs every test: the normal build, then ASan+UBSan and TSan.
# --quick runs the normal build only.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

scripts/setup.sh

presets=(default)
if [ $quick -eq 0 ]; then presets+=(asan tsan); fi

for preset in "${presets[@]}"; do
  echo "== $preset"
  start=$(date +%s)
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
  echo "== $preset passed in $(( $(date +%s) - start )) s"
done
