#!/usr/bin/env bash
# The database key in the desktop's Secret Service: on a fresh home with its own
# session bus and an unlocked gnome-keyring, a first start stores the key (which
# secret-tool prints) and writes no key file; a second start reopens the file.
# A Secret Service without a default keyring is never asked to make one (that
# opens a password dialog): the key file is chosen once and later starts keep
# it. Without a session bus the key file is used at once.
#
#   keychain_check.sh BROWSER_STORE IDENTIFIER
set -euo pipefail
tool=$1
identifier=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

export HOME=$home XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/config
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
data=$home/app

dbus-run-session -- bash -euo pipefail -c '
  tool=$1 identifier=$2 data=$3
  # A throwaway login keyring of the temporary home: with an empty password the
  # daemon leaves it uncreated and asks a prompter, which has no display here.
  eval "$(printf "%s" "$(od -An -N8 -tx8 /dev/urandom | tr -d " ")" | gnome-keyring-daemon --unlock --components=secrets)"
  fail() { echo "FAIL: $*" >&2; exit 1; }
  [ "$("$tool" "$data" db_key_is_fallback 2>/dev/null)" = false ] || fail "first start fell back to the key file"
  [ ! -e "$data/.dbkey" ] || fail "a key file was written although the keychain answered"
  key=$(secret-tool lookup service "$identifier" account db-key)
  [[ $key =~ ^[0-9a-f]{64}$ ]] || fail "secret-tool printed \"$key\""
  "$tool" "$data" setting_set "{\"key\":\"k\",\"value\":\"kept\"}" >/dev/null 2>&1
  [ "$("$tool" "$data" setting_get "{\"key\":\"k\"}" 2>/dev/null)" = "\"kept\"" ] || fail "second start lost the data"
  [ "$(secret-tool lookup service "$identifier" account db-key)" = "$key" ] || fail "the stored key changed"
  [ ! -e "$data/.dbkey" ] || fail "a key file appeared"
  ls "$data" | grep -q unreadable && fail "a file was set aside"
  exit 0
' _ "$tool" "$identifier" "$data"

# A Secret Service without a default keyring: creating one would start the
# desktop's prompter, whose activation the bus reports on its standard error.
# A keyring folder of its own: the one above holds a login keyring.
bus_log=$home/bus.log
XDG_DATA_HOME=$home/data-nokeyring dbus-run-session -- bash -euo pipefail -c '
  tool=$1 identifier=$2 data=$3
  eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)"
  fail() { echo "FAIL: $*" >&2; exit 1; }
  [ "$("$tool" "$data" db_key_is_fallback 2>/dev/null)" = true ] || fail "no default keyring: not the key file"
  [ -s "$data/.dbkey" ] && [ -e "$data/.dbkey-chosen" ] || fail "the key file was not chosen"
  key=$(cat "$data/.dbkey")
  "$tool" "$data" setting_set "{\"key\":\"k\",\"value\":\"kept\"}" >/dev/null 2>&1
  [ "$("$tool" "$data" setting_get "{\"key\":\"k\"}" 2>/dev/null)" = "\"kept\"" ] || fail "a later start lost the data"
  [ "$(cat "$data/.dbkey")" = "$key" ] || fail "the key file changed"
  secret-tool lookup service "$identifier" account db-key >/dev/null 2>&1 && fail "a key went into the keychain"
  exit 0
' _ "$tool" "$identifier" "$home/nokeyring" 2>"$bus_log" || { cat "$bus_log" >&2; exit 1; }
if grep -q Prompter "$bus_log"; then
  echo "FAIL: a keyring prompt was started:" >&2
  grep Prompter "$bus_log" >&2
  exit 1
fi

# No session bus: the key file.
nobus=$home/nobus
answer=$(env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR=$home/none "$tool" "$nobus" db_key_is_fallback 2>/dev/null)
[ "$answer" = true ] || { echo "FAIL: without a bus the answer was $answer" >&2; exit 1; }
[ -s "$nobus/.dbkey" ] || { echo "FAIL: no key file without a bus" >&2; exit 1; }
echo "keychain checks passed"
