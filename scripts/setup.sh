#!/usr/bin/env bash
# Installs what the build needs (Debian packages) and configures and builds one tree.
# Usage: scripts/setup.sh [build-dir] [sanitizer: none|address|thread]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-"$root/build"}
sanitizer=${2:-none}

packages=(
  build-essential cmake ninja-build pkg-config
  thrift-compiler libthrift-dev libboost-dev
  libspdlog-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libx264-dev libswscale-dev libavcodec-dev libavutil-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# VESK_JOBS caps parallel compiles (several trees building at once on one machine).
jobs=${VESK_JOBS:-$(nproc)}
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_SANITIZER="$sanitizer"
cmake --build "$build_dir" -j "$jobs"
