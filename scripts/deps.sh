#!/usr/bin/env bash
# Installs every dependency of the build and the tests. Idempotent: when nothing
# changed since the last run it reads two stamps and returns at once.
#
# Stamps: .deps-stamp/apt-packages records what the package list was checked
# against (the list's SHA-256, the package database's size and time, the node
# and npm on the PATH); each npm folder's node_modules/.tolvar-lock-stamp holds
# the SHA-256 of the lock file it was installed from. Any change, or no stamp (a
# fresh machine), runs the full check again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
list="$root/scripts/apt-packages.txt"
stamps="$root/.deps-stamp"

# What the package check depends on, as one text.
apt_state() {
  sha256sum < "$list" | cut -d' ' -f1
  stat -c '%s %Y' /var/lib/dpkg/status 2>/dev/null || echo "no package database"
  command -v node npm || true
}

# Debian packages: install only what is missing; update the index only then.
check_packages() {
  mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$list" | awk '{print $1}')
  # One query for the whole list; a package dpkg does not know prints nothing.
  local -A installed=()
  local name
  while read -r name; do installed[$name]=1; done < <(
    dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null |
      awk '$2 == "install" && $3 == "ok" && $4 == "installed" {print $1}' || true)
  missing=()
  for p in "${wanted[@]}"; do
    if [ "$p" = nodejs ] || [ "$p" = npm ]; then
      # A newer Node.js than Debian's may already be on the machine; it will do.
      command -v "${p/nodejs/node}" >/dev/null 2>&1 && continue
    fi
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "deps: installing ${missing[*]}"
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

state=$(apt_state)
if [ ! -f "$stamps/apt-packages" ] || [ "$(cat "$stamps/apt-packages")" != "$state" ]; then
  check_packages
  mkdir -p "$stamps"
  # Written after the installation, which changes the package database.
  apt_state > "$stamps/apt-packages"
fi

# npm packages from committed lock files; reinstall only when the lock changed.
# All locks are hashed by one sha256sum and the stamps read without a process
# each: this loop runs on every start. The folders to install are installed
# four at a time (npm spends most of an install waiting on files and the
# network; its cache takes concurrent installs), each from the cache where it
# can; a folder's stamp is written only when its install succeeded.
mapfile -t locks < <(find "$root" \( -name node_modules -o -name .git -o -path "$root/build*" -o -path "$stamps" \) \
                          -prune -o -name package-lock.json -print)
[ ${#locks[@]} -gt 0 ] || exit 0
mapfile -t hashes < <(sha256sum "${locks[@]}")
pending=()
for i in "${!locks[@]}"; do
  lock=${locks[$i]}
  hash=${hashes[$i]%% *}
  dir=${lock%/*}
  stamp="$dir/node_modules/.tolvar-lock-stamp"
  recorded=""
  [ -f "$stamp" ] && read -r recorded < "$stamp" || true
  [ "$recorded" = "$hash" ] && continue
  # Earlier stamps held a copy of the lock itself.
  if cmp -s "$lock" "$stamp" 2>/dev/null; then
    echo "$hash" > "$stamp"
  else
    pending+=("$dir $hash")
  fi
done
[ ${#pending[@]} -gt 0 ] || exit 0

install() {  # install DIR HASH: npm ci in DIR, then its stamp
  local dir=$1 hash=$2
  echo "deps: npm ci in ${dir#$root/}"
  if (cd "$dir" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error >/dev/null); then
    echo "$hash" > "$dir/node_modules/.tolvar-lock-stamp"
  else
    echo "deps: npm ci failed in ${dir#$root/}" >&2
    return 1
  fi
}
failed=0
running=()
for entry in "${pending[@]}"; do
  if [ ${#running[@]} -ge 4 ]; then
    wait "${running[0]}" || failed=1
    running=("${running[@]:1}")
  fi
  install $entry &
  running+=("$!")
done
for pid in "${running[@]}"; do wait "$pid" || failed=1; done
exit $failed
