#!/usr/bin/env bash
# Builds and runs the whole test suite three ways: plain, ASan+UBSan, TSan.
# VESK_TEST_CONFIGS narrows the set, e.g. VESK_TEST_CONFIGS=none.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
read -r -a configs <<<"${VESK_TEST_CONFIGS:-none address thread}"
jobs=${VESK_JOBS:-$(nproc)}

for sanitizer in "${configs[@]}"; do
  case "$sanitizer" in
    none) dir="$root/build" ;;
    *) dir="$root/build-$sanitizer" ;;
  esac
  echo "==== $sanitizer: build"
  "$root/scripts/setup.sh" "$dir" "$sanitizer"

  wrap=()
  case "$sanitizer" in
    address)
      export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0"
      export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
      ;;
    thread)
      export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
      # Some kernels map memory where this TSan cannot; without address
      # randomisation it always can.
      if setarch "$(uname -m)" -R true 2>/dev/null; then wrap=(setarch "$(uname -m)" -R); fi
      ;;
  esac

  echo "==== $sanitizer: test"
  "${wrap[@]}" ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
done
echo "==== all test runs passed"
