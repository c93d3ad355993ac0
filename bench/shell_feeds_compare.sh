#!/bin/bash
# The shell's fetch_feeds over 20 loopback RSS feeds of 100 KB each from
# nginx-light (tools/shell-fetch feeds, which also parses and merges them),
# beside Debian's curl --parallel fetching the same 20 addresses, in one
# hyperfine run, repeated over several rounds. Goal: shell-fetch within 2x of
# curl.
#
# usage: [ROUNDS=5] [RUNS=30] bench/shell_feeds_compare.sh <build dir>
set -euo pipefail
build=$(realpath "${1:-build}")
work=$(mktemp -d)
chmod 755 "$work"
trap 'kill "$(cat "$work/nginx.pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$work"' EXIT
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/www" "$work/logs"
/usr/bin/python3 - "$work/www" <<'PY'
import sys
items, i = [], 0
while sum(map(len, items)) < 100_000:
    items.append("<item><title>Item %d</title><link>https://bench.example/%d</link><description>%s</description>"
                 "<pubDate>Mon, 02 Jan 2006 15:04:%02d GMT</pubDate></item>" % (i, i, "Lorem ipsum dolor sit amet. " * 20, i % 60))
    i += 1
feed = "<?xml version='1.0'?><rss version='2.0'><channel><title>Bench</title>%s</channel></rss>" % "".join(items)
for n in range(20):
    open("%s/feed%02d.xml" % (sys.argv[1], n), "w").write(feed)
PY
chmod -R a+rX "$work/www"
cat > "$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/logs;
  proxy_temp_path $work/logs;
  fastcgi_temp_path $work/logs;
  uwsgi_temp_path $work/logs;
  scgi_temp_path $work/logs;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
/usr/sbin/nginx -c "$work/nginx.conf" -p "$work" 2>/dev/null
for _ in $(seq 50); do [ -s "$work/nginx.pid" ] && break; sleep 0.1; done
urls=()
for n in $(seq -f %02g 0 19); do urls+=("http://127.0.0.1:$port/feed$n.xml"); done
count=$("$build/tools/shell-fetch" feeds "${urls[@]}" | /usr/bin/python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
[ "$count" = 600 ] || { echo "shell-fetch feeds returned $count items, expected 600" >&2; exit 1; }
curl_args=""
for u in "${urls[@]}"; do curl_args+=" -o /dev/null $u"; done
# Several rounds, each one hyperfine run of both; the ratio of the medians per
# round, then the median and range of those ratios, with the load average
# (the machine is shared).
rounds=${ROUNDS:-5}
ratios=()
for r in $(seq "$rounds"); do
  hyperfine -N --warmup 3 --runs "${RUNS:-30}" --export-json "$work/round$r.json" \
    -n shell-fetch "$build/tools/shell-fetch feeds ${urls[*]}" \
    -n curl "curl --parallel --parallel-max 20 -s$curl_args" >/dev/null
  ratios+=("$(/usr/bin/python3 -c '
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
s, c = runs["shell-fetch"], runs["curl"]
print("%.3f %.2f %.2f %.2f %.2f %.2f %.2f" % (s["median"] / c["median"], s["median"] * 1e3, c["median"] * 1e3,
      s["user"] * 1e3, s["system"] * 1e3, c["user"] * 1e3, c["system"] * 1e3))' "$work/round$r.json")")
  echo "round $r: shell-fetch/curl median ratio, medians ms, user/sys ms: ${ratios[-1]}   load: $(cut -d' ' -f1-3 /proc/loadavg)"
done
printf '%s\n' "${ratios[@]}" | /usr/bin/python3 -c '
import statistics, sys
r = sorted(float(line.split()[0]) for line in sys.stdin)
print("shell-fetch / curl over %d rounds: median %.2f, range %.2f-%.2f (goal: within 2x)" % (len(r), statistics.median(r), r[0], r[-1]))'
