#!/bin/bash
# The shell's fetch_feeds over 20 loopback RSS feeds of 100 KB each from
# nginx-light (tools/shell-fetch feeds, which also parses and merges them),
# beside Debian's curl --parallel fetching the same 20 addresses, in one
# hyperfine run. Goal: shell-fetch within 2x of curl.
#
# usage: bench/shell_feeds_compare.sh <build dir>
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
hyperfine --warmup 2 --runs 20 \
  -n shell-fetch "$build/tools/shell-fetch feeds ${urls[*]}" \
  -n curl "curl --parallel --parallel-max 20 -s$curl_args"
