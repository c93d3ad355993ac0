#!/usr/bin/env bash
# Installs every dependency of the build and the tests. Idempotent: when all is
# present it only checks and returns within seconds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# Debian packages: install only what is missing; update the index only then.
mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$root/scripts/apt-packages.txt" | awk '{print $1}')
missing=()
for p in "${wanted[@]}"; do
  if [ "$p" = nodejs ] || [ "$p" = npm ]; then
    # A newer Node.js than Debian's may already be on the machine; it will do.
    command -v "${p/nodejs/node}" >/dev/null 2>&1 && continue
  fi
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages from committed lock files; reinstall only when the lock changed.
while IFS= read -r lock; do
  dir=$(dirname "$lock")
  stamp="$dir/node_modules/.tolvar-lock-stamp"
  if [ ! -f "$stamp" ] || ! cmp -s "$lock" "$stamp"; then
    echo "deps: npm ci in ${dir#$root/}"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    cp "$lock" "$stamp"
  fi
done < <(find "$root" -name package-lock.json -not -path '*/node_modules/*' -not -path "$root/build*")
