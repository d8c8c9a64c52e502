#!/usr/bin/env bash
# Start-up benchmark (not a test): time from spawning plotforge to its
# "listening on" line, the full service (GPU backend: instance, device, fonts,
# pipelines) next to the no-GPU mode. Plain HTTP on a free port.
# Usage: bench/gpu_start.sh [build/bin/plotforge] [runs]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
exe=$(realpath "${1:-$top/build/bin/plotforge}")
runs=${2:-15}

now_ns() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Prints the milliseconds from spawn to the listening line; NO_GPU=$1.
one_start() {
  local fifo pid start line
  fifo=$(mktemp -u /tmp/plotforge-start.XXXXXX)
  mkfifo "$fifo"
  start=$(now_ns)
  NO_GPU=$1 ORVANE_GRAPHICS_PROTOCOL=http ORVANE_GRAPHICS_PORT=0 PLOTFORGE_LOG=info \
    "$exe" >"$fifo" 2>/dev/null &
  pid=$!
  while IFS= read -r line; do
    if [[ $line == *"listening on"* ]]; then
      echo $(( ($(now_ns) - start) / 1000000 ))
      break
    fi
  done <"$fifo"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$fifo"
}

for mode in 0 1; do
  times=()
  for _ in $(seq "$runs"); do times+=("$(one_start "$mode")"); done
  label=$([ "$mode" = 0 ] && echo "full service (GPU)" || echo "no-GPU mode       ")
  printf '%s  start to listening: median %s ms (min %s, max %s, %s runs)\n' "$label" \
    "$(printf '%s\n' "${times[@]}" | median)" \
    "$(printf '%s\n' "${times[@]}" | sort -n | head -1)" \
    "$(printf '%s\n' "${times[@]}" | sort -n | tail -1)" "$runs"
done
