#!/usr/bin/env bash
# What vesk_preview's own checking costs the stream it checks: the same build runs the preview
# with its built-in checking service, then against vesk_headset_service started outside (which
# checks nothing), and prints both sides' frame rate, pose-to-arrival and losses, and the ratio.
#
# Usage: bench/preview_checking_cost.sh [--bin DIR] [--rounds N] [vesk_preview options]
#   --bin     where vesk_preview and vesk_headset_service are (default build/bin)
#   --rounds  pairs of runs, each pair back to back (default 1)
# Other options go to both runs (for example --seconds 30 or --resolution 1600).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin="$root/build/bin"
rounds=1
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin=$(cd "$2" && pwd); shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --address|--port|--output|--restart-every)
      echo "preview_checking_cost.sh: $1 is the script's to choose" >&2; exit 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
for program in vesk_preview vesk_headset_service; do
  [ -x "$bin/$program" ] || { echo "preview_checking_cost.sh: no $bin/$program (build first)" >&2; exit 1; }
done

work=$(mktemp -d)
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The frames counted by the preview's summary: handed over, encoded, dropped by the send queue.
losses() {
  sed -n 's/^frames  *rendered [0-9]*, handed over \([0-9]*\), encoded \([0-9]*\) (dropped by the send queue \([0-9]*\)).*/\1 \2 \3/p' "$1"
}

# One line: frames/s received, p50 and p99 of pose time stamp to arrival in ms, from the
# service's --frames lines (arrival = pose time stamp + its age).
service_figures() {
  local pairs rate ages
  pairs=$(sed -n 's/^frame [0-9]* on connection [0-9]*: .* pose \([0-9]*\) ns, arrived \([0-9.]*\) ms after it$/\1 \2/p' "$1")
  rate=$(awk '{ arrival = $1 + $2 * 1e6; if (NR == 1) first = arrival; last = arrival }
              END { if (NR < 2 || last <= first) print 0; else printf "%.1f\n", (NR - 1) / ((last - first) / 1e9) }' <<<"$pairs")
  ages=$(awk '{ print $2 }' <<<"$pairs" | sort -g |
    awk '{ age[NR] = $1 } END { if (NR == 0) { print "0 0"; exit }
         p50 = int(0.5 * NR); if (p50 < 0.5 * NR) p50++
         p99 = int(0.99 * NR); if (p99 < 0.99 * NR) p99++
         print age[p50], age[p99] }')
  echo "$rate $ages"
}

printf 'load average before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
  checked="$work/checked-$round.txt"
  "$bin/vesk_preview" "${args[@]}" --output "$work/checked-$round" >"$checked" 2>&1 || {
    echo "round $round: the checked run failed:" >&2; tail -20 "$checked" >&2; exit 1; }
  read -r c_fps < <(sed -n 's/^frame rate *\([0-9.]*\) frames\/s received.*/\1/p' "$checked") || c_fps=0
  read -r c_p50 c_p99 < <(sed -n 's/^pose fetch to arrival at the service: p50 \([0-9.]*\) ms, p99 \([0-9.]*\) ms/\1 \2/p' "$checked") ||
    { c_p50=0; c_p99=0; }
  read -r c_handed c_encoded c_dropped < <(losses "$checked") || { c_handed=0; c_encoded=0; c_dropped=0; }
  c_check=$(sed -n 's/^checking *//p' "$checked")
  load_checked=$(cut -d' ' -f1 /proc/loadavg)

  frames="$work/service-$round.txt"
  "$bin/vesk_headset_service" --port 0 --frames >"$frames" 2>&1 &
  service_pid=$!
  port=
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^VeskSdkService listening on .*:\([0-9]*\)$/\1/p' "$frames")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "round $round: the outside service did not start" >&2; cat "$frames" >&2; exit 1; }
  unchecked="$work/unchecked-$round.txt"
  "$bin/vesk_preview" "${args[@]}" --address 127.0.0.1 --port "$port" --output "$work/unchecked-$round" \
    >"$unchecked" 2>&1 || { echo "round $round: the unchecked run failed:" >&2; tail -20 "$unchecked" >&2; exit 1; }
  kill "$service_pid"; wait "$service_pid" 2>/dev/null || true
  service_pid=
  read -r u_fps u_p50 u_p99 < <(service_figures "$frames")
  read -r u_handed u_encoded u_dropped < <(losses "$unchecked") || { u_handed=0; u_encoded=0; u_dropped=0; }
  load_unchecked=$(cut -d' ' -f1 /proc/loadavg)

  echo "round $round"
  printf '  %-34s %10s %10s %10s %14s %8s %6s\n' "" "frames/s" "p50 ms" "p99 ms" "never encoded" "dropped" "load"
  printf '  %-34s %10s %10s %10s %14s %8s %6s\n' "built-in checking service" "$c_fps" "$c_p50" "$c_p99" \
    "$((c_handed - c_encoded))" "$c_dropped" "$load_checked"
  printf '  %-34s %10s %10s %10s %14s %8s %6s\n' "outside service, checks nothing" "$u_fps" "$u_p50" "$u_p99" \
    "$((u_handed - u_encoded))" "$u_dropped" "$load_unchecked"
  awk -v c="$c_fps" -v u="$u_fps" -v cp="$c_p50" -v up="$u_p50" 'BEGIN {
    printf "  frame rate checked / unchecked %.3f (target 0.95 or more); p50 checked - unchecked %+.1f ms (target 2 or less)\n",
      (u > 0 ? c / u : 0), cp - up }'
  echo "  checking     $c_check"
done
