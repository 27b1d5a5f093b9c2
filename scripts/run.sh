#!/usr/bin/env bash
# Installs what is missing, builds, and runs the preview end to end (build/bin/vesk_preview).
# Usage: scripts/run.sh [vesk_preview options]; scripts/run.sh --help lists them.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "$root/build"
log="$root/build/setup.log"
echo "installing what is missing and building (output in $log) ..."
"$root/scripts/setup.sh" "$root/build" none >"$log" 2>&1 || {
  echo "the build failed; see $log" >&2
  exit 1
}
exec "$root/build/bin/vesk_preview" "$@"
