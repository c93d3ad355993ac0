#!/usr/bin/env bash
# scripts/deps.sh in a throwaway checkout with apt-get, sudo and npm replaced by
# recorders (dpkg-query is the machine's own, recorded too): a fresh checkout
# checks and installs; a second run reads its stamps only; a changed lock
# reinstalls that folder only; a changed package list checks again; a stamp of
# the earlier kind (a copy of the lock) is taken over without a reinstall; a
# failed installation leaves no stamp, and a failed npm install none in its
# folder while the other folders are installed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/checkout
mkdir -p "$root/scripts" "$root/a" "$root/b" "$root/b/node_modules/x" "$work/bin"
cp "$here/deps.sh" "$root/scripts/"
log=$work/calls
real_dpkg_query=$(command -v dpkg-query)
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >> %s\n[ -z "${FAIL_APT:-}" ] || [ "$1" != install ] || exit 1\n' "$tool" "$log" > "$work/bin/$tool"
done
printf '#!/bin/sh\necho "npm $* in ${PWD#%s/}" >> %s\n[ "${FAIL_NPM:-}" != "${PWD##*/}" ] || exit 1\nmkdir -p node_modules\n' "$root" "$log" > "$work/bin/npm"
printf '#!/bin/sh\necho dpkg-query >> %s\nexec %s "$@"\n' "$log" "$real_dpkg_query" > "$work/bin/dpkg-query"
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH"
printf '# packages\ncoreutils\ntolvar-no-such-package  # never installed\n\n' > "$root/scripts/apt-packages.txt"
echo '{"lockfileVersion": 3, "name": "a"}' > "$root/a/package-lock.json"
echo '{"lockfileVersion": 3, "name": "b"}' > "$root/b/package-lock.json"
echo '{"lockfileVersion": 3, "name": "x"}' > "$root/b/node_modules/x/package-lock.json"  # an installed package's own

fail=0
step() {  # step NAME EXPECTED-CALLS [env...]: runs deps.sh, compares the calls it made
  local name=$1 expected=$2
  shift 2
  : > "$log"
  local status=0
  env "$@" bash "$root/scripts/deps.sh" > /dev/null 2>&1 || status=$?
  local got
  got="$(sort "$log" | tr '\n' ';')status $status"
  if [ "$got" != "$expected" ]; then
    echo "FAIL $name: got '$got', expected '$expected'"
    fail=1
  else
    echo "ok   $name"
  fi
}

root_user=$([ "$(id -u)" -eq 0 ] && echo "" || echo "sudo ")
install="${root_user}apt-get install -y -qq --no-install-recommends tolvar-no-such-package;${root_user}apt-get update -qq;"
step "a failed installation stops before any stamp" "${install}dpkg-query;status 1" FAIL_APT=1
[ ! -e "$root/.deps-stamp" ] || { echo "FAIL a stamp after a failed installation"; fail=1; }
step "a fresh checkout: the missing package, npm ci in each folder" "${install}dpkg-query;npm ci --prefer-offline --no-audit --no-fund --loglevel=error in a;npm ci --prefer-offline --no-audit --no-fund --loglevel=error in b;status 0"
step "nothing changed: the stamps only" "status 0"
echo '{"lockfileVersion": 3, "name": "a", "changed": true}' > "$root/a/package-lock.json"
step "a changed lock: that folder only" "npm ci --prefer-offline --no-audit --no-fund --loglevel=error in a;status 0"
echo "# a comment" >> "$root/scripts/apt-packages.txt"
step "a changed package list: checked again" "${install}dpkg-query;status 0"
cp "$root/b/package-lock.json" "$root/b/node_modules/.tolvar-lock-stamp"
step "an earlier stamp holding the lock: taken over" "status 0"
[ "$(cat "$root/b/node_modules/.tolvar-lock-stamp")" = "$(sha256sum < "$root/b/package-lock.json" | cut -d' ' -f1)" ] ||
  { echo "FAIL the earlier stamp was not rewritten as the lock's hash"; fail=1; }
rm -rf "$root/a/node_modules"
step "node_modules removed: installed again" "npm ci --prefer-offline --no-audit --no-fund --loglevel=error in a;status 0"
rm -rf "$root/a/node_modules" "$root/b/node_modules/.tolvar-lock-stamp"
step "a failed npm install: no stamp in its folder, the others installed" "npm ci --prefer-offline --no-audit --no-fund --loglevel=error in a;npm ci --prefer-offline --no-audit --no-fund --loglevel=error in b;status 1" FAIL_NPM=a
[ ! -e "$root/a/node_modules/.tolvar-lock-stamp" ] && [ -e "$root/b/node_modules/.tolvar-lock-stamp" ] ||
  { echo "FAIL a failed install left a stamp, or the other folder has none"; fail=1; }
exit $fail
