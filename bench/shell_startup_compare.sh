#!/usr/bin/env bash
# Start-up of tolvar-browser against Debian's surf (WebKitGTK as well) under one
# Xvfb: the time from launch until the window's centre shows the page's first
# painted frame, and the resident memory of each process tree once settled
# (3 s after that frame). 5 rounds, alternating; prints the medians and the
# ratios tolvar / surf (goal: within 2x on both).
#
#   bench/shell_startup_compare.sh [build-dir]
# Needs xvfb-run, dbus-run-session, xdotool, ImageMagick and surf (scripts/deps.sh).
set -euo pipefail
build=${1:-build}
browser=$(realpath "$build/browser/shell/tolvar-browser")
[ -x "$browser" ] || { echo "build tolvar-browser first" >&2; exit 1; }
command -v surf >/dev/null || { echo "surf is not installed (scripts/deps.sh)" >&2; exit 1; }

if [ -z "${TOLVAR_BENCH_INNER:-}" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # A session bus without activatable services: the keychain answers at once
  # (as an unlocked desktop keyring would) instead of a prompt nobody answers.
  cat > "$work/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
  TOLVAR_BENCH_INNER=1 TOLVAR_BENCH_WORK=$work exec xvfb-run -a -s "-screen 0 1920x1080x24" \
    dbus-run-session --config-file="$work/bus.conf" -- bash "$0" "$build"
fi

work=$TOLVAR_BENCH_WORK
# No accessibility bus in the benchmark session: both would wait for its activation.
export NO_AT_BRIDGE=1
export XDG_RUNTIME_DIR=$work/run && mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
page=$work/page.html
cat > "$page" <<'HTML'
<!doctype html><html><head><meta charset="utf-8"><title>page</title>
<style>html,body{margin:0;height:100%;background:#f8f8fa}</style></head><body></body></html>
HTML
target="248,248,250"

now_ms() { date +%s%3N; }

tree_rss_kb() {  # resident memory of a process and all its descendants
  local total=0 pids=("$1") pid
  while [ ${#pids[@]} -gt 0 ]; do
    pid=${pids[0]}; pids=("${pids[@]:1}")
    total=$(( total + $(awk '/^VmRSS:/{print $2}' "/proc/$pid/status" 2>/dev/null || echo 0) ))
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do pids+=("$child"); done
  done
  echo "$total"
}

centre_colour() {  # the colour at the centre of the process's first visible window
  local win geo x y w h
  win=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -1) || return 1
  [ -n "$win" ] || return 1
  geo=$(xdotool getwindowgeometry --shell "$win") || return 1
  eval "$geo"
  import -window root -crop "1x1+$((X + WIDTH / 2))+$((Y + HEIGHT / 2))" \
    -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info: 2>/dev/null
}

measure() {  # name, command...: prints "ms kb"
  local name=$1; shift
  local start pid colour elapsed=""
  start=$(now_ms)
  "$@" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 600); do
    colour=$(centre_colour "$pid" || true)
    if [ "$colour" = "$target" ]; then elapsed=$(( $(now_ms) - start )); break; fi
    sleep 0.05
  done
  sleep 3
  local kb
  kb=$(tree_rss_kb "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  sleep 1
  [ -n "$elapsed" ] || { echo "$name: no painted frame within 30 s" >&2; exit 1; }
  echo "$elapsed $kb"
}

median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

: > "$work/tolvar" ; : > "$work/surf"
for round in 1 2 3 4 5; do
  data=$work/data-$round
  t=$(XDG_DATA_HOME=$data XDG_CONFIG_HOME=$data/config measure tolvar "$browser")
  s=$(measure surf surf "file://$page")
  echo "round $round: tolvar ${t% *} ms ${t#* } kB, surf ${s% *} ms ${s#* } kB"
  echo "$t" >> "$work/tolvar"; echo "$s" >> "$work/surf"
done
tm=$(cut -d' ' -f1 "$work/tolvar" | median); tk=$(cut -d' ' -f2 "$work/tolvar" | median)
sm=$(cut -d' ' -f1 "$work/surf" | median);   sk=$(cut -d' ' -f2 "$work/surf" | median)
echo "median first frame: tolvar $tm ms, surf $sm ms, ratio $(awk -v a="$tm" -v b="$sm" 'BEGIN{printf "%.2f", a/b}')"
echo "median settled RSS: tolvar $tk kB, surf $sk kB, ratio $(awk -v a="$tk" -v b="$sk" 'BEGIN{printf "%.2f", a/b}')"
