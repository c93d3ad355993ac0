#!/usr/bin/env bash
# Start-up of tolvar-browser on a fresh profile, as `make run` starts it: for
# each round a new data, configuration and cache folder (no shader or WebKit
# cache either), then the time until the window is shown, the time until the
# interface's first frame is on the screen (the window's centre shows more than
# a flat colour: the splash), and the processor time the browser's processes
# had used by then (on a busy machine the fairer figure). Prints each round and
# the medians.
#
#   scripts/first_frame.sh [build-dir] [rounds]
# Needs xvfb-run, xdotool and ImageMagick (scripts/deps.sh).
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
browser=$(realpath "$build/browser/shell/tolvar-browser")
[ -x "$browser" ] || { echo "build tolvar-browser first (make build-run)" >&2; exit 1; }
if [ -z "${TOLVAR_FIRST_FRAME_INNER:-}" ]; then
  TOLVAR_FIRST_FRAME_INNER=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$build" "$rounds"
fi

tick=$(getconf CLK_TCK)
now_ms() { date +%s%3N; }
tree_ticks() {  # processor ticks of a process and all its descendants
  local total=0 pids=("$1") pid f
  while [ ${#pids[@]} -gt 0 ]; do
    pid=${pids[0]}; pids=("${pids[@]:1}")
    read -r -a f < <(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null || true)
    [ ${#f[@]} -gt 12 ] && total=$(( total + f[11] + f[12] ))
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do pids+=("$child"); done
  done
  echo "$total"
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for round in $(seq 1 "$rounds"); do
  home=$(mktemp -d)
  start=$(now_ms)
  HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache "$browser" >/dev/null 2>&1 &
  pid=$!
  shown="" frame=""
  for _ in $(seq 1 1200); do
    if [ -z "$shown" ] && xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then shown=$(( $(now_ms) - start )); fi
    if [ -n "$shown" ]; then
      colours=$(import -window root -crop 300x300+490+360 +repage -format '%k' info: 2>/dev/null || echo 0)
      if [ "${colours:-0}" -gt 8 ]; then frame=$(( $(now_ms) - start )); break; fi
    fi
    sleep 0.05
  done
  cpu=$(tree_ticks "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  sleep 0.5; rm -rf "$home" 2>/dev/null || rm -rf "$home" 2>/dev/null || true  # a closing process may still write its cache
  [ -n "$frame" ] || { echo "round $round: no interface frame within 60 s" >&2; exit 1; }
  cpu_s=$(awk -v t="$cpu" -v k="$tick" 'BEGIN{printf "%.2f", t/k}')
  echo "round $round: window shown $shown ms, first frame $frame ms, processor time $cpu_s s (load $(cut -d' ' -f1 /proc/loadavg))"
  echo "$shown $frame $cpu_s" >> "$results"
  sleep 1
done
echo "median: window shown $(cut -d' ' -f1 "$results" | median) ms, first frame $(cut -d' ' -f2 "$results" | median) ms, processor time $(cut -d' ' -f3 "$results" | median) s"
