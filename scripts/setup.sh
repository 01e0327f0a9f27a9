#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing. Prints one
# line per step; apt's own output goes to a file whose path is printed, and on a failure
# its last lines are shown.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libprotobuf-dev protobuf-compiler
  libglm-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  libboost1.81-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-nice gstreamer1.0-libav libnice-dev libssl-dev
  libpng-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  iproute2
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

log=$(mktemp "${TMPDIR:-/tmp}/teleop-setup-XXXXXX.log")
echo "setup: apt's output goes to $log"
printf 'missing packages: %s\n' "${missing[*]}" >>"$log"

# apt must never stop to ask: its questions would sit unseen in the log. sudo resets the
# environment, so the setting goes through env.
apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
if [ "$(id -u)" -ne 0 ]; then apt=(sudo "${apt[@]}"); fi

start=$SECONDS
step() {
  local what=$1
  shift
  echo "setup: $what…"
  local status=0
  "$@" </dev/null >>"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "setup: failed while $what (exit $status); the last lines of $log:" >&2
    tail -n 15 "$log" | sed 's/^/  /' >&2
    exit "$status"
  fi
}

step "updating the package lists" "${apt[@]}" update
step "installing ${#missing[@]} packages" "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
echo "setup: done in $((SECONDS - start)) s"
