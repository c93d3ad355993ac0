#!/bin/bash
# 200 concurrent fetch() calls of a 16 KiB body from a loopback nginx-light,
# awaited with Promise.all, as a page script under the engine's page session
# (tools/js-page --url) and under node, in one hyperfine run, after checking
# that both print the same. Goal: the engine within 2x of node.
#
# usage: bench/webio_fetch_compare.sh <build dir>
set -euo pipefail
build=$(realpath "${1:-build}")
work=$(mktemp -d)
chmod 755 "$work"
trap 'kill "$(cat "$work/nginx.pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$work"' EXIT
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/www" "$work/logs"
head -c 16384 /dev/urandom > "$work/www/body.bin"
chmod -R a+rX "$work/www"
echo '<!doctype html>' > "$work/www/index.html"
cat > "$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 10000;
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
cat > "$work/fetch200.js" <<JS
var url = 'http://127.0.0.1:$port/body.bin';
var calls = [];
for (var i = 0; i < 200; i++)
  calls.push(fetch(url).then(function (r) { return r.arrayBuffer(); }).then(function (b) { return b.byteLength; }));
Promise.all(calls).then(function (sizes) {
  var total = 0;
  for (var i = 0; i < sizes.length; i++) total += sizes[i];
  console.log(sizes.length + ' bodies, ' + total + ' bytes');
});
JS
ours=$("$build/tools/js-page" --url "http://127.0.0.1:$port/" "$work/fetch200.js")
theirs=$(node "$work/fetch200.js")
if [ "$ours" != "$theirs" ]; then
  printf 'outputs differ:\njs-page:\n%s\nnode:\n%s\n' "$ours" "$theirs" >&2
  exit 1
fi
echo "both print: $ours"
hyperfine --warmup 1 --runs 8 \
  -n tolvar "$build/tools/js-page --url http://127.0.0.1:$port/ $work/fetch200.js" \
  -n node "node $work/fetch200.js"
